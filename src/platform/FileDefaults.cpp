#include "FileDefaults.h"

#include "AtomicWrite.h"
#include "Log.h"
#include "PrivateStorage.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMutex>
#include <QStandardPaths>
#include <QThreadPool>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString dataTag = QStringLiteral("$data");
const QString doubleTag = QStringLiteral("$double");
const QString listTag = QStringLiteral("$list");
const QString mapTag = QStringLiteral("$map");

QJsonValue encodeValue(const QVariant &value);

QJsonObject encodeMap(const QVariantMap &map) {
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), encodeValue(it.value()));
    return object;
}

QJsonValue encodeValue(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return qint64(value.toLongLong());
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (std::isnan(d))
            return QJsonObject{{doubleTag, QStringLiteral("nan")}};
        if (std::isinf(d))
            return QJsonObject{{doubleTag, d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf")}};
        if (d == std::floor(d)) // 2.0 would be written "2" and come back as an integer
            return QJsonObject{{doubleTag, d}};
        return d;
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QStringList:
        return QJsonArray::fromStringList(value.toStringList());
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QJsonObject object = encodeMap(map);
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (it.key().startsWith(QLatin1Char('$')))
                return QJsonObject{{mapTag, object}};
        return object;
    }
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        QJsonArray array;
        bool onlyStrings = true;
        for (const QVariant &element : list) {
            array.append(encodeValue(element));
            onlyStrings = onlyStrings && element.typeId() == QMetaType::QString;
        }
        // An array of strings reads back as a string list; a list that only holds strings says it is a list.
        if (onlyStrings)
            return QJsonObject{{listTag, array}};
        return array;
    }
    default:
        return QJsonValue(QJsonValue::Undefined); // not storable; Defaults::set refuses these
    }
}

Result<QVariant> decodeValue(const QJsonValue &json);

Result<QVariantMap> decodeMap(const QJsonObject &object) {
    QVariantMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        Result<QVariant> value = decodeValue(it.value());
        if (!value)
            return fail(value.failure().step,
                        QStringLiteral("\"%1\": %2").arg(it.key(), value.failure().message));
        map.insert(it.key(), value.value());
    }
    return map;
}

Result<QVariantList> decodeList(const QJsonArray &array) {
    QVariantList list;
    list.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        Result<QVariant> value = decodeValue(array.at(i));
        if (!value)
            return fail(value.failure().step, QStringLiteral("[%1]: %2").arg(i).arg(value.failure().message));
        list.append(value.value());
    }
    return list;
}

Result<QVariant> decodeValue(const QJsonValue &json) {
    const QString step = QStringLiteral("decode value");
    switch (json.type()) {
    case QJsonValue::Bool:
        return QVariant(json.toBool());
    case QJsonValue::Double: {
        // Qt keeps a number written without fraction or exponent as a 64-bit integer.
        const QVariant number = json.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QVariant(number.toLongLong());
        return QVariant(json.toDouble());
    }
    case QJsonValue::String:
        return QVariant(json.toString());
    case QJsonValue::Array: {
        Result<QVariantList> list = decodeList(json.toArray());
        if (!list)
            return list.failure();
        QStringList strings;
        for (const QVariant &element : list.value()) {
            if (element.typeId() != QMetaType::QString)
                return QVariant(list.value());
            strings << element.toString();
        }
        return QVariant(strings);
    }
    case QJsonValue::Object: {
        const QJsonObject object = json.toObject();
        if (object.size() == 1) {
            const QString tag = object.constBegin().key();
            const QJsonValue inner = object.constBegin().value();
            if (tag == dataTag) {
                if (!inner.isString())
                    return fail(step, QStringLiteral("$data is not a base64 string"));
                auto decoded = QByteArray::fromBase64Encoding(inner.toString().toLatin1(),
                                                              QByteArray::AbortOnBase64DecodingErrors);
                if (!decoded)
                    return fail(step, QStringLiteral("$data is not valid base64"));
                return QVariant(*decoded);
            }
            if (tag == doubleTag) {
                if (inner.isDouble())
                    return QVariant(inner.toDouble());
                const QString text = inner.toString();
                if (text == QLatin1String("nan"))
                    return QVariant(std::nan(""));
                if (text == QLatin1String("inf"))
                    return QVariant(HUGE_VAL);
                if (text == QLatin1String("-inf"))
                    return QVariant(-HUGE_VAL);
                return fail(step, QStringLiteral("$double is not a number"));
            }
            if (tag == listTag) {
                if (!inner.isArray())
                    return fail(step, QStringLiteral("$list is not an array"));
                Result<QVariantList> list = decodeList(inner.toArray());
                if (!list)
                    return list.failure();
                return QVariant(list.value());
            }
            if (tag == mapTag) {
                if (!inner.isObject())
                    return fail(step, QStringLiteral("$map is not an object"));
                Result<QVariantMap> map = decodeMap(inner.toObject());
                if (!map)
                    return map.failure();
                return QVariant(map.value());
            }
        }
        Result<QVariantMap> map = decodeMap(object);
        if (!map)
            return map.failure();
        return QVariant(map.value());
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return fail(step, QStringLiteral("null is not a value"));
}

// Reads a map entry by entry, leaving out what cannot be read; a plain object that fails is salvaged in turn.
QVariantMap salvageMap(const QJsonObject &object, const QString &prefix, QStringList &dropped) {
    QVariantMap map;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QString name = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        Result<QVariant> value = decodeValue(it.value());
        if (value) {
            map.insert(it.key(), value.value());
            continue;
        }
        const QJsonValue json = it.value();
        const bool plainObject =
            json.isObject() &&
            !(json.toObject().size() == 1 && json.toObject().constBegin().key().startsWith(QLatin1Char('$')));
        if (plainObject) {
            map.insert(it.key(), salvageMap(json.toObject(), name, dropped));
            continue;
        }
        dropped << QStringLiteral("%1 (%2)").arg(name, value.failure().message);
    }
    return map;
}

// The settings file's JSON, whose top level must be an object.
Result<QJsonObject> parseObject(const QByteArray &json) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        return fail(QStringLiteral("parse"),
                    QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    if (!document.isObject())
        return fail(QStringLiteral("parse"), QStringLiteral("The top level is not an object"));
    return document.object();
}

} // namespace

// The writer thread of a store that writes in the background. The values handed over are shared with the
// store (Qt's containers copy on write), so handing them over costs no copy; the newest waiting values
// replace older ones that were not written yet.
class FileDefaults::Writer {
public:
    Writer(QString path, FileDefaults *owner)
        : m_path(std::move(path))
        , m_owner(owner) {
        m_thread.setObjectName(QStringLiteral("defaults-writer"));
        m_thread.setMaxThreadCount(1);
    }
    ~Writer() { m_thread.waitForDone(); }

    void hand(const QVariantMap &values, const Status &before) {
        const QMutexLocker lock(&m_mutex);
        m_waiting = values;
        if (m_running)
            return; // the running write takes them when it ends
        m_running = true;
        if (!m_started) {
            m_started = true;
            m_last = before;
        }
        m_thread.start([this] { drain(); });
    }
    void wait() { m_thread.waitForDone(); }
    std::optional<Status> last() const {
        const QMutexLocker lock(&m_mutex);
        return m_started ? std::optional<Status>(m_last) : std::nullopt;
    }

private:
    void drain() {
        for (;;) {
            QVariantMap values;
            {
                const QMutexLocker lock(&m_mutex);
                if (!m_waiting) {
                    m_running = false;
                    return;
                }
                values = std::move(*m_waiting);
                m_waiting.reset();
            }
            const Status status = FileDefaults::write(m_path, values);
            // Dropped by Qt when the store is gone by then.
            QMetaObject::invokeMethod(
                m_owner, [owner = m_owner, ok = status.ok()] { owner->noteOutcome(ok); },
                Qt::QueuedConnection);
            const QMutexLocker lock(&m_mutex);
            m_last = status;
        }
    }

    const QString m_path;
    FileDefaults *const m_owner;
    mutable QMutex m_mutex;
    std::optional<QVariantMap> m_waiting;
    bool m_running = false;
    bool m_started = false;
    Status m_last;
    QThreadPool m_thread; // last: waited for before the rest goes
};

FileDefaults::FileDefaults(const QString &filePath, QObject *parent)
    : Defaults(parent)
    , m_path(QFileInfo(filePath).absoluteFilePath()) {
    load();
}

FileDefaults::~FileDefaults() {
    flush();
}

void FileDefaults::setWritesInBackground(bool background) {
    if (background == writesInBackground())
        return;
    if (background) {
        m_writer = std::make_unique<Writer>(m_path, this);
        return;
    }
    flush();
    m_lastWrite = lastWriteStatus();
    m_writer.reset();
}

Status FileDefaults::flush() {
    if (m_writer)
        m_writer->wait();
    if (lastWriteStatus() || !m_writable)
        return lastWriteStatus();
    // The last write failed (a full disk, say) and left the file as it was before: one more try, so that
    // the values changed meanwhile reach the disk once there is room again.
    persist(allValues());
    if (m_writer)
        m_writer->wait();
    return lastWriteStatus();
}

Status FileDefaults::lastWriteStatus() const {
    if (m_writer)
        if (const std::optional<Status> last = m_writer->last())
            return *last;
    return m_lastWrite;
}

QString FileDefaults::folder() {
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/vormelic");
}

bool FileDefaults::isValidSuiteName(const QString &name) {
    return !name.isEmpty() && name.size() <= 200 && name != QLatin1String("standard") &&
           !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QChar(u'\0'));
}

QString FileDefaults::suiteFilePath(const QString &name) {
    return folder() + QLatin1Char('/') + name + QStringLiteral(".json");
}

std::unique_ptr<FileDefaults> FileDefaults::standard() {
    return std::make_unique<FileDefaults>(folder() + QStringLiteral("/standard.json"));
}

std::unique_ptr<FileDefaults> FileDefaults::suite(const QString &name) {
    if (!isValidSuiteName(name)) {
        qCWarning(lcStore) << "open defaults suite: not a valid suite name" << name;
        return nullptr;
    }
    return std::make_unique<FileDefaults>(suiteFilePath(name));
}

Status FileDefaults::removeSuite(const QString &name) {
    const QString step = QStringLiteral("remove defaults suite");
    if (!isValidSuiteName(name))
        return Failure::fromErrno(step, EINVAL, QStringLiteral("Not a valid suite name: %1").arg(name));
    if (::unlink(QFile::encodeName(suiteFilePath(name)).constData()) != 0 && errno != ENOENT) {
        const Failure failure = Failure::fromErrno(step, errno);
        qCWarning(lcStore) << "remove defaults suite:" << suiteFilePath(name) << failure.describe();
        return failure;
    }
    return {};
}

QByteArray FileDefaults::encode(const QVariantMap &values) {
    return QJsonDocument(encodeMap(values)).toJson(QJsonDocument::Indented);
}

Result<QVariantMap> FileDefaults::decode(const QByteArray &json) {
    const Result<QJsonObject> object = parseObject(json);
    if (!object)
        return object.failure();
    return decodeMap(object.value());
}

Result<QVariantMap> FileDefaults::salvage(const QByteArray &json, QStringList &dropped) {
    const Result<QJsonObject> object = parseObject(json);
    if (!object)
        return object.failure();
    return salvageMap(object.value(), QString(), dropped);
}

void FileDefaults::load() {
    const QByteArray name = QFile::encodeName(m_path);
    const int fd =
        ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // a FIFO never holds up the start
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return; // nothing stored yet (ENOTDIR: a parent is a file, so there can be no file either)
        putAside(QStringLiteral("cannot be opened (%1)").arg(QString::fromLocal8Bit(std::strerror(error))));
        return;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        putAside(QStringLiteral("cannot be opened (%1)").arg(file.errorString()));
        return;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.close();
        putAside(QStringLiteral("is not a regular file"));
        return;
    }
    const QByteArray json = file.readAll();
    const bool readFailed = file.error() != QFileDevice::NoError;
    const QString readError = file.errorString();
    file.close();
    if (readFailed) {
        putAside(QStringLiteral("cannot be read (%1)").arg(readError));
        return;
    }
    QStringList dropped;
    Result<QVariantMap> values = salvage(json, dropped);
    if (!values) {
        putAside(QStringLiteral("is not a valid defaults file (%1)").arg(values.failure().describe()));
        return;
    }
    for (auto it = values.value().cbegin(); it != values.value().cend(); ++it) {
        if (!isStorable(it.value())) { // cannot happen with decode(); kept as a guard
            putAside(QStringLiteral("holds a value of an unknown type"));
            return;
        }
    }
    const QVariantMap loaded = values.value();
    loadValues(loaded);
    if (dropped.isEmpty())
        return;
    for (const QString &value : std::as_const(dropped))
        qCWarning(lcStore).noquote() << "load defaults:" << m_path << "- the value" << value
                                     << "cannot be read and is left out";
    const QString copy = asideName();
    if (QFile::copy(m_path, copy)) {
        m_corruptCopy = copy;
        qCWarning(lcStore).noquote() << "load defaults: the file as it was is kept as" << copy;
        persist(loaded);
    } else {
        qCWarning(lcStore).noquote() << "load defaults: could not keep a copy of" << m_path
                                     << "- it is not rewritten until the next change";
    }
}

QString FileDefaults::asideName() const {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = m_path + QStringLiteral(".corrupt-") + stamp;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = m_path + QStringLiteral(".corrupt-") + stamp + QLatin1Char('-') + QString::number(n);
    return aside;
}

void FileDefaults::putAside(const QString &reason) {
    const QString aside = asideName();
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(aside).constData()) == 0) {
        m_corruptCopy = aside;
        qCWarning(lcStore).noquote() << "load defaults:" << m_path << reason << "- kept as" << aside
                                     << "and starting with empty defaults";
        return;
    }
    const Failure failure = Failure::fromErrno(QStringLiteral("put corrupt defaults aside"), errno);
    m_writable = false;
    m_lastWrite = failure;
    qCCritical(lcStore).noquote() << "load defaults:" << m_path << reason
                                  << "- and it could not be put aside (" << failure.describe()
                                  << "); the defaults stay in memory and are not written";
}

void FileDefaults::persist(const QVariantMap &values) {
    if (!m_writable) {
        m_lastWrite =
            fail(QStringLiteral("write defaults"),
                 QStringLiteral("Not written: the unreadable file %1 could not be put aside").arg(m_path));
        noteOutcome(false);
        return;
    }
    if (m_writer) {
        m_writer->hand(values, m_lastWrite);
        return;
    }
    m_lastWrite = write(m_path, values);
    noteOutcome(m_lastWrite.ok());
}

void FileDefaults::noteOutcome(bool ok) {
    if (m_failing == !ok)
        return;
    m_failing = !ok;
    Q_EMIT writingFailedChanged(m_failing);
}

Status FileDefaults::write(const QString &path, const QVariantMap &values) {
    auto failed = [&path](const QString &step, const QString &message) -> Status {
        qCWarning(lcStore).noquote() << "write defaults:" << step << "failed for" << path << "-" << message;
        return fail(step, message);
    };
    const QFileInfo info(path);
    if (!PrivateStorage::makeFolder(info.absolutePath()))
        return failed(QStringLiteral("create folder"),
                      QStringLiteral("Cannot create %1").arg(info.absolutePath()));
    // Private also when an older file was readable by others.
    const Status written = writeFileAtomically(path, encode(values), FileAccess::Private);
    if (!written)
        qCWarning(lcStore).noquote() << "write defaults: not written, the file keeps its earlier values:"
                                     << path;
    return written;
}
