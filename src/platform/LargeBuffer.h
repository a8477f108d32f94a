#pragma once

#include <QImage>
#include <QSize>
#include <QtGlobal>

#include <atomic>
#include <cstddef>
#include <thread>

// A large scratch or image buffer that is cheap to take and give back: mapped straight from the kernel in
// whole huge pages where the system allows them, so that touching it first faults once per 2 MB and not once
// per 4 KB page (a fresh 15 MB bitmap otherwise costs thousands of faults; in a virtual machine that takes
// longer than decoding the image). Below hugePageBytes it is an ordinary allocation. Move-only; unmapped when
// it goes. The contents start zero for mapped buffers and undefined for small ones.
class LargeBuffer {
public:
    static constexpr size_t hugePageBytes = size_t(2) << 20;

    LargeBuffer() = default;
    explicit LargeBuffer(size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer &&other) noexcept;
    LargeBuffer &operator=(LargeBuffer &&other) noexcept;
    LargeBuffer(const LargeBuffer &) = delete;
    LargeBuffer &operator=(const LargeBuffer &) = delete;

    uchar *data() const { return m_data; }
    size_t size() const { return m_size; }
    bool isNull() const { return m_data == nullptr; }

    // Gives up ownership: the caller hands the result to free() later (a QImage cleanup, say).
    struct Released {
        uchar *data = nullptr;
        size_t size = 0;
        bool mapped = false;
    };
    Released release();
    static void free(const Released &released);
    // Takes back what release() gave up.
    static LargeBuffer adopt(const Released &released);

private:
    uchar *m_data = nullptr;
    size_t m_size = 0; // bytes asked for
    bool m_mapped = false;
};

class BufferPool;

// An image over a LargeBuffer, rows packed (width * 4 bytes, so 32-bit formats only); the buffer goes with
// the image's last copy. A null image when out of memory. With a pool, the buffer is taken from it and given
// back to it when the image goes (its first contents are then whatever the last user left), so that the
// thread that drops the last copy never unmaps it; `reused` tells whether a kept buffer was had.
QImage largeImage(QSize size, QImage::Format format, BufferPool *pool = nullptr, bool *reused = nullptr);

// Faults in the pages of an image made by largeImage() on a thread of its own while the caller goes on, so
// that the thread that fills the image later does not wait on them: fresh memory costs a fault per page, and
// in a virtual machine whose host took it back, a fault to the host per small page as well (a 2560 x 1440
// bitmap then takes longer to fault in than to decode). The pages are faulted by touching them from the
// start, not through madvise(): a fault takes only the lock of its own mapping, while madvise() holds the
// whole address space's for as long as it faults (and, on a busy machine, while its thread waits for a core),
// so that any other thread that maps or unmaps memory (the main thread growing its heap) waits as long.
// The thread writes back a byte of each page as it was; whoever fills the image calls claim() before
// writing into it. Joined when it goes. Does nothing for a small image or without a thread.
class Prefault {
public:
    explicit Prefault(const QImage &image);
    ~Prefault();
    Prefault(const Prefault &) = delete;
    Prefault &operator=(const Prefault &) = delete;

    // Before the image's first `bytes` are written: the faulting thread no longer touches them once this
    // returns (it stops, and is waited for, when it has not got that far yet).
    void claim(size_t bytes);

private:
    void stop();

    std::thread m_thread;
    std::atomic<size_t> m_faulted{0}; // bytes from the start the thread is done with
    std::atomic<bool> m_stopping{false};
    size_t m_bytes = 0;
};
