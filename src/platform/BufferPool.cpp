#include "BufferPool.h"

#include <algorithm>
#include <system_error>

BufferPool &BufferPool::shared() {
    // Never destroyed: decoding threads may still give buffers back while the program ends.
    static BufferPool *pool = new BufferPool;
    return *pool;
}

BufferPool::BufferPool(std::chrono::milliseconds keepFor, size_t maxKept)
    : m_keep(keepFor)
    , m_maxKept(maxKept) {}

BufferPool::~BufferPool() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_reaper.joinable())
        m_reaper.join();
}

LargeBuffer BufferPool::take(size_t bytes, bool *reused) {
    if (reused)
        *reused = false;
    {
        std::lock_guard lock(m_mutex);
        auto best = m_kept.end();
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->buffer.size() >= bytes && it->buffer.size() / 2 <= bytes &&
                (best == m_kept.end() || it->buffer.size() < best->buffer.size()))
                best = it;
        if (best != m_kept.end()) {
            LargeBuffer buffer = std::move(best->buffer);
            m_kept.erase(best);
            if (reused)
                *reused = true;
            return buffer;
        }
    }
    return LargeBuffer(bytes);
}

void BufferPool::give(LargeBuffer buffer) {
    if (buffer.isNull())
        return;
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return; // freed as it goes out of scope, after the lock
    size_t kept = 0;
    for (const Kept &k : m_kept)
        kept += k.buffer.size();
    if (kept + buffer.size() > m_maxKept)
        m_expired.push_back(std::move(buffer));
    else
        m_kept.push_back({std::move(buffer), std::chrono::steady_clock::now() + m_keep});
    if (!m_reaping) {
        // A reaper that ended let go of the mutex for good as it cleared m_reaping: joined at once.
        if (m_reaper.joinable())
            m_reaper.join();
        try {
            m_reaper = std::thread([this] { reap(); });
            m_reaping = true;
        } catch (const std::system_error &) {
            // Without a thread to give it back later, nothing is kept.
            m_kept.clear();
            m_expired.clear();
        }
    }
    m_changed.notify_all();
}

size_t BufferPool::keptBytes() const {
    std::lock_guard lock(m_mutex);
    size_t kept = 0;
    for (const Kept &k : m_kept)
        kept += k.buffer.size();
    return kept;
}

void BufferPool::reap() {
    std::unique_lock lock(m_mutex);
    while (!m_stopping && (!m_kept.empty() || !m_expired.empty())) {
        if (!m_expired.empty()) {
            std::vector<LargeBuffer> expired = std::move(m_expired);
            m_expired.clear();
            lock.unlock();
            expired.clear(); // unmapped outside the lock
            lock.lock();
            continue;
        }
        const auto oldest = std::min_element(m_kept.begin(), m_kept.end(),
                                             [](const Kept &a, const Kept &b) { return a.until < b.until; });
        const auto until = oldest->until;
        if (std::chrono::steady_clock::now() < until) {
            m_changed.wait_until(lock, until);
            continue;
        }
        LargeBuffer expired = std::move(oldest->buffer);
        m_kept.erase(oldest);
        lock.unlock();
        expired = LargeBuffer(); // unmapped outside the lock
        lock.lock();
    }
    m_kept.clear();
    m_expired.clear();
    m_reaping = false;
}
