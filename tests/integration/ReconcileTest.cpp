#include "IncomingSettings.h"
#include "ReceptionStatus.h"
#include "ShelfReceptionFixture.h"

#include <QSet>

#include <algorithm>

namespace {
const QString duplicateText = QStringLiteral("Duplicate image skipped (15 seconds)");

// Where the files come from: the inbox, or a folder the user watches.
struct Source {
    const char *name;
    bool watched;
};
// gtest and ctest show the case by its name, not by its bytes.
void PrintTo(const Source &s, std::ostream *out) {
    *out << s.name;
}

class Reconcile : public ShelfReception, public ::testing::WithParamInterface<Source> {
protected:
    QString sourceFolder() const {
        return GetParam().watched ? QDir::homePath() + QStringLiteral("/Shots") : inboxPath();
    }
    // Starts the program; the first start also adds the watched folder, which the settings then keep.
    void startWatching() {
        issues.clear();
        start();
        QObject::connect(
            &delegate->receptionStatus(), &ReceptionStatus::lastIssueChanged,
            [this](const std::optional<QString> &issue) { issues << issue.value_or(QString()); });
        if (GetParam().watched && !m_added) {
            m_added = true;
            // A file that was there before: once it counts as handled, the folder is watched.
            QDir().mkpath(sourceFolder());
            const QString before = drop(QStringLiteral("before.png"), sourceFolder());
            delegate->settings().authorizeFolders({QUrl::fromLocalFile(sourceFolder())});
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return line().hasHandled(QUrl::fromLocalFile(before)); }, waitMs));
        }
        ASSERT_TRUE(settledHere());
    }
    // Once a file written now has arrived from the source, everything before it has been dealt with.
    ::testing::AssertionResult settledHere() {
        const QString marker = QStringLiteral("here-%1.png").arg(++m_marker);
        drop(marker, sourceFolder());
        return arrives(marker);
    }
    // A screenshot of one plain colour, last modified at `modified`.
    QString dropColour(const QString &name, QRgb colour, const QDateTime &modified) {
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = sourceFolder() + u'/' + name;
        EXPECT_TRUE(image.save(path, "PNG"));
        setModified(path, modified);
        return path;
    }
    QStringList issues; // every problem reported since the last start

    QSet<QUuid> everyCard() {
        QSet<QUuid> ids;
        for (const Pegged &card : line().liveItems())
            ids.insert(card.id);
        for (const Pegged &entry : line().recent())
            ids.insert(entry.id);
        return ids;
    }
    int showing(const QString &prefix) {
        int count = 0;
        for (const Pegged &card : line().liveItems())
            count += card.url.fileName().startsWith(prefix);
        for (const Pegged &entry : line().recent())
            count += entry.url.fileName().startsWith(prefix);
        return count;
    }

private:
    int m_marker = 0;
    bool m_added = false;
};
} // namespace

TEST_P(Reconcile, WhatArrivedWhileDownBecomesCardsAndWhatWasHandledNeverComesBack) {
    startWatching();
    drop(QStringLiteral("taken.png"), sourceFolder());
    ASSERT_TRUE(arrives("taken.png"));
    drop(QStringLiteral("removed.png"), sourceFolder());
    ASSERT_TRUE(arrives("removed.png"));
    line().removeWithUndo(card("removed.png")->id, false, false); // its file stays where it is
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::none_of(line().items().cbegin(), line().items().cend(),
                                [](const Pegged &card) { return card.url.fileName() == "removed.png"; });
        },
        waitMs)); // fallen off and stored without it
    stop();

    // While the program is down: three screenshots, and two more of identical pixels.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 3; ++i)
        setModified(drop(QStringLiteral("down-%1.png").arg(i), sourceFolder()), now.addSecs(-30 + 10 * i));
    dropColour("same-1.png", qRgb(20, 140, 90), now.addSecs(-3));
    dropColour("same-2.png", qRgb(20, 140, 90), now.addSecs(-2));

    arrivals.clear();
    startWatching();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(arrives(QStringLiteral("down-%1.png").arg(i)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return showing("same-") == 1; }, waitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return issues.contains(duplicateText); }, waitMs))
        << "the refused repeat is reported as an arrival's outcome";
    EXPECT_EQ(delegate->receptionStatus().clipboardCheck(), std::nullopt)
        << "a refused file is no clipboard check";
    EXPECT_FALSE(arrivals.contains("taken.png"));
    EXPECT_FALSE(arrivals.contains("removed.png"));
    EXPECT_EQ(showing("same-"), 1);
    const QSet<QUuid> before = everyCard();

    // The next start finds nothing new: neither the refused repeat nor anything handled comes back.
    stop();
    arrivals.clear();
    startWatching();
    EXPECT_EQ(arrivals.size(), 1) << arrivals.join(u' ').toStdString(); // the marker alone
    QSet<QUuid> after = everyCard();
    after.remove(shown(arrivals.value(0))->id);
    EXPECT_EQ(after, before);
    EXPECT_EQ(showing("same-"), 1);
    EXPECT_EQ(showing("removed"), 0);
    EXPECT_EQ(showing("before"), 0);
    EXPECT_FALSE(issues.contains(duplicateText));
}

namespace {
// Every message the program logs while the test runs, to count lines of a kind.
QStringList *loggedLines = nullptr;
void keepLine(QtMsgType, const QMessageLogContext &, const QString &text) {
    if (loggedLines)
        *loggedLines << text;
}
} // namespace

// Thousands of screenshots piled up while the program was down: the newest, as many as the shelf and Recent
// hold, become cards; the rest are passed over without going to the intake (no line per file), and the
// next start brings none of them.
TEST_P(Reconcile, APileFromWhileDownHangsTheNewestAndPassesOverTheRest) {
    constexpr int files = 2000;
    startWatching();
    stop();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < files; ++i)
        setModified(drop(QStringLiteral("pile-%1.png").arg(i, 4, 10, QChar(u'0')), sourceFolder()),
                    now.addSecs(-files + i));

    QStringList lines;
    loggedLines = &lines;
    const QtMessageHandler previous = qInstallMessageHandler(keepLine);
    arrivals.clear();
    startWatching();
    const int limit = line().arrivalsAtStartLimit();
    ASSERT_LT(limit, files);
    // The shelf and Recent fill up with the newest of the pile (the marker of the start takes a place too).
    const auto shownTotal = [&] { return int(line().liveItems().size() + line().recent().size()); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return shownTotal() == limit; }, waitMs)) << shownTotal();
    qInstallMessageHandler(previous);
    loggedLines = nullptr;
    const int piled = showing("pile-");
    EXPECT_GE(piled, limit - 3);
    for (int i = files - piled; i < files; ++i) {
        const QString name = QStringLiteral("pile-%1.png").arg(i, 4, 10, QChar(u'0'));
        EXPECT_TRUE(card(name) || entry(name)) << name.toStdString();
    }
    const auto count = [&](const QString &text) {
        return std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QString &l) { return l.contains(text); });
    };
    EXPECT_EQ(count(QStringLiteral("Intake: busy")), 0);
    EXPECT_EQ(count(QStringLiteral("passed over")), 1);
    EXPECT_LT(lines.size(), files / 4) << "no line for each file passed over";

    stop();
    arrivals.clear();
    startWatching();
    EXPECT_EQ(arrivals.size(), 1) << arrivals.join(u' ').toStdString(); // the marker alone
}

INSTANTIATE_TEST_SUITE_P(Sources, Reconcile,
                         ::testing::Values(Source{"Inbox", false}, Source{"WatchedFolder", true}),
                         [](const auto &info) { return std::string(info.param.name); });
