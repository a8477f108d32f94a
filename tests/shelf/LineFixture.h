#pragma once

#include "Defaults.h"
#include "Line.h"
#include "ManualTime.h"
#include "Pasteboard.h"
#include "Sounds.h"
#include "StoredRecords.h"
#include "ThumbnailCache.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os) {
    *os << '"' << text.toStdString() << '"';
}

// A shelf model on a temp inbox with in-memory defaults, a manual clock and recorded sounds.
class LineFixture : public ::testing::Test {
protected:
    LineFixture() { QDir().mkpath(inboxPath()); }

    QString inboxPath() const { return folder.path() + QStringLiteral("/inbox"); }
    QUrl inboxUrl() const { return QUrl::fromLocalFile(inboxPath()); }

    // Writes a small PNG into the inbox (or elsewhere) and returns its file URL.
    QUrl makeImage(const QString &name, QSize size = QSize(64, 40), const QString &dir = {}) {
        const QString base = dir.isEmpty() ? inboxPath() : dir;
        QDir().mkpath(base);
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(int(qHash(name) % 360), 200, 200));
        const QString path = base + u'/' + name;
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return QUrl::fromLocalFile(path);
    }

    Line &makeLine() {
        LineServices services;
        services.clock = &time;
        services.scheduler = &time;
        services.sounds = &sounds;
        services.trashFile = trashFile;
        services.canReadFile = canReadFile;
        services.onReadDenied = onReadDenied;
        services.findTrashed = findTrashed;
        services.onlyOwnInboxFiles = onlyOwnInboxFiles;
        services.thumbnailsInBackground = thumbnailsInBackground;
        services.inboxCleanupInBackground = inboxCleanupInBackground;
        services.examineFile = examineFile;
        services.fileDeadline = fileDeadline;
        services.onFolderAnswering = onFolderAnswering;
        services.thumbnailCache = thumbnailCache;
        line = std::make_unique<Line>(defaults, inboxUrl(), pasteboard, services);
        return *line;
    }

    void storeLibrary(const QList<StoredShot> &hanging, const QList<StoredShot> &recent = {}) {
        defaults.set(QStringLiteral("libraryV2"), Library{hanging, recent}.encode());
    }

    // Inbox files the system handled before (they were on the shelf or in Recent).
    void markHandled(const QStringList &names) { defaults.set(QStringLiteral("inboxHandled"), names); }

    StoredShot shot(const QUrl &url, bool pinned = false, double ageSeconds = 0) {
        return StoredShot{
            QUuid::createUuid(), url, pinned, time.now().addMSecs(qint64(-ageSeconds * 1000)), {}};
    }

    std::optional<Library> storedLibrary() const {
        const auto data = defaults.dataValue(QStringLiteral("libraryV2"));
        return data ? Library::decode(*data) : std::nullopt;
    }

    QStringList soundNames() const {
        QStringList names;
        for (const auto &played : sounds.played)
            names << played.name;
        return names;
    }

    static QList<QUuid> ids(const QList<Pegged> &cards) {
        QList<QUuid> result;
        for (const Pegged &card : cards)
            result << card.id;
        return result;
    }

    QTemporaryDir folder;
    Defaults defaults;
    MemoryPasteboard pasteboard;
    ManualTime time;
    RecordingSounds sounds;
    std::function<Result<QUrl>(const QUrl &)> trashFile;
    std::function<bool(const QUrl &)> canReadFile;
    std::function<void(const QUrl &)> onReadDenied;
    std::function<std::optional<QUrl>(const QUrl &)> findTrashed;
    bool onlyOwnInboxFiles = false;
    bool thumbnailsInBackground = false;
    bool inboxCleanupInBackground = false;
    SlowFolders::Examine examineFile;
    double fileDeadline = SlowFolders::deadline;
    std::function<void(const QString &, bool)> onFolderAnswering;
    std::shared_ptr<ThumbnailCache> thumbnailCache;
    std::unique_ptr<Line> line;
};

// Six cards on the line, each at the rectangle `place` gives it in the shelf view's coordinates.
class SixCardLine : public LineFixture {
protected:
    void hangSixCards(const std::function<QRectF(int)> &place) {
        QList<StoredShot> shots;
        for (int i = 0; i < 6; ++i)
            shots << shot(makeImage(QStringLiteral("card%1.png").arg(i)));
        storeLibrary(shots);
        makeLine();
        for (const Pegged &card : line->liveItems())
            card_ << card.id;
        QHash<QUuid, QRectF> rects;
        for (int i = 0; i < card_.size(); ++i)
            rects.insert(card_[i], place(i));
        line->setHitRects(rects);
    }
    QUuid card(int i) const { return card_[i]; }
    QList<QUuid> cards(std::initializer_list<int> positions) const {
        QList<QUuid> result;
        for (int i : positions)
            result << card_[i];
        return result;
    }
    QList<QUuid> card_;
};
