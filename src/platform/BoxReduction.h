#pragma once

#include <QImage>
#include <QSize>

#include <vector>

// A box reduction by a whole factor, fed a band of premultiplied RGBA rows at a time (8 bits a channel, rows
// from the top): each pixel of the result is the rounded mean of the factor x factor pixels it covers (fewer
// at the right and bottom edges). The result is a 32-bit image over a LargeBuffer of the decoding stages'
// pool (BufferPool::shared(), to which it goes back when the image's last copy goes): premultiplied ARGB when
// the rows may be translucent, RGB otherwise. Halving (a 4K or 5K screenshot) and a factor of 1 (a smaller
// one, converted as it is) take a vectorised path; the means are the same either way.
class BoxReduction {
public:
    // A null image() when the result's memory could not be had. The factor is at most 4096 (the sums of a
    // box are 32 bits).
    BoxReduction(QSize size, int factor, bool alpha);

    const QImage &image() const { return m_image; }
    int factor() const { return m_factor; }
    // Whether the image's memory was kept from an earlier image (already faulted in), not freshly mapped.
    bool reusedMemory() const { return m_reusedMemory; }

    // The next `count` rows, starting at `firstRow` (rows come in order), `stride` bytes apart.
    void add(int firstRow, int count, const uchar *rgba, qsizetype stride);

private:
    void addRow(int y, const uchar *in);
    void copyRow(int y, const uchar *in);
    void halveRow(int y, const uchar *in);
    void sumRow(const uchar *in);
    void emitSums(int y, int rows);
    quint32 mean(quint32 sum, quint32 count) const;

    const int m_width;
    const int m_height;
    const int m_factor;
    const quint32 m_fullCount;      // pixels in a whole box
    const quint64 m_fullReciprocal; // 2^32 / m_fullCount rounded up: a whole box's mean without a division
    bool m_reusedMemory = false;
    QImage m_image;
    std::vector<quint32> m_sums;  // a row of boxes being summed (factors other than 1 and 2)
    std::vector<quint16> m_pairs; // halving: the first row of the boxes, summed in pairs of pixels
};
