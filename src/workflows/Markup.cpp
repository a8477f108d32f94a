#include "Markup.h"

#include "AnnotationEditor.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"

#include <QFileInfo>
#include <QWidget>

QString markupBusyText() {
    return localized(QStringLiteral("Finish or cancel the current markup first"),
                     QStringLiteral("Termina o cancela la anotación actual"),
                     QStringLiteral("请先完成或取消当前标注"));
}

QString markupUnsavableText(const QUrl &file) {
    const QString type = QFileInfo(file.toLocalFile()).suffix().toUpper();
    return localized(QStringLiteral("Markup can’t save %1 images, so it doesn’t open them.").arg(type),
                     QStringLiteral("Marcación no puede guardar imágenes %1, así que no las abre.").arg(type),
                     QStringLiteral("标注无法保存 %1 图片，因此不会打开。").arg(type));
}

Markup &Markup::shared() {
    VORMELIC_MAIN_THREAD_ONLY();
    // Deliberately never destroyed: it lives as long as the process and outlives the application object.
    static Markup *const instance = new Markup;
    return *instance;
}

Markup::Markup() = default;

void Markup::edit(const QUrl &file) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_busy) {
        openEditor(file);
        return;
    }
    if (m_editor && m_editor->url() == file) {
        bringForward();
        return;
    }
    bringForward();
    qCInfo(lcWorkflows) << "markup: refused" << file << "while editing"
                        << (m_editor ? m_editor->url() : QUrl());
    reportIssue(markupBusyText());
}

void Markup::openEditor(const QUrl &file) {
    // Refused before any drawing: what the user draws on a type without an encoder could never be saved.
    if (file.isLocalFile() && AnnotationDocument::saveFormatForPath(file.toLocalFile()).isEmpty()) {
        qCInfo(lcWorkflows) << "markup: refused, no encoder for" << file;
        reportIssue(markupUnsavableText(file));
        return;
    }
    ShotResult<std::unique_ptr<AnnotationEditor>> created = AnnotationEditor::create(file);
    if (!created) {
        reportIssue(shotErrorDescription(created.error()));
        return;
    }
    AnnotationEditor *editor = created.takeValue().release();
    editor->setParent(this);
    m_editor = editor;
    m_busy = true;

    editor->onSaved = MainThread::guarded(this, [](Markup &markup, const QUrl &url) {
        if (markup.onSaved)
            markup.onSaved(url);
    });
    editor->onClose = MainThread::guarded(this, [editor](Markup &markup) {
        // The window is still handling its close: the editor is released once that is over.
        if (markup.m_editor == editor)
            markup.m_editor = nullptr;
        editor->deleteLater();
        markup.finish();
    });

    if (onActivityChanged)
        onActivityChanged(true);
    bringForward();
}

void Markup::finish() {
    if (!m_busy)
        return;
    m_busy = false;
    if (onActivityChanged)
        onActivityChanged(false);
}

void Markup::bringForward() {
    if (!m_editor)
        return;
    QWidget *window = m_editor->window();
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}

void Markup::reportIssue(const QString &text) {
    if (onIssue)
        onIssue(text);
}
