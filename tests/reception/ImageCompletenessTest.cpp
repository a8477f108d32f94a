// The folder threads' completeness check on hostile PNGs: refused from the chunk headers, logged once.
#include "ImageCompleteness.h"
#include "PngChunks.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QStringList warnings;

void collect(QtMsgType type, const QMessageLogContext &, const QString &message) {
    if (type == QtWarningMsg)
        warnings << message;
}

// A 57-byte PNG whose text chunk declares 1 GiB, as libpng's crasher files do.
QByteArray hugeTextChunk() {
    return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90\x77\x53\xde"
                      "\x3f\xff\xff\xfftEXtabcdefghijklmnop",
                      57);
}

TEST(ImageCompleteness, DeclaredHugeChunkIsRefusedAndLoggedOnceWithItsStep) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("crasher.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(hugeTextChunk()), 57);
    file.close();

    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    for (int look = 0; look < 5; ++look) // the watcher looks again every quarter second until it gives up
        EXPECT_FALSE(isCompleteImageFile(path));
    qInstallMessageHandler(previous);

    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings.front().contains(QLatin1String(PngChunks::oversizedStep)));
    EXPECT_TRUE(warnings.front().contains(QStringLiteral("tEXt")));
    EXPECT_TRUE(warnings.front().contains(path));
}

} // namespace
