#include "TesseractRecognizer.h"

#include "Clock.h"
#include "ImageFile.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"

#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QQueue>
#include <QThread>
#include <QWaitCondition>

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <malloc.h>
#include <omp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// Below this many pixels on a side there is no legible glyph, and Tesseract only complains.
constexpr int minimumImageSide = 4;
// glibc's initial trim threshold; see Engine::release().
constexpr int heapTrimThresholdBytes = 128 * 1024;
// Tesseract's own bounds for a believable resolution; outside them it estimates one.
constexpr int minimumBelievableDpi = 70;
constexpr int maximumBelievableDpi = 2400;

// What one request gives: the joined text, or why and where it failed.
struct Outcome {
    std::optional<QString> text;
    RecognitionFailure kind = RecognitionFailure::engineFailed;
    Failure detail;
};

Outcome failed(RecognitionFailure kind, Failure detail) {
    Outcome outcome;
    outcome.kind = kind;
    outcome.detail = std::move(detail);
    return outcome;
}

bool isCjk(char32_t c) {
    return (c >= 0x3000 && c <= 0x303F)       // CJK symbols and punctuation
           || (c >= 0x3040 && c <= 0x30FF)    // Hiragana, Katakana
           || (c >= 0x3400 && c <= 0x4DBF)    // Extension A
           || (c >= 0x4E00 && c <= 0x9FFF)    // Unified Ideographs
           || (c >= 0xF900 && c <= 0xFAFF)    // Compatibility Ideographs
           || (c >= 0xFF00 && c <= 0xFF60)    // full-width punctuation and forms
           || (c >= 0x20000 && c <= 0x3134F); // Extensions B...G
}

// A screenshot as Tesseract wants it: 8-bit grey, transparent parts on white.
QImage grayscale(const QImage &image) {
    if (!image.hasAlphaChannel())
        return image.convertToFormat(QImage::Format_Grayscale8);
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    return flat.convertToFormat(QImage::Format_Grayscale8);
}

QString withoutTrailingSpace(QString line) {
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    return line;
}

// One Tesseract engine, made, used and freed on the worker thread only.
class Engine {
public:
    ~Engine() { release(); }

    bool isLoaded() const { return bool(m_api); }

    // Frees the engine with what Tesseract keeps beside it, and gives the memory back to the system.
    void release() {
        if (!m_api)
            return;
#ifdef __GLIBC__
        // The worker's heap gives its free end back only above the trim threshold, which glibc raises to
        // twice the largest block it has handed back to the system (a decoded screenshot: 16 MB and more),
        // and malloc_trim leaves the end of a thread's heap alone; measured, 10 to 14 MB of the engine
        // stayed resident every other time. Fixing the threshold at glibc's own starting value lets the
        // frees below shrink the heap.
        mallopt(M_TRIM_THRESHOLD, heapTrimThresholdBytes);
#endif
        m_api->End();
        m_api.reset();
        // The word lists stay in a process-wide cache after their last user is gone.
        tesseract::TessBaseAPI::ClearPersistentCache();
#ifdef __GLIBC__
        // Free pages inside the heaps go back too.
        malloc_trim(0);
#endif
    }

    // Loads the languages once; a failed load is tried again at the next request (the data may be installed
    // meanwhile).
    std::optional<Outcome> start(const TesseractRecognizer::Options &options) {
        if (m_api)
            return std::nullopt;
        // libgomp reads OMP_THREAD_LIMIT once, when it is loaded at program start; its threads spend three to
        // four times the CPU for no gain here. No nested activity makes every parallel region of this thread
        // run on it alone, whatever the environment said.
        omp_set_max_active_levels(0);
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        const QByteArray dataPath = options.dataPath.toLocal8Bit();
        const QByteArray languages = options.languages.toLatin1();
        if (api->Init(dataPath.isEmpty() ? nullptr : dataPath.constData(), languages.constData(),
                      tesseract::OEM_LSTM_ONLY) != 0)
            return failed(
                RecognitionFailure::missingLanguageData,
                fail(QStringLiteral("load text recognition languages"),
                     QStringLiteral("Tesseract could not load \"%1\" from %2")
                         .arg(options.languages,
                              dataPath.isEmpty() ? QStringLiteral("its data folder") : options.dataPath)));
        std::vector<std::string> loaded;
        api->GetLoadedLanguagesAsVector(&loaded);
        for (const QString &wanted : options.languages.split(u'+', Qt::SkipEmptyParts))
            if (std::find(loaded.begin(), loaded.end(), wanted.toStdString()) == loaded.end())
                qCWarning(lcRecognition).noquote() << "Text recognition: the language data" << wanted
                                                   << "is missing; recognising without it";
        // Fully automatic layout, as the tesseract tool does: screenshots have columns, panels and captions.
        api->SetPageSegMode(tesseract::PSM_AUTO);
        m_api = std::move(api);
        return std::nullopt;
    }

    Result<QStringList> lines(const QImage &image, std::optional<int> resolution) {
        if (image.width() < minimumImageSide || image.height() < minimumImageSide)
            return QStringList();
        const QImage grey = grayscale(image);
        m_api->SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
        // Left unset, Tesseract estimates the resolution from the text, as its own tool does for such files.
        if (resolution)
            m_api->SetSourceResolution(*resolution);
        if (m_api->Recognize(nullptr) != 0) {
            m_api->Clear();
            return fail(QStringLiteral("recognize text"),
                        QStringLiteral("Tesseract could not read the image"));
        }
        QStringList result;
        std::unique_ptr<tesseract::ResultIterator> it(m_api->GetIterator());
        if (it) {
            do {
                const std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                // Tesseract ends each line with "\n"; a line of spaces is no line.
                const QString line =
                    withoutTrailingSpace(removeSpacesBetweenCjk(QString::fromUtf8(text.get())));
                if (!line.isEmpty())
                    result << line;
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
        m_api->Clear();
        return result;
    }

private:
    std::unique_ptr<tesseract::TessBaseAPI> m_api;
};

} // namespace

std::optional<int> statedResolution(const QByteArray &fileData) {
    if (fileData.isEmpty())
        return std::nullopt;
    const auto *bytes = reinterpret_cast<const l_uint8 *>(fileData.constData());
    const auto size = size_t(fileData.size());
    l_int32 format = IFF_UNKNOWN;
    if (findFileFormatBuffer(bytes, &format) != 0)
        return std::nullopt;
    l_int32 x = 0;
    l_int32 y = 0;
    const auto fromStream = [&](l_int32 (*read)(FILE *, l_int32 *, l_int32 *)) {
        FILE *stream = fopenReadFromMemory(bytes, size);
        if (!stream)
            return;
        if (read(stream, &x, &y) != 0)
            x = y = 0;
        fclose(stream);
    };
    switch (format) {
    case IFF_PNG:
        fromStream(fgetPngResolution);
        break;
    case IFF_JFIF_JPEG:
        if (readResolutionMemJpeg(bytes, size, &x, &y) != 0)
            x = y = 0;
        break;
    case IFF_TIFF:
    case IFF_TIFF_PACKBITS:
    case IFF_TIFF_RLE:
    case IFF_TIFF_G3:
    case IFF_TIFF_G4:
    case IFF_TIFF_LZW:
    case IFF_TIFF_ZIP:
    case IFF_TIFF_JPEG:
        fromStream([](FILE *stream, l_int32 *px, l_int32 *py) -> l_int32 {
            return getTiffResolution(stream, px, py);
        });
        break;
    default:
        break;
    }
    // Tesseract goes by the vertical resolution: the height of the text.
    if (y < minimumBelievableDpi || y > maximumBelievableDpi)
        return std::nullopt;
    return int(y);
}

QString recognitionFailureText(RecognitionFailure kind, const QStringList &languages) {
    const QString first = languages.isEmpty() ? QString() : languages.first();
    const int column = first.startsWith(u"zh") ? 2 : first.startsWith(u"es") ? 1 : 0;
    switch (kind) {
    case RecognitionFailure::unreadableImage: {
        const QString texts[] = {QStringLiteral("Could not read the screenshot"),
                                 QStringLiteral("No se pudo leer la captura"),
                                 QStringLiteral("截图无法读取，请重新截图")};
        return texts[column];
    }
    case RecognitionFailure::missingLanguageData: {
        const QString texts[] = {QStringLiteral("Text recognition data is missing"),
                                 QStringLiteral("Faltan los datos del reconocimiento de texto"),
                                 QStringLiteral("缺少文字识别数据")};
        return texts[column];
    }
    case RecognitionFailure::engineFailed:
        break;
    }
    const QString texts[] = {QStringLiteral("Text recognition failed"),
                             QStringLiteral("El reconocimiento de texto falló"),
                             QStringLiteral("文字识别失败")};
    return texts[column];
}

QString removeSpacesBetweenCjk(const QString &line) {
    const QList<uint> chars = line.toUcs4();
    QList<uint> kept;
    kept.reserve(chars.size());
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars.at(i) == u' ' && !kept.isEmpty() && isCjk(kept.last())) {
            qsizetype next = i;
            while (next < chars.size() && chars.at(next) == u' ')
                ++next;
            if (next < chars.size() && isCjk(chars.at(next))) {
                i = next - 1;
                continue;
            }
        }
        kept << chars.at(i);
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(kept.constData()), kept.size());
}

// The state the main thread and the worker share. The worker thread holds it alive until it ends.
struct TesseractRecognizer::Shared {
    struct Job {
        QList<QUrl> files;
        std::function<void(const Outcome &)> deliver; // runs on the main thread
    };

    TesseractRecognizer::Options options;
    Scheduler *scheduler = nullptr;
    QObject receiver; // lives on the main thread; deliveries and the idle release are bound to it

    // Main thread only.
    int unfinished = 0; // requests handed to the worker whose delivery has not run yet
    ScheduledTask idleRelease;

    // Guarded by the mutex.
    mutable QMutex mutex;
    QWaitCondition wake;
    QQueue<Job> jobs;
    bool stopping = false;
    bool releaseWanted = false;
    bool engineLoaded = false;

    bool isStopping() {
        QMutexLocker lock(&mutex);
        return stopping;
    }

    Outcome run(Engine &engine, const QList<QUrl> &files) {
        QStringList blocks;
        for (const QUrl &file : files) {
            if (isStopping())
                return failed(RecognitionFailure::engineFailed,
                              fail(QStringLiteral("recognize text"), QStringLiteral("Stopped")));
            const QString path = file.toLocalFile();
            const QString step = QStringLiteral("read %1").arg(file.toDisplayString());
            if (!file.isLocalFile())
                return failed(RecognitionFailure::unreadableImage,
                              fail(step, QStringLiteral("Not a local file")));
            const Result<QByteArray> data = readImageFileBytes(path);
            if (!data)
                return failed(RecognitionFailure::unreadableImage, fail(step, {}).wrapping(data.failure()));
            const Result<QImage> image = readImageData(data.value());
            if (!image)
                return failed(RecognitionFailure::unreadableImage, fail(step, {}).wrapping(image.failure()));
            if (std::optional<Outcome> notStarted = engine.start(options))
                return *notStarted;
            const Result<QStringList> lines = engine.lines(image.value(), statedResolution(data.value()));
            if (!lines)
                return failed(RecognitionFailure::engineFailed,
                              fail(QStringLiteral("recognize %1").arg(file.toDisplayString()), {})
                                  .wrapping(lines.failure()));
            if (!lines.value().isEmpty())
                blocks << lines.value().join(u'\n');
        }
        Outcome outcome;
        outcome.text = blocks.join(QStringLiteral("\n\n"));
        return outcome;
    }

    // Worker thread: requests in order; between them, frees the engine when the main thread asks for it.
    void work() {
        Engine engine;
        for (;;) {
            Job job;
            {
                QMutexLocker lock(&mutex);
                while (jobs.isEmpty() && !stopping && !releaseWanted)
                    wake.wait(&mutex);
                if (stopping)
                    return;
                // A request that came in after the ask uses the engine again; its delivery starts a new wait.
                const bool release = releaseWanted && jobs.isEmpty();
                releaseWanted = false;
                if (release) {
                    lock.unlock();
                    engine.release();
                    lock.relock();
                    engineLoaded = false;
                    qCDebug(lcRecognition) << "Text recognition: engine freed after"
                                           << TesseractRecognizer::engineIdleSeconds << "s without use";
                    continue;
                }
                job = jobs.dequeue();
            }
            const Outcome outcome = run(engine, job.files);
            {
                QMutexLocker lock(&mutex);
                engineLoaded = engine.isLoaded();
            }
            QMetaObject::invokeMethod(
                &receiver,
                [this, deliver = std::move(job.deliver), outcome] {
                    finished();
                    deliver(outcome);
                },
                Qt::QueuedConnection);
        }
    }

    // Main thread: one more request for the worker; the engine stays until it is delivered.
    void started() {
        ++unfinished;
        idleRelease.cancel();
    }

    // Main thread: a delivery ran. Once none is outstanding, the engine goes after the idle delay.
    void finished() {
        --unfinished;
        idleRelease.cancel();
        if (unfinished > 0)
            return;
        idleRelease = scheduler->after(TesseractRecognizer::engineIdleSeconds, &receiver, [this] {
            QMutexLocker lock(&mutex);
            releaseWanted = true;
            wake.wakeOne();
        });
    }
};

TesseractRecognizer::TesseractRecognizer()
    : TesseractRecognizer(Options{}) {}

TesseractRecognizer::TesseractRecognizer(Options options)
    : m_shared(std::make_shared<Shared>()) {
    // For a libgomp loaded later (and programs we start); the one loaded with us has read it already.
    if (!qEnvironmentVariableIsSet("OMP_THREAD_LIMIT"))
        qputenv("OMP_THREAD_LIMIT", "1");
    m_shared->scheduler = options.scheduler ? options.scheduler : &timerScheduler();
    m_shared->options = std::move(options);
    QThread *thread = QThread::create([shared = m_shared] { shared->work(); });
    thread->setObjectName(QStringLiteral("Text recognition"));
    m_thread.reset(thread);
    thread->start();
}

TesseractRecognizer::~TesseractRecognizer() {
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->stopping = true;
        m_shared->jobs.clear();
        m_shared->wake.wakeAll();
    }
    m_thread->wait();
    // Deliveries still queued to the receiver die with it (the worker's copy of the shared state is gone).
}

bool TesseractRecognizer::holdsEngine() const {
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->engineLoaded;
}

void TesseractRecognizer::recognize(const QList<QUrl> &files, QObject *context, Completion completion) {
    auto deliver =
        MainThread::guarded(context, [completion = std::move(completion)](QObject &, const Outcome &outcome) {
            if (!completion)
                return;
            if (outcome.text) {
                completion(*outcome.text);
                return;
            }
            Failure result = outcome.detail;
            result.message = recognitionFailureText(outcome.kind, preferredLanguages());
            qCWarning(lcRecognition).noquote()
                << "Text recognition:" << result.step << "failed:" << outcome.detail.describe();
            completion(result);
        });
    m_shared->started();
    QMutexLocker lock(&m_shared->mutex);
    m_shared->jobs.enqueue({files, std::move(deliver)});
    m_shared->wake.wakeOne();
}

std::unique_ptr<TextRecognizer> makeTesseractRecognizer() {
    return std::make_unique<TesseractRecognizer>();
}
