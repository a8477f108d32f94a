/*
 * Draws images with known text, runs the recognizer on them and compares what it reads. The image
 * helpers make the files, and recognizeAndWait turns the asynchronous call into a blocking one
 * that hands back a Delivery. The tests on the first fixture share one recognizer, so each must
 * leave it usable; others build their own to control its options or its lifetime. The idle tests
 * move a manual clock instead of waiting, and the CPU test starts this same program again as a
 * child. The remaining tests check plain functions: failure texts, space removal and stated
 * resolution.
 */
#include "TesseractRecognizer.h"

#include "ManualTime.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QMutex>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <optional>

namespace {

// Generous for a loaded machine; a small image takes tens of milliseconds, loading the languages about 0.3 s.
constexpr int recognitionTimeoutMs = 30'000;
// Twice the recognition timeout, so a child whose recognition hangs can reach its own limit and
// report it before the parent gives up.
constexpr int childTimeoutMs = 60'000;

// About 39.37. Qt keeps an image's resolution in dots per metre, so 96 dpi becomes 3779.5, rounded
// to 3780.
constexpr double inchesPerMeter = 1 / 0.0254;

// Black text on white, one line per entry, with a margin; small so the test stays fast.
QImage textImage(const QStringList &lines, const QString &family, int pixelSize) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    const QFontMetrics metrics(font);
    // The widest line sets the image width; with no lines only the margins remain.
    int width = 0;
    for (const QString &line : lines)
        width = std::max(width, metrics.horizontalAdvance(line));
    const int margin = pixelSize;
    // One and a half times the font's own spacing, which leaves a clear white band between lines.
    const int lineHeight = metrics.lineSpacing() * 3 / 2;
    QImage image(width + 2 * margin, int(lines.size()) * lineHeight + 2 * margin, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText places the baseline, not the top, so the ascent is added to keep the first line
    // wholly below the margin.
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(margin, margin + int(i) * lineHeight + metrics.ascent(), lines.at(i));
    // Painting has to end before the image is handed on, because a paint device must not be
    // released under an active painter.
    painter.end();
    return image;
}

// Hands the path back so that a call can stand directly in a list of files to recognize.
QString writeTextImage(const QString &path, const QStringList &lines, const QString &family, int pixelSize) {
    textImage(lines, family, pixelSize).save(path, "PNG");
    return path;
}

// Takes the image by value, so setting a resolution leaves the caller's image alone and one image
// can serve several cases. Without a dpi the image keeps the resolution it came with.
QByteArray encoded(QImage image, const char *format, std::optional<int> dpi) {
    if (dpi) {
        image.setDotsPerMeterX(qRound(*dpi * inchesPerMeter));
        image.setDotsPerMeterY(qRound(*dpi * inchesPerMeter));
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << writer.errorString().toStdString();
    return data;
}

// The PNG without its pHYs chunk: a file that says nothing about its resolution (Qt always writes one).
QByteArray withoutPhys(const QByteArray &png) {
    // The 8 bytes of the PNG signature come before the first chunk and are kept as they are.
    QByteArray result = png.left(8);
    qsizetype at = 8;
    // A chunk takes at least 12 bytes: 4 for the length, 4 for the type and 4 for the checksum,
    // with the data before the checksum. Fewer bytes than that end the walk.
    while (at + 12 <= png.size()) {
        const auto *p = reinterpret_cast<const uchar *>(png.constData() + at);
        // The length is big-endian. The top byte is widened before its shift, since a value of 128
        // or more shifted by 24 would not fit an int.
        const qsizetype length = (qsizetype(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        // The length counts the data alone: a pHYs chunk has 9 data bytes, so 21 bytes are passed
        // over.
        const qsizetype chunk = 12 + length;
        // Each checksum covers only its own chunk, so the chunks that are copied stay valid when
        // one is dropped.
        if (png.mid(at + 4, 4) != "pHYs")
            result += png.mid(at, chunk);
        at += chunk;
    }
    return result;
}

// The QFile closes when the function returns, so the data is written out before the caller uses
// the path.
QString writeFile(const QString &path, const QByteArray &data) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    return path;
}

// Warnings of the running test, for the log lines it must leave.
struct LogCapture {
    // The object is published before the handler is installed, because a message from another
    // thread may arrive at once. There is one slot, so only one capture may exist at a time.
    LogCapture() {
        instance = this;
        previous = qInstallMessageHandler(&LogCapture::handle);
    }
    // Undoes the constructor in reverse: the old handler is back before the slot is emptied.
    ~LogCapture() {
        qInstallMessageHandler(previous);
        instance = nullptr;
    }
    QStringList lines() const {
        // Returns a copy made under the lock, so the caller can go through it while further
        // warnings arrive.
        QMutexLocker lock(&mutex);
        return captured;
    }
    // Qt takes a plain function pointer, so this is static and finds the object through instance.
    // Messages are not passed on to the previous handler: while a capture lives, warnings are
    // stored and other kinds are dropped.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type == QtWarningMsg && instance) {
            QMutexLocker lock(&instance->mutex);
            instance->captured << message;
        }
    }
    static inline LogCapture *instance = nullptr;
    QtMessageHandler previous = nullptr;
    // Guards captured, since Qt calls the handler on whichever thread logs. Mutable so that the
    // const lines() can lock it.
    mutable QMutex mutex;
    QStringList captured;
};

// Spins the event loop until the condition holds or the generous timeout passes.
template <typename Condition> bool waitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    // Polls, because a condition such as holdsEngine() comes with no signal to wait for here.
    // Handling events in each round lets deliveries to this thread go through.
    while (!condition() && timer.elapsed() < recognitionTimeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return condition();
}

// A readable image with nothing to read, which should give an empty text and not a failure.
QString writeBlankImage(const QString &path) {
    QImage image(160, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.save(path, "PNG");
    return path;
}

// An empty result means that the completion never ran, which differs from a Result holding a
// failure. Tests therefore check has_value() before ok().
struct Delivery {
    std::optional<Result<QString>> result;
    bool onMainThread = false;
};

Delivery recognizeAndWait(TextRecognizer &recognizer, const QStringList &paths) {
    QList<QUrl> files;
    for (const QString &path : paths)
        files << QUrl::fromLocalFile(path);
    Delivery delivery;
    // The completion captures locals by reference. On a timeout this context dies as the function
    // returns, and a late answer is then dropped instead of writing to them.
    QObject context;
    QEventLoop loop;
    recognizer.recognize(files, &context, [&](Result<QString> result) {
        delivery.result = std::move(result);
        // The application object lives on the main thread, so its thread is the one to compare
        // with.
        delivery.onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        loop.quit();
    });
    // An early completion would also call quit() before exec(), which has no effect, and the loop
    // would then run until the timeout.
    EXPECT_FALSE(delivery.result.has_value()) << "the completion must not run before recognize() returns";
    QTimer::singleShot(recognitionTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return delivery;
}

class TesseractRecognizerTest : public ::testing::Test {
protected:
    // Made once for the suite, so the languages need not be loaded anew for each test. The
    // temporary directory below is still fresh for every test.
    static void SetUpTestSuite() { recognizer = new TesseractRecognizer; }
    static void TearDownTestSuite() {
        delete recognizer;
        recognizer = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString latin(const QString &name, const QStringList &lines) {
        return writeTextImage(dir.filePath(name), lines, QStringLiteral("DejaVu Sans"), 32);
    }

    static inline TesseractRecognizer *recognizer = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(TesseractRecognizerTest, ReadsRenderedTextAndAnswersOnTheMainThread) {
    const Delivery delivery =
        recognizeAndWait(*recognizer, {latin(QStringLiteral("hello.png"), {"Hello 123"})});
    ASSERT_TRUE(delivery.result.has_value());
    ASSERT_TRUE(delivery.result->ok()) << delivery.result->failure().describe().toStdString();
    // An exact match, so a trailing line feed or space would fail too.
    EXPECT_EQ(delivery.result->value(), QStringLiteral("Hello 123"));
    EXPECT_TRUE(delivery.onMainThread);
}

TEST_F(TesseractRecognizerTest, JoinsLinesWithALineFeedAndFilesWithAnEmptyLineSkippingFilesWithoutText) {
    const QString first = latin(QStringLiteral("first.png"), {"Morning", "Window"});
    const QString second = latin(QStringLiteral("second.png"), {"Garden"});
    const QString blank = writeBlankImage(dir.filePath(QStringLiteral("blank.png")));

    // Blank images stand at the start, in the middle and at the end, so a separator added for any
    // of them would show. The one empty line expected is between the texts of first and second.
    const Delivery delivery = recognizeAndWait(*recognizer, {blank, first, blank, second, blank});
    ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
    EXPECT_EQ(delivery.result->value(), QStringLiteral("Morning\nWindow\n\nGarden"));
}

TEST_F(TesseractRecognizerTest, NoTextAndNoFilesGiveAnEmptyText) {
    for (const QStringList &paths :
         {QStringList{writeBlankImage(dir.filePath(QStringLiteral("blank.png")))}, QStringList{}}) {
        // An empty list goes through the same path: its answer too must come after recognize()
        // returns, and on the main thread.
        const Delivery delivery = recognizeAndWait(*recognizer, paths);
        ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok()) << paths.size();
        // QString compares null and empty as equal, so either form passes.
        EXPECT_EQ(delivery.result->value(), QString()) << paths.size();
        EXPECT_TRUE(delivery.onMainThread);
    }
}

TEST_F(TesseractRecognizerTest, AnUnreadableFileFailsTheWholeCallWithoutPartialText) {
    const QString good = latin(QStringLiteral("good.png"), {"Garden"});
    const QString notAnImage = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile file(notAnImage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("plain text, not a PNG");
    }
    // The readable file comes first, so its text could already be there when the second one fails;
    // the call must still give a failure. A missing file and a file that is no image give the same
    // message.
    for (const QString &bad : {dir.filePath(QStringLiteral("gone.png")), notAnImage}) {
        const Delivery delivery = recognizeAndWait(*recognizer, {good, bad});
        ASSERT_TRUE(delivery.result.has_value());
        ASSERT_FALSE(delivery.result->ok()) << delivery.result->value().toStdString();
        EXPECT_EQ(delivery.result->failure().message, QStringLiteral("Could not read the screenshot"));
        EXPECT_TRUE(delivery.result->failure().step.contains(QStringLiteral("read"))) << bad.toStdString();
        EXPECT_TRUE(delivery.onMainThread);
    }
}

TEST_F(TesseractRecognizerTest, ReadsChineseWithoutSpacesBetweenTheCharacters) {
    const QString path = writeTextImage(dir.filePath(QStringLiteral("zh.png")), {QStringLiteral("你好世界")},
                                        QStringLiteral("Noto Sans CJK SC"), 32);
    const Delivery delivery = recognizeAndWait(*recognizer, {path});
    ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
    // Tesseract tends to put spaces between Chinese characters; the exact comparison fails if one
    // is left.
    EXPECT_EQ(delivery.result->value(), QStringLiteral("你好世界"));
}

TEST_F(TesseractRecognizerTest, NothingRunsWhenTheContextIsGoneAndLaterRequestsStillWork) {
    bool ran = false;
    {
        // The context dies at the closing brace, before an event loop has run, so the completion
        // cannot have been delivered earlier. The flag lives outside the scope because the
        // completion refers to it.
        QObject context;
        recognizer->recognize({QUrl::fromLocalFile(latin(QStringLiteral("a.png"), {"Garden"}))}, &context,
                              [&](Result<QString>) { ran = true; });
    }
    // Requests run in order: once the next one is delivered, the first one's delivery has been dropped.
    const Delivery delivery = recognizeAndWait(*recognizer, {latin(QStringLiteral("b.png"), {"Window"})});
    ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
    EXPECT_EQ(delivery.result->value(), QStringLiteral("Window"));
    EXPECT_FALSE(ran);
}

TEST(TesseractRecognizer, MissingLanguageDataIsAClearFailure) {
    QTemporaryDir emptyData;
    QTemporaryDir images;
    const QString path = writeTextImage(images.filePath(QStringLiteral("a.png")), {"Garden"},
                                        QStringLiteral("DejaVu Sans"), 32);
    // The data directory is empty, so not one of the default languages can be loaded. That is a
    // failure, while a partly filled directory still works, as
    // AMissingLanguageIsLeftOutWithALogLine checks.
    TesseractRecognizer recognizer({emptyData.path(), TesseractRecognizer::defaultLanguages});
    const Delivery delivery = recognizeAndWait(recognizer, {path});
    ASSERT_TRUE(delivery.result.has_value());
    ASSERT_FALSE(delivery.result->ok());
    EXPECT_EQ(delivery.result->failure().message, QStringLiteral("Text recognition data is missing"));
}

TEST(TesseractRecognizer, DestroyingItWithRequestsInFlightRunsNoCompletion) {
    QTemporaryDir images;
    const QString path = writeTextImage(images.filePath(QStringLiteral("a.png")), {"Garden"},
                                        QStringLiteral("DejaVu Sans"), 32);
    // The context outlives the recognizer here, so only the recognizer's own destruction can hold
    // the completions back.
    QObject context;
    int ran = 0;
    {
        TesseractRecognizer recognizer;
        for (int i = 0; i < 3; ++i)
            recognizer.recognize({QUrl::fromLocalFile(path)}, &context, [&](Result<QString>) { ++ran; });
    }
    // Gives a completion already posted to this thread the chance to run; without it the count
    // could be zero merely because no events were handled.
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

TEST(RecognitionFailureText, FollowsTheFirstPreferredLanguage) {
    struct Case {
        QStringList languages;
        QString expected;
    };
    // Only the first entry decides: en-GB before zh-CN gives English. Regions do not matter, as
    // es-419 gives Spanish. An unknown language such as fr-FR and an empty list fall back to
    // English.
    const QList<Case> cases = {
        {{QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US")}, QStringLiteral("缺少文字识别数据")},
        {{QStringLiteral("es-419")}, QStringLiteral("Faltan los datos del reconocimiento de texto")},
        {{QStringLiteral("en-GB"), QStringLiteral("zh-CN")},
         QStringLiteral("Text recognition data is missing")},
        {{QStringLiteral("fr-FR")}, QStringLiteral("Text recognition data is missing")},
        {{}, QStringLiteral("Text recognition data is missing")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(recognitionFailureText(RecognitionFailure::missingLanguageData, c.languages), c.expected)
            << c.languages.join(u',').toStdString();
    EXPECT_EQ(recognitionFailureText(RecognitionFailure::unreadableImage, {QStringLiteral("es")}),
              QStringLiteral("No se pudo leer la captura"));
    // zh-TW gets the text in Simplified characters as well: there is one Chinese wording.
    EXPECT_EQ(recognitionFailureText(RecognitionFailure::engineFailed, {QStringLiteral("zh-TW")}),
              QStringLiteral("文字识别失败"));
}

TEST(RemoveSpacesBetweenCjk, JoinsChineseAndLeavesOtherSpaces) {
    // Only spaces with a Chinese character or full-width punctuation on both sides go, even two in
    // a row. Those next to Latin letters or digits, between Hangul, or at the ends of the line
    // stay. The 𠀀 case takes two UTF-16 units per character, so a check of single units would miss
    // it.
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("你 好 世界"), QStringLiteral("你好世界")},
        {QStringLiteral("Hello 你 好  世界 123"), QStringLiteral("Hello 你好世界 123")},
        {QStringLiteral("截图 无 法 读 取 ， 请 重新 截图"), QStringLiteral("截图无法读取，请重新截图")},
        {QStringLiteral("𠀀 𠀁"), QStringLiteral("𠀀𠀁")},
        {QStringLiteral("Señor año 12 3"), QStringLiteral("Señor año 12 3")},
        {QStringLiteral("한국 어"), QStringLiteral("한국 어")},
        {QStringLiteral(" 你 "), QStringLiteral(" 你 ")},
    };
    for (const auto &[line, expected] : cases)
        EXPECT_EQ(removeSpacesBetweenCjk(line), expected) << line.toStdString();
}

// libgomp reads OMP_THREAD_LIMIT only when it is loaded, before main; the recognizer must keep Tesseract on
// its one thread without it. The check runs in a child process started without the variable.
TEST(TesseractRecognizer, UsesOneCoreEvenWithoutOmpThreadLimit) {
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    child.setProcessEnvironment(environment);
    // Puts the child's error output next to its test report, so a failure message here shows both.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Runs this same executable with a single test selected. The filter alone would not be enough,
    // because a DISABLED_ test is passed over without the first flag.
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
         QStringLiteral("--gtest_filter=TesseractRecognizerChild.DISABLED_CpuTimeStaysNearWallTime")});
    // A blocking wait is enough, as the child needs no answers from this process.
    ASSERT_TRUE(child.waitForFinished(childTimeoutMs));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    // A filter that matches nothing also exits with 0, so the report has to say that one test
    // passed. Renaming the child test without changing the filter fails here.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.constData();
}

// The DISABLED_ prefix keeps this out of ordinary runs, where OMP_THREAD_LIMIT may be set and
// would hide the extra threads. UsesOneCoreEvenWithoutOmpThreadLimit starts it.
TEST(TesseractRecognizerChild, DISABLED_CpuTimeStaysNearWallTime) {
    QTemporaryDir images;
    QStringList lines;
    for (int i = 0; i < 12; ++i)
        lines << QStringLiteral("Line %1 of the quick brown fox jumps over the lazy dog").arg(i);
    const QString path =
        writeTextImage(images.filePath(QStringLiteral("page.png")), lines, QStringLiteral("DejaVu Sans"), 16);
    TesseractRecognizer recognizer;
    // User plus system time of the whole process, summed over its threads. Several busy threads
    // therefore make it grow faster than the wall clock.
    const auto cpuSeconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = std::chrono::steady_clock::now();
    // The engine is loaded on first use, so both measurements include the loading.
    const Delivery delivery = recognizeAndWait(recognizer, {path});
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
    // With 2 s of wall time the limit below is 3.2 s of CPU: room for one busy thread and the
    // waiting main thread, but not for three or four.
    const double cpu = cpuSeconds() - cpuBefore;
    ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
    EXPECT_TRUE(delivery.result->value().startsWith(QStringLiteral("Line 0 of the quick brown fox")));
    // Unlimited, libgomp's threads spent three to four times the wall time here.
    EXPECT_LT(cpu, wall * 1.6) << "cpu " << cpu << " s, wall " << wall << " s";
}

TEST(StatedResolution, IsWhatTheFileSaysWhenTesseractWouldBelieveIt) {
    const QImage image = textImage({"Garden"}, QStringLiteral("DejaVu Sans"), 24);
    struct Case {
        const char *name;
        QByteArray data;
        std::optional<int> expected;
    };
    // The resolution has to be rounded on the way back: 144 dpi is stored in the PNG as 5669 dots
    // per metre, which gives 143.99. The 10 dpi case does state a value, but one too low to be
    // used. Data that is empty or no image also gives no value, not an error.
    const QList<Case> cases = {
        {"PNG at 144 dpi", encoded(image, "png", 144), 144},
        {"PNG at 96 dpi", encoded(image, "png", 96), 96},
        {"PNG without pHYs", withoutPhys(encoded(image, "png", 144)), std::nullopt},
        {"PNG at 10 dpi", encoded(image, "png", 10), std::nullopt},
        {"JPEG at 300 dpi", encoded(image, "jpeg", 300), 300},
        {"TIFF at 200 dpi", encoded(image, "tiff", 200), 200},
        {"WebP", encoded(image, "webp", std::nullopt), std::nullopt},
        {"not an image", QByteArray("plain text, not an image"), std::nullopt},
        {"nothing", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(statedResolution(c.data), c.expected) << c.name;
}

TEST_F(TesseractRecognizerTest, ReadsImagesWithAndWithoutResolutionData) {
    // Small text: at a made-up 96 dpi Tesseract takes it for tiny print; left to estimate, it reads it.
    const QImage image = textImage({"Morning Coffee", "Garden 2024"}, QStringLiteral("DejaVu Sans"), 14);
    const QString stated = writeFile(dir.filePath(QStringLiteral("stated.png")), encoded(image, "png", 96));
    // Both files hold the same pixels and differ only in the pHYs chunk, so a different reading
    // can come only from the resolution.
    const QString unstated =
        writeFile(dir.filePath(QStringLiteral("unstated.png")), withoutPhys(encoded(image, "png", 96)));
    for (const QString &path : {stated, unstated}) {
        const Delivery delivery = recognizeAndWait(*recognizer, {path});
        ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok()) << path.toStdString();
        EXPECT_EQ(delivery.result->value(), QStringLiteral("Morning Coffee\nGarden 2024"))
            << path.toStdString();
    }
}

TEST_F(TesseractRecognizerTest, ReadsTraditionalChinese) {
    const QString path =
        writeTextImage(dir.filePath(QStringLiteral("zh-hant.png")), {QStringLiteral("這個檔案無法開啟")},
                       QStringLiteral("Noto Sans CJK TC"), 32);
    const Delivery delivery = recognizeAndWait(*recognizer, {path});
    ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
    // Simplified Chinese alone reads this as "这个档案无法开启".
    EXPECT_EQ(delivery.result->value(), QStringLiteral("這個檔案無法開啟"));
}

// Packages installed one by one: the languages whose data is there are used, each missing one is logged.
TEST(TesseractRecognizer, AMissingLanguageIsLeftOutWithALogLine) {
    // Real English data is needed to build the partial directory, so the test is skipped where
    // this path does not have it.
    const QDir installed(QStringLiteral("/usr/share/tesseract-ocr/5/tessdata"));
    if (!installed.exists(QStringLiteral("eng.traineddata")))
        GTEST_SKIP() << "no English language data in " << installed.path().toStdString();
    QTemporaryDir data;
    QTemporaryDir images;
    // Linking just this file gives a data directory where English is present and the other default
    // languages are absent.
    ASSERT_TRUE(QFile::link(installed.filePath(QStringLiteral("eng.traineddata")),
                            data.filePath(QStringLiteral("eng.traineddata"))));
    const QString path = writeTextImage(images.filePath(QStringLiteral("a.png")), {"Garden"},
                                        QStringLiteral("DejaVu Sans"), 32);
    // Declared before the recognizer and so destroyed after it: warnings are caught from its
    // construction to its end.
    LogCapture log;
    TesseractRecognizer recognizer({data.path(), TesseractRecognizer::defaultLanguages});
    const Delivery delivery = recognizeAndWait(recognizer, {path});
    ASSERT_TRUE(delivery.result.has_value());
    ASSERT_TRUE(delivery.result->ok()) << delivery.result->failure().describe().toStdString();
    EXPECT_EQ(delivery.result->value(), QStringLiteral("Garden"));
    const QString logged = log.lines().join(u'\n');
    for (const char *missing : {"chi_sim", "chi_tra", "spa"})
        EXPECT_TRUE(logged.contains(QLatin1String(missing))) << missing << "\n" << logged.toStdString();
    // The language that was found must not turn up in any warning, in whatever form.
    EXPECT_FALSE(logged.contains(QLatin1String("eng"))) << logged.toStdString();
}

class TesseractRecognizerIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        image = writeTextImage(dir.filePath(QStringLiteral("a.png")), {"Garden"},
                               QStringLiteral("DejaVu Sans"), 32);
        TesseractRecognizer::Options options;
        // The recognizer gets a pointer to the manual clock, so idle time passes only when a test
        // calls advance().
        options.scheduler = &time;
        recognizer = std::make_unique<TesseractRecognizer>(options);
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    void expectReadsGarden() {
        const Delivery delivery = recognizeAndWait(*recognizer, {image});
        ASSERT_TRUE(delivery.result.has_value() && delivery.result->ok());
        EXPECT_EQ(delivery.result->value(), QStringLiteral("Garden"));
    }

    QTemporaryDir dir;
    QString image;
    ManualTime time;
    // Declared last, so it is destroyed first, while the clock it points to still exists.
    std::unique_ptr<TesseractRecognizer> recognizer;
};

TEST_F(TesseractRecognizerIdleTest, FreesTheEngineAfterTheIdleDelayAndLoadsItAgainWhenNeeded) {
    // Construction alone loads nothing; the first request does.
    EXPECT_FALSE(recognizer->holdsEngine());
    expectReadsGarden();
    EXPECT_TRUE(recognizer->holdsEngine());

    // With a delay of N seconds, the clock moves N - 1, then N - 1 again after a new use. The
    // total is beyond N, yet the engine stays, because the second reading restarted the count.
    time.advance(TesseractRecognizer::engineIdleSeconds - 1);
    EXPECT_EQ(time.pendingCount(), 1);
    expectReadsGarden(); // a use within the delay starts the wait anew
    time.advance(TesseractRecognizer::engineIdleSeconds - 1);
    EXPECT_TRUE(recognizer->holdsEngine());

    // This second completes the delay counted from the last use.
    time.advance(1);
    // The release may finish after advance() returns, so the test waits for it instead of checking
    // at once.
    EXPECT_TRUE(waitFor([&] { return !recognizer->holdsEngine(); }));
    // After the release no timer is left; the next use starts a new one.
    EXPECT_EQ(time.pendingCount(), 0);

    expectReadsGarden();
    EXPECT_TRUE(recognizer->holdsEngine());
    EXPECT_EQ(time.pendingCount(), 1);
}

TEST_F(TesseractRecognizerIdleTest, KeepsTheEngineWhileARecognitionRuns) {
    expectReadsGarden();
    // The second request is not delivered yet (its delivery needs the event loop): the delay does not run.
    std::optional<Result<QString>> second;
    QObject context;
    recognizer->recognize({QUrl::fromLocalFile(image)}, &context,
                          [&](Result<QString> result) { second = std::move(result); });
    // The first reading left a timer pending; the new request has to cancel it at once, not on
    // delivery.
    EXPECT_EQ(time.pendingCount(), 0);
    // Ten whole delays pass, so a timer left running by mistake would fire here and release the
    // engine.
    time.advance(10 * TesseractRecognizer::engineIdleSeconds);
    ASSERT_TRUE(waitFor([&] { return second.has_value(); }));
    ASSERT_TRUE(second->ok());
    EXPECT_EQ(second->value(), QStringLiteral("Garden"));
    EXPECT_TRUE(recognizer->holdsEngine());
    // The wait begins again once the second result is delivered.
    EXPECT_EQ(time.pendingCount(), 1);
}

TEST_F(TesseractRecognizerIdleTest, ARequestRightAfterTheReleaseStillWorks) {
    // Repeated because the release and the next request may meet at a different point in each
    // round.
    for (int round = 0; round < 3; ++round) {
        expectReadsGarden();
        // Reaches the full delay and goes on without waiting for the release, unlike the test that
        // checks holdsEngine(). The next reading must succeed whether the old engine is still
        // there or already gone.
        time.advance(TesseractRecognizer::engineIdleSeconds);
        // The worker may be freeing the engine at this moment, or not have started yet.
        expectReadsGarden();
    }
}
