#include "AtomicWrite.h"

#include "Log.h"
#include "PrivateStorage.h"

#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace {

Failure failed(const QString &path, const QString &step, int errorNumber, const QString &text) {
    const Failure failure = Failure::fromErrno(step, errorNumber, text + QStringLiteral(": ") + path);
    qCWarning(lcStore).noquote() << "atomic write:" << step << "failed -" << failure.describe() << "(errno"
                                 << errorNumber << ")";
    return failure;
}

// The QSaveFile's error text, or the system's text for the error number when Qt has none.
QString errorText(const QSaveFile &file, int errorNumber) {
    if (file.error() != QFileDevice::NoError && !file.errorString().isEmpty())
        return file.errorString();
    return errorNumber ? QString::fromLocal8Bit(std::strerror(errorNumber)) : file.errorString();
}

} // namespace

Status writeFileAtomically(const QString &path, const QByteArray &bytes, FileAccess access) {
    QSaveFile file(path);
    errno = 0;
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, QStringLiteral("open"), errno, errorText(file, errno));
    // Without this, a failure anywhere below would still let a later commit() replace the file.
    auto abandon = [&file](const QString &step, int errorNumber, const QString &path) {
        const QString text = errorText(file, errorNumber);
        file.cancelWriting();
        return failed(path, step, errorNumber, text);
    };
    errno = 0;
    if (access == FileAccess::Private && !file.setPermissions(PrivateStorage::filePermissions))
        return abandon(QStringLiteral("set permissions"), errno, path);
    errno = 0;
    if (file.write(bytes) != bytes.size())
        return abandon(QStringLiteral("write"), errno ? errno : EIO, path);
    // The write above may have gone no further than Qt's buffer: a full disk shows here, and commit() would
    // not notice it.
    errno = 0;
    if (!file.flush())
        return abandon(QStringLiteral("flush"), errno ? errno : EIO, path);
    if (file.size() != bytes.size())
        return abandon(QStringLiteral("check size"), EIO, path);
    errno = 0;
    if (!file.commit())
        return failed(path, QStringLiteral("commit"), errno ? errno : EIO, file.errorString());
    return {};
}
