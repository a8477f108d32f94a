#include "ImageCompleteness.h"

#include "ImageEnds.h"
#include "ImageFile.h"
#include "Log.h"
#include "PngChunks.h"
#include "RegularFile.h"

#include <QFile>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

bool endsComplete(const QString &path, const QByteArray &format) {
    const Result<OpenedFile> opened = openRegularFile(path, QStringLiteral("check image end"));
    if (!opened)
        return false;
    const int fd = opened.value().fd;
    const qint64 size = opened.value().size;
    const bool complete = ImageEnds::fileComplete(fd, size, format, maxImageFileBytes);
    ::close(fd);
    return complete;
}

// A file refused for what it declares (not because it is still being written) is logged once, though the
// watchers look at it again and again until they give it up. Probes run on several folder threads.
void logRefusalOnce(const QString &path, const Failure &failure) {
    static QMutex mutex;
    static QSet<QString> logged;
    constexpr qsizetype maxRemembered = 1024;
    const QString key = path + QChar(u'\n') + failure.message;
    {
        const QMutexLocker lock(&mutex);
        if (logged.contains(key))
            return;
        if (logged.size() >= maxRemembered)
            logged.clear();
        logged.insert(key);
    }
    qCWarning(lcIntake).noquote() << "Refused image" << path
                                  << (failure.step + QStringLiteral(": ") + failure.describe());
}

} // namespace

bool isCompleteImageFile(const QString &path) {
    const Result<ImageHeader> header = probeImageFile(path);
    if (!header && header.failure().step == QLatin1String(PngChunks::oversizedStep))
        logRefusalOnce(path, header.failure());
    if (!header || header.value().storedSize.isEmpty())
        return false;
    return endsComplete(path, header.value().format.toLower());
}

bool hasScreenCaptureTag(const QString &path) {
    const QByteArray name = QFile::encodeName(path);
    return ::getxattr(name.constData(), screenCaptureAttribute, nullptr, 0) >= 0;
}
