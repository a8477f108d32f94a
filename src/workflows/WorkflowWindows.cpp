/*
 * Opens, reuses and replaces top-level windows, one per key, and carries an export from choosing
 * its destination to showing its result. View requests end in show(), which keeps the latest
 * window of a key in m_windows, with the content at layout index 0 and an optional result label
 * after it. The event filter installed there turns closes into activity reports, in which an open
 * save dialog counts as activity. Decoding, choosing and exporting finish in callbacks, so the
 * asking window is held by QPointer and a counter tells whether a comparison is still the latest.
 */
#include "WorkflowWindows.h"

#include "BackgroundThread.h"
#include "ComparisonView.h"
#include "FocusPreview.h"
#include "FocusPreviewView.h"
#include "Languages.h"
#include "Line.h"
#include "Log.h"
#include "MainThread.h"
#include "RecentView.h"
#include "ShotExport.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QTimer>

namespace {
constexpr int noticeMargin = 8;
} // namespace

// A key identifies a window in m_windows and begins its object name, so "preview" gives
// "previewWindow". The preview key also decides the Escape binding in addCloseKeys().
const QString WorkflowWindows::previewKey = QStringLiteral("preview");
const QString WorkflowWindows::compareKey = QStringLiteral("compare");
const QString WorkflowWindows::recentKey = QStringLiteral("recent");

namespace {
// The titles are functions so that the language is looked up at each request. A window takes its
// title when it is created; bringing it forward or replacing its content leaves the title as it
// was.
QString previewTitle() {
    return localized(QStringLiteral("Screenshot preview"), QStringLiteral("Vista previa"),
                     QStringLiteral("截图预览"));
}
QString compareTitle() {
    return localized(QStringLiteral("Compare screenshots"), QStringLiteral("Comparar capturas"),
                     QStringLiteral("截图比较"));
}
QString recentTitle() {
    return localized(QStringLiteral("Recently taken down"), QStringLiteral("Capturas recientes"),
                     QStringLiteral("最近收下"));
}
} // namespace

WorkflowWindows::WorkflowWindows(Line &line, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_loadImage(&ShotExport::loadImage) {}

// The windows have no parent, so they are deleted here. The filter is removed first, so that a
// dying window sends no events to an owner that is itself being destroyed.
WorkflowWindows::~WorkflowWindows() {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        if (window) {
            window->removeEventFilter(this);
            delete window.data();
        }
}

// Relies on show() keeping the content at layout index 0; the result label comes after it. Gives
// nullptr when the key has no window or its layout is empty.
QWidget *WorkflowWindows::content(const QString &key) const {
    VORMELIC_MAIN_THREAD_ONLY();
    QWidget *window = m_windows.value(key);
    if (!window || !window->layout() || window->layout()->count() == 0)
        return nullptr;
    return window->layout()->itemAt(0)->widget();
}

// A minimized window does not count as visible, here as in show() and eventFilter(), so the three
// agree on what activity means.
bool WorkflowWindows::hasVisibleWindows() const {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const QPointer<QWidget> &window : m_windows)
        if (window && window->isVisible() && !window->isMinimized())
            return true;
    return false;
}

void WorkflowWindows::report(bool active) {
    if (onActivityChanged)
        onActivityChanged(active);
}

// A window on screen is brought forward, with new content when replaceWhenVisible is set;
// otherwise a new window is built and takes over the key. makeContent runs at most once per call,
// and not at all when a visible window is merely raised, so a caller may move its data out inside
// it.
QWidget *WorkflowWindows::show(const QString &key, const QString &title, QSize size,
                               const std::function<QWidget *()> &makeContent, bool replaceWhenVisible) {
    QWidget *window = m_windows.value(key);
    if (window && window->isVisible() && !window->isMinimized()) {
        if (replaceWhenVisible) {
            // The cast holds because the windows in m_windows are created below with a
            // QVBoxLayout.
            auto *layout = static_cast<QBoxLayout *>(window->layout());
            // The content is the first item; a result line below it stays.
            if (QLayoutItem *item = layout->takeAt(0)) {
                if (QWidget *old = item->widget()) {
                    // Deletion waits for the event loop, so the old content is hidden now to keep
                    // it from showing beside the new one.
                    old->hide();
                    old->deleteLater(); // it may be the sender of this request
                }
                // takeAt() hands over the layout item, which is separate from the widget it held
                // and has to be freed here.
                delete item;
            }
            QWidget *content = makeContent();
            layout->insertWidget(0, content);
            content->setFocus(); // the keyboard goes to the new content
        }
        window->raise();
        window->activateWindow();
        return window;
    }
    if (window) {
        // A closed or minimized window is superseded by a new one; it is never refreshed again, so it goes.
        window->removeEventFilter(this);
        // The old window lives until the event loop runs again, but the insert below replaces its
        // entry at once, so lookups by key already find the new one.
        window->deleteLater();
    }
    window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(key + QStringLiteral("Window"));
    window->setWindowTitle(title);
    window->setAttribute(Qt::WA_QuitOnClose, false); // closing the last of them never ends the program
    window->setMinimumSize(minimumWindowSize);
    window->resize(size);
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget *content = makeContent();
    layout->addWidget(content);
    content->setFocus();
    // Centres the window in the area left free by panels. With 1920x1080 available at the origin,
    // the 660x470 Recent window goes to (959, 539) - (329, 234) = (630, 305).
    if (QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    addCloseKeys(window, key);
    window->installEventFilter(this);
    m_windows.insert(key, window);
    // Reported before the window is shown, so a listener that asks hasVisibleWindows() from the
    // callback does not find this window counted yet.
    report(true);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Every window closes with the desktop's close key (Ctrl+W) and with Escape. The preview's content binds
// Escape to its own Close button already: a second binding in the same window would make both ambiguous.
void WorkflowWindows::addCloseKeys(QWidget *window, const QString &key) {
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // The platform's close bindings may already include Ctrl+W; adding it twice would make the
    // shortcut ambiguous and neither copy would fire.
    if (!keys.contains(QKeySequence(Qt::CTRL | Qt::Key_W)))
        keys << QKeySequence(Qt::CTRL | Qt::Key_W);
    if (key != previewKey)
        keys << QKeySequence(Qt::Key_Escape);
    for (const QKeySequence &sequence : keys) {
        auto *shortcut = new QShortcut(sequence, window);
        shortcut->setContext(Qt::WindowShortcut);
        // Going through QWidget::close() sends the Close event that eventFilter() needs for its
        // report.
        connect(shortcut, &QShortcut::activated, window, &QWidget::close);
    }
}

// Reports what stays on screen while the closing window is still visible, which is why that window
// is left out of the count. Closing a window that is already hidden changes nothing and is not
// reported. The event is passed on, so the close itself goes ahead.
bool WorkflowWindows::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Close) {
        auto *closing = qobject_cast<QWidget *>(watched);
        if (closing && closing->isVisible() && m_windows.values().contains(closing)) {
            bool otherVisible = m_openSaveDialogs > 0;
            for (const QPointer<QWidget> &window : std::as_const(m_windows))
                otherVisible = otherVisible ||
                               (window && window != closing && window->isVisible() && !window->isMinimized());
            report(otherVisible);
        }
    }
    return QObject::eventFilter(watched, event);
}

void WorkflowWindows::preview(const QList<Pegged> &cards) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (cards.isEmpty())
        return;
    // The window is looked up by key when the callback runs, so the callback holds no pointer to
    // it and does nothing if it has gone.
    const auto close = MainThread::guarded(this, [](WorkflowWindows &windows) {
        if (QWidget *window = windows.window(previewKey))
            window->close();
    });
    show(
        previewKey, previewTitle(), previewSize,
        [&] { return new FocusPreviewView(new FocusPreview(m_line, cards), m_line, close, m_menuBuilder); },
        true);
}

// Both images are decoded on a worker thread, one after the other (the second not at all when the first
// fails), and an image larger than the screen is scaled down to it there, so painting the comparison never
// scales a full-size screenshot; the window opens once both are there, unless a newer comparison was asked
// for meanwhile.
void WorkflowWindows::showComparison(const QList<Pegged> &cards) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (cards.size() != 2)
        return;
    // Counted after the size check, so a request that is turned away does not cancel a comparison
    // still loading.
    const quint64 generation = ++m_comparisonGeneration;
    // The limit is in device pixels: a 1920x1080 screen at ratio 2 allows 3840x2160. The same size
    // stands in when there is no primary screen.
    QSize screenPixels(3840, 2160);
    if (QScreen *screen = QGuiApplication::primaryScreen())
        screenPixels = (QSizeF(screen->size()) * screen->devicePixelRatio()).toSize();
    const QStringList paths{cards[0].url.toLocalFile(), cards[1].url.toLocalFile()};
    const QStringList names{cards[0].url.fileName(), cards[1].url.fileName()};
    struct Loaded {
        // Both results start as errors, so a second image that was not attempted never looks
        // loaded.
        ShotResult<QImage> first = ShotError::unreadable;
        ShotResult<QImage> second = ShotError::unreadable;
    };
    // The worker gets copies of the loader, the paths and the limit, so replacing the loader
    // meanwhile does not affect a comparison under way.
    BackgroundThread::run(
        this,
        [loader = m_loadImage, paths, screenPixels] {
            const auto load = [&](const QString &path) -> ShotResult<QImage> {
                ShotResult<QImage> image = loader(path);
                if (!image || (image.value().width() <= screenPixels.width() &&
                               image.value().height() <= screenPixels.height()))
                    return image;
                // Keeps the aspect ratio inside the limit: 7680x2160 against 3840x2160 becomes
                // 3840x1080. An image that fits in both directions was returned unscaled above.
                return image.value().scaled(screenPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            };
            auto loaded = std::make_shared<Loaded>();
            loaded->first = load(paths[0]);
            if (loaded->first)
                loaded->second = load(paths[1]);
            return loaded;
        },
        [this, generation, paths, names](WorkflowWindows &, std::shared_ptr<Loaded> loaded) {
            if (generation != m_comparisonGeneration)
                return; // a newer comparison was asked for
            for (int i = 0; i < 2; ++i) {
                const ShotResult<QImage> &image = i == 0 ? loaded->first : loaded->second;
                // The first failure is reported on the shelf and ends the request; a comparison
                // window already open keeps its content.
                if (!image) {
                    qCInfo(lcWorkflows).noquote() << "Comparison: could not load" << paths[i];
                    m_line.notify(shotErrorDescription(image.error()), Line::noticeDuration);
                    return;
                }
            }
            show(
                compareKey, compareTitle(), compareSize,
                [&] {
                    // The images are moved out of the results, which is sound because show() calls
                    // this once.
                    return new ComparisonView(loaded->first.takeValue(), loaded->second.takeValue(), names);
                },
                true);
        });
}

void WorkflowWindows::showRecent() {
    VORMELIC_MAIN_THREAD_ONLY();
    // Pruned at each request, also when the window is already open and is just brought forward
    // with the content it has.
    m_line.prune();
    show(
        recentKey, recentTitle(), recentSize,
        [&] {
            return new RecentView(m_line, RecentColumns{recentColumnMinimum, recentColumnSpacing},
                                  m_menuBuilder);
        },
        false);
}

// PDF gets its own suffix and filter; any other kind is saved as PNG. The suffix returned here is
// also the one destinationWithSuffix() enforces.
WorkflowWindows::SaveRequest WorkflowWindows::saveRequest(ExportKind kind) {
    const bool pdf = kind == ExportKind::pdf;
    const QString suffix = pdf ? QStringLiteral("pdf") : QStringLiteral("png");
    return SaveRequest{exportKindTitle(kind), QStringLiteral("Screenshots.") + suffix, suffix,
                       pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("PNG (*.png)")};
}

// Compares the last extension without regard to case and appends rather than replaces: for PNG,
// "a.PNG" stays as it is, while "a.jpg" becomes "a.jpg.png" and "a" becomes "a.png".
QString WorkflowWindows::destinationWithSuffix(const QString &chosen, ExportKind kind) {
    const QString suffix = saveRequest(kind).suffix;
    if (QFileInfo(chosen).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return chosen;
    return chosen + u'.' + suffix;
}

// The first candidate that exists as a directory wins, so a desktop path that is configured but
// missing falls through to the pictures folder.
QString WorkflowWindows::exportFolder() {
    for (const auto location : {QStandardPaths::DesktopLocation, QStandardPaths::PicturesLocation}) {
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    }
    return QDir::homePath();
}

// Returns at once; the answer arrives through done when the dialog finishes. The dialog has no
// parent and deletes itself on closing, so it can outlast the owner, and done has to cope with
// that.
void WorkflowWindows::chooseWithDialog(const SaveRequest &request,
                                       std::function<void(std::optional<QString>)> done) {
    const QString folder = exportFolder();
    auto *dialog = new QFileDialog(nullptr, request.title, QDir(folder).filePath(request.proposedName),
                                   request.nameFilter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setDefaultSuffix(request.suffix);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::NonModal);
    dialog->selectFile(request.proposedName);
    // Accepting without a usable file name counts as cancelling, so done hears about either ending
    // and the caller can settle its count of open dialogs.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            done(files.first());
        else
            done(std::nullopt);
    });
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Gives nullptr when the focus is elsewhere, for example on the shelf; showNoticeIn() then sends
// the result there.
QWidget *WorkflowWindows::activeWindow() const {
    VORMELIC_MAIN_THREAD_ONLY();
    for (const QPointer<QWidget> &window : m_windows)
        if (window && window->isVisible() && window->isActiveWindow())
            return window;
    return nullptr;
}

// Finds the label by the object name that showNoticeIn() gives it, and among direct children
// alone, so a label inside the content is not mistaken for it.
QLabel *WorkflowWindows::noticeLabel(const QWidget *window) const {
    VORMELIC_MAIN_THREAD_ONLY();
    return window ? window->findChild<QLabel *>(QStringLiteral("resultNotice"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void WorkflowWindows::showNotice(const QString &text, double seconds) {
    VORMELIC_MAIN_THREAD_ONLY();
    showNoticeIn(activeWindow(), text, seconds);
}

// A window that has been deleted, closed or minimized cannot show a result, so the text goes to
// the shelf instead. Otherwise the window's single label is created on first use and its text
// replaced from then on.
void WorkflowWindows::showNoticeIn(const QPointer<QWidget> &window, const QString &text, double seconds) {
    if (!window || !window->isVisible() || window->isMinimized()) {
        m_line.notify(text, seconds);
        if (onRevealForNotice)
            onRevealForNotice(seconds);
        return;
    }
    QLabel *label = noticeLabel(window);
    if (!label) {
        label = new QLabel(window);
        label->setObjectName(QStringLiteral("resultNotice"));
        // Plain text keeps error descriptions and file names from being read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setContentsMargins(noticeMargin, noticeMargin, noticeMargin, noticeMargin);
        label->setAutoFillBackground(true);
        label->setBackgroundRole(QPalette::ToolTipBase);
        label->setForegroundRole(QPalette::ToolTipText);
        // Appended after the content, which keeps index 0 for show() and content().
        window->layout()->addWidget(label);
    }
    label->setText(text);
    label->show();
    // The timer hides the label only if no later notice has raised the counter. Without this, the
    // timer of "Exporting…" could hide the result that replaced it. For 2.5 seconds the timer runs
    // 2500 ms.
    const int generation = ++m_noticeGeneration;
    QPointer<QLabel> shown(label);
    QTimer::singleShot(int(seconds * 1000), this, [this, shown, generation] {
        if (shown && generation == m_noticeGeneration)
            shown->hide();
    });
}

void WorkflowWindows::exportShots(const QList<Pegged> &cards, ExportKind kind) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (cards.isEmpty())
        return;
    // Results go back to the window that asked, or to the shelf when the shelf asked.
    const QPointer<QWidget> asker(activeWindow());
    // Counted before the dialog exists, so closing the asking window meanwhile still reports
    // activity. The asker is taken earlier, while it is still the active window and the dialog has
    // not taken the focus.
    ++m_openSaveDialogs;
    report(true);
    // Once the owner has gone nothing is reported or exported.
    const auto done = MainThread::guarded(
        this, [cards, kind, asker](WorkflowWindows &windows, std::optional<QString> destination) {
            // The count drops before the report, so the finished dialog is not taken for activity:
            // with two open, it goes from 2 to 1 and the report is still true. The callback must
            // run once per request, or the count stays wrong.
            --windows.m_openSaveDialogs;
            windows.report(windows.hasVisibleWindows() || windows.m_openSaveDialogs > 0);
            if (destination && !destination->isEmpty())
                windows.startExport(cards, kind, destinationWithSuffix(*destination, kind), asker);
        });
    // Both ways get the same callback, so a replacement chooser may answer at once or later, and
    // has to answer on cancelling too.
    if (m_chooseDestination)
        m_chooseDestination(saveRequest(kind), done);
    else
        chooseWithDialog(saveRequest(kind), done);
}

// Expects the destination with its final suffix, since the same path is announced to the line,
// written and logged.
void WorkflowWindows::startExport(const QList<Pegged> &cards, ExportKind kind, const QString &destination,
                                  const QPointer<QWidget> &asker) {
    QStringList paths;
    for (const Pegged &card : cards)
        paths << card.url.toLocalFile();
    m_line.noteOwnWrite(QUrl::fromLocalFile(destination)); // saved beside a watched file: no arrival
    showNoticeIn(
        asker,
        localized(QStringLiteral("Exporting…"), QStringLiteral("Exportando…"), QStringLiteral("正在导出…")),
        Line::progressNoticeDuration);
    // The asker is checked again when the export ends: a window closed meanwhile gets no label,
    // and the result appears on the shelf.
    ShotExport::exportToFileAsync(
        paths, kind, destination, this, [this, destination, asker](WriteStatus status) {
            if (status) {
                showNoticeIn(asker,
                             localized(QStringLiteral("Export saved"), QStringLiteral("Exportación guardada"),
                                       QStringLiteral("导出已保存")),
                             Line::noticeDuration);
            } else {
                qCWarning(lcWorkflows).noquote()
                    << "Export to" << destination << "failed:" << status.description();
                showNoticeIn(asker, status.description(), Line::noticeDuration);
            }
        });
}
