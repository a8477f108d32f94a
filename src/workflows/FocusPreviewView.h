#pragma once

#include "WorkflowMenus.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class FocusPreview;
class Line;
class QAbstractButton;
class QLabel;
class QStackedWidget;
class QToolButton;
class QPushButton;

// The preview window's content: header with stepping, file name and pixel size; the full-size image or its
// loading, error or empty state; the action bar; and a footer with the shelf's notice or a shortcut hint.
// Keeps no state of its own: redraws from the preview and shelf models on each of their changes.
class FocusPreviewView : public QWidget {
    Q_OBJECT
public:
    // Takes ownership of the preview model. close runs when the Close button or Escape is used.
    FocusPreviewView(FocusPreview *preview, Line &line, std::function<void()> close,
                     ShotMenuBuilder menuBuilder = {}, QWidget *parent = nullptr);

    FocusPreview &preview() const { return *m_preview; }
    // The hint shown in the footer while the shelf has no notice.
    static QString shortcutHint();

private:
    void addShortcuts();
    void refresh();
    void fillMoreMenu();

    FocusPreview *m_preview;
    QPointer<Line> m_line;
    std::function<void()> m_close;
    ShotMenuBuilder m_menuBuilder;

    QToolButton *m_previous;
    QLabel *m_counter;
    QToolButton *m_next;
    QLabel *m_fileName;
    QLabel *m_dimensions;
    QStackedWidget *m_content;
    QWidget *m_imagePage;
    QLabel *m_issue;
    QLabel *m_empty;
    QPushButton *m_copyImage;
    QPushButton *m_copyText;
    QPushButton *m_markup;
    QPushButton *m_pin;
    QToolButton *m_more;
    QPushButton *m_remove;
    QPushButton *m_undo;
    QPushButton *m_closeButton;
    QLabel *m_footer;
};
