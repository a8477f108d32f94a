#include "SystemPasteboard.h"

#include "Log.h"

#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString plainText = QStringLiteral("text/plain");
const QString secretHint = QStringLiteral("secret");

QClipboard *systemClipboard() {
    return qGuiApp ? QGuiApplication::clipboard() : nullptr;
}

// "copy\nfile:///a\nfile:///b" or "cut\n...": the first line is the operation.
QList<QUrl> parseGnomeCopiedFiles(const QByteArray &data) {
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty())
        lines.removeFirst();
    return parseUriList(lines.join('\n'));
}

bool isMarker(const QString &format) {
    return format == PasteboardType::ownSource || format == PasteboardType::concealed ||
           format == PasteboardType::transient || format == PasteboardType::passwordManagerHint;
}

// The image an item takes: PNG, else TIFF, else the first of the other encodings on offer.
QString chosenImage(const QStringList &formats) {
    for (const QString &type :
         QStringList{PasteboardType::png, PasteboardType::tiff} + PasteboardType::otherImages)
        if (formats.contains(type))
            return type;
    return {};
}

// The contents of a clipboard as the owner names them (MIME-like formats, X text targets as "text/plain"),
// with the data of each format fetched only when wanted.
struct Contents {
    QStringList formats;
    std::function<QByteArray(const QString &)> data;
    std::function<QString()> text;
    bool typesOnly = false; // images and text are named, not transferred
    // Whether the data of a format was refused because it is larger than its limit.
    std::function<bool(const QString &)> tooLarge = [](const QString &) { return false; };
};

// Only the formats we know are read: X meta-targets (TARGETS, MULTIPLE, TIMESTAMP, SAVE_TARGETS), Qt's
// synthesized application/x-qt-image and everything else never become types, and their data is never fetched.
// Programs that offer their image only in another format (JPEG, BMP, ...) give us its bytes as they are: they
// are checked and decoded away from the main thread by whoever receives them.
QList<PasteboardItem> itemsOf(const Contents &contents) {
    const QString image = chosenImage(contents.formats);
    PasteboardItem first;
    QList<QUrl> urls;
    for (const QString &format : contents.formats) {
        if (isMarker(format)) {
            if (!first.has(format))
                first.set(format, contents.data(format));
        } else if (format == image &&
                   (format == PasteboardType::png || format == PasteboardType::tiff || contents.typesOnly)) {
            first.set(format, contents.data(format)); // where the owner lists it
        } else if ((format == uriList || format == SystemPasteboard::gnomeCopiedFiles) && urls.isEmpty()) {
            const QByteArray list = contents.data(format);
            urls = format == uriList ? parseUriList(list) : parseGnomeCopiedFiles(list);
            if (!urls.isEmpty())
                first.set(PasteboardType::fileUrl, urls.first().toEncoded());
        } else if ((format == plainText || format == PasteboardType::string) &&
                   !first.has(PasteboardType::string)) {
            first.set(PasteboardType::string, contents.text().toUtf8());
        }
    }
    if (!image.isEmpty() && image != PasteboardType::png && image != PasteboardType::tiff &&
        !contents.typesOnly) {
        const QByteArray bytes = contents.data(image);
        if (!bytes.isEmpty())
            first.set(image, bytes);
    }
    if (!contents.typesOnly && first.has(PasteboardType::png) && first.data(PasteboardType::png).isEmpty())
        first = [&] { // an image the owner failed to send is no image
            PasteboardItem without;
            for (const QString &type : first.types())
                if (type != PasteboardType::png)
                    without.set(type, first.data(type));
            return without;
        }();
    if (!contents.typesOnly && !image.isEmpty() && !first.has(image) && contents.tooLarge(image))
        first.set(PasteboardType::imageTooLarge, image.toUtf8());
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

// How Qt names the X text targets; every other target is named as it stands.
QString formatOfTarget(const QString &target) {
    static const QStringList textTargets = {QStringLiteral("UTF8_STRING"), QStringLiteral("STRING"),
                                            QStringLiteral("TEXT")};
    return textTargets.contains(target) ? plainText : target;
}

} // namespace

SystemPasteboard::SystemPasteboard(QObject *parent)
    : Pasteboard(parent)
    , m_wanted(std::make_shared<std::atomic<quint64>>(0)) {
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) {
        qCWarning(lcClipboard) << "System clipboard: no GUI application, the board stays empty";
        return;
    }
    connect(clipboard, &QClipboard::changed, this, &SystemPasteboard::onClipboardChanged);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    m_bridged = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
    auto reader = std::make_unique<X11SelectionReader>();
    if (!reader->failure().isEmpty()) {
        qCWarning(lcClipboard) << "System clipboard: other programs' contents are read on the main thread:"
                               << reader->failure();
        return;
    }
    m_reader = std::move(reader);
    m_worker = new QObject;
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("clipboard reader"));
    m_thread.start();
    if (!ownsContents())
        readInBackground(false); // what is there already, for a look before the first change
}

SystemPasteboard::~SystemPasteboard() {
    if (!m_reader)
        return;
    m_wanted->store(0); // a read under way ends at its next step
    m_thread.quit();
    m_thread.wait();
}

bool SystemPasteboard::ownsContents() const {
    QClipboard *clipboard = systemClipboard();
    return clipboard && clipboard->ownsClipboard();
}

void SystemPasteboard::onClipboardChanged(QClipboard::Mode mode) {
    if (mode != QClipboard::Clipboard)
        return;
    if (m_reader && !ownsContents()) {
        readInBackground(true);
        return;
    }
    if (m_reader) {
        m_wanted->store(++m_generation); // a read of earlier contents is no longer wanted
        m_snapshot = {};
    }
    ++m_changeCount;
    Q_EMIT contentsChanged();
}

void SystemPasteboard::setDataWanted(bool wanted) {
    if (wanted == m_dataWanted)
        return;
    m_dataWanted = wanted;
    if (m_reader && !ownsContents())
        readInBackground(false); // the contents there now, with or without their data
}

void SystemPasteboard::readInBackground(bool counts) {
    const quint64 generation = ++m_generation;
    m_wanted->store(generation);
    X11SelectionReader *reader = m_reader.get();
    const std::shared_ptr<std::atomic<quint64>> wanted = m_wanted;
    const X11SelectionReader::Limits limits = m_limits;
    const bool withData = m_dataWanted;
    QMetaObject::invokeMethod(
        m_worker,
        [this, reader, wanted, generation, limits, counts, withData] {
            if (wanted->load() != generation)
                return; // newer contents came meanwhile; their own read follows
            reader->setLimits(limits);
            reader->setCancelled([wanted, generation] { return wanted->load() != generation; });
            const Snapshot snapshot = readOwnerContents(*reader, withData);
            if (wanted->load() != generation)
                return;
            QMetaObject::invokeMethod(
                this, [this, generation, snapshot, counts] { takeSnapshot(generation, snapshot, counts); },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void SystemPasteboard::takeSnapshot(quint64 generation, const Snapshot &snapshot, bool counts) {
    if (generation != m_generation)
        return;
    m_snapshot = snapshot;
    if (!counts) {
        Q_EMIT contentsRead();
        return;
    }
    ++m_changeCount;
    Q_EMIT contentsChanged();
}

// On the reading thread. The markers come first, so that the data of contents that are ours, concealed,
// transient or secret is never transferred; after a failed step nothing more is asked of the owner.
SystemPasteboard::Snapshot SystemPasteboard::readOwnerContents(X11SelectionReader &reader, bool withData) {
    const Result<QStringList> targets = reader.targets();
    if (!targets) {
        qCWarning(lcClipboard).noquote()
            << "Read clipboard:" << targets.failure().step << "failed:" << targets.failure().describe();
        return {};
    }
    QStringList formats;
    QHash<QString, QString> targetOf;
    for (const QString &target : targets.value()) {
        const QString format = formatOfTarget(target);
        if (!formats.contains(format))
            formats << format;
        if (!targetOf.contains(format))
            targetOf.insert(format, target);
    }
    QHash<QString, QByteArray> fetched;
    QSet<QString> refusedTargets; // larger than their limit
    bool failed = false;
    const auto fetch = [&](const QString &target, qint64 limit) -> QByteArray {
        if (failed)
            return {};
        const Result<QByteArray> data = reader.read(target, limit);
        if (!data) {
            qCWarning(lcClipboard).noquote()
                << "Read clipboard:" << data.failure().step << "failed:" << data.failure().describe();
            // An owner that sent too much, or announced too much, still answers: the other types are read.
            if (data.failure().errorNumber == X11SelectionReader::tooLargeError)
                refusedTargets.insert(target);
            else
                failed = true;
            return {};
        }
        return data.value();
    };
    for (const QString &format : formats)
        if (isMarker(format))
            fetched.insert(format, fetch(format, maxMarkerBytes));
    const bool excluded = fetched.contains(PasteboardType::ownSource) ||
                          fetched.contains(PasteboardType::concealed) ||
                          fetched.contains(PasteboardType::transient) ||
                          fetched.value(PasteboardType::passwordManagerHint).trimmed() == secretHint.toUtf8();
    Snapshot snapshot;
    bool textRead = false;
    Contents contents;
    contents.formats = formats;
    contents.typesOnly = !withData;
    contents.data = [&](const QString &format) -> QByteArray {
        if (const auto found = fetched.constFind(format); found != fetched.constEnd())
            return *found;
        const bool fileList = format == uriList || format == gnomeCopiedFiles;
        if (excluded || (!withData && !fileList))
            return {};
        const bool image = format == chosenImage(formats);
        const QByteArray data =
            fetch(targetOf.value(format, format), image ? PasteboardLimits::maxImageBytes : maxTextBytes);
        fetched.insert(format, data);
        return data;
    };
    contents.tooLarge = [&](const QString &format) {
        return refusedTargets.contains(targetOf.value(format, format));
    };
    contents.text = [&]() -> QString {
        if (textRead || excluded || !withData)
            return snapshot.text;
        textRead = true;
        for (const char *target :
             {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING", "TEXT"}) {
            const QString name = QString::fromLatin1(target);
            if (!targets.value().contains(name))
                continue;
            const QByteArray bytes = fetch(name, maxTextBytes);
            snapshot.text =
                name == QLatin1String("STRING") ? QString::fromLatin1(bytes) : QString::fromUtf8(bytes);
            break;
        }
        return snapshot.text;
    };
    snapshot.items = itemsOf(contents);
    contents.text(); // string() hands it out even where no item took it
    return snapshot;
}

QList<PasteboardItem> SystemPasteboard::items() const {
    if (m_reader && !ownsContents())
        return m_snapshot.items;
    QClipboard *clipboard = systemClipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
    if (!data)
        return {};
    return itemsOf({data->formats(), [data](const QString &format) { return data->data(format); },
                    [data] { return data->text(); }});
}

QList<std::pair<QString, QByteArray>> SystemPasteboard::representations(const QList<PasteboardItem> &items) {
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
    QList<std::pair<QString, QByteArray>> made;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString &type = order.at(i);
        if (type == PasteboardType::fileUrl) {
            if (urls.isEmpty())
                continue;
            made.append({uriList, urls.join("\r\n") + "\r\n"});
            made.append({gnomeCopiedFiles, "copy\n" + urls.join('\n')});
        } else {
            made.append({type, values.at(i)});
        }
    }
    return made;
}

bool SystemPasteboard::writeItems(const QList<PasteboardItem> &items) {
    auto *data = new QMimeData;
    for (const auto &[type, bytes] : representations(items)) {
        if (type == PasteboardType::string)
            data->setText(QString::fromUtf8(bytes));
        else
            data->setData(type, bytes);
    }
    return setContents(data);
}

bool SystemPasteboard::writeString(const QString &text) {
    auto *data = new QMimeData;
    data->setText(text);
    return setContents(data);
}

QString SystemPasteboard::string() const {
    if (m_reader && !ownsContents())
        return m_snapshot.text;
    QClipboard *clipboard = systemClipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

bool SystemPasteboard::setContents(QMimeData *data) {
    QClipboard *clipboard = systemClipboard();
    if (!clipboard) {
        delete data;
        qCWarning(lcClipboard) << "Write clipboard: no GUI application";
        return false;
    }
    const QPointer<QMimeData> written(data);
    clipboard->setMimeData(data, QClipboard::Clipboard); // the clipboard owns it now
    // On X11 the write only counts when we became the selection owner; then Qt hands back our own data.
    if (!written || clipboard->mimeData(QClipboard::Clipboard) != written.data()) {
        qCWarning(lcClipboard) << "Write clipboard: the clipboard did not take the contents";
        return false;
    }
    return true;
}

std::unique_ptr<Pasteboard> makeSystemPasteboard(QObject *parent) {
    return std::make_unique<SystemPasteboard>(parent);
}
