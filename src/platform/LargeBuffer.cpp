#include "LargeBuffer.h"

#include "BufferPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <utility>

namespace {

size_t mappedBytes(size_t bytes) {
    return (bytes + LargeBuffer::hugePageBytes - 1) / LargeBuffer::hugePageBytes * LargeBuffer::hugePageBytes;
}

// A mapping of `bytes` (a whole number of huge pages) aligned to a huge page: a larger mapping with the
// slack on both sides given back.
uchar *mapAligned(size_t bytes) {
    const size_t span = bytes + LargeBuffer::hugePageBytes;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const auto start = reinterpret_cast<quintptr>(raw);
    const quintptr aligned =
        (start + LargeBuffer::hugePageBytes - 1) & ~quintptr(LargeBuffer::hugePageBytes - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (const quintptr end = start + span, used = aligned + bytes; end > used)
        munmap(reinterpret_cast<void *>(used), end - used);
    auto *data = reinterpret_cast<uchar *>(aligned);
    madvise(data, bytes, MADV_HUGEPAGE);
    return data;
}

} // namespace

LargeBuffer::LargeBuffer(size_t bytes)
    : m_size(bytes) {
    if (bytes >= hugePageBytes)
        m_data = mapAligned(mappedBytes(bytes));
    m_mapped = m_data != nullptr;
    if (!m_data && bytes > 0)
        m_data = static_cast<uchar *>(std::malloc(bytes));
    if (!m_data)
        m_size = 0;
}

LargeBuffer::~LargeBuffer() {
    free(release());
}

LargeBuffer::LargeBuffer(LargeBuffer &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_mapped(std::exchange(other.m_mapped, false)) {}

LargeBuffer &LargeBuffer::operator=(LargeBuffer &&other) noexcept {
    if (this != &other) {
        free(release());
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_mapped = std::exchange(other.m_mapped, false);
    }
    return *this;
}

LargeBuffer::Released LargeBuffer::release() {
    return {std::exchange(m_data, nullptr), std::exchange(m_size, 0), std::exchange(m_mapped, false)};
}

LargeBuffer LargeBuffer::adopt(const Released &released) {
    LargeBuffer buffer;
    buffer.m_data = released.data;
    buffer.m_size = released.size;
    buffer.m_mapped = released.mapped;
    return buffer;
}

void LargeBuffer::free(const Released &released) {
    if (!released.data)
        return;
    if (released.mapped)
        munmap(released.data, mappedBytes(released.size));
    else
        std::free(released.data);
}

namespace {
struct ImageMemory {
    LargeBuffer::Released buffer;
    BufferPool *pool = nullptr;
};
} // namespace

QImage largeImage(QSize size, QImage::Format format, BufferPool *pool, bool *reused) {
    if (reused)
        *reused = false;
    if (size.isEmpty())
        return {};
    const qsizetype bytesPerLine = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(bytesPerLine) * size_t(size.height());
    LargeBuffer buffer = pool ? pool->take(bytes, reused) : LargeBuffer(bytes);
    if (buffer.isNull())
        return {};
    auto *memory = new ImageMemory{buffer.release(), pool};
    return QImage(
        memory->buffer.data, size.width(), size.height(), bytesPerLine, format,
        [](void *info) {
            auto *owned = static_cast<ImageMemory *>(info);
            if (owned->pool)
                owned->pool->give(LargeBuffer::adopt(owned->buffer));
            else
                LargeBuffer::free(owned->buffer);
            delete owned;
        },
        memory);
}

Prefault::Prefault(const QImage &image) {
    // The rows of largeImage() lie in a mapping of whole huge pages, from its start.
    const auto start = reinterpret_cast<quintptr>(image.constBits());
    if (image.isNull() || size_t(image.sizeInBytes()) < LargeBuffer::hugePageBytes ||
        start % LargeBuffer::hugePageBytes != 0)
        return;
    m_bytes = size_t(image.sizeInBytes());
    try {
        m_thread = std::thread([this, start] {
            constexpr size_t page = 4096;
            auto *data = reinterpret_cast<volatile uchar *>(start);
            for (size_t at = 0; at < m_bytes; at += page) {
                if (m_stopping.load(std::memory_order_relaxed))
                    return;
                data[at] = data[at]; // only the fault matters
                m_faulted.store(std::min(at + page, m_bytes), std::memory_order_release);
            }
        });
    } catch (const std::system_error &) {
    }
}

void Prefault::claim(size_t bytes) {
    if (m_faulted.load(std::memory_order_acquire) >= std::min(bytes, m_bytes))
        return;
    stop();
}

void Prefault::stop() {
    m_stopping.store(true, std::memory_order_relaxed);
    if (m_thread.joinable())
        m_thread.join();
}

Prefault::~Prefault() {
    stop();
}
