#pragma once

#include "shelf/LineFixture.h"

#include "MarkupEditing.h"
#include "TextRecognizer.h"
#include "Workspace.h"

// A shelf model whose workspace, text recognition, markup and Trash are recorded by the test: inbox cards
// "a", "b" and "c", a card "w" from a watched folder outside the inbox, and the Recent entry "r" (inbox).
class ActionFixture : public LineFixture {
protected:
    class RecordingMarkup final : public MarkupEditing {
    public:
        void edit(const QUrl &file) override { edited << file; }
        QList<QUrl> edited;
    };

    Line &makeActionShelf(bool pinnedA = false) {
        const QString outside = folder.path() + QStringLiteral("/watched");
        storeLibrary({shot(makeImage("a.png"), pinnedA), shot(makeImage("b.png")), shot(makeImage("c.png")),
                      shot(makeImage("w.png", {8, 8}, outside))},
                     {shot(makeImage("r.png"))});
        trashFile = [this](const QUrl &url) -> Result<QUrl> {
            QDir().mkpath(trashFolder());
            const QString target = trashFolder() + u'/' + url.fileName();
            if (!QFile::rename(url.toLocalFile(), target))
                return Failure::fromErrno("move to Trash", EIO);
            return QUrl::fromLocalFile(target);
        };
        LineServices services;
        services.clock = &time;
        services.scheduler = &time;
        services.sounds = &sounds;
        services.workspace = &workspace;
        services.textRecognizer = &recognizer;
        services.markup = &markupEditor;
        services.trashFile = trashFile;
        line = std::make_unique<Line>(defaults, inboxUrl(), pasteboard, services);
        line->setRevealed(true);
        return *line;
    }

    QString trashFolder() const { return folder.path() + QStringLiteral("/trash"); }

    // The identifier of a card or Recent entry by its file's base name ("a", "r", ...); a fresh identifier
    // for "?" (names nothing).
    QUuid id(const QString &name) const {
        for (const QList<Pegged> *list : {&line->items(), &line->recent()})
            for (const Pegged &card : *list)
                if (card.url.fileName() == name + QStringLiteral(".png"))
                    return card.id;
        return QUuid::createUuid();
    }
    QList<QUuid> idList(const QStringList &names) const {
        QList<QUuid> result;
        for (const QString &name : names)
            result << id(name);
        return result;
    }
    QStringList namesOf(const QList<Pegged> &cards) const {
        QStringList names;
        for (const Pegged &card : cards)
            names << card.url.fileName().chopped(4);
        return names;
    }

    RecordingWorkspace workspace;
    FakeTextRecognizer recognizer;
    RecordingMarkup markupEditor;
};
