/*
 * Keeps what the windows show about reception as plain values and signals their changes. Each
 * setter stores its value before it emits, so a directly connected slot that reads the getter
 * already gets the new value; none compares with the old value first, so setting an equal value
 * signals again. Clipboard outcomes, folder reports and arrivals are turned into values here and
 * go through these same setters instead of touching the members, which is what makes their changes
 * visible to listeners.
 */
#include "ReceptionStatus.h"

#include "Languages.h"
#include "MainThread.h"

#include <algorithm>

namespace {
// The path string of a folder URL, the one thing folders are compared by.
QString folderPath(const QUrl &folder) {
    // Fully decoded, so a folder written with %20 and one written with a plain space give the same
    // string.
    QString path = folder.path(QUrl::FullyDecoded);
    // Stops at one character so the root stays "/" instead of becoming empty; "/a/b//" loses both
    // slashes and becomes "/a/b".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}
} // namespace

ReceptionStatus::ReceptionStatus(QObject *parent)
    : QObject(parent) {}

void ReceptionStatus::setReceivedCount(int count) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_receivedCount = count;
    Q_EMIT receivedCountChanged(count);
}

void ReceptionStatus::setLastReceived(std::optional<QDateTime> time) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_lastReceived = time;
    Q_EMIT lastReceivedChanged(time);
}

void ReceptionStatus::setLastSource(const QString &source) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_lastSource = source;
    Q_EMIT lastSourceChanged(source);
}

void ReceptionStatus::setLastIssue(std::optional<QString> issue) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_lastIssue = issue;
    Q_EMIT lastIssueChanged(issue);
}

void ReceptionStatus::setClipboardCheck(std::optional<QString> text) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_clipboardCheck = text;
    Q_EMIT clipboardCheckChanged(text);
}

void ReceptionStatus::setUnavailableFolders(const QList<QUrl> &folders) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_unavailableFolders = folders;
    Q_EMIT unavailableFoldersChanged(folders);
}

void ReceptionStatus::setSystemCaptureEnabled(bool enabled) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_systemCaptureEnabled = enabled;
    Q_EMIT systemCaptureEnabledChanged(enabled);
}

void ReceptionStatus::setSystemCaptureNote(std::optional<QString> note) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_systemCaptureNote = note;
    Q_EMIT systemCaptureNoteChanged(note);
}

void ReceptionStatus::setOfferedFolder(std::optional<QUrl> folder) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_offeredFolder = folder;
    Q_EMIT offeredFolderChanged(folder);
}

// Both values are stored before the one signal goes out, so a slot never sees a new folder beside
// an old redirect flag. The signal carries no arguments, so listeners read both getters.
void ReceptionStatus::setTakeoverRoute(std::optional<QUrl> desktopFolder, bool redirectsTools) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_desktopScreenshotFolder = desktopFolder;
    m_redirectsTools = redirectsTools;
    Q_EMIT takeoverRouteChanged();
}

void ReceptionStatus::setShortcutIssue(std::optional<QString> issue) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_shortcutIssue = issue;
    Q_EMIT shortcutIssueChanged(issue);
}

void ReceptionStatus::setCopyLatestShortcutIssue(std::optional<QString> issue) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_copyLatestShortcutIssue = issue;
    Q_EMIT copyLatestShortcutIssueChanged(issue);
}

void ReceptionStatus::setPendingCount(int count) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_pendingCount = count;
    Q_EMIT pendingCountChanged(count);
}

QString ReceptionStatus::observationText(const ClipboardImageReceiver::Observation &observation,
                                         const QStringList &languages) {
    using Kind = ClipboardImageReceiver::Observation::Kind;
    switch (observation.kind) {
    case Kind::images: {
        // Converted once and placed in all three sentences: a count of 3 gives "Clipboard contains
        // 3 supported images." in English.
        const QString n = QString::number(observation.count);
        return localized(QStringLiteral("Clipboard contains ") + n +
                             QStringLiteral(" supported images. Copy again after enabling to receive them."),
                         QStringLiteral("Hay ") + n +
                             QStringLiteral(" imágenes compatibles. Copia de nuevo tras activar."),
                         QStringLiteral("剪贴板包含 ") + n +
                             QStringLiteral(" 张可识别的图片。开启接收后重新复制即可。"),
                         languages);
    }
    case Kind::noImage:
        return localized(
            QStringLiteral("No supported image in the clipboard. Choose Copy after taking a screenshot."),
            QStringLiteral("No hay imagen compatible. Elige Copiar tras capturar."),
            QStringLiteral("剪贴板没有可接收的图片。请在截图后选择“复制”。"), languages);
    case Kind::excluded:
        return localized(QStringLiteral("This clipboard item is excluded from automatic receiving."),
                         QStringLiteral("Este elemento no se recibe automáticamente."),
                         QStringLiteral("这次复制已跳过：Vormelic 自己复制的图片或软件标记为临时的内容。"),
                         languages);
    case Kind::tooLarge:
        return localized(QStringLiteral("Clipboard image exceeds the size limit."),
                         QStringLiteral("La imagen supera el límite."),
                         QStringLiteral("剪贴板图片超过接收大小限制。请缩小图片后重试。"), languages);
    case Kind::changed:
        return localized(QStringLiteral("Clipboard changed while reading. Copy the image again."),
                         QStringLiteral("El portapapeles cambió. Copia de nuevo."),
                         QStringLiteral("读取时剪贴板发生变化，请重新复制图片。"), languages);
    }
    // Reached only by a value outside the listed kinds; the result is then a null string. Having
    // no default label lets compilers that check enum switches point out a kind added later
    // without a text.
    return {};
}

void ReceptionStatus::observe(const ClipboardImageReceiver::Observation &observation) {
    VORMELIC_MAIN_THREAD_ONLY();
    // The languages are read at each check and the finished sentence is stored, so a text already
    // shown keeps its language until the next one replaces it.
    setClipboardCheck(observationText(observation, preferredLanguages()));
}

void ReceptionStatus::setFolderAvailability(const QUrl &folder, bool available) {
    VORMELIC_MAIN_THREAD_ONLY();
    const QString path = folderPath(folder);
    const bool listed = std::any_of(m_unavailableFolders.cbegin(), m_unavailableFolders.cend(),
                                    [&](const QUrl &entry) { return folderPath(entry) == path; });
    // Only a change of state touches the list. A folder reported unavailable twice, or available
    // while not listed, falls through both branches and emits nothing, which matters because the
    // setter itself would signal every time.
    if (!listed && !available) {
        setUnavailableFolders(m_unavailableFolders + QList<QUrl>{folder});
    } else if (listed && available) {
        // Works on a copy so the member changes once, inside the setter, just before its signal.
        // Every entry with this path goes, including duplicates or other spellings that
        // setUnavailableFolders may have stored.
        QList<QUrl> remaining = m_unavailableFolders;
        remaining.removeIf([&](const QUrl &entry) { return folderPath(entry) == path; });
        setUnavailableFolders(remaining);
    }
}

void ReceptionStatus::received(const QString &source, const QDateTime &now) {
    VORMELIC_MAIN_THREAD_ONLY();
    // Four signals go out one after another, each before the next value is stored. A slot directly
    // connected to receivedCountChanged therefore still reads the previous time, source and issue;
    // the state is complete only when lastIssueChanged arrives.
    setReceivedCount(m_receivedCount + 1);
    setLastReceived(now);
    setLastSource(source);
    setLastIssue(std::nullopt);
}
