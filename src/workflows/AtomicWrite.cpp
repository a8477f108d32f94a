/*
 * Replaces a file's contents in three steps, open, write and commit, and turns the first step that
 * fails into a logged Failure; an empty Status means the commit succeeded.
 */
#include "AtomicWrite.h"

#include "Log.h"

#include <QSaveFile>

#include <cerrno>

namespace {

Failure saveFileFailure(const QString &step, const QSaveFile &file, int errorNumber) {
    Failure failure;
    failure.step = step;
    failure.errorNumber = errorNumber;
    failure.message = file.errorString();
    return failure;
}

} // namespace

Status writeFileAtomically(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    // Cleared before each step because a successful call need not reset errno: the stored number
    // cannot be left over from earlier work, and 0 means the step set none.
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) {
        const Failure failure = saveFileFailure(QStringLiteral("open for atomic write"), file, errno);
        qCWarning(lcLine) << "atomic write: open failed:" << path << failure.describe();
        return failure;
    }
    errno = 0;
    if (file.write(bytes) != bytes.size()) {
        const Failure failure = saveFileFailure(QStringLiteral("write"), file, errno);
        file.cancelWriting();
        qCWarning(lcLine) << "atomic write: write failed:" << path << failure.describe();
        return failure;
    }
    errno = 0;
    if (!file.commit()) {
        const Failure failure = saveFileFailure(QStringLiteral("commit"), file, errno);
        qCWarning(lcLine) << "atomic write: commit failed:" << path << failure.describe();
        return failure;
    }
    return {};
}
