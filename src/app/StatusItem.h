#pragma once

#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPainterPath>
#include <QStringList>

#include <functional>
#include <optional>

class QMenu;
class QSystemTrayIcon;

// The application's one permanent presence: a tray icon with our own clothesline glyph. A tray icon has no
// title, so the title (" 3", " ✓", " !") is drawn on the icon as a badge and is also the start of the
// tooltip's information; title() keeps the exact string. Main thread only.
class StatusItem : public QObject {
    Q_OBJECT
public:
    // The glyph's design box, in icon units (the icon is drawn at several pixel sizes).
    static constexpr double glyphSide = 18;
    static constexpr double glyphLineWidth = 1.5;
    static constexpr int largestBadgeCount = 99;

    // The menu opens on a right click (and a left click); the caller keeps owning it.
    explicit StatusItem(QMenu *menu, QObject *parent = nullptr);
    ~StatusItem() override;

    // Shows the item (once at start). Without a tray host says so once through onNoTrayHost; the icon still
    // appears if a tray host starts later.
    void show();
    // Makes the item visible again (settings shortcuts and reopen do this).
    void makeVisible();
    // Takes the item off the tray (at quit).
    void remove();
    bool isVisible() const;

    // Sets the title and tooltip from the pending count and the copy-latest feedback.
    void updateTitle(int pendingCount, std::optional<bool> latestCopySucceeded);
    QString title() const { return m_title; }
    QString toolTip() const { return m_toolTip; }

    // The title: empty, or a space and the count; " ✓" / " !" while copy feedback lasts.
    static QString titleFor(int pendingCount, std::optional<bool> latestCopySucceeded);
    static QString toolTipFor(int pendingCount, std::optional<bool> latestCopySucceeded,
                              const QStringList &languages);
    // What the badge shows for a title: the title without its space, large counts capped ("99+").
    static QString badgeText(const QString &title);
    // The clothesline glyph in a glyphSide box (top-left origin), to be stroked glyphLineWidth wide.
    static QPainterPath glyph();
    // The icon at a pixel size, with the badge of a title (none for an empty title).
    static QImage iconImage(int side, const QString &title);
    // The tray's icon for a title: the program's icon from the icon theme when there is no badge and the
    // theme has it, the drawn glyph otherwise.
    static QIcon iconFor(const QString &title);
    static constexpr const char *themeIconName = "app.vormelic.local";
    // Said once when no tray can show the item; names the shelf shortcut (e.g. "Ctrl+Alt+T") where it works,
    // else (empty keys) the command line that shows the shelf.
    static QString noTrayHostText(const QString &shortcutKeys, const QStringList &languages);

    // Where the menu's top-left corner goes for a click on the item. At the icon where the tray host says
    // where it is: below an icon in the upper half of its screen, above one in the lower half, clamped into
    // the screen. Without an icon rectangle (hosts of the D-Bus protocol) at the pointer where it lies in a
    // panel's strip outside the screen's work area; elsewhere the pointer may be one XWayland last saw over
    // one of its own windows, not over the bar that was clicked, so the menu goes to the end of the top bar
    // (the bottom panel's end where only the bottom is reserved). Never the middle of the screen.
    static QPoint menuPosition(const QRect &trayGeometry, const QPoint &pointer, const QSize &menuSize,
                               const QRect &screenGeometry, const QRect &availableGeometry);
    // Opens the menu at menuPosition for the icon's place and the pointer now.
    void popUpMenu();

    QSystemTrayIcon &trayIcon() const { return *m_tray; }

    // Whether a tray host is there (default: Qt's answer); tests replace it.
    std::function<bool()> trayAvailable;
    // Receives noTrayHostText once, the first time show() finds no tray host.
    std::function<void(const QString &)> onNoTrayHost;
    // The shelf shortcut's keys for that text; empty while the shortcut does not work.
    std::function<QString()> shelfShortcutKeys;

private:
    void applyIcon();

    QMenu *m_menu;
    QSystemTrayIcon *m_tray;
    QString m_title;
    QString m_toolTip;
    bool m_toldNoTrayHost = false;
};
