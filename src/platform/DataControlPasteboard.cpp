#include "DataControlPasteboard.h"

#include "DataControlSource.h"
#include "Log.h"
#include "MainThread.h"
#include "SystemPasteboard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/prctl.h>

namespace {

const QString uriList = QStringLiteral("text/uri-list");
const QString secretHint = QStringLiteral("secret");
const QStringList textTypes = {PasteboardType::string,        QStringLiteral("text/plain;charset=utf-8"),
                               QStringLiteral("UTF8_STRING"), QStringLiteral("text/plain"),
                               QStringLiteral("STRING"),      QStringLiteral("TEXT")};

bool isMarker(const QString &type) {
    return type == PasteboardType::ownSource || type == PasteboardType::concealed ||
           type == PasteboardType::transient || type == PasteboardType::passwordManagerHint;
}

// One wl-paste run: its output, or nothing when it failed, ran longer than `timeoutMs` or said more than
// `limit` bytes. Those ends are logged unless `expected` (no answer in time, or more than `limit`, is the
// answer asked for).
std::optional<QByteArray> runWlPaste(const QString &program, const QStringList &arguments, qint64 limit,
                                     qint64 timeoutMs = qint64(DataControlPasteboard::readTimeout * 1000),
                                     bool expected = false) {
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted(int(DataControlPasteboard::readTimeout * 1000)))
        return std::nullopt;
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (true) {
        const bool finished = process.state() == QProcess::NotRunning;
        output += process.readAllStandardOutput();
        if (output.size() > limit) {
            if (!expected)
                qCWarning(lcClipboard)
                    << "Read Wayland clipboard:" << arguments << "gave more than" << limit << "bytes";
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (finished)
            break;
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0) {
            if (!expected)
                qCWarning(lcClipboard) << "Read Wayland clipboard:" << arguments << "did not finish in time";
            process.kill();
            process.waitForFinished();
            return std::nullopt;
        }
        if (!process.waitForReadyRead(int(std::min<qint64>(left, 100))))
            process.waitForFinished(0);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt; // no selection, or an owner that went away
    return output;
}

} // namespace

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<Pasteboard> x11, QString wlPaste,
                                             std::unique_ptr<WaylandClipboard> wayland, QObject *parent)
    : Pasteboard(parent)
    , m_x11(std::move(x11))
    , m_wlPaste(std::move(wlPaste))
    , m_wayland(std::move(wayland)) {
    m_x11->setParent(nullptr);
    m_x11->setDataWanted(false); // the X11 board only writes while the watch runs
    connect(m_x11.get(), &Pasteboard::contentsChanged, this, [this] {
        if (m_following)
            return;
        ++m_changeCount;
        Q_EMIT contentsChanged();
    });
    connect(m_x11.get(), &Pasteboard::contentsRead, this, [this] {
        if (!m_following)
            Q_EMIT contentsRead();
    });
    connect(&m_watch, &QProcess::readyReadStandardOutput, this, &DataControlPasteboard::watchOutput);
    connect(&m_watch, &QProcess::finished, this, &DataControlPasteboard::watchEnded);
    connect(&m_watch, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            followX11(QStringLiteral("%1 did not start").arg(m_wlPaste));
    });
    // The watch reports the selection there when it starts, if there is one, then every new one. Whether
    // there is one is asked first, away from the main thread, so that its first report is known for what
    // it is: the contents already there, or a copy. A compositor answers with its selection at once; KWin
    // gives no answer at all while nothing is copied, so only an answer within firstAnswerMs counts (a
    // later one would be a copy made meanwhile, which the watch then reports as one).
    const QPointer<DataControlPasteboard> self(this);
    const QString program = m_wlPaste;
    QThread *look = QThread::create([self, program] {
        const bool held =
            runWlPaste(program, {QStringLiteral("--list-types")}, maxTextBytes, firstAnswerMs, true)
                .has_value();
        MainThread::post(self, [held](DataControlPasteboard &board) { board.startWatch(held); });
    });
    look->setObjectName(QStringLiteral("Wayland clipboard look"));
    connect(look, &QThread::finished, look, &QObject::deleteLater);
    look->start();
}

void DataControlPasteboard::startWatch(bool selectionHeld) {
    if (!m_following)
        return;
    m_sawSelection = !selectionHeld; // without a selection, the first report is a copy
    // One line for every report; the command reads nothing of the data. The watch ends with the program,
    // however the program ends (a termination signal leaves through _exit, without destructors).
    m_watch.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_watch.setProcessChannelMode(QProcess::SeparateChannels);
    m_watch.start(m_wlPaste, {QStringLiteral("--watch"), QStringLiteral("echo"), QStringLiteral("selection")},
                  QIODevice::ReadOnly);
}

DataControlPasteboard::~DataControlPasteboard() {
    m_generation = 0;
    disconnect(&m_watch, nullptr, this, nullptr);
    if (m_watch.state() != QProcess::NotRunning) {
        m_watch.terminate();
        if (!m_watch.waitForFinished(1000))
            m_watch.kill();
        m_watch.waitForFinished(1000);
    }
}

void DataControlPasteboard::watchOutput() {
    while (m_watch.canReadLine()) {
        m_watch.readLine();
        readSoon(std::exchange(m_sawSelection, true)); // the first report is what was there already
    }
}

void DataControlPasteboard::watchEnded() {
    const QString said = QString::fromLocal8Bit(m_watch.readAllStandardError()).trimmed();
    followX11(QStringLiteral("wl-paste --watch ended (exit code %1)%2")
                  .arg(m_watch.exitCode())
                  .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
}

void DataControlPasteboard::followX11(const QString &why) {
    if (!m_following)
        return;
    m_following = false;
    ++m_generation; // a read under way is no longer wanted
    m_snapshot = {};
    qCWarning(lcClipboard).noquote() << "Wayland clipboard: following the X11 clipboard instead;" << why;
    m_x11->setDataWanted(m_dataWanted);
}

void DataControlPasteboard::setDataWanted(bool wanted) {
    if (wanted == m_dataWanted)
        return;
    m_dataWanted = wanted;
    if (!m_following) {
        m_x11->setDataWanted(wanted);
        return;
    }
    if (m_sawSelection && m_watch.state() != QProcess::NotRunning)
        readSoon(false); // the contents there now, with or without their data
}

bool DataControlPasteboard::writeItems(const QList<PasteboardItem> &items) {
    if (!m_x11->writeItems(items))
        return false;
    offerToWayland(offerFor(items));
    return true;
}

bool DataControlPasteboard::writeString(const QString &text) {
    if (!m_x11->writeString(text))
        return false;
    PasteboardItem item;
    item.set(PasteboardType::string, text.toUtf8());
    offerToWayland(offerFor({item}));
    return true;
}

WaylandClipboard::Representations DataControlPasteboard::offerFor(const QList<PasteboardItem> &items) {
    WaylandClipboard::Representations offer;
    bool contents = false;
    for (const auto &[type, bytes] : SystemPasteboard::representations(items)) {
        if (type == PasteboardType::string) {
            for (const QString &name : textTypes)
                if (std::none_of(offer.cbegin(), offer.cend(),
                                 [&](const auto &made) { return made.first == name; }))
                    offer.append({name, bytes});
        } else {
            offer.append({type, bytes});
        }
        contents = contents || !isMarker(type);
    }
    return contents ? offer : WaylandClipboard::Representations();
}

void DataControlPasteboard::offerToWayland(const WaylandClipboard::Representations &offer) {
    // Only while the Wayland selection is followed: where the watch cannot run, neither can an offer.
    if (offer.isEmpty() || !m_following)
        return;
    m_wayland->offer(offer);
}

void DataControlPasteboard::readSoon(bool counts) {
    const quint64 generation = ++m_generation;
    const QString program = m_wlPaste;
    const bool withData = m_dataWanted;
    const QPointer<DataControlPasteboard> self(this);
    // Each read runs on a thread of its own; a newer change makes older results stale.
    QThread *thread = QThread::create([self, generation, program, withData, counts] {
        const Snapshot snapshot = read(program, withData);
        MainThread::post(self, [generation, snapshot, counts](DataControlPasteboard &board) {
            if (!board.m_following || generation != board.m_generation)
                return;
            board.m_snapshot = snapshot;
            qCDebug(lcClipboard) << "Wayland clipboard read:" << snapshot.items.size() << "items"
                                 << (snapshot.items.isEmpty() ? QStringList()
                                                              : snapshot.items.first().types())
                                 << (counts ? "(a change)" : "(there before)");
            if (!counts) {
                Q_EMIT board.contentsRead();
                return;
            }
            ++board.m_changeCount;
            Q_EMIT board.contentsChanged();
        });
    });
    thread->setObjectName(QStringLiteral("Wayland clipboard read"));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

DataControlPasteboard::Snapshot DataControlPasteboard::read(const QString &wlPaste, bool withData) {
    Snapshot snapshot;
    const std::optional<QByteArray> listed =
        runWlPaste(wlPaste, {QStringLiteral("--list-types")}, maxTextBytes);
    if (!listed)
        return snapshot; // an empty clipboard
    QStringList types;
    for (const QByteArray &line : listed->split('\n'))
        if (const QString type = QString::fromUtf8(line.trimmed()); !type.isEmpty() && !types.contains(type))
            types << type;
    const auto fetch = [&](const QString &type, qint64 limit) {
        return runWlPaste(wlPaste, {QStringLiteral("--no-newline"), QStringLiteral("--type"), type}, limit)
            .value_or(QByteArray());
    };

    PasteboardItem first;
    for (const QString &type : types)
        if (isMarker(type))
            first.set(type, fetch(type, maxMarkerBytes));
    const bool excluded = first.has(PasteboardType::ownSource) || first.has(PasteboardType::concealed) ||
                          first.has(PasteboardType::transient) ||
                          first.data(PasteboardType::passwordManagerHint).trimmed() == secretHint.toUtf8();
    if (first.data(PasteboardType::passwordManagerHint).trimmed() == secretHint.toUtf8() &&
        !first.has(PasteboardType::concealed))
        first.set(PasteboardType::concealed, secretHint.toUtf8());
    if (excluded) {
        snapshot.items = {first};
        return snapshot;
    }
    for (const QString &image :
         QStringList{PasteboardType::png, PasteboardType::tiff} + PasteboardType::otherImages) {
        if (!types.contains(image))
            continue;
        if (!withData) {
            first.set(image, {}); // named, not transferred
        } else if (const QByteArray bytes = fetch(image, maxImageBytes); !bytes.isEmpty()) {
            first.set(image, bytes);
        }
        break;
    }
    QList<QUrl> urls;
    if (types.contains(uriList))
        urls = parseUriList(fetch(uriList, maxTextBytes));
    if (!urls.isEmpty())
        first.set(PasteboardType::fileUrl, urls.first().toEncoded());
    if (withData)
        for (const QString &type : textTypes)
            if (types.contains(type)) {
                snapshot.text = QString::fromUtf8(fetch(type, maxTextBytes));
                first.set(PasteboardType::string, snapshot.text.toUtf8());
                break;
            }
    if (first.isEmpty())
        return snapshot;
    snapshot.items = {first};
    for (qsizetype i = 1; i < urls.size(); ++i) {
        PasteboardItem item;
        item.set(PasteboardType::fileUrl, urls.at(i).toEncoded());
        snapshot.items << item;
    }
    return snapshot;
}

QList<PasteboardItem> DataControlPasteboard::items() const {
    return m_following ? m_snapshot.items : m_x11->items();
}

QString DataControlPasteboard::string() const {
    return m_following ? m_snapshot.text : m_x11->string();
}

std::unique_ptr<Pasteboard> makeSessionPasteboard(QObject *parent) {
    auto x11 = std::make_unique<SystemPasteboard>();
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
                         qgetenv("XDG_SESSION_TYPE").compare("wayland", Qt::CaseInsensitive) == 0;
    // GNOME offers no data-control; without it wl-paste would reach the clipboard by briefly showing a
    // surface of its own to get the focus.
    const bool gnome =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    const QString wlPaste =
        wayland && !gnome ? QStandardPaths::findExecutable(QStringLiteral("wl-paste")) : QString();
    if (wlPaste.isEmpty()) {
        if (wayland)
            qCWarning(lcClipboard).noquote()
                << "Wayland clipboard:"
                << (gnome ? "GNOME offers no clipboard watching" : "wl-paste is not installed")
                << "; following the X11 clipboard";
        x11->setParent(parent);
        return x11;
    }
    return std::make_unique<DataControlPasteboard>(std::move(x11), wlPaste,
                                                   std::make_unique<DataControlSource>(), parent);
}
