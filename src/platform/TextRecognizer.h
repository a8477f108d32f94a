#pragma once

#include "Result.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

// Reads the text in image files off the main thread. The completion runs once, on the main thread, with the
// lines of each file joined by "\n" and the files' blocks joined by "\n\n" (files without text add nothing),
// or with the first failure. Nothing runs when the context object is gone.
class TextRecognizer {
public:
    using Completion = std::function<void(Result<QString>)>;
    virtual ~TextRecognizer() = default;
    virtual void recognize(const QList<QUrl> &files, QObject *context, Completion completion) = 0;
};

// Test double: answers with a preset result when finish() is called.
class FakeTextRecognizer final : public TextRecognizer {
public:
    void recognize(const QList<QUrl> &files, QObject *context, Completion completion) override
    {
        requests << files;
        m_context = context;
        m_completion = std::move(completion);
    }
    bool isWaiting() const { return bool(m_completion); }
    void finish(Result<QString> result)
    {
        Completion completion = std::exchange(m_completion, {});
        if (completion && m_context)
            completion(std::move(result));
    }
    QList<QList<QUrl>> requests;

private:
    QPointer<QObject> m_context;
    Completion m_completion;
};

// Tesseract with Simplified and Traditional Chinese, English and Spanish data, on one worker thread.
std::unique_ptr<TextRecognizer> makeTesseractRecognizer();
