#include "PngDirect.h"

#include "Inflater.h"
#include "PngChunks.h"
#include "PngColour.h"
#include "PngFilters.h"
#include "PngPalette.h"
#include "RowBands.h"

#include <QtEndian>

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>

namespace PngDirect {

namespace {

constexpr quint32 chunkType(const char (&name)[5]) {
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 | quint32(uchar(name[2])) << 8 |
           quint32(uchar(name[3]));
}
constexpr quint32 IHDR = chunkType("IHDR");
constexpr quint32 IDAT = chunkType("IDAT");
constexpr quint32 IEND = chunkType("IEND");
constexpr quint32 PLTE = chunkType("PLTE");
constexpr quint32 tRNS = chunkType("tRNS");
constexpr quint32 sRGB = chunkType("sRGB");
constexpr quint32 gAMA = chunkType("gAMA");
constexpr quint32 cHRM = chunkType("cHRM");
constexpr quint32 iCCP = chunkType("iCCP");
// Ancillary chunks that change the pixels in ways this decoder does not follow (colour key outside a palette,
// orientation): libpng's path.
constexpr quint32 changesPixels[] = {tRNS, chunkType("eXIf")};
constexpr int greyType = 0, rgbType = 2, paletteType = 3, rgbaType = 6;
constexpr quint32 maxChunkLength = 0x7fffffff;
// Room for bands in flight between the stages, so that one stage's thread losing its processor for a while
// does not stall the others at once (huge pages make the room cheap to take).
constexpr qint64 filteredRingBytes = 4 * 1024 * 1024;
constexpr qint64 rgbaRingBytes = 8 * 1024 * 1024;
// Image data that inflates to more than this after the last row is refused instead of inflated to its end.
constexpr quint64 maxBytesPastTheRows = 256 * 1024 * 1024;
// Threads that convert each band of rows to sRGB together, where the file's colour is not sRGB: enough that
// the conversion keeps up with the inflating.
constexpr int conversionThreads = 3;

struct Span {
    const uchar *data = nullptr;
    quint32 length = 0;
};

struct Plan {
    int width = 0;
    int height = 0;
    int colourType = 0;
    int depth = 0;
    int bytesPerPixel = 0; // as the filters count it: 3 RGB, 4 RGBA, 6 RGB of 16 bits, 1 palette or grey
    size_t rowBytes = 0;   // a row's bytes after its filter byte
    std::vector<Span> idat;
    PngColour colour;
    std::optional<PngPalette> palette; // palette and grey images: what each sample stands for

    bool rgb8() const { return colourType == rgbType && depth == 8; }
    bool alpha() const { return colourType == rgbaType || (palette && palette->hasAlpha()); }
};

bool takesHeader(int colourType, int depth) {
    switch (colourType) {
    case rgbType:
        return depth == 8 || depth == 16;
    case rgbaType:
        return depth == 8;
    case paletteType:
    case greyType:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return false;
    }
}

// Colour chunks of palette, grey and 16-bit images are taken only where Qt's reader tags the image sRGB or
// not at all, so that their pixels hash as that reader's do: no chunk, or an sRGB chunk (with or without gAMA
// and cHRM beside it), no profile.
bool plainSrgb(const PngColour::Tags &tags) {
    return tags.profile.isEmpty() && (tags.srgb || (!tags.gamma && !tags.chromaticities));
}

bool isLetter(uchar c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The profile of an iCCP chunk (a name of 1 to 79 bytes, a zero byte, compression method 0, zlib data),
// inflated; empty when it cannot be read or is larger than PngColour takes.
QByteArray inflatedProfile(const uchar *body, quint32 length) {
    const uchar *end = body + length;
    const uchar *zero = std::find(body, std::min(end, body + 80), uchar(0));
    if (zero == body || zero >= end - 1 || zero[1] != 0)
        return {};
    QByteArray profile(PngColour::maxProfileBytes, Qt::Uninitialized);
    uLongf size = uLongf(profile.size());
    if (uncompress(reinterpret_cast<Bytef *>(profile.data()), &size, zero + 2, uLong(end - zero - 2)) != Z_OK)
        return {};
    profile.truncate(qsizetype(size));
    return profile;
}

// Takes in a colour chunk before the image data; false when it is one this decoder cannot take (a second
// chunk of a kind, a wrong length, an unknown rendering intent, a profile that does not inflate).
bool readColourTag(quint32 name, const uchar *body, quint32 length, PngColour::Tags &tags, bool &haveIccp) {
    switch (name) {
    case sRGB:
        if (tags.srgb || length != 1 || body[0] > 3)
            return false;
        tags.srgb = true;
        return true;
    case gAMA:
        if (tags.gamma || length != 4)
            return false;
        tags.gamma = qFromBigEndian<quint32>(body);
        return true;
    case cHRM:
        if (tags.chromaticities || length != 32)
            return false;
        tags.chromaticities.emplace();
        for (size_t i = 0; i < 8; ++i)
            (*tags.chromaticities)[i] = qFromBigEndian<quint32>(body + 4 * i);
        return true;
    case iCCP:
        if (haveIccp)
            return false;
        haveIccp = true;
        tags.profile = inflatedProfile(body, length);
        return !tags.profile.isEmpty();
    default:
        return true;
    }
}

// Walks every chunk up to IEND and decides whether this decoder takes the file; std::nullopt when it does
// not (libpng then reads it, and gives its own verdict on anything damaged).
std::optional<Plan> plan(const QByteArray &bytes, int maxSide) {
    static const uchar signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const size_t size = size_t(bytes.size());
    if (size < 8 || std::memcmp(data, signature, 8) != 0)
        return std::nullopt;
    Plan plan;
    int &depth = plan.depth;
    Span paletteChunk, alphaChunk;
    bool haveHeader = false;
    PngColour::Tags tags;
    bool haveIccp = false;
    enum { beforeData, inData, afterData } phase = beforeData;
    for (size_t at = 8;;) {
        if (size - at < 12)
            return std::nullopt; // ends before IEND
        const quint32 length = qFromBigEndian<quint32>(data + at);
        const uchar *type = data + at + 4;
        if (length > maxChunkLength || size - at - 12 < length || !std::all_of(type, type + 4, isLetter))
            return std::nullopt;
        const quint32 name = qFromBigEndian<quint32>(type);
        const uchar *body = data + at + 8;
        if (qFromBigEndian<quint32>(body + length) != quint32(crc32(0, type, uInt(length) + 4)))
            return std::nullopt;
        at += 12 + size_t(length);
        const bool critical = !(type[0] & 0x20);
        if (!haveHeader) {
            if (name != IHDR || length != 13)
                return std::nullopt;
            haveHeader = true;
            const quint32 width = qFromBigEndian<quint32>(body), height = qFromBigEndian<quint32>(body + 4);
            depth = body[8];
            plan.colourType = body[9];
            if (width == 0 || height == 0 || width > quint32(maxSide) || height > quint32(maxSide) ||
                !takesHeader(plan.colourType, depth) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return std::nullopt;
            plan.width = int(width);
            plan.height = int(height);
            const int channels = plan.colourType == rgbaType ? 4 : plan.colourType == rgbType ? 3 : 1;
            plan.bytesPerPixel = std::max(1, channels * depth / 8);
            plan.rowBytes = (size_t(width) * size_t(channels) * size_t(depth) + 7) / 8;
            continue;
        }
        if (plan.colourType == paletteType && phase == beforeData && (name == PLTE || name == tRNS)) {
            // One palette, then at most one set of alphas for it, both before the image data.
            Span &span = name == PLTE ? paletteChunk : alphaChunk;
            if (span.data || (name == tRNS && !paletteChunk.data))
                return std::nullopt;
            span = {body, length};
            continue;
        }
        if (name == IDAT) {
            if (phase == afterData)
                return std::nullopt; // a second run of image data
            if (plan.colourType == paletteType && !paletteChunk.data)
                return std::nullopt; // image data without its palette
            phase = inData;
            plan.idat.push_back({body, length});
            continue;
        }
        if (phase == inData)
            phase = afterData;
        if (name == IEND) {
            if (length != 0 || phase != afterData)
                return std::nullopt;
            std::optional<PngColour> colour = PngColour::from(tags);
            if (!colour)
                return std::nullopt; // tags that only the general decoder weighs
            plan.colour = std::move(*colour);
            if (plan.colourType == paletteType) {
                plan.palette = PngPalette::fromChunks(paletteChunk.data, paletteChunk.length, alphaChunk.data,
                                                      alphaChunk.length, depth);
                if (!plan.palette)
                    return std::nullopt;
            } else if (plan.colourType == greyType) {
                plan.palette = PngPalette::grey(depth);
            }
            if ((plan.palette || depth == 16) && !plainSrgb(tags))
                return std::nullopt;
            return plan;
        }
        if (critical || length > quint32(PngChunks::maxChunkBytes))
            return std::nullopt; // PLTE, a second IHDR, an unknown critical chunk, an oversized one
        if (phase == beforeData) {
            if (std::find(std::begin(changesPixels), std::end(changesPixels), name) !=
                std::end(changesPixels))
                return std::nullopt;
            if (!readColourTag(name, body, length, tags, haveIccp))
                return std::nullopt;
        }
    }
}

// Undoes the filters of bands of filtered rows, one after another, into premultiplied RGBA rows.
class Unfilter {
public:
    // `premultiply` false leaves RGBA rows with their straight alpha (for a colour conversion after).
    Unfilter(const Plan &plan, bool premultiply)
        : m_plan(plan)
        , m_premultiply(premultiply)
        , m_rowBytes(plan.rowBytes)
        , m_rgbaRowBytes(size_t(plan.width) * 4)
        , m_zeros(m_rgbaRowBytes, 0)
        , m_rowA(plan.rgb8() ? 0 : m_rowBytes, 0)
        , m_rowB(plan.rgb8() ? 0 : m_rowBytes, 0)
        , m_aboveRgba(m_zeros.data())
        , m_above(m_rowA.data())
        , m_current(m_rowB.data()) {}

    // `rows` filtered rows (each its filter byte and its bytes) into `out`, rows width * 4 bytes apart.
    // RGB rows are undone straight into their RGBA rows, each the row above of the next (so the last row
    // of the band before must still be where it was written); RGBA rows keep their straight alpha for the
    // row below, so they are undone into a row of their own and premultiplied from there; palette and grey
    // rows likewise, then looked up in their palette, and 16-bit rows then scaled to 8 bits.
    Status band(const uchar *in, int rows, uchar *out) {
        const size_t inStride = m_rowBytes + 1;
        if (m_plan.rgb8()) {
            const int done = PngFilters::unfilterRgbRowsToRgba(in, inStride, out, m_rgbaRowBytes, m_aboveRgba,
                                                               m_plan.width, rows);
            if (done < rows)
                return unknownFilterType(in[size_t(done) * inStride], m_row + done);
            m_aboveRgba = out + size_t(rows - 1) * m_rgbaRowBytes;
            m_row += rows;
            return {};
        }
        for (int i = 0; i < rows; ++i, ++m_row) {
            const uchar *row = in + size_t(i) * inStride;
            if (!PngFilters::unfilter(row[0], row + 1, m_current, m_above, m_rowBytes, m_plan.bytesPerPixel))
                return unknownFilterType(row[0], m_row);
            if (m_plan.palette)
                m_plan.palette->expand(m_current, m_plan.width, out + size_t(i) * m_rgbaRowBytes);
            else if (m_plan.depth == 16)
                PngFilters::scaleRgb16ToRgba(m_current, m_plan.width, out + size_t(i) * m_rgbaRowBytes);
            else if (m_premultiply)
                PngFilters::toPremultipliedRgba(m_current, 4, m_plan.width, out + size_t(i) * m_rgbaRowBytes);
            else
                std::memcpy(out + size_t(i) * m_rgbaRowBytes, m_current, m_rgbaRowBytes);
            std::swap(m_above, m_current);
        }
        return {};
    }

private:
    static Failure unknownFilterType(uchar filter, int row) {
        return fail(QStringLiteral("undo PNG filter"),
                    QStringLiteral("Unknown filter type %1 in row %2").arg(filter).arg(row));
    }

    const Plan &m_plan;
    const bool m_premultiply;
    const size_t m_rowBytes;
    const size_t m_rgbaRowBytes;
    std::vector<uchar> m_zeros; // the row above the first
    std::vector<uchar> m_rowA;
    std::vector<uchar> m_rowB;
    const uchar *m_aboveRgba;
    uchar *m_above;
    uchar *m_current;
    int m_row = 0;
};

// Undoes the filters of each band of filtered rows and hands the rows on as RGBA, premultiplied unless asked
// otherwise.
Status unfilterBands(RowBands &filtered, RowBands &rgba, const Plan &plan, bool premultiply) {
    Unfilter unfilter(plan, premultiply);
    int rows = 0;
    while (const uchar *band = filtered.next(0, rows)) {
        uchar *out = rgba.acquire();
        if (!out)
            break;
        if (Status done = unfilter.band(band, rows, out); !done)
            return done;
        filtered.release(0);
        rgba.publish(rows);
    }
    return {};
}

// Threads that take parts of one job together: run() gives part 0 to the calling thread and one part to
// each helper, and returns when every part is done.
class Team {
public:
    using Job = std::function<void(int part, int parts)>;

    // Throws std::system_error when a thread cannot be started (those started are ended first).
    explicit Team(int helpers)
        : m_parts(helpers + 1) {
        try {
            for (int i = 0; i < helpers; ++i)
                m_threads.emplace_back([this, i] { help(i + 1); });
        } catch (const std::system_error &) {
            stop();
            throw;
        }
    }
    ~Team() { stop(); }
    Team(const Team &) = delete;
    Team &operator=(const Team &) = delete;

    void run(const Job &job) {
        const int parts = m_parts;
        {
            std::lock_guard lock(m_mutex);
            m_job = &job;
            m_pending = parts - 1;
            ++m_generation;
        }
        m_wake.notify_all();
        job(0, parts);
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [this] { return m_pending == 0; });
        m_job = nullptr;
    }

private:
    void stop() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        m_threads.clear();
    }

    void help(int part) {
        quint64 seen = 0;
        for (;;) {
            const Job *job = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping || m_generation != seen; });
                if (m_stopping)
                    return;
                seen = m_generation;
                job = m_job;
            }
            (*job)(part, m_parts);
            std::lock_guard lock(m_mutex);
            if (--m_pending == 0)
                m_done.notify_one();
        }
    }

    const int m_parts;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const Job *m_job = nullptr;
    quint64 m_generation = 0;
    int m_pending = 0;
    bool m_stopping = false;
};

// Converts each band of straight RGBA rows to sRGB, the rows shared among the team, and hands the rows on
// premultiplied.
void convertBands(RowBands &unconverted, RowBands &rgba, const Plan &plan, Team &team) {
    const size_t rowBytes = size_t(plan.width) * 4;
    const bool alpha = plan.alpha();
    std::vector<std::vector<uchar>> straight(size_t(conversionThreads),
                                             std::vector<uchar>(alpha ? rowBytes : 0));
    int rows = 0;
    while (const uchar *band = unconverted.next(0, rows)) {
        uchar *out = rgba.acquire();
        if (!out) {
            unconverted.abort();
            return;
        }
        team.run([&](int part, int parts) {
            for (int i = rows * part / parts; i < rows * (part + 1) / parts; ++i) {
                const uchar *in = band + size_t(i) * rowBytes;
                uchar *row = out + size_t(i) * rowBytes;
                if (!alpha) {
                    plan.colour.convert(in, row, plan.width);
                    continue;
                }
                uchar *converted = straight[size_t(part)].data();
                plan.colour.convert(in, converted, plan.width);
                PngFilters::toPremultipliedRgba(converted, 4, plan.width, row);
            }
        });
        unconverted.release(0);
        rgba.publish(rows);
    }
}

void feed(RowBands &rgba, int consumer, const PngRows::Sink &sink) {
    int first = 0;
    int rows = 0;
    while (const uchar *band = rgba.next(consumer, rows)) {
        sink(first, rows, band, qsizetype(rgba.rowBytes()));
        rgba.release(consumer);
        first += rows;
    }
}

} // namespace

std::optional<PngColour> colourOf(const QByteArray &data, int maxSide) {
    std::optional<Plan> planned = plan(data, maxSide);
    return planned ? std::optional<PngColour>(planned->colour) : std::nullopt;
}

std::optional<Status> decode(const QByteArray &data, int maxSide, const PngRows::Begin &begin,
                             const std::vector<PngRows::Sink> &sinks) {
    std::optional<Plan> planned = plan(data, maxSide);
    if (!planned)
        return std::nullopt;
    const Plan &plan = *planned;
    PngRows::Header header;
    header.size = QSize(plan.width, plan.height);
    header.alpha = plan.alpha();
    if (Status started = begin(header); !started)
        return started;

    std::vector<Inflater::Piece> pieces;
    for (const Span &chunk : plan.idat)
        pieces.push_back({chunk.data, chunk.length});
    Inflater stream(std::move(pieces));
    if (Status started = stream.start(); !started)
        return started;
    const size_t filteredRowBytes = plan.rowBytes + 1;
    const size_t rgbaRowBytes = size_t(plan.width) * 4;
    RowBands filtered(
        filteredRowBytes, PngRows::bandRows,
        RowBands::countFor(filteredRowBytes, PngRows::bandRows, filteredRingBytes, PngRows::maxBandsInFlight),
        1);
    RowBands rgba(
        rgbaRowBytes, PngRows::bandRows,
        RowBands::countFor(rgbaRowBytes, PngRows::bandRows, rgbaRingBytes, PngRows::maxBandsInFlight),
        int(sinks.size()));

    // Pixels in another colour space pass through a conversion stage between the filters and the sinks.
    const bool converts = !plan.colour.isSrgb();
    std::optional<RowBands> unconverted;
    if (converts)
        unconverted.emplace(
            rgbaRowBytes, PngRows::bandRows,
            RowBands::countFor(rgbaRowBytes, PngRows::bandRows, rgbaRingBytes, PngRows::maxBandsInFlight), 1);

    if (!filtered.valid() || !rgba.valid() || (unconverted && !unconverted->valid()))
        return Status(fail(QStringLiteral("decode PNG"), QStringLiteral("Out of memory")));

    Status unfiltered;
    std::vector<std::thread> threads;
    std::optional<Team> team; // outlives the conversion thread, which is joined below
    try {
        RowBands &unfilteredRows = converts ? *unconverted : rgba;
        threads.emplace_back([&] {
            unfiltered = unfilterBands(filtered, unfilteredRows, plan, !converts);
            if (!unfiltered)
                filtered.abort();
            unfilteredRows.close();
        });
        if (converts) {
            team.emplace(conversionThreads - 1);
            threads.emplace_back([&] {
                convertBands(*unconverted, rgba, plan, *team);
                if (unconverted->aborted())
                    filtered.abort();
                rgba.close();
            });
        }
        for (size_t i = 0; i < sinks.size(); ++i)
            threads.emplace_back([&, i] { feed(rgba, int(i), sinks[i]); });
    } catch (const std::system_error &error) {
        filtered.abort();
        if (unconverted)
            unconverted->abort();
        rgba.abort();
        for (std::thread &thread : threads)
            thread.join();
        return Status(fail(QStringLiteral("start decoding thread"), QString::fromLocal8Bit(error.what())));
    }

    Status inflated;
    for (int y = 0; y < plan.height && inflated; y += PngRows::bandRows) {
        const int rows = std::min(PngRows::bandRows, plan.height - y);
        uchar *band = filtered.acquire();
        if (!band)
            break; // the filter stage gave up; its failure is the outcome
        size_t got = 0;
        inflated = stream.read(band, size_t(rows) * filteredRowBytes, got, false);
        if (inflated)
            filtered.publish(rows);
    }
    // Past the last row the stream must still end, its Adler-32 right: data that inflates to more is dropped,
    // as libpng drops it, but a stream that never ends or fails its checksum is refused, as libpng refuses
    // it. Where libpng would go on inflating past the limit (a bomb costs it minutes), the file is refused.
    if (inflated && !filtered.aborted())
        inflated = stream.finish(maxBytesPastTheRows);
    if (!inflated)
        filtered.abort();
    filtered.close();
    for (std::thread &thread : threads)
        thread.join();
    if (!inflated)
        return inflated;
    return unfiltered;
}

} // namespace PngDirect
