/*
 * Shows the reception status as a stack of lines that is thrown away and rebuilt at each change,
 * so no line has to be updated in place. Five status signals lead to refresh(), which retires the
 * old widgets, reads the status and adds new lines from top to bottom: waiting images, the last
 * arrival or a waiting line, the last problem, then unavailable folders. m_shown holds the current
 * lines in that order and serves both the next clean-up and shownTexts(). The accessible names of
 * the lines are joined into the name of the whole block, so each line needs one.
 */
#include "ReceptionSummary.h"

#include "FolderAccess.h"
#include "Languages.h"
#include "ReceptionStatus.h"
#include "SymbolLine.h"
#include "ViewStyle.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {
constexpr int lineSpacing = 6;
constexpr int rowSpacing = 4;
// A fixed green for the check mark, unlike the other line colours, which are taken from the
// palette or from ViewStyle.
const QColor receivedColor(40, 160, 70);
} // namespace

// No signal for a change of language is connected here, so the lines take up a new language at the
// next status change or explicit refresh().
ReceptionSummary::ReceptionSummary(ReceptionStatus &status, QWidget *parent)
    : QWidget(parent)
    , m_status(status)
    , m_lines(new QVBoxLayout(this)) {
    ViewStyle::useChineseFallback(this);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(lineSpacing);
    const auto update = [this] { refresh(); };
    connect(&status, &ReceptionStatus::pendingCountChanged, this, update);
    connect(&status, &ReceptionStatus::lastReceivedChanged, this, update);
    connect(&status, &ReceptionStatus::lastSourceChanged, this, update);
    connect(&status, &ReceptionStatus::lastIssueChanged, this, update);
    connect(&status, &ReceptionStatus::unavailableFoldersChanged, this, update);
    refresh();
}

// The count is written as plain digits without grouping, so 1200 gives "1200 new images waiting".
QString ReceptionSummary::pendingText(int count, const QStringList &languages) {
    const QString n = QString::number(count);
    return localized(n + QStringLiteral(" new images waiting"), n + QStringLiteral(" imágenes nuevas"),
                     n + QStringLiteral(" 张新图片待查看"), languages);
}

QString ReceptionSummary::firstImageText(const QStringList &languages) {
    return localized(QStringLiteral("Waiting for your first new image"),
                     QStringLiteral("Esperando una imagen nueva"), QStringLiteral("等待接收新图片"),
                     languages);
}

QString ReceptionSummary::lastReceivedText(const QStringList &languages) {
    return localized(QStringLiteral("Last received"), QStringLiteral("Última recepción"),
                     QStringLiteral("最近收到"), languages);
}

QString ReceptionSummary::unavailableText(const QString &folderName, const QStringList &languages) {
    return localized(QStringLiteral("Folder unavailable: ") + folderName,
                     QStringLiteral("Carpeta no disponible: ") + folderName,
                     QStringLiteral("文件夹暂不可用：") + folderName, languages);
}

// When standardizedPath() yields nothing, the path of the URL itself is used, so the line can
// still name the folder. fileName() keeps what follows the last slash: /home/me/Shots becomes
// "Shots".
QString ReceptionSummary::folderName(const QUrl &folder) {
    const QString path = FolderAccess::standardizedPath(folder);
    return QFileInfo(path.isEmpty() ? folder.path() : path).fileName();
}

// Adds the line to the layout and to m_shown. Both are needed: refresh() removes only what m_shown
// lists, so a line missing there would stay on screen through later rebuilds. The line is returned
// so that the caller can colour it.
SymbolLine *ReceptionSummary::addLine(SymbolLine::Symbol symbol, const QString &text) {
    auto *line = new SymbolLine(symbol, text, this);
    m_lines->addWidget(line);
    m_shown << line;
    return line;
}

void ReceptionSummary::refresh() {
    // Old lines go later: a refresh may run inside a signal that one of them is still delivering.
    for (QWidget *widget : std::as_const(m_shown)) {
        // deleteLater() leaves the widget alive until control is back in the event loop, and
        // removing it from the layout does not hide it. Hiding it first keeps the old line from
        // being drawn over the new ones in the meantime.
        widget->hide();
        m_lines->removeWidget(widget);
        widget->deleteLater();
    }
    // The retired widgets are about to be deleted, so the list must not keep their pointers for
    // shownTexts() or the next refresh().
    m_shown.clear();
    const QStringList languages = preferredLanguages();

    if (m_status.pendingCount() > 0)
        addLine(SymbolLine::Symbol::tray, pendingText(m_status.pendingCount(), languages))
            ->setColor(palette().color(QPalette::Highlight));

    // Exactly one of two lines appears here: the row with time and source once something has been
    // received, or the line that waits for a first image.
    if (const std::optional<QDateTime> last = m_status.lastReceived()) {
        auto *row = new QWidget(this);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(rowSpacing);
        QWidget *mark = SymbolLine::glyph(SymbolLine::Symbol::checkmark, row);
        // Starts from a copy of the mark's own palette so that only the foreground colour changes.
        // Inside this block the local name hides the widget's palette() method.
        QPalette palette = mark->palette();
        palette.setColor(QPalette::WindowText, receivedColor);
        mark->setPalette(palette);
        auto *text = new QLabel(lastReceivedText(languages), row);
        // Converted to local time before the date is dropped: a stamp of 10:05 UTC reads 12:05 on
        // a machine two hours ahead, in a locale with a 24-hour clock. The date is not shown.
        auto *time = new QLabel(QLocale().toString(last->toLocalTime().time(), QLocale::ShortFormat), row);
        auto *source = new QLabel(QStringLiteral("· ") + m_status.lastSource(), row);
        ViewStyle::secondary(source);
        layout->addWidget(mark);
        for (QLabel *label : {text, time, source}) {
            // A QLabel guesses the format by default and could read a source containing markup as
            // rich text; this shows the characters as they are.
            label->setTextFormat(Qt::PlainText);
            layout->addWidget(label);
        }
        layout->addStretch(1);
        // The row is a plain container without text, so its name is put together from the three
        // labels, for example "Last received 12:05 · Clipboard". The check mark adds nothing to
        // it.
        row->setAccessibleName(text->text() + QLatin1Char(' ') + time->text() + QLatin1Char(' ') +
                               source->text());
        m_lines->addWidget(row);
        m_shown << row;
    } else {
        addLine(SymbolLine::Symbol::photo, firstImageText(languages))
            ->setColor(ViewStyle::secondaryColor(*this));
    }

    if (const std::optional<QString> issue = m_status.lastIssue()) {
        QLabel *label = ViewStyle::wrappingLabel(this);
        label->setText(*issue);
        // A long word is cut at the visible width instead of widening the window's page.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // shownTexts() reads accessible names and not label texts, so without this the problem
        // would be an empty entry in the block's spoken name.
        label->setAccessibleName(*issue);
        ViewStyle::warning(label);
        m_lines->addWidget(label);
        m_shown << label;
    }

    for (const QUrl &folder : m_status.unavailableFolders())
        addLine(SymbolLine::Symbol::exclamation, unavailableText(folderName(folder), languages))
            ->setColor(ViewStyle::warningColor());

    // Read out as one element.
    setAccessibleName(shownTexts().join(QStringLiteral(". ")));
}

// Follows the order of m_shown, which is the order on screen. A widget put there without an
// accessible name would add an empty string.
QStringList ReceptionSummary::shownTexts() const {
    QStringList texts;
    for (QWidget *widget : m_shown)
        texts << widget->accessibleName();
    return texts;
}
