#pragma once

#include "LanguageScope.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

// A temporary folder tree: a home with its protected folders and an inbox.
class FolderTree {
public:
    FolderTree() { EXPECT_TRUE(dir.isValid()); }

    QString path(const QString &relative) const { return QDir::cleanPath(dir.path() + u'/' + relative); }
    QUrl url(const QString &relative) const { return QUrl::fromLocalFile(path(relative)); }
    QString make(const QString &relative) const {
        EXPECT_TRUE(QDir().mkpath(path(relative)));
        return path(relative);
    }
    QStringList protectedFolders() const {
        return {path(QStringLiteral("home/Desktop")), path(QStringLiteral("home/Documents")),
                path(QStringLiteral("home/Downloads"))};
    }
    QUrl inbox() const { return url(QStringLiteral("data/Vormelic/Screenshots")); }

    QTemporaryDir dir;
};
