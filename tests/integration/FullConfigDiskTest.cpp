// The program's config folder on a real, small file system that fills up: nothing it held before is lost,
// and once there is room again every setting and card is still there. Mounting needs root; scripts/test runs
// this label as root.
#include "IncomingSettings.h"
#include "ShelfReceptionFixture.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

constexpr const char *tmpfsOptions = "size=512k,mode=0700";

// A tmpfs mounted over a folder for one scope.
class SmallDisk {
public:
    explicit SmallDisk(const QString &folder)
        : m_folder(QFile::encodeName(folder)) {
        QDir().mkpath(folder);
        if (::mount("tmpfs", m_folder.constData(), "tmpfs", MS_NOSUID | MS_NODEV, tmpfsOptions) == 0)
            m_mounted = true;
        else
            m_error = errno;
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(m_folder.constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }
    int error() const { return m_error; }

private:
    QByteArray m_folder;
    bool m_mounted = false;
    int m_error = 0;
};

// Fills a file system to the last byte for one scope, then frees the room again.
class Filler {
public:
    explicit Filler(const QString &folder)
        : m_path(QFile::encodeName(folder + QStringLiteral("/filler"))) {
        const int fd = ::open(m_path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0) << std::strerror(errno);
        const QByteArray block(4096, 'f');
        for (qsizetype chunk = block.size(); chunk > 0;) {
            if (::write(fd, block.constData(), size_t(chunk)) < 0) {
                EXPECT_EQ(errno, ENOSPC);
                chunk /= 2; // the last partial block too
            }
        }
        ::close(fd);
    }
    ~Filler() { ::unlink(m_path.constData()); }

private:
    QByteArray m_path;
};

QByteArray readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST_F(ShelfReception, AFullConfigDiskCostsNoSettingAndNoCard) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small tmpfs as the config folder (scripts/test runs the "
                        "label 'root' as root)";
    const SmallDisk disk(FileDefaults::folder());
    if (!disk.mounted() && disk.error() == EPERM)
        GTEST_SKIP() << "root here may not mount (no CAP_SYS_ADMIN in this container)";
    ASSERT_TRUE(disk.mounted()) << std::strerror(disk.error());
    const QString standard = FileDefaults::folder() + QStringLiteral("/standard.json");

    start();
    drop(QStringLiteral("a.png"));
    drop(QStringLiteral("b.png"));
    ASSERT_TRUE(arrives("a.png"));
    ASSERT_TRUE(arrives("b.png"));
    line().togglePin({card("a.png")->id});
    const bool hoverReveal = !delegate->settings().hoverReveal();
    delegate->settings().setHoverReveal(hoverReveal);
    stop();
    const QByteArray stored = readAll(standard);
    ASSERT_FALSE(stored.isEmpty());

    {
        const Filler full(FileDefaults::folder());
        start(); // its first saves already meet the full disk
        drop(QStringLiteral("c.png"));
        ASSERT_TRUE(arrives("c.png"));
        line().togglePin({card("b.png")->id});
        delegate->settings().setClipboardEnabled(!delegate->settings().clipboardEnabled());
        stop(); // waits for the writer, which tries once more
        EXPECT_EQ(readAll(standard), stored) << "the store is never replaced by a failed write";
    }

    // Room again: the next start finds everything that was stored, and nothing was put aside.
    start();
    ASSERT_TRUE(settled());
    ASSERT_NE(card("a.png"), nullptr);
    EXPECT_TRUE(card("a.png")->pinned);
    EXPECT_NE(shown("b.png"), nullptr) << "on the shelf or, pushed off by newer cards, in Recent";
    EXPECT_EQ(delegate->settings().hoverReveal(), hoverReveal);
    EXPECT_TRUE(delegate->settings().onboardingCompleted());
    EXPECT_EQ(QDir(FileDefaults::folder()).entryList({QStringLiteral("*.corrupt-*")}, QDir::Files),
              QStringList());
    stop();
}
