#pragma once

#include "GlobalHotKeys.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// The pure parts of X11 key grabbing, apart so that tests reach them without an X server.
namespace X11Keys {
// X modifier bits (the core protocol's masks).
constexpr std::uint16_t shiftMask = 1 << 0;
constexpr std::uint16_t lockMask = 1 << 1;
constexpr std::uint16_t controlMask = 1 << 2;
constexpr std::uint16_t mod1Mask = 1 << 3; // Alt
constexpr std::uint16_t mod2Mask = 1 << 4; // NumLock on most layouts
constexpr std::uint16_t mod4Mask = 1 << 6; // Super (Meta)

// Shift, Ctrl, Alt and Meta as X modifier bits.
std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers);
// The combinations of Caps Lock and Num Lock that a grab must cover: 0, Lock, NumLock, Lock|NumLock (just 0
// and Lock when the layout has no Num Lock).
QList<std::uint16_t> lockVariants(std::uint16_t numLockMask);
// Whether a key event's state is exactly the wanted modifiers, whatever the lock keys.
bool stateMatches(std::uint16_t state, std::uint16_t wanted, std::uint16_t numLockMask);
// The Qt session facts that decide whether global shortcuts can work: empty when they can, else the reason.
QString unavailableReason(const QString &platformName, const QString &sessionType, bool waylandDisplay);

// Tells auto-repeat presses apart from real ones: a press while the key is down (detectable auto-repeat), or
// a press carrying the very time of the key's release (the release and press pair X sends for a held key), is
// a repeat. A press that comes longer than staleDownMs after the previous one is a new press even without a
// release seen in between, so one lost release cannot silence the shortcut. Times are X server milliseconds.
class RepeatFilter {
public:
    static constexpr std::uint32_t staleDownMs = 2000;

    bool pressIsRepeat(std::uint8_t keycode, std::uint32_t time);
    void released(std::uint8_t keycode, std::uint32_t time);

private:
    struct KeyState {
        bool down = false;
        std::uint32_t pressedAt = 0;
        std::optional<std::uint32_t> releasedAt;
    };
    QHash<std::uint8_t, KeyState> m_keys;
};
} // namespace X11Keys

// Global hot keys on X11: every keycode of the keysym is grabbed on the root window with the lock-key
// variants, on the application's own X connection, and key presses are seen through a native event filter. A
// grab refused with BadAccess means another client holds the combination: reported as taken, and nothing of
// it is kept. Without an X connection (offscreen, Wayland) every registration reports unavailable.
//
// Grabs name keys by keycode, so a new keyboard layout (setxkbmap, a layout switch of the desktop, xmodmap)
// would leave them on the keys that typed the letters before. Every keymap change (the core MappingNotify,
// and XKB's new-keyboard and map notifications) therefore lets go of the old keycodes and grabs the keys that
// type the letters now, once per burst of notifications, on the next pass of the event loop.
class X11GlobalHotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit X11GlobalHotKeys(QObject *parent = nullptr);
    ~X11GlobalHotKeys() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // The grabs were taken again after a keymap change.
    void grabsRenewed();

protected:
    GrabOutcome grab(quint32 id, const KeyCombination &keys) override;
    void ungrab(quint32 id) override;

private:
    struct Grab {
        KeyCombination keys;
        QList<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
        QList<std::pair<std::uint8_t, std::uint16_t>> held; // keycode, full modifier mask
    };
    std::uint16_t readNumLockMask();
    // Grabs the keys that type the combination's keysym in the current keymap; on failure holds nothing.
    GrabOutcome take(Grab &grab);
    void letGo(Grab &grab);
    void selectKeymapNotifications();
    bool isKeymapChange(const void *event) const; // an xcb_generic_event_t
    void renewGrabs();

    xcb_connection_t *m_connection = nullptr;
    std::uint8_t m_xkbFirstEvent = 0; // 0 without the XKB extension
    bool m_renewPending = false;
    std::uint16_t m_numLockMask = X11Keys::mod2Mask; // read afresh at every grab
    std::uint32_t m_root = 0;
    QHash<quint32, Grab> m_grabs;
    X11Keys::RepeatFilter m_repeats;
};
