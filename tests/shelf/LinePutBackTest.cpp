#include "LineFixture.h"
#include "Trash.h"

#include <QFileInfo>

// Files of cards that went to the Trash and that another program put back, the way trash-restore and file
// managers do it: the file is renamed back to its old path and its .trashinfo removed.
namespace {

constexpr double pastUndo = 11; // seconds after a removal: its undo is over

class LinePutBack : public LineFixture {
protected:
    void SetUp() override {
        // The clock agrees with the file system's, so that file ages mean what the cleanup takes them for.
        time.setNow(QDateTime::currentDateTimeUtc());
        storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png"))}, {shot(makeImage("r.png"))});
        trashFile = nullptr; // the freedesktop Trash in the test's data folder
    }

    static void putBackAsOtherProgramsDo(const QUrl &url) {
        const std::optional<QString> trashed = findTrashedFile(url.toLocalFile());
        ASSERT_TRUE(trashed.has_value()) << "not in the Trash: " << url.toLocalFile().toStdString();
        ASSERT_TRUE(QFile::rename(*trashed, url.toLocalFile()));
        const QFileInfo entry(*trashed);
        ASSERT_TRUE(QFile::remove(entry.absolutePath() + "/../info/" + entry.fileName() + ".trashinfo"));
    }

    static void makeOld(const QUrl &url, int days) {
        QFile file(url.toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-days),
                                     QFileDevice::FileModificationTime));
    }

    static std::optional<Pegged> card(const QList<Pegged> &cards, const QUuid &id) {
        for (const Pegged &c : cards)
            if (c.id == id && !c.falling)
                return c;
        return std::nullopt;
    }
};

struct Removal {
    const char *name;
    bool fromRecent;
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Removal &r, std::ostream *out) {
    *out << r.name;
}

class LinePutBackWhileRunning : public LinePutBack, public ::testing::WithParamInterface<Removal> {};

} // namespace

TEST_P(LinePutBackWhileRunning, IsTheCardItWasAtItsOldPlace) {
    const Removal removal = GetParam();
    Line &l = makeLine();
    const QList<Pegged> before = removal.fromRecent ? l.recent() : l.liveItems();
    const Pegged gone = before[0];
    l.removeWithUndo(gone.id, true, removal.fromRecent);
    time.advance(pastUndo);
    ASSERT_FALSE(l.canUndo());
    ASSERT_FALSE(QFileInfo::exists(gone.url.toLocalFile()));

    putBackAsOtherProgramsDo(gone.url);
    EXPECT_TRUE(l.recognisePutBack(gone.url));

    const QList<Pegged> after = removal.fromRecent ? l.recent() : l.liveItems();
    EXPECT_EQ(ids(after), ids(before)) << "not back as the same card at its old place";
    EXPECT_TRUE(l.holdsFile(gone.url));
    EXPECT_FALSE(l.recognisePutBack(gone.url)) << "recognised twice";
    const std::optional<Library> stored = storedLibrary();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->hanging.size() + stored->recent.size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Removals, LinePutBackWhileRunning,
                         ::testing::Values(Removal{"shelfCard", false}, Removal{"recentEntry", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Put back while the program was not running, a week after it was taken: at the next start it is its card
// again, and the start's cleanup does not send it back to the Trash.
TEST_F(LinePutBack, AFilePutBackWhileNotRunningReturnsAtStartAndStaysOutOfTheTrash) {
    const Pegged gone = makeLine().liveItems()[0];
    makeOld(gone.url, 8);
    line->discardMany({gone.id});
    time.advance(pastUndo);
    line.reset();

    putBackAsOtherProgramsDo(gone.url);
    Line &l = makeLine();
    const std::optional<Pegged> back = card(l.liveItems(), gone.id);
    ASSERT_TRUE(back.has_value()) << "the put-back file is not its card";
    EXPECT_EQ(back->url, gone.url);
    EXPECT_TRUE(l.hasHandled(gone.url));

    l.cleanupInbox(QDateTime::currentDateTimeUtc());
    EXPECT_TRUE(QFileInfo::exists(gone.url.toLocalFile())) << "the cleanup trashed it again";
    EXPECT_FALSE(findTrashedFile(gone.url.toLocalFile()).has_value());
}

// Only the file that went to the Trash is recognised; another file that now has its name is not.
TEST_F(LinePutBack, AnotherFileOfTheSameNameIsNoPutBack) {
    struct Case {
        const char *what;
        bool emptyTrash;
    };
    for (const Case &c : {Case{"while the trashed one is still in the Trash", false},
                          Case{"after the Trash was emptied", true}}) {
        SCOPED_TRACE(c.what);
        Line &l = makeLine();
        const Pegged gone = l.liveItems()[0];
        l.discardMany({gone.id});
        time.advance(pastUndo);
        const std::optional<QString> trashed = findTrashedFile(gone.url.toLocalFile());
        ASSERT_TRUE(trashed.has_value());
        if (c.emptyTrash)
            ASSERT_TRUE(QFile::remove(*trashed));
        makeImage(gone.url.fileName(), QSize(33, 21)); // other pixels, another size, a new time
        EXPECT_FALSE(l.recognisePutBack(gone.url));
        EXPECT_FALSE(card(l.liveItems(), gone.id).has_value());
        line.reset();
        ASSERT_TRUE(QFile::remove(gone.url.toLocalFile()));
        storeLibrary({shot(makeImage("a.png")), shot(makeImage("b.png"))});
        defaults.remove(QStringLiteral("trashedCards"));
    }
}
