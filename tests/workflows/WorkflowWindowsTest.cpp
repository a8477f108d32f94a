/*
 * Drives WorkflowWindows, which opens the preview, Recent and comparison windows and runs exports,
 * against a shelf of small generated images. The fixture records the owner's activity reports and
 * replaces the save dialog with a callback that it keeps until answer() is called, so a test
 * decides when and how the dialog ends. Opening a window or the dialog reports true; ending one
 * reports whether anything is still open. Decoding and exporting finish in the background, so
 * their results are awaited with waitUntil(), while reports and progress notices are checked
 * straight after the call.
 */
#include "WorkflowWindows.h"
#include "ComparisonView.h"
#include "FocusPreview.h"
#include "FocusPreviewView.h"
#include "RecentView.h"
#include "ShotExport.h"

#include "Languages.h"
#include "WorkflowFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMutex>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <memory>

namespace {
// Holds the owner under test and what it told the outside. The reports and the pending dialog
// answer live here rather than in the owner, so they can still be examined or used after the owner
// is destroyed.
class WorkflowWindowsTest : public WorkflowFixture {
protected:
    // Replaces any earlier owner, which destroys it. The recorded reports and requests are not
    // cleared, so a test that calls this repeatedly cannot count from zero again. The shelf must
    // exist already, because the owner is built on it.
    WorkflowWindows &makeOwner() {
        owner = std::make_unique<WorkflowWindows>(*line);
        owner->onActivityChanged = [this](bool active) { reports << active; };
        // No dialog appears. Storing done leaves the dialog open from the owner's point of view
        // until answer() passes a path, or nullopt for a cancel.
        owner->setChooseDestination([this](const WorkflowWindows::SaveRequest &request,
                                           std::function<void(std::optional<QString>)> done) {
            requests << request;
            pending = std::move(done);
        });
        return *owner;
    }
    // Ends the save dialog with this answer.
    void answer(std::optional<QString> destination) {
        // Fails if no dialog is waiting, which also catches a second answer to the same request.
        // The assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(pending);
        // Empties pending before the callback runs, so a request made from inside the callback
        // would be kept and not overwritten afterwards.
        std::exchange(pending, {})(std::move(destination));
    }
    // Returns a list by value, so a test can keep the cards it got and pass them on after their
    // files have been removed.
    QList<Pegged> live() const { return line->liveItems(); }
    std::unique_ptr<WorkflowWindows> owner;
    // The values passed to onActivityChanged, in order of arrival. Tests compare the whole list,
    // so a superfluous report fails them as much as a missing one.
    QList<bool> reports;
    QList<WorkflowWindows::SaveRequest> requests;
    std::function<void(std::optional<QString>)> pending;
};
} // namespace

// A report carries the state after the event, not the event itself. Two openings give true, true;
// closing the preview gives a third true because Recent is still visible, and only the last close
// gives false.
TEST_F(WorkflowWindowsTest, ReportsOnCreationAndAfterTheLastClose) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    o.preview({live()[0]});
    o.showRecent();
    EXPECT_EQ(reports, (QList<bool>{true, true}));
    QWidget *preview = o.window(WorkflowWindows::previewKey);
    ASSERT_TRUE(preview && preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), QStringLiteral("Screenshot preview"));
    EXPECT_EQ(preview->size(), WorkflowWindows::previewSize);
    EXPECT_EQ(preview->minimumSize(), QSize(480, 340));
    EXPECT_FALSE(preview->testAttribute(Qt::WA_QuitOnClose)) << "closing it never ends the program";
    EXPECT_EQ(o.window(WorkflowWindows::recentKey)->windowTitle(), QStringLiteral("Recently taken down"));
    preview->close();
    EXPECT_EQ(reports.last(), true) << "Recent is still visible";
    o.window(WorkflowWindows::recentKey)->close();
    EXPECT_EQ(reports, (QList<bool>{true, true, true, false}));
    EXPECT_FALSE(o.hasVisibleWindows());
}

// Covers the inputs that are turned down: a preview or export of nothing, and comparisons of one
// and of three cards, since a comparison needs exactly two. They are ignored silently, without a
// window, dialog, report or notice.
TEST_F(WorkflowWindowsTest, RequestsThatCannotBeServedOpenAndReportNothing) {
    makeShelf({"a.png", "b.png", "c.png"});
    WorkflowWindows &o = makeOwner();
    o.preview({});
    o.exportShots({}, ExportKind::pdf);
    o.showComparison({live()[0]});
    o.showComparison(live());
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_TRUE(requests.isEmpty());
    EXPECT_EQ(line->message(), std::nullopt);
    EXPECT_FALSE(o.hasVisibleWindows());
}

// Asking again while the preview is visible swaps the content widget but keeps the window, along
// with the position and size the user gave it. Nothing becomes newly active, so the single report
// from the first opening stands.
TEST_F(WorkflowWindowsTest, AVisiblePreviewGetsTheNewSessionInTheSameWindowWithoutAReport) {
    makeShelf({"a.png", "b.png"}, {"r.png"});
    WorkflowWindows &o = makeOwner();
    o.preview({live()[0]});
    QWidget *window = o.window(WorkflowWindows::previewKey);
    window->move(40, 50);
    window->resize(700, 500);
    auto *first = qobject_cast<FocusPreviewView *>(o.content(WorkflowWindows::previewKey));
    ASSERT_TRUE(first);
    // Only one card was passed, yet the session holds both hanging cards, so the user can step
    // through the line. A card from Recent, as used below, gets a session of its own.
    EXPECT_EQ(first->preview().ids().size(), 2);
    o.preview({line->recent()[0]});
    EXPECT_EQ(o.window(WorkflowWindows::previewKey), window);
    auto *second = qobject_cast<FocusPreviewView *>(o.content(WorkflowWindows::previewKey));
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->preview().ids(), QList<QUuid>{line->recent()[0].id});
    EXPECT_EQ(window->pos(), QPoint(40, 50));
    EXPECT_EQ(window->size(), QSize(700, 500));
    EXPECT_EQ(reports, QList<bool>{true});
}

// Unlike a visible window, a closed one is not reused: the next request gets a different window at
// the default size, not the 600 × 400 of the old one, and reports true again.
TEST_F(WorkflowWindowsTest, AfterACloseTheNextRequestOpensAFreshCentredWindow) {
    makeShelf({"a.png"});
    WorkflowWindows &o = makeOwner();
    o.preview(live());
    QWidget *old = o.window(WorkflowWindows::previewKey);
    old->resize(600, 400);
    // Escape in the preview runs its close action, which closes the window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(old));
    // The key goes to the native window handle, so it takes the window's own key path including
    // shortcuts. Shortcuts need an active window, hence the wait before it.
    QTest::keyClick(old->windowHandle(), Qt::Key_Escape);
    EXPECT_FALSE(old->isVisible());
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    o.preview(live());
    QWidget *fresh = o.window(WorkflowWindows::previewKey);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->size(), WorkflowWindows::previewSize);
    EXPECT_EQ(reports, (QList<bool>{true, false, true}));
}

// Tries both key combinations on the three kinds of window. Each case makes a new owner, so the
// final check that nothing is visible concerns just the window opened in that case.
TEST_F(WorkflowWindowsTest, EveryWindowClosesWithCtrlWAndEscape) {
    struct Case {
        const QString &window;
        QKeySequence keys;
    };
    const Case cases[] = {
        {WorkflowWindows::previewKey, QKeySequence(Qt::Key_Escape)},
        {WorkflowWindows::previewKey, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {WorkflowWindows::recentKey, QKeySequence(Qt::Key_Escape)},
        {WorkflowWindows::recentKey, QKeySequence(Qt::CTRL | Qt::Key_W)},
        {WorkflowWindows::compareKey, QKeySequence(Qt::Key_Escape)},
        {WorkflowWindows::compareKey, QKeySequence(Qt::CTRL | Qt::Key_W)},
    };
    makeShelf({"a.png", "b.png"});
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.window + u' ' + c.keys.toString()));
        WorkflowWindows &o = makeOwner();
        if (c.window == WorkflowWindows::previewKey)
            o.preview(live());
        else if (c.window == WorkflowWindows::recentKey)
            o.showRecent();
        else
            o.showComparison(live());
        // Needed for the comparison, which appears only after its images are decoded. The lookup
        // comes first in the condition because window() gives null until then.
        ASSERT_TRUE(waitUntil([&] { return o.window(c.window) && o.window(c.window)->isVisible(); }));
        QWidget *window = o.window(c.window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keySequence(window->windowHandle(), c.keys);
        EXPECT_FALSE(window->isVisible());
        EXPECT_FALSE(o.hasVisibleWindows());
    }
}

// A minimized window does not count as visible, so the next request opens another instead of
// restoring it. Minimizing sends no false, which is why the reports read true, true with nothing
// between them.
TEST_F(WorkflowWindowsTest, AMinimizedWindowIsReplacedByANewOne) {
    makeShelf({"a.png"});
    WorkflowWindows &o = makeOwner();
    o.showRecent();
    QWidget *old = o.window(WorkflowWindows::recentKey);
    old->showMinimized();
    EXPECT_EQ(reports, QList<bool>{true}) << "minimizing reports nothing";
    EXPECT_FALSE(o.hasVisibleWindows());
    o.showRecent();
    EXPECT_NE(o.window(WorkflowWindows::recentKey), old);
    EXPECT_EQ(reports, (QList<bool>{true, true}));
}

// Deletes the file behind one of two Recent entries. Asking for Recent again must drop that entry
// while keeping both the window and its content widget, so the view already on screen has to
// follow the change.
TEST_F(WorkflowWindowsTest, RecentAgainPrunesAndBringsTheSameWindowForward) {
    makeShelf({"a.png"}, {"r1.png", "r2.png"});
    WorkflowWindows &o = makeOwner();
    o.showRecent();
    QWidget *window = o.window(WorkflowWindows::recentKey);
    QWidget *content = o.content(WorkflowWindows::recentKey);
    ASSERT_TRUE(qobject_cast<RecentView *>(content));
    ASSERT_TRUE(QFile::remove(line->recent()[0].url.toLocalFile()));
    o.showRecent();
    EXPECT_EQ(line->recent().size(), 1);
    EXPECT_EQ(o.window(WorkflowWindows::recentKey), window);
    EXPECT_EQ(o.content(WorkflowWindows::recentKey), content);
    EXPECT_EQ(reports, QList<bool>{true});
}

// Goes through a failed comparison, a successful one and a repeat on the same owner. The single
// report at the end shows that the failure opened nothing and that the repeat reused the visible
// window.
TEST_F(WorkflowWindowsTest, ComparisonDecodesBothAwayFromTheMainThreadAndAFailureOnlyPostsANotice) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    // Guards decoded and onMainThread, which the loader writes on another thread while the test
    // reads them here. The loader captures these locals by reference, so each comparison is
    // awaited before the test returns.
    QMutex mutex;
    QStringList decoded;
    bool onMainThread = false;
    o.setImageLoader([&](const QString &path) {
        const QMutexLocker lock(&mutex);
        decoded << QFileInfo(path).fileName();
        onMainThread = onMainThread || QThread::currentThread() == qApp->thread();
        return ShotExport::loadImage(path);
    });
    // Leaves a.png in place but empty, so the path exists and the decoder is what fails.
    QFile::resize(live()[0].url.toLocalFile(), 0);
    o.showComparison(live());
    ASSERT_TRUE(waitUntil([&] { return line->message().has_value(); }));
    EXPECT_EQ(line->message(), QStringLiteral("A screenshot could not be read"));
    {
        const QMutexLocker lock(&mutex);
        EXPECT_EQ(decoded, QStringList{"a.png"}) << "the second file is never decoded";
    }
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_EQ(o.window(WorkflowWindows::compareKey), nullptr);

    // The same card twice is a valid pair. It uses b.png because a.png can no longer be read.
    const QList<Pegged> pair{live()[1], live()[1]};
    o.showComparison(pair);
    EXPECT_EQ(o.window(WorkflowWindows::compareKey), nullptr) << "the window waits for both images";
    ASSERT_TRUE(waitUntil([&] { return o.content(WorkflowWindows::compareKey) != nullptr; }));
    auto *view = qobject_cast<ComparisonView *>(o.content(WorkflowWindows::compareKey));
    ASSERT_TRUE(view);
    EXPECT_EQ(o.window(WorkflowWindows::compareKey)->windowTitle(), QStringLiteral("Compare screenshots"));
    // Card index 1 is 10 + 10 × 1 = 20 wide and 20 high.
    EXPECT_EQ(view->first().size(), QSize(20, 20));
    // Moves the view away from its defaults, so the checks after the repeat show that a new
    // comparison starts side by side with the divider at 0.5 instead of inheriting these settings.
    view->setMode(ComparisonView::divider);
    view->setFraction(0.2);
    o.showComparison(pair);
    ASSERT_TRUE(waitUntil([&] { return o.content(WorkflowWindows::compareKey) != view; }));
    auto *again = qobject_cast<ComparisonView *>(o.content(WorkflowWindows::compareKey));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->mode(), ComparisonView::sideBySide);
    EXPECT_DOUBLE_EQ(again->fraction(), 0.5);
    EXPECT_EQ(reports, QList<bool>{true});
    const QMutexLocker lock(&mutex);
    EXPECT_FALSE(onMainThread);
}

// Of comparisons asked for one after the other, only the last opens; an earlier one that decodes later is
// dropped.
TEST_F(WorkflowWindowsTest, OnlyTheLatestComparisonOpens) {
    // The second request is made before the event loop can deliver the first result, so both are
    // under way at once. The image sizes reveal which pair was shown.
    makeShelf({"a.png", "b.png", "c.png"});
    WorkflowWindows &o = makeOwner();
    o.showComparison({live()[0], live()[1]});
    o.showComparison({live()[2], live()[2]});
    ASSERT_TRUE(waitUntil([&] { return o.content(WorkflowWindows::compareKey) != nullptr; }));
    // Seeing a window is not enough, as the earlier decode might still be running. Waiting for the
    // thread pool and then running queued deliveries gives a late result its chance to replace the
    // view wrongly.
    QThreadPool::globalInstance()->waitForDone();
    settle();
    auto *view = qobject_cast<ComparisonView *>(o.content(WorkflowWindows::compareKey));
    ASSERT_TRUE(view);
    // Card index 2 is 10 + 10 × 2 = 30 wide. The earlier pair would give widths of 10 and 20.
    EXPECT_EQ(view->first().size(), QSize(30, 20));
    EXPECT_EQ(view->second().size(), QSize(30, 20));
    EXPECT_EQ(reports, QList<bool>{true});
}

// Both joined layouts are saved as PNG and the page export as PDF, and the name filter must offer
// the matching extension.
TEST_F(WorkflowWindowsTest, TheSaveDialogProposesTheNameAndTypeOfTheExport) {
    const struct {
        ExportKind kind;
        const char *name;
        const char *suffix;
    } cases[] = {{ExportKind::horizontal, "Screenshots.png", "png"},
                 {ExportKind::vertical, "Screenshots.png", "png"},
                 {ExportKind::pdf, "Screenshots.pdf", "pdf"}};
    for (const auto &c : cases) {
        const WorkflowWindows::SaveRequest request = WorkflowWindows::saveRequest(c.kind);
        EXPECT_EQ(request.proposedName, QString::fromLatin1(c.name));
        EXPECT_EQ(request.suffix, QString::fromLatin1(c.suffix));
        EXPECT_TRUE(request.nameFilter.contains(QStringLiteral("*.") + c.suffix));
        EXPECT_EQ(request.title, exportKindTitle(c.kind));
    }
    // A matching extension is kept whatever its case, and a missing one is added. A different one
    // is treated as part of the name, so "out.png" for a PDF becomes "out.png.pdf" instead of
    // losing ".png".
    EXPECT_EQ(WorkflowWindows::destinationWithSuffix("/x/out.png", ExportKind::vertical), "/x/out.png");
    EXPECT_EQ(WorkflowWindows::destinationWithSuffix("/x/out.PNG", ExportKind::vertical), "/x/out.PNG");
    EXPECT_EQ(WorkflowWindows::destinationWithSuffix("/x/out", ExportKind::pdf), "/x/out.pdf");
    EXPECT_EQ(WorkflowWindows::destinationWithSuffix("/x/out.png", ExportKind::pdf), "/x/out.png.pdf");
}

// The standard locations are only paths and may not exist. Starting with neither folder, the test
// creates Pictures and then Desktop, and the answer moves from home to Pictures to Desktop, so
// Desktop wins when both exist.
TEST_F(WorkflowWindowsTest, TheSaveDialogOpensInTheDesktopOrPicturesFolderElseHome) {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // The test home is a temporary folder; never empty a folder that is home itself.
    ASSERT_TRUE(desktop.startsWith(QDir::homePath() + u'/') && pictures.startsWith(QDir::homePath() + u'/'));
    QDir(desktop).removeRecursively();
    QDir(pictures).removeRecursively();
    EXPECT_EQ(WorkflowWindows::exportFolder(), QDir::homePath());
    ASSERT_TRUE(QDir().mkpath(pictures));
    EXPECT_EQ(WorkflowWindows::exportFolder(), pictures);
    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(WorkflowWindows::exportFolder(), desktop);
    // Removes the folders again, so later tests do not find them.
    QDir(desktop).removeRecursively();
    QDir(pictures).removeRecursively();
}

// The open dialog alone counts as activity: it reports true without any window, and false once
// cancelled. A cancel is no failure, so no notice is posted.
TEST_F(WorkflowWindowsTest, CancellingTheDialogReportsAndPostsNothingElse) {
    makeShelf({"a.png"});
    WorkflowWindows &o = makeOwner();
    o.exportShots(live(), ExportKind::vertical);
    EXPECT_EQ(reports, QList<bool>{true});
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].proposedName, QStringLiteral("Screenshots.png"));
    answer(std::nullopt);
    EXPECT_EQ(reports, (QList<bool>{true, false}));
    EXPECT_EQ(line->message(), std::nullopt);
}

// The third true comes from closing Recent while the dialog is still waiting. False follows only
// when the dialog ends too.
TEST_F(WorkflowWindowsTest, ClosingAWindowWhileTheDialogIsOpenKeepsTheOwnerActive) {
    makeShelf({"a.png"});
    WorkflowWindows &o = makeOwner();
    o.showRecent();
    o.exportShots(live(), ExportKind::pdf);
    o.window(WorkflowWindows::recentKey)->close();
    EXPECT_EQ(reports, (QList<bool>{true, true, true})) << "the save dialog is still open";
    answer(std::nullopt);
    EXPECT_EQ(reports.last(), false);
}

// The stored callback outlives the owner it belongs to. Calling it after the reset, even with a
// valid path, must neither touch the destroyed owner nor write a file, and the only report is the
// one from opening the dialog.
TEST_F(WorkflowWindowsTest, AnOwnerGoneBeforeTheDialogEndsReportsAndExportsNothing) {
    makeShelf({"a.png"});
    makeOwner().exportShots(live(), ExportKind::pdf);
    owner.reset();
    const QString target = folder.path() + QStringLiteral("/gone.pdf");
    answer(target);
    EXPECT_EQ(reports, QList<bool>{true});
    EXPECT_FALSE(QFileInfo::exists(target));
}

TEST_F(WorkflowWindowsTest, ExportWritesAJoinedPngAndAPdf) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    o.exportShots(live(), ExportKind::vertical);
    const QString png = folder.path() + QStringLiteral("/joined"); // the extension is added
    answer(png);
    EXPECT_EQ(line->message(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(waitUntil([&] { return line->message() == QStringLiteral("Export saved"); }));
    QImageReader reader(png + QStringLiteral(".png"));
    EXPECT_EQ(reader.format(), QByteArray("png"));
    // The cards measure 10 × 20 and 20 × 20, so stacking them gives a width of max(10, 20) = 20
    // and a height of 20 + 20 = 40.
    EXPECT_EQ(reader.size(), QSize(20, 40)) << "widest image wide, both heights high";

    o.exportShots(live(), ExportKind::pdf);
    const QString pdf = folder.path() + QStringLiteral("/pages.pdf");
    answer(pdf);
    // The first export left "Export saved" on the shelf. The answer replaces it with the progress
    // notice before returning, so this wait ends with the second export and not at once.
    ASSERT_TRUE(waitUntil([&] { return line->message() == QStringLiteral("Export saved"); }));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("%PDF"));
}

// The cards are fetched before the file of the second is removed, so the export gets a card whose
// image is gone. The progress notice still comes first, because the missing file is found only in
// the background.
TEST_F(WorkflowWindowsTest, AFailedExportShowsProgressThenTheErrorAndWritesNothing) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    const QList<Pegged> cards = live();
    QFile::remove(cards[1].url.toLocalFile());
    o.exportShots(cards, ExportKind::horizontal);
    const QString target = folder.path() + QStringLiteral("/out.png");
    answer(target);
    EXPECT_EQ(line->message(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(waitUntil([&] { return line->message() != QStringLiteral("Exporting…"); }));
    EXPECT_EQ(line->message(), QStringLiteral("A screenshot could not be read"));
    EXPECT_FALSE(QFileInfo::exists(target));
}

// Uses "zh-CN" and "es-419", which differ from the tags in the text tables, so regional variants
// must also lead to Chinese and Spanish. The comparison takes the same card twice because the
// shelf has just one.
TEST_F(WorkflowWindowsTest, TitlesAndNoticesFollowTheFirstPreferredLanguage) {
    makeShelf({"a.png"});
    setPreferredLanguagesOverride(QStringList{QStringLiteral("zh-CN")});
    WorkflowWindows &o = makeOwner();
    o.preview(live());
    o.showRecent();
    o.showComparison({live()[0], live()[0]});
    ASSERT_TRUE(waitUntil([&] { return o.window(WorkflowWindows::compareKey) != nullptr; }));
    EXPECT_EQ(o.window(WorkflowWindows::previewKey)->windowTitle(), QStringLiteral("截图预览"));
    EXPECT_EQ(o.window(WorkflowWindows::recentKey)->windowTitle(), QStringLiteral("最近收下"));
    EXPECT_EQ(o.window(WorkflowWindows::compareKey)->windowTitle(), QStringLiteral("截图比较"));
    // With none of the windows on screen the export's notices go to the shelf.
    for (const QString &key :
         {WorkflowWindows::previewKey, WorkflowWindows::recentKey, WorkflowWindows::compareKey})
        o.window(key)->close();
    // The owner was created under Chinese, yet its notices must now be Spanish: the language is
    // looked up when a notice is posted, not stored at creation.
    setPreferredLanguagesOverride(QStringList{QStringLiteral("es-419")});
    o.exportShots(live(), ExportKind::pdf);
    answer(folder.path() + QStringLiteral("/es.pdf"));
    EXPECT_EQ(line->message(), QStringLiteral("Exportando…"));
    ASSERT_TRUE(waitUntil([&] { return line->message() == QStringLiteral("Exportación guardada"); }));
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}

namespace {
using ResultNoticeTest = WorkflowWindowsTest;

// With no window open, the export's notices belong to the shelf. It is asked to reveal itself
// twice, first for the progress duration and then for the normal one, matching the two messages.
TEST_F(ResultNoticeTest, ExportAskedByTheShelfRevealsTheShelfForEachResult) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    QList<double> reveals;
    o.onRevealForNotice = [&](double seconds) { reveals << seconds; };
    o.exportShots(live(), ExportKind::vertical);
    answer(folder.path() + QStringLiteral("/joined.png"));
    EXPECT_EQ(line->message(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(waitUntil([&] { return line->message() == QStringLiteral("Export saved"); }));
    EXPECT_EQ(reveals, (QList<double>{Line::progressNoticeDuration, Line::noticeDuration}));
}

// When a window is active as the export is requested, progress, success and failure all appear in
// that window's label. The shelf gets no message and is not revealed.
TEST_F(ResultNoticeTest, ExportAskedByAWindowShowsEveryResultInThatWindow) {
    makeShelf({"a.png", "b.png"});
    WorkflowWindows &o = makeOwner();
    QList<double> reveals;
    o.onRevealForNotice = [&](double seconds) { reveals << seconds; };
    o.preview({live()[0]});
    QWidget *preview = o.window(WorkflowWindows::previewKey);
    // The preview has to be active before the export is requested, as that is what ties the
    // notices to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(preview));

    const QList<Pegged> cards = live();
    o.exportShots(cards, ExportKind::horizontal);
    answer(folder.path() + QStringLiteral("/out.png"));
    QLabel *notice = o.noticeLabel(preview);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Exporting…"));
    ASSERT_TRUE(waitUntil([&] { return notice->text() == QStringLiteral("Export saved"); }));

    // A failure is told there too.
    QFile::remove(cards[1].url.toLocalFile());
    // Repeats the export with one file gone, using the cards fetched earlier. The same label must
    // change to the error, so the pointer from the first export is still used.
    o.exportShots(cards, ExportKind::horizontal);
    answer(folder.path() + QStringLiteral("/fails.png"));
    ASSERT_TRUE(
        waitUntil([&] { return notice->text() == QStringLiteral("A screenshot could not be read"); }));
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(line->message(), std::nullopt) << "nothing went to the hidden shelf";
    EXPECT_TRUE(reveals.isEmpty());
}

// Recent is active when the export starts but closes before the dialog is answered. Both the
// progress and the final notice then go to the shelf, which gives two reveals.
TEST_F(ResultNoticeTest, ExportFromAWindowClosedMeanwhileFallsBackToTheShelf) {
    makeShelf({"a.png"});
    WorkflowWindows &o = makeOwner();
    QList<double> reveals;
    o.onRevealForNotice = [&](double seconds) { reveals << seconds; };
    o.showRecent();
    QWidget *recent = o.window(WorkflowWindows::recentKey);
    ASSERT_TRUE(QTest::qWaitForWindowActive(recent));
    o.exportShots(live(), ExportKind::pdf);
    recent->close();
    answer(folder.path() + QStringLiteral("/pages.pdf"));
    ASSERT_TRUE(waitUntil([&] { return line->message() == QStringLiteral("Export saved"); }));
    EXPECT_EQ(reveals.size(), 2);
}
} // namespace
