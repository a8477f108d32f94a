#pragma once

#include "LargeBuffer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Large scratch buffers (the rings between the stages of the PNG decoder) kept for a short while after use,
// so that images arriving one after another reuse memory that is already mapped. Fresh memory costs a fault
// per page, and in a virtual machine whose host took the free memory back, more than decoding a screenshot
// does. A buffer nobody took for `keep` is given back to the system by a thread of the pool's own, which ends
// once the pool is empty: an idle program holds none of this memory. That thread also unmaps what is given
// beyond the bound, so that giving a buffer back never stalls the giver (the main thread, say) on the
// address space's lock while other threads fault memory in.
class BufferPool {
public:
    static constexpr std::chrono::milliseconds keep{10'000};
    static constexpr size_t maxKeptBytes = size_t(48) << 20; // beyond this, given buffers go at once

    // The pool of the decoding stages.
    static BufferPool &shared();

    explicit BufferPool(std::chrono::milliseconds keepFor = keep, size_t maxKept = maxKeptBytes);
    ~BufferPool();
    BufferPool(const BufferPool &) = delete;
    BufferPool &operator=(const BufferPool &) = delete;

    // A buffer of at least `bytes` (and at most twice that): a kept one when one fits, otherwise a new one
    // (null when out of memory). A kept buffer's contents are what its last user left; `reused` tells
    // whether it was one.
    LargeBuffer take(size_t bytes, bool *reused = nullptr);
    // Keeps the buffer for the next take() of its size, for `keep` at most; beyond the bound it is unmapped
    // at once by the pool's thread.
    void give(LargeBuffer buffer);

    size_t keptBytes() const;

private:
    struct Kept {
        LargeBuffer buffer;
        std::chrono::steady_clock::time_point until;
    };
    void reap();

    const std::chrono::milliseconds m_keep;
    const size_t m_maxKept;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Kept> m_kept;
    std::vector<LargeBuffer> m_expired; // given beyond the bound: the reaper unmaps them
    std::thread m_reaper;
    bool m_reaping = false; // the reaper runs (it clears this as it ends, with the mutex held)
    bool m_stopping = false;
};
