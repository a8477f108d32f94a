#include "PrivateStorage.h"
#include "FileDefaults.h"
#include "FileModes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(PrivateStorage, NewFoldersAre0700WhateverTheUmaskAndExistingOnesAreLeftAlone) {
    QTemporaryDir dir;
    const QString existing = dir.filePath("open");
    ASSERT_TRUE(QDir().mkpath(existing));
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0755), 0);
    const Umask mask(0);
    ASSERT_TRUE(PrivateStorage::makeFolder(existing + "/a/b"));
    EXPECT_EQ(modeOf(existing + "/a"), 0700u);
    EXPECT_EQ(modeOf(existing + "/a/b"), 0700u);
    EXPECT_EQ(modeOf(existing), 0755u) << "a folder that existed is not changed by makeFolder";
    EXPECT_TRUE(PrivateStorage::makeFolder(existing + "/a/b")) << "an existing folder is fine";
    QFile file(dir.filePath("file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_FALSE(PrivateStorage::makeFolder(dir.filePath("file/sub"))) << "a file in the way is a failure";
}

TEST(PrivateStorage, ExistingFoldersAndFilesAreRestrictedButLinksAreNotFollowed) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(folder) && QDir().mkpath(outside));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(outside).constData(), 0755), 0);
    const QString link = dir.filePath("link");
    ASSERT_TRUE(QFile::link(outside, link));
    for (const char *name : {"standard.json", "other.txt"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        ASSERT_EQ(::chmod(QFile::encodeName(file.fileName()).constData(), 0644), 0);
    }
    QFile outsideFile(outside + "/linked.json");
    ASSERT_TRUE(outsideFile.open(QIODevice::WriteOnly));
    outsideFile.close();
    ASSERT_EQ(::chmod(QFile::encodeName(outsideFile.fileName()).constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(outsideFile.fileName(), folder + "/link.json"));

    EXPECT_EQ(PrivateStorage::restrictFolders({folder, link, dir.filePath("missing")}), QStringList{link});
    PrivateStorage::restrictFiles(folder, {"*.json"});
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(outside), 0755u) << "a link in a folder's place is not followed";
    EXPECT_EQ(modeOf(folder + "/standard.json"), 0600u);
    EXPECT_EQ(modeOf(folder + "/other.txt"), 0644u) << "only the names asked for";
    EXPECT_EQ(modeOf(outsideFile.fileName()), 0644u) << "a linked file is not followed";
}

TEST(PrivateStorage, SettingsAreWritten0600AlsoOverAnOpenFile) {
    QTemporaryDir dir;
    const Umask mask(022);
    const QString path = dir.filePath("config/vormelic/standard.json");
    {
        FileDefaults defaults(path);
        defaults.set(QStringLiteral("a"), 1);
    }
    EXPECT_EQ(modeOf(dir.filePath("config/vormelic")), 0700u);
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    {
        FileDefaults defaults(path);
        defaults.set(QStringLiteral("a"), 2);
    }
    EXPECT_EQ(modeOf(path), 0600u);
}
