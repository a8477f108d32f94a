#pragma once

#include <QWidget>

#include <functional>

class IncomingSettings;
class QLabel;
class QVBoxLayout;
struct GuideGroup;

// The content of the actions-and-shortcuts window: a read-only reference of the shelf's global shortcuts,
// mouse gestures and keyboard commands in three groups, with "Shortcut settings…" and "Close" at the bottom.
// The keys of the two global shortcuts follow the settings live. Escape closes the window.
class InteractionGuide : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 450;
    static constexpr int contentPadding = 24;
    static constexpr int contentSpacing = 20;
    static constexpr int groupSpacing = 12;
    static constexpr int groupPadding = 8;
    static constexpr int rowSpacing = 16;
    static constexpr int keyColumnWidth = 142;
    static constexpr int footerPadding = 16;

    // showSettings opens or brings forward the settings window; close closes this guide's window. A callback
    // left empty is logged when used. menuAvailable: whether a tray shows the status menu.
    InteractionGuide(IncomingSettings &settings, std::function<void()> showSettings,
                     std::function<void()> close, bool menuAvailable = true, QWidget *parent = nullptr);
    ~InteractionGuide() override;

    // The key label of a row by its id ("shelfShortcut", "copyLatest", "markup", ...), and its description.
    QLabel *keyLabel(const QString &rowId) const;
    QLabel *descriptionLabel(const QString &rowId) const;

private:
    QWidget *buildGroup(const GuideGroup &group, QWidget *parent);
    void updateShortcutKeys();
    void call(const char *name, const std::function<void()> &callback) const;

    IncomingSettings &m_settings;
    std::function<void()> m_showSettings;
    std::function<void()> m_close;
};
