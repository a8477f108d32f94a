#pragma once

#include "AnnotationDocument.h"
#include "AnnotationTool.h"
#include "ShotResult.h"

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QSize>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class AnnotationCanvas;
class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QToolButton;
class QWidget;

// The markup window of one screenshot: tools, colour, width, undo, and Save (over the file, in its own type)
// or Cancel. The editor is made at once and loads its image on a worker thread (the full-size decode of a
// 30-Mpx screenshot takes about a second): meanwhile the window says it loads ("Loading image…" in the
// status) and nothing can be drawn or saved; an image that cannot be loaded is shown there in red, with only
// Cancel left, and closing the window while it loads is safe (the decoded image is dropped). A save renders,
// encodes and writes on a worker thread while the window shows that it saves (Save and the drawing controls
// disabled, "Saving…" in the status); a close asked for meanwhile waits for the save to end, so the file is
// written whole or left as it was, and a failure is still shown. The window is built hidden and centred;
// whoever created the editor shows it. Closing it, by any path, hides it and tells onClose once; the editor
// and its window live until their owner releases them.
class AnnotationEditor : public QObject {
    Q_OBJECT
public:
    static constexpr QSize contentSize{960, 680};
    static constexpr QSize minimumContentSize{650, 420};
    static constexpr int minimumStrokeWidth = 1;
    static constexpr int maximumStrokeWidth = 12;
    static QKeySequence undoKeys() { return QKeySequence(Qt::CTRL | Qt::Key_Z); }
    static QKeySequence saveKeys() { return QKeySequence(Qt::CTRL | Qt::Key_S); }
    static QKeySequence cancelKeys() { return QKeySequence(Qt::Key_Escape); }

    // Makes the editor and starts loading the full-size image; fails at once only for a URL that is not a
    // local file (unreadable). A failed load shows in the status line (loadError()).
    static ShotResult<std::unique_ptr<AnnotationEditor>> create(const QUrl &url);
    ~AnnotationEditor() override;

    QUrl url() const { return m_url; }
    QWidget *window() const { return m_window.get(); }
    const AnnotationDocument &document() const { return m_document; }
    AnnotationCanvas *canvas() const { return m_canvas; }
    bool isClosed() const { return m_closed; }
    bool isSaving() const { return m_saving; }
    // While the image is being loaded; false once it is there or failed.
    bool isLoading() const { return m_loading; }
    // Why the image could not be loaded, once that is known.
    std::optional<ShotError> loadError() const { return m_loadError; }

    // The controls, in the order of the window.
    QAbstractButton *toolButton(AnnotationTool tool) const;
    QToolButton *colorWell() const { return m_colorWell; }
    QSlider *widthSlider() const { return m_widthSlider; }
    QPushButton *undoButton() const { return m_undoButton; }
    QLineEdit *textField() const { return m_textField; }
    QLabel *statusLabel() const { return m_status; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *saveButton() const { return m_saveButton; }

    // The status text while a save runs.
    static QString savingText();
    // The status text while the image loads.
    static QString loadingText();

    // Told once when the load has ended, with the image there or with loadError() set.
    std::function<void()> onLoaded;

    // Told after a successful save, with the file's URL, before the window closes.
    std::function<void(const QUrl &)> onSaved;
    // Told once when the window closes.
    std::function<void()> onClose;

    // The actions of the controls.
    void changeTool(int index); // an index outside the tools gives the pen
    void changeColor(const QColor &color);
    void changeWidth(int width);
    void changeText(const QString &text);
    void undo();
    void cancelEditing();
    void saveEditing();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit AnnotationEditor(QUrl url);
    void load();
    void loaded(ShotResult<std::pair<QImage, QImage>> result);
    void setLoading(bool loading);
    void showError(const QString &description);
    void buildWindow();
    QWidget *buildTopBar();
    QWidget *buildBottomBar();
    void addShortcuts();
    void showColorInWell();
    void windowWillClose();
    void saved(const WriteStatus &status);
    void setSaving(bool saving);

    QUrl m_url;
    AnnotationDocument m_document;
    std::unique_ptr<QWidget> m_window; // after the document: its canvas draws from it
    AnnotationCanvas *m_canvas = nullptr;
    QList<QAbstractButton *> m_toolButtons;
    QToolButton *m_colorWell = nullptr;
    QSlider *m_widthSlider = nullptr;
    QPushButton *m_undoButton = nullptr;
    QLineEdit *m_textField = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_topBar = nullptr;
    bool m_closed = false;
    bool m_saving = false;
    bool m_loading = true;
    std::optional<ShotError> m_loadError;
    bool m_closeAfterSave = false; // a close was asked for while saving
};

// The title of the markup window for a file: the word "Markup" in the user's language, " · ", the file name.
QString markupWindowTitle(const QUrl &url);
