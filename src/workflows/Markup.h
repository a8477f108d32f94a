#pragma once

#include "MarkupEditing.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class AnnotationEditor;

// Coordinates annotating one screenshot file at a time in the markup editor. One instance for the whole
// process, created on first use and never torn down. Main thread only; callbacks are called synchronously.
class Markup final : public QObject, public MarkupEditing {
    Q_OBJECT
public:
    static Markup &shared();

    // Starts a session for the file, or brings the running one forward. During a session another file is
    // refused with an issue text (not queued); the same file (plain URL equality) only comes forward.
    void edit(const QUrl &file) override;

    // Told after the editor saved the file (also when there was nothing to write).
    std::function<void(const QUrl &)> onSaved;
    // Told true when a session starts and false once when it ends.
    std::function<void(bool)> onActivityChanged;
    // Told a problem text for the user: the file could not be opened, or another session is running.
    std::function<void(const QString &)> onIssue;

    bool busy() const { return m_busy; }
    // The editor of the running session, or nullptr.
    AnnotationEditor *editor() const { return m_editor; }

private:
    Markup();
    void openEditor(const QUrl &file);
    void finish();
    void bringForward();
    void reportIssue(const QString &text);

    bool m_busy = false; // exactly while m_editor is set
    QPointer<AnnotationEditor> m_editor;
};

// The issue text when another file is asked for during a session, in the user's language.
QString markupBusyText();
// The issue text for a file whose type markup cannot write back (GIF, …), in the user's language.
QString markupUnsavableText(const QUrl &file);
