// The program writes its settings file on a writer thread, a burst of saves at a time: the library and the
// names of the inbox files it handled are written together, everything is on disk once the program has
// stopped, and a save that never reached the disk (a crash in between) costs nothing but a second arrival of
// the file, which is still in the inbox.
#include "FileSizeLimit.h"
#include "ShelfReceptionFixture.h"

#include "StoredRecords.h"

namespace {

constexpr int burst = 12;

// What the settings file says, read as the next start reads it.
struct StoredState {
    QStringList cards;   // file names on the shelf and in Recent
    QStringList handled; // names of inbox files that were on the shelf or in Recent
};

StoredState readStore() {
    const FileDefaults store(FileDefaults::folder() + QStringLiteral("/standard.json"));
    StoredState state;
    if (const std::optional<QByteArray> data = store.dataValue(QStringLiteral("libraryV2")))
        if (const std::optional<Library> library = Library::decode(*data))
            for (const QList<StoredShot> *list : {&library->hanging, &library->recent})
                for (const StoredShot &shot : *list)
                    state.cards << shot.url.fileName();
    state.handled = store.stringListValue(QStringLiteral("inboxHandled")).value_or(QStringList());
    return state;
}

QString burstName(int i) {
    return QStringLiteral("burst-%1.png").arg(i, 2, 10, QLatin1Char('0'));
}

} // namespace

TEST_F(ShelfReception, ABurstIsStoredWithItsHandledNamesOnceTheProgramStops) {
    start();
    for (int i = 0; i < burst; ++i)
        drop(burstName(i));
    for (int i = 0; i < burst; ++i)
        ASSERT_TRUE(arrives(burstName(i)));
    stop(); // an orderly quit waits for the writer

    const StoredState stored = readStore();
    for (int i = 0; i < burst; ++i) {
        EXPECT_EQ(stored.cards.count(burstName(i)), 1) << burstName(i).toStdString();
        EXPECT_TRUE(stored.handled.contains(burstName(i))) << burstName(i).toStdString();
    }

    // The next start knows every one of them: none arrives again.
    arrivals.clear();
    start();
    ASSERT_TRUE(settled());
    EXPECT_EQ(arrivals, QStringList{"marker-1.png"});
    for (int i = 0; i < burst; ++i)
        EXPECT_EQ(cardsShowing(burstName(i)), 1) << burstName(i).toStdString();
}

// The settings file as a crash leaves it when the last saves had not reached the disk: the cards of that
// moment are missing from it, and so are their names among the handled files. Their files are still in the
// inbox, so the next start takes them again, each once; the cards that were saved keep their identity.
TEST_F(ShelfReception, ArrivalsWhoseSaveALostWriteMissedArriveAgainAtTheNextStart) {
    start();
    drop(QStringLiteral("saved.png"));
    ASSERT_TRUE(arrives("saved.png"));
    const QUuid saved = card("saved.png")->id;
    stop();
    const QString file = FileDefaults::folder() + QStringLiteral("/standard.json");
    QFile before(file);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray asSaved = before.readAll();
    before.close();

    start();
    for (int i = 0; i < 3; ++i)
        drop(burstName(i));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(arrives(burstName(i)));
    stop();

    // The writes since the first stop never happened.
    QSaveFile crashed(file);
    ASSERT_TRUE(crashed.open(QIODevice::WriteOnly));
    crashed.write(asSaved);
    ASSERT_TRUE(crashed.commit());
    ASSERT_FALSE(readStore().handled.contains(burstName(0)));

    arrivals.clear();
    start();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(arrives(burstName(i)));
    ASSERT_TRUE(settled());
    arrivals.sort();
    EXPECT_EQ(arrivals, (QStringList{burstName(0), burstName(1), burstName(2), "marker-1.png"}));
    ASSERT_TRUE(shown("saved.png"));
    EXPECT_EQ(shown("saved.png")->id, saved);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(cardsShowing(burstName(i)), 1) << burstName(i).toStdString();
        EXPECT_TRUE(QFile::exists(inboxPath() + u'/' + burstName(i)));
    }
}

// The settings file cannot be written (the disk is full): the shelf says so, the file keeps what it held, and
// the card that arrived meanwhile is written when the program stops with room again.
TEST_F(ShelfReception, AStoreThatCannotBeWrittenIsShownOnTheShelfAndCostsNothing) {
    start();
    ASSERT_TRUE(settled());
    stop();
    const QString file = FileDefaults::folder() + QStringLiteral("/standard.json");
    const auto bytesOf = [&file] {
        QFile stored(file);
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    };
    const QByteArray before = bytesOf();
    ASSERT_FALSE(before.isEmpty());

    start();
    drop(QStringLiteral("while-full.png"));
    {
        const FileSizeLimit full(0);
        ASSERT_TRUE(arrives("while-full.png"));
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return line().message() == AppDelegate::storeNotSavedText(); }, waitMs));
        EXPECT_EQ(bytesOf(), before);
    }
    stop();

    start();
    EXPECT_EQ(cardsShowing(QStringLiteral("while-full.png")), 1);
    EXPECT_EQ(readStore().cards.count(QStringLiteral("while-full.png")), 1);
}
