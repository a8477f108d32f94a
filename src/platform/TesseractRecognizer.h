#pragma once

#include "TextRecognizer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QThread;
class Scheduler;

// Why a recognition failed; the user sees recognitionFailureText() of it.
enum class RecognitionFailure {
    unreadableImage,     // a file could not be opened or decoded
    missingLanguageData, // Tesseract found no language data
    engineFailed,        // Tesseract refused the image
};

// The user-facing text of a failure in the first preferred language: "zh..." Chinese, "es..." Spanish,
// anything else (and an empty list) English.
QString recognitionFailureText(RecognitionFailure kind, const QStringList &languages);

// Tesseract puts spaces between Chinese characters when Latin models run next to the Chinese one; a space
// (or a run of them) between two CJK characters or CJK punctuation marks goes. Other spaces stay.
QString removeSpacesBetweenCjk(const QString &line);

// The resolution an image file states for itself, in dots per inch, read as the tesseract tool reads it (a
// PNG's pHYs chunk in dots per metre, a JPEG's JFIF density, a TIFF's resolution tags). None when the file
// states none, or one Tesseract would not believe (below 70 or above 2400): Tesseract then estimates it from
// the height of the text, where a made-up figure would make it drop small lines.
std::optional<int> statedResolution(const QByteArray &fileData);

// Tesseract 5 on one worker thread of its own. The engine is made on that thread at the first file and kept
// while recognitions follow each other; engineIdleSeconds after the last one ends it is freed again (with
// the Chinese models it holds about 90 MB), and the next request loads it anew (a fraction of a second).
// Requests run one after another in the order given.
// Failure::message is the user-facing text (recognitionFailureText in the preferred language at delivery);
// step and the wrapped failure say what went wrong for the log. Make it, call it and destroy it on the main
// thread; destroying it waits for the file in work and drops the requests not finished, whose completions
// never run.
class TesseractRecognizer final : public TextRecognizer {
public:
    // Simplified and Traditional Chinese, English, and Spanish for accented Latin text. Chinese first: with a
    // Latin model in front, Tesseract splits Chinese into single characters more often and reads it less
    // well; English and Spanish come out the same either way. A language whose data is not installed is left
    // out with a log line; only when none of them loads does recognition fail.
    static inline const QString defaultLanguages = QStringLiteral("chi_sim+chi_tra+eng+spa");

    // How long the loaded engine waits for the next recognition before it is freed.
    static constexpr double engineIdleSeconds = 30;

    struct Options {
        QString dataPath; // empty: Tesseract's own (TESSDATA_PREFIX or the packages' folder)
        QString languages = defaultLanguages; // Tesseract's "a+b+c" form
        Scheduler *scheduler = nullptr;       // runs the idle release; null: the real timers
    };

    TesseractRecognizer();
    explicit TesseractRecognizer(Options options);
    ~TesseractRecognizer() override;

    void recognize(const QList<QUrl> &files, QObject *context, Completion completion) override;

    // Whether the worker holds a loaded engine at this moment. Any thread.
    bool holdsEngine() const;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
};
