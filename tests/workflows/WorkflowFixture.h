#pragma once

#include "shelf/LineFixture.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <functional>

// A shelf model with cards in the inbox, for the workflow window tests.
class WorkflowFixture : public LineFixture {
protected:
    // Waits (up to a few seconds of real time) for a background decode or export to land on the main thread.
    static bool waitUntil(const std::function<bool()> &condition) { return QTest::qWaitFor(condition, 5000); }
    // Lets queued deliveries (the preview's reconciliations) run.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // A shelf of the named cards (each a distinct size: 10 + 10 × index wide), plus Recent entries.
    Line &makeShelf(const QStringList &names, const QStringList &recentNames = {}) {
        QList<StoredShot> hanging;
        for (int i = 0; i < names.size(); ++i)
            hanging << shot(makeImage(names[i], QSize(10 + 10 * i, 20)));
        QList<StoredShot> recent;
        for (int i = 0; i < recentNames.size(); ++i)
            recent << shot(makeImage(recentNames[i], QSize(15 + 10 * i, 30)));
        storeLibrary(hanging, recent);
        makeLine().setMaxItems(std::max<int>(8, names.size()));
        return *line;
    }
    template <typename T> static T *child(const QWidget *root, const QString &name) {
        T *found = root->findChild<T *>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
};
