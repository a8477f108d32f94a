#include "SystemPasteboard.h"

#include "Log.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString plainText = QStringLiteral("text/plain");
const QString secretHint = QStringLiteral("secret");

QClipboard *systemClipboard() {
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

// text/uri-list (RFC 2483): one URL a line, lines starting with '#' are comments.
QList<QUrl> parseUriList(const QByteArray &data) {
    QList<QUrl> urls;
    for (const QByteArray &line : data.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QUrl url = QUrl::fromEncoded(trimmed);
        if (url.isValid())
            urls << url;
    }
    return urls;
}

// "copy\nfile:///a\nfile:///b" or "cut\n...": the first line is the operation.
QList<QUrl> parseGnomeCopiedFiles(const QByteArray &data) {
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    return parseUriList(lines.join('\n'));
}

bool isPassedThrough(const QString &format) {
    return format == PasteboardType::png || format == PasteboardType::tiff ||
           format == PasteboardType::ownSource || format == PasteboardType::concealed ||
           format == PasteboardType::transient || format == PasteboardType::passwordManagerHint;
}

} // namespace

SystemPasteboard::SystemPasteboard(QObject *parent)
    : Pasteboard(parent) {
    if (QClipboard *clipboard = systemClipboard())
        connect(clipboard, &QClipboard::changed, this, &SystemPasteboard::onClipboardChanged);
    else
        qCWarning(lcLine) << "System clipboard: no GUI application, the board stays empty";
}

void SystemPasteboard::onClipboardChanged(QClipboard::Mode mode) {
    if (mode != QClipboard::Clipboard)
        return;
    ++m_changeCount;
    Q_EMIT contentsChanged();
}

// Only the formats we know are read: X meta-targets (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS), Qt's
// synthesized application/x-qt-image and everything else never become types, and their data is never fetched.
QList<PasteboardItem> SystemPasteboard::items() const {
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return {};
    PasteboardItem first;
    QList<QUrl> urls;
    for (const QString &format : data->formats()) {
        if (isPassedThrough(format)) {
            if (!first.has(format))
                first.set(format, data->data(format));
        } else if ((format == uriList || format == gnomeCopiedFiles) && urls.isEmpty()) {
            urls = format == uriList ? parseUriList(data->data(format))
                                     : parseGnomeCopiedFiles(data->data(format));
            if (!urls.isEmpty())
                first.set(PasteboardType::fileUrl, urls.first().toEncoded());
        } else if ((format == plainText || format == PasteboardType::string) &&
                   !first.has(PasteboardType::string)) {
            first.set(PasteboardType::string, data->text().toUtf8());
        }
    }
    // Programs that offer their image only in another format (JPEG, BMP, ...) give us its bytes as they are:
    // they are checked and decoded away from the main thread by whoever receives them. Qt's own conversion
    // (imageData()) would decode them here, whatever their size.
    if (!first.has(PasteboardType::png) && !first.has(PasteboardType::tiff)) {
        const QStringList offered = data->formats();
        for (const QString &type : PasteboardType::otherImages) {
            if (!offered.contains(type))
                continue;
            const QByteArray bytes = data->data(type);
            if (!bytes.isEmpty()) {
                first.set(type, bytes);
                break;
            }
        }
    }
    if (first.data(PasteboardType::passwordManagerHint) == secretHint.toUtf8() &&
        !first.has(PasteboardType::concealed))
        first.set(PasteboardType::concealed, secretHint.toUtf8());
    if (first.isEmpty())
        return {};
    QList<PasteboardItem> result{first};
    for (qsizetype i = 1; i < urls.size(); ++i) {
        PasteboardItem item;
        item.set(PasteboardType::fileUrl, urls.at(i).toEncoded());
        result << item;
    }
    return result;
}

bool SystemPasteboard::writeItems(const QList<PasteboardItem> &items) {
    // First pass: the types in first-seen order, each with the first item's value; every item's URL.
    QStringList order;
    QList<QByteArray> values;
    QList<QByteArray> urls;
    for (const PasteboardItem &item : items) {
        for (const QString &type : item.types()) {
            if (type == PasteboardType::fileUrl) {
                const QUrl url = QUrl::fromEncoded(item.data(type).trimmed());
                if (url.isValid() && !url.isEmpty())
                    urls << url.toEncoded(); // percent-encoded: one line, whatever the path holds
            }
            if (!order.contains(type)) {
                order << type;
                values << item.data(type);
            }
        }
    }
    auto *data = new QMimeData;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString &type = order.at(i);
        if (type == PasteboardType::fileUrl) {
            if (urls.isEmpty())
                continue;
            data->setData(uriList, urls.join("\r\n") + "\r\n");
            data->setData(gnomeCopiedFiles, "copy\n" + urls.join('\n'));
        } else if (type == PasteboardType::string) {
            data->setText(QString::fromUtf8(values.at(i)));
        } else {
            data->setData(type, values.at(i));
        }
    }
    return setContents(data);
}

bool SystemPasteboard::writeString(const QString &text) {
    auto *data = new QMimeData;
    data->setText(text);
    return setContents(data);
}

QString SystemPasteboard::string() const {
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

bool SystemPasteboard::setContents(QMimeData *data) {
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) {
        delete data;
        qCWarning(lcLine) << "Write clipboard: no GUI application";
        return false;
    }
    const QPointer<QMimeData> written(data);
    clipboard->setMimeData(data, QClipboard::Clipboard); // the clipboard owns it now
    // On X11 the write only counts when we became the selection owner; then Qt hands back our own data.
    if (!written || clipboard->mimeData(QClipboard::Clipboard) != written.data()) {
        qCWarning(lcLine) << "Write clipboard: the clipboard did not take the contents";
        return false;
    }
    return true;
}

std::unique_ptr<Pasteboard> makeSystemPasteboard(QObject *parent) {
    return std::make_unique<SystemPasteboard>(parent);
}
