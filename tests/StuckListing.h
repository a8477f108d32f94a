#pragma once

#include "Result.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <semaphore>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Stands in for a folder on a dead network share: listing it opens a FIFO that has no writer, which blocks
// until the test lets it go. A guard lets it go by itself after a long while, so that a regression (something
// waiting for the listing) fails the test instead of hanging it; `guardFired()` tells.
class StuckListing {
public:
    static constexpr auto guardTimeout = std::chrono::seconds(60);

    explicit StuckListing(const QString &fifo)
        : m_fifo(fifo) {
        EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << "mkfifo " << fifo.toStdString();
        m_guard = std::thread([this] {
            if (!m_done.try_acquire_for(guardTimeout)) {
                m_guardFired = true;
                release();
            }
        });
    }
    ~StuckListing() { finish(); }

    // The listing of `stuckFolder` blocks; every other folder is listed normally.
    std::function<Result<QStringList>(const QString &)> reader(const QString &stuckFolder) {
        const QByteArray fifo = QFile::encodeName(m_fifo);
        const QString stuck = QDir::cleanPath(stuckFolder);
        std::shared_ptr<std::atomic<int>> entered = m_entered;
        return [fifo, stuck, entered](const QString &folder) -> Result<QStringList> {
            if (QDir::cleanPath(folder) == stuck) {
                ++*entered;
                const int fd = ::open(fifo.constData(), O_RDONLY); // waits for a writer
                if (fd >= 0)
                    ::close(fd);
                return Failure{
                    QStringLiteral("list folder"), EIO, QStringLiteral("share did not answer"), {}};
            }
            QStringList paths;
            for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot))
                paths << folder + u'/' + name;
            return paths;
        };
    }
    // How many listings of the stuck folder have begun.
    int entered() const { return m_entered->load(); }
    bool guardFired() const { return m_guardFired; }

    // Lets every blocked listing go on (they then fail) and stops the guard.
    void finish() {
        if (!m_guard.joinable())
            return;
        m_done.release();
        m_guard.join();
        for (int i = 0; i < 64 && release(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::unlink(QFile::encodeName(m_fifo).constData());
    }

private:
    // Opens and closes the write end once; true when a reader was waiting.
    bool release() {
        const int fd = ::open(QFile::encodeName(m_fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd < 0)
            return false; // ENXIO: nobody is waiting
        ::close(fd);
        return true;
    }

    const QString m_fifo;
    std::shared_ptr<std::atomic<int>> m_entered = std::make_shared<std::atomic<int>>(0);
    std::binary_semaphore m_done{0};
    std::atomic<bool> m_guardFired = false;
    std::thread m_guard;
};
