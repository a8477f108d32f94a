#include "ClipboardImageReceiver.h"

#include "Defaults.h"
#include "Log.h"
#include "MainThread.h"
#include "Pasteboard.h"
#include "ScreenshotWatcher.h"

#include <QCryptographicHash>

#include <algorithm>

namespace {

// Bytes taken from each end of an image for its fingerprint.
constexpr qsizetype fingerprintEdge = 64 * 1024;

const QStringList excludedTypes = {PasteboardType::ownSource, PasteboardType::concealed,
                                   PasteboardType::transient};

// PNG, then TIFF, then the encoded images some programs offer instead; each is checked against its header and
// decoded by the intake, away from the main thread.
const QStringList &imageTypes() {
    static const QStringList types =
        QStringList{PasteboardType::png, PasteboardType::tiff} + PasteboardType::otherImages;
    return types;
}

} // namespace

ClipboardImageReceiver::ClipboardImageReceiver(Pasteboard &pasteboard, OnImages onImages,
                                               Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_pasteboard(pasteboard)
    , m_onImages(std::move(onImages))
    , m_scheduler(scheduler) {
    VORMELIC_MAIN_THREAD_ONLY();
    connect(&m_pasteboard, &Pasteboard::contentsChanged, this, &ClipboardImageReceiver::contentsChanged);
    connect(&m_pasteboard, &Pasteboard::contentsRead, this, &ClipboardImageReceiver::contentsRead);
}

ClipboardImageReceiver::~ClipboardImageReceiver() = default;

void ClipboardImageReceiver::start(bool polling) {
    VORMELIC_MAIN_THREAD_ONLY();
    stop();
    m_pasteboard.setDataWanted(true);
    m_changeCount = m_pasteboard.changeCount();
    m_session = ++m_lastSession;
    m_polling = polling;
    m_firstLook = true;
}

void ClipboardImageReceiver::stop() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_pasteboard.setDataWanted(false);
    m_polling = false;
    m_changePoll.cancel();
    m_changePoll = {};
    m_session = 0;
}

// Polls as soon as the event loop is free, once for any number of changes signalled meanwhile. A change
// signalled while a poll reads the board (the poll then reports `changed`) makes the next poll.
void ClipboardImageReceiver::contentsChanged() {
    if (!m_session || !m_polling || m_changePoll)
        return;
    m_changePoll = m_scheduler.after(0, this, [this] {
        m_changePoll = {};
        poll();
    });
}

// Contents that were there before receiving started, now read: they are seen, never received.
void ClipboardImageReceiver::contentsRead() {
    if (!m_session || m_pasteboard.changeCount() != m_changeCount)
        return;
    const QList<PasteboardItem> items = m_pasteboard.items();
    if (isExcluded(items))
        return;
    bool refused = false;
    const QList<Payload> payloads = imagesOf(items, &refused);
    if (!payloads.isEmpty())
        setSeen(fingerprint(payloads));
}

QByteArray ClipboardImageReceiver::fingerprint(const QList<Payload> &payloads) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const Payload &payload : payloads) {
        if (payload.kind == Payload::Kind::file) {
            hash.addData(QByteArrayView("file:"));
            hash.addData(payload.url.toEncoded());
        } else {
            const QByteArray &bytes = payload.bytes;
            hash.addData(QByteArrayView("data:"));
            hash.addData(QByteArray::number(bytes.size()));
            hash.addData(QByteArrayView(bytes).first(std::min(bytes.size(), fingerprintEdge)));
            if (bytes.size() > fingerprintEdge)
                hash.addData(
                    QByteArrayView(bytes).last(std::min(bytes.size() - fingerprintEdge, fingerprintEdge)));
        }
        hash.addData(QByteArrayView("\n"));
    }
    return hash.result();
}

QByteArray ClipboardImageReceiver::seen() const {
    if (!m_seenStore)
        return m_seen;
    return m_seenStore->dataValue(seenKey).value_or(QByteArray());
}

void ClipboardImageReceiver::setSeen(const QByteArray &fingerprint) {
    if (seen() == fingerprint)
        return;
    m_seen = fingerprint;
    if (m_seenStore)
        m_seenStore->set(seenKey, fingerprint);
}

void ClipboardImageReceiver::observe(const Observation &observation) {
    if (onObservation)
        onObservation(observation);
}

bool ClipboardImageReceiver::isExcluded(const Pasteboard &pasteboard) {
    return isExcluded(pasteboard.items());
}

bool ClipboardImageReceiver::isExcluded(const QList<PasteboardItem> &items) {
    for (const PasteboardItem &item : items) {
        for (const QString &type : item.types())
            if (excludedTypes.contains(type))
                return true;
        if (item.has(PasteboardType::passwordManagerHint) &&
            item.data(PasteboardType::passwordManagerHint).trimmed() == "secret")
            return true;
    }
    return false;
}

bool ClipboardImageReceiver::isLocalFileUrl(const QUrl &url) {
    if (!url.isValid() || url.scheme() != QLatin1String("file"))
        return false;
    const QString host = url.host();
    return (host.isEmpty() || host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) &&
           !url.path().isEmpty();
}

std::optional<QUrl> ClipboardImageReceiver::imageFileUrl(const PasteboardItem &item) {
    const QString list = QString::fromUtf8(item.data(PasteboardType::fileUrl));
    for (const QString &line : list.split(u'\n')) {
        const QString text = line.trimmed();
        if (text.isEmpty() || text.startsWith(u'#'))
            continue;
        QUrl url(text, QUrl::StrictMode);
        if (!isLocalFileUrl(url) || !ScreenshotWatcher::hasImageExtension(url.path()))
            return std::nullopt;
        url.setHost(
            QString()); // "file://localhost/a" names /a; Qt would read it as the network path //localhost/a
        return url;
    }
    return std::nullopt;
}

void ClipboardImageReceiver::poll() {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_session || m_pasteboard.changeCount() == m_changeCount)
        return;
    const int start = m_pasteboard.changeCount();
    m_changeCount = start;
    const QList<PasteboardItem> all = m_pasteboard.items(); // the one read of these contents
    if (isExcluded(all)) {
        m_firstLook = false;
        setSeen({});
        observe(Observation::excluded());
        return; // the count moved on: the same contents are not examined again
    }

    bool refused = false;
    const QList<Payload> payloads = imagesOf(all, &refused);

    if (m_pasteboard.changeCount() != start) {
        observe(Observation::changed()); // the next poll reads the new contents
        return;
    }
    const bool firstLook = std::exchange(m_firstLook, false);
    if (payloads.isEmpty()) {
        setSeen({});
        observe(refused ? Observation::tooLarge() : Observation::noImage());
        return;
    }
    // The images held before this run, or re-offered by a bridge: nothing new was copied.
    const QByteArray print = fingerprint(payloads);
    if (print == seen() && (firstLook || m_pasteboard.reoffersContents())) {
        qCInfo(lcIntake) << "Clipboard: the images seen before were offered again; not received";
        return;
    }
    setSeen(print);
    observe(Observation::images(int(payloads.size())));
    m_onImages(payloads, MainThread::guarded(this, [session = m_session](ClipboardImageReceiver &receiver) {
                   return receiver.m_session == session;
               }));
}

QList<ClipboardImageReceiver::Payload> ClipboardImageReceiver::imagesOf(const QList<PasteboardItem> &all,
                                                                        bool *refused) const {
    const QList<PasteboardItem> items = all.mid(0, maxItems);
    QList<Payload> payloads;
    qint64 total = 0;
    for (const PasteboardItem &item : items) {
        bool taken = false;
        for (const QString &type : imageTypes()) {
            const QByteArray data = item.data(type);
            if (data.isEmpty())
                continue;
            if (data.size() <= maxPollBytes - total) {
                payloads << Payload::fromData(data);
                total += data.size();
                taken = true;
                break;
            }
            qCWarning(lcIntake).noquote() << "Clipboard image refused:" << data.size() << "bytes of" << type
                                          << "with" << (maxPollBytes - total) << "bytes left of this look";
            *refused = true;
        }
        if (!taken && item.has(PasteboardType::imageTooLarge)) {
            // The board did not even transfer it: over the limit before any of it came.
            qCWarning(lcIntake).noquote() << "Clipboard image refused: its"
                                          << QString::fromUtf8(item.data(PasteboardType::imageTooLarge))
                                          << "data is larger than" << maxPollBytes << "bytes";
            *refused = true;
        }
        if (!taken)
            if (const auto url = imageFileUrl(item))
                payloads << Payload::fromFile(*url);
    }
    return payloads;
}

ClipboardImageReceiver::Observation ClipboardImageReceiver::inspect(const Pasteboard &pasteboard) {
    if (isExcluded(pasteboard))
        return Observation::excluded();
    int count = 0;
    for (const PasteboardItem &item : pasteboard.items()) {
        const QStringList types = imageTypes();
        if (std::any_of(types.begin(), types.end(), [&](const QString &type) { return item.has(type); }) ||
            imageFileUrl(item))
            ++count;
    }
    return count > 0 ? Observation::images(count) : Observation::noImage();
}
