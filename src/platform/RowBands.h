#pragma once

#include "LargeBuffer.h"

#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <vector>

// Bands of image rows passed from one producing thread to one or more consuming threads through a ring of
// buffers: every consumer sees every band, in order, and a buffer is reused once all of them are done with
// it. Either side may give up (abort), which wakes everyone and ends the passing. The buffers come from the
// decoding stages' BufferPool and go back to it.
class RowBands {
public:
    // `count` buffers of `bandRows` rows of `rowBytes` bytes each.
    RowBands(size_t rowBytes, int bandRows, size_t count, int consumers);
    ~RowBands();
    RowBands(const RowBands &) = delete;
    RowBands &operator=(const RowBands &) = delete;

    size_t rowBytes() const { return m_rowBytes; }
    // False when the buffers could not be had.
    bool valid() const { return !m_bands.isNull(); }
    // How many buffers a ring gets for this row size: as many as fit in `budget` bytes, within [4, most].
    static size_t countFor(size_t rowBytes, int bandRows, qint64 budget, int most);

    // Producer: the buffer for the next band, once every consumer has finished with its earlier use; null
    // after an abort.
    uchar *acquire();
    void publish(int rows);
    // Producer: no more bands come.
    void close();

    // Consumer `consumer` (0 .. consumers-1): its next band and the band's row count, waiting for it; null
    // once closed and drained, or after an abort.
    const uchar *next(int consumer, int &rows);
    void release(int consumer);

    // Either side: stop the passing now.
    void abort();
    bool aborted() const;

private:
    qint64 slowest() const; // bands released by every consumer; call with the mutex held

    const size_t m_rowBytes;
    const size_t m_count;
    const size_t m_bandBytes;
    LargeBuffer m_bands; // the buffers one after another
    std::vector<int> m_rows;
    std::vector<qint64> m_consumed;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_produced = 0;
    bool m_closed = false;
    bool m_aborted = false;
};
