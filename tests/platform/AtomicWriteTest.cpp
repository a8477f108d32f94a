#include "AtomicWrite.h"
#include "FileModes.h"
#include "FileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writePlain(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// A write that the disk refuses never replaces the file: neither when the refusal comes only as Qt empties
// its buffer (a small document: the case that used to leave an empty file behind) nor when it comes in the
// middle of a large write. Nothing is left beside the file either. A document that fits under the same limit
// is written.
TEST(AtomicWriteTest, ARefusedWriteLeavesTheOldFileByteForByteAndNamesItsStep) {
    const struct Case {
        const char *name;
        rlim_t limit;
        qsizetype size;
        const char *step; // none: written
    } cases[] = {
        {"small document, refused at the flush", 0, 300, "flush"},
        {"large document, cut short", 4096, 256 * 1024, "write"},
        {"a document that fits", 4096, 300, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("standard.json"));
        const QByteArray old = R"({"soundOff":true,"libraryV2":{"$data":"e30="}})";
        writePlain(path, old);

        Status written;
        const QByteArray bytes(c.size, 'x');
        {
            FileSizeLimit limit(c.limit);
            written = writeFileAtomically(path, bytes, FileAccess::Private);
        }
        if (!c.step) {
            EXPECT_TRUE(written);
            EXPECT_EQ(readAll(path), bytes);
            continue;
        }
        ASSERT_FALSE(written);
        EXPECT_EQ(written.failure().step, QString::fromLatin1(c.step));
        EXPECT_EQ(written.failure().errorNumber, EFBIG);
        EXPECT_EQ(readAll(path), old);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"standard.json"})
            << "no temporary file left behind";
    }
}

// The store's own files are private whatever the umask; a file made for the user follows the umask, and a
// file that exists keeps its permissions.
TEST(AtomicWriteTest, PermissionsFollowWhoTheFileIsFor) {
    const Umask mask(022);
    QTemporaryDir dir;
    const struct Case {
        const char *name;
        FileAccess access;
        std::optional<mode_t> existing;
        mode_t expected;
    } cases[] = {
        {"private, new", FileAccess::Private, std::nullopt, 0600},
        {"private, was readable by all", FileAccess::Private, 0644, 0600},
        {"for the user, new", FileAccess::Ordinary, std::nullopt, 0644},
        {"for the user, existing", FileAccess::Ordinary, 0640, 0640},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::number(n++));
        if (c.existing) {
            writePlain(path, "before");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), *c.existing), 0);
        }
        ASSERT_TRUE(writeFileAtomically(path, "after", c.access));
        EXPECT_EQ(modeOf(path), c.expected);
        EXPECT_EQ(readAll(path), "after");
    }
}
