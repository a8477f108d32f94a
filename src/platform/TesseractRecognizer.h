#pragma once

#include "TextRecognizer.h"

#include <QString>
#include <QStringList>

#include <memory>

class QThread;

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

// Tesseract 5 on one worker thread of its own. The engine is made on that thread at the first file and kept
// (loading the three languages takes about 0.3 s); requests run one after another in the order given.
// Failure::message is the user-facing text (recognitionFailureText in the preferred language at delivery);
// step and the wrapped failure say what went wrong for the log. Make it, call it and destroy it on the main
// thread; destroying it waits for the file in work and drops the requests not finished, whose completions
// never run.
class TesseractRecognizer final : public TextRecognizer {
public:
    // Chinese first: with a Latin model in front, Tesseract splits Chinese into single characters more often
    // and reads it less well; English and Spanish come out the same either way.
    static inline const QString defaultLanguages = QStringLiteral("chi_sim+eng+spa");

    struct Options {
        QString dataPath; // empty: Tesseract's own (TESSDATA_PREFIX or the packages' folder)
        QString languages = defaultLanguages; // Tesseract's "a+b+c" form
    };

    TesseractRecognizer();
    explicit TesseractRecognizer(Options options);
    ~TesseractRecognizer() override;

    void recognize(const QList<QUrl> &files, QObject *context, Completion completion) override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
};
