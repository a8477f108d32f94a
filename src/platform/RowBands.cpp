#include "RowBands.h"

#include "BufferPool.h"

#include <algorithm>

RowBands::RowBands(size_t rowBytes, int bandRows, size_t count, int consumers)
    : m_rowBytes(rowBytes)
    , m_count(count)
    , m_bandBytes(rowBytes * size_t(bandRows))
    , m_bands(BufferPool::shared().take(m_bandBytes * count))
    , m_rows(count, 0)
    , m_consumed(size_t(std::max(consumers, 1)), 0) {}

RowBands::~RowBands() {
    BufferPool::shared().give(std::move(m_bands));
}

size_t RowBands::countFor(size_t rowBytes, int bandRows, qint64 budget, int most) {
    return size_t(std::clamp<qint64>(budget / qint64(std::max<size_t>(rowBytes * size_t(bandRows), 1)), 4,
                                     std::max(most, 4)));
}

qint64 RowBands::slowest() const {
    return *std::min_element(m_consumed.begin(), m_consumed.end());
}

uchar *RowBands::acquire() {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_aborted || m_produced - slowest() < qint64(m_count); });
    if (m_aborted)
        return nullptr;
    return m_bands.data() + m_bandBytes * size_t(m_produced % qint64(m_count));
}

void RowBands::publish(int rows) {
    {
        std::lock_guard lock(m_mutex);
        m_rows[size_t(m_produced % qint64(m_count))] = rows;
        ++m_produced;
    }
    m_changed.notify_all();
}

void RowBands::close() {
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

const uchar *RowBands::next(int consumer, int &rows) {
    std::unique_lock lock(m_mutex);
    const qint64 at = m_consumed[size_t(consumer)];
    m_changed.wait(lock, [&] { return m_aborted || at < m_produced || m_closed; });
    if (m_aborted || at == m_produced)
        return nullptr;
    rows = m_rows[size_t(at % qint64(m_count))];
    return m_bands.data() + m_bandBytes * size_t(at % qint64(m_count));
}

void RowBands::release(int consumer) {
    {
        std::lock_guard lock(m_mutex);
        ++m_consumed[size_t(consumer)];
    }
    m_changed.notify_all();
}

void RowBands::abort() {
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
    }
    m_changed.notify_all();
}

bool RowBands::aborted() const {
    std::lock_guard lock(m_mutex);
    return m_aborted;
}
