/*
 * Helpers that drive a running session and read back what it did, through outside tools (xdotool,
 * xclip, tesseract), screen grabs and the settings on disk. Tests usually act first, with arrives
 * or drag, then check with the clipboard, window or text readers. A const session only means the
 * C++ object is unchanged: these calls still alter the display's clipboard, windows and pointer.
 * The clipboard and text readers reuse fixed scratch file names, so calls on one session must not
 * overlap.
 */
#include "E2eSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>

namespace e2e {
namespace {
constexpr int recognitionMs = 30000; // tesseract over an enlarged grab, on a busy machine
constexpr int dragSteps = 30;
constexpr int dragStepMs = 30;
constexpr int dropRestMs = 300; // the pointer rests over the target before the release
} // namespace

QJsonObject stayingOut() {
    return {{QStringLiteral("retractOnPointerExit"), false}, {QStringLiteral("retractWhenIdle"), false}};
}

// Assigns the settings whole, so insert further keys into the result instead of replacing
// options.settings.
E2eSession::Options stayingOutOptions(E2eSession::Desktop desktop) {
    E2eSession::Options options;
    options.desktop = desktop;
    options.settings = stayingOut();
    return options;
}

// The colour must not already show within the area, or the wait ends at once on the older pixels.
// The place is written only on success and may be null.
testing::AssertionResult arrives(E2eSession &session, const QColor &colour, const QString &name, QRect *place,
                                 const QRect &area, QSize size) {
    if (!session.addScreenshot(E2eSession::solidImage(colour, size), name))
        return testing::AssertionFailure() << "cannot add " << name.toStdString();
    QRect found;
    // The lambda stores each search result, so the rectangle returned is the very one that ended
    // the wait.
    if (!E2eSession::waitUntil([&] { return (found = session.find(colour, area)).isValid(); }))
        return testing::AssertionFailure() << "the card of " << name.toStdString() << " did not show";
    if (place)
        *place = found;
    return testing::AssertionSuccess();
}

// Counts what is on disk, which may trail the screen, so poll it. A missing key or a non-array
// counts as 0.
int cardCount(const E2eSession &session) {
    return int(session.storedSettings().value(QStringLiteral("pegged")).toArray().size());
}

void clearClipboard(const E2eSession &session) {
    session.run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-i"), QStringLiteral("/dev/null")});
}

QString clipboardTypes(const E2eSession &session) {
    return session.run(QStringLiteral("xclip"),
                       {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                        QStringLiteral("TARGETS"), QStringLiteral("-o")});
}

QImage clipboardImage(const E2eSession &session) {
    const QString path = session.scratchFile(QStringLiteral("clip.png"));
    // Without this, a shell that fails to start would leave the previous call's image to be read
    // again.
    QFile::remove(path);
    // The shell redirects the PNG to a file because run returns text, which would damage binary
    // data. The path travels as $1, so it needs no quoting; the second "sh" fills $0.
    session.run(QStringLiteral("sh"),
                {QStringLiteral("-c"), QStringLiteral("xclip -selection clipboard -t image/png -o > \"$1\""),
                 QStringLiteral("sh"), path});
    return QImage(path);
}

// Compares the centre pixel only, e.g. (400, 300) of an 800x600 image.
bool clipboardImageIs(const E2eSession &session, const QColor &colour) {
    const QImage copied = clipboardImage(session);
    return !copied.isNull() && copied.pixelColor(copied.width() / 2, copied.height() / 2) == colour;
}

quint32 activeWindow(const E2eSession &session) {
    return session.run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed().toUInt();
}

// Returns 0 on timeout. When several visible windows match, the last one listed wins.
quint32 waitForWindow(const E2eSession &session, const QString &windowClass, int timeoutMs) {
    quint32 window = 0;
    E2eSession::waitUntil(
        [&] {
            const QStringList ids = session
                                        .run(QStringLiteral("xdotool"),
                                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                              QStringLiteral("--class"), windowClass})
                                        .split(u'\n', Qt::SkipEmptyParts);
            if (!ids.isEmpty())
                window = ids.last().toUInt();
            return window != 0;
        },
        timeoutMs);
    return window;
}

void place(const E2eSession &session, quint32 window, const QRect &frame) {
    const QString id = QString::number(window);
    session.run(QStringLiteral("xdotool"),
                {QStringLiteral("windowmove"), id, QString::number(frame.x()), QString::number(frame.y())});
    session.run(QStringLiteral("xdotool"), {QStringLiteral("windowsize"), id, QString::number(frame.width()),
                                            QString::number(frame.height())});
}

// The modifier goes down at step 15 of 30, so the drag begins without it and the drop happens with
// it held.
void drag(E2eSession &session, QPoint from, QPoint to, const QString &modifier) {
    session.moveTo(from);
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= dragSteps; ++step) {
        // Multiplying before dividing keeps the last step exactly on the target: from (100, 100)
        // to (400, 250), step 15 gives (250, 175) and step 30 gives (400, 250).
        session.moveTo(from + (to - from) * step / dragSteps);
        if (step == dragSteps / 2 && !modifier.isEmpty())
            session.run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), modifier});
        E2eSession::allowTime(dragStepMs);
    }
    E2eSession::allowTime(dropRestMs);
    session.run(QStringLiteral("xdotool"), {QStringLiteral("mouseup"), QStringLiteral("1")});
    // Released after the button, so the drop still sees the modifier; left down, it would affect
    // later input.
    if (!modifier.isEmpty())
        session.run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), modifier});
}

// The area must not be empty, since the enlarged size is computed from it.
QList<Word> readWords(const E2eSession &session, const QRect &area) {
    constexpr int enlarged = 3;
    const QString image = session.scratchFile(QStringLiteral("read.png"));
    session.grab()
        .copy(area)
        .scaled(area.size() * enlarged, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .save(image);
    QProcess tesseract;
    tesseract.start(QStringLiteral("tesseract"),
                    {image, QStringLiteral("-"), QStringLiteral("--psm"), QStringLiteral("6"),
                     QStringLiteral("-l"), QStringLiteral("eng"), QStringLiteral("tsv")});
    tesseract.waitForFinished(recognitionMs);
    QList<Word> words;
    // level page block paragraph line word left top width height confidence text
    for (const QString &line : QString::fromUtf8(tesseract.readAllStandardOutput()).split(u'\n')) {
        const QStringList cells = line.split(u'\t');
        // Level 5 rows are words; this drops the header and the page, block, paragraph and line
        // rows.
        if (cells.size() < 12 || cells.at(0) != QLatin1String("5") || cells.at(11).trimmed().isEmpty())
            continue;
        // Back from enlarged to screen coordinates: left 90, top 30 in an area at (500, 200)
        // becomes (530, 210).
        const QRect box(cells.at(6).toInt() / enlarged, cells.at(7).toInt() / enlarged,
                        cells.at(8).toInt() / enlarged, cells.at(9).toInt() / enlarged);
        words << Word{cells.at(11).trimmed(), box.translated(area.topLeft())};
    }
    return words;
}

// Line breaks are lost: words of neighbouring lines are joined by one space.
QString readText(const E2eSession &session, const QRect &area) {
    QStringList text;
    for (const Word &word : readWords(session, area))
        text << word.text;
    return text.join(u' ');
}

// An empty file gives empty bytes; nullopt means it could not be opened.
std::optional<QByteArray> readBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool writeBytes(const QString &path, const QByteArray &bytes) {
    return QDir().mkpath(QFileInfo(path).absolutePath()) && writeFile(path, bytes);
}

} // namespace e2e
