#include "X11GlobalHotKeys.h"

#include "Log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
// The XKB header names a field "explicit", which C++ reserves.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>

namespace {
constexpr std::uint8_t badAccess = 10;
constexpr xcb_keysym_t numLockKeysym = 0xff7f;
const QString grabStep = QStringLiteral("grab the global shortcut");

// Owns a reply or error from xcb (malloc'ed).
template <typename T> struct Freed {
    T *p = nullptr;
    ~Freed() { std::free(p); }
};
} // namespace

namespace X11Keys {

std::uint16_t modifierMask(Qt::KeyboardModifiers modifiers) {
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= shiftMask;
    if (modifiers & Qt::ControlModifier)
        mask |= controlMask;
    if (modifiers & Qt::AltModifier)
        mask |= mod1Mask;
    if (modifiers & Qt::MetaModifier)
        mask |= mod4Mask;
    return mask;
}

QList<std::uint16_t> lockVariants(std::uint16_t numLockMask) {
    if (numLockMask == 0 || numLockMask == lockMask)
        return {0, lockMask};
    return {0, lockMask, numLockMask, std::uint16_t(lockMask | numLockMask)};
}

bool stateMatches(std::uint16_t state, std::uint16_t wanted, std::uint16_t numLockMask) {
    const std::uint16_t significant = (shiftMask | controlMask | mod1Mask | mod4Mask) & ~numLockMask;
    return (state & significant) == wanted;
}

QString unavailableReason(const QString &platformName, const QString &sessionType, bool waylandDisplay) {
    if (sessionType.compare(QStringLiteral("wayland"), Qt::CaseInsensitive) == 0 || waylandDisplay)
        return QStringLiteral("a Wayland session gives no global shortcuts to X11 programs");
    if (platformName != QStringLiteral("xcb"))
        return QStringLiteral("there is no X11 display (platform \"%1\")").arg(platformName);
    return {};
}

bool RepeatFilter::pressIsRepeat(std::uint8_t keycode, std::uint32_t time) {
    KeyState &key = m_keys[keycode];
    const bool heldDown = key.down && std::uint32_t(time - key.pressedAt) <= staleDownMs;
    const bool pairedWithRelease = key.releasedAt && *key.releasedAt == time;
    key.down = true;
    key.pressedAt = time;
    return heldDown || pairedWithRelease;
}

void RepeatFilter::released(std::uint8_t keycode, std::uint32_t time) {
    KeyState &key = m_keys[keycode];
    key.down = false;
    key.releasedAt = time;
}

} // namespace X11Keys

X11GlobalHotKeys::X11GlobalHotKeys(QObject *parent)
    : GlobalHotKeys(parent) {
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_connection = x11 ? x11->connection() : nullptr;
    if (!m_connection)
        return;
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    selectKeymapNotifications();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void X11GlobalHotKeys::selectKeymapNotifications() {
    // Clients that use XKB (Qt does, on this same connection) get XKB's notifications instead of the core
    // MappingNotify for most keymap changes, so those are selected here too. Only the bits named are
    // touched; what Qt selected for itself stays.
    const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(m_connection, &xcb_xkb_id);
    if (!xkb || !xkb->present) {
        qCInfo(lcShortcuts)
            << "No XKB extension: global shortcuts follow keymap changes through MappingNotify only";
        return;
    }
    Freed<xcb_xkb_use_extension_reply_t> use{xcb_xkb_use_extension_reply(
        m_connection, xcb_xkb_use_extension(m_connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION),
        nullptr)};
    if (!use.p || !use.p->supported) {
        qCInfo(lcShortcuts)
            << "The X server's XKB version does not fit; keymap changes come through MappingNotify";
        return;
    }
    constexpr std::uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    constexpr std::uint16_t mapParts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
    Freed<xcb_generic_error_t> error{xcb_request_check(
        m_connection, xcb_xkb_select_events_checked(m_connection, XCB_XKB_ID_USE_CORE_KBD, events, 0, events,
                                                    mapParts, mapParts, nullptr))};
    if (error.p) {
        qCWarning(lcShortcuts) << "Selecting XKB keymap notifications failed with X error"
                               << error.p->error_code;
        return;
    }
    m_xkbFirstEvent = xkb->first_event;
}

X11GlobalHotKeys::~X11GlobalHotKeys() {
    releaseAll();
    if (m_connection && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::uint16_t X11GlobalHotKeys::readNumLockMask() {
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    Freed<xcb_keycode_t> numLockCodes{symbols ? xcb_key_symbols_get_keycode(symbols, numLockKeysym)
                                              : nullptr};
    xcb_key_symbols_free(symbols);
    Freed<xcb_get_modifier_mapping_reply_t> mapping{
        xcb_get_modifier_mapping_reply(m_connection, xcb_get_modifier_mapping(m_connection), nullptr)};
    if (!numLockCodes.p || !mapping.p)
        return X11Keys::mod2Mask;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.p);
    const int perModifier = mapping.p->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier)
        for (int i = 0; i < perModifier; ++i)
            for (const xcb_keycode_t *n = numLockCodes.p; *n != XCB_NO_SYMBOL; ++n)
                if (codes[modifier * perModifier + i] == *n)
                    return std::uint16_t(1 << modifier);
    return 0;
}

GlobalHotKeys::GrabOutcome X11GlobalHotKeys::grab(quint32 id, const KeyCombination &keys) {
    if (!m_connection)
        return {
            Failure{grabStep, 0, X11Keys::unavailableReason(QGuiApplication::platformName(), {}, false), {}},
            HotKeyProblem::unavailable};
    Grab grab;
    grab.keys = keys;
    grab.modifiers = X11Keys::modifierMask(keys.modifiers);
    GrabOutcome outcome = take(grab);
    if (outcome.status.ok())
        m_grabs.insert(id, grab);
    return outcome;
}

GlobalHotKeys::GrabOutcome X11GlobalHotKeys::take(Grab &grab) {
    grab.keycodes.clear();
    grab.held.clear();
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    {
        Freed<xcb_keycode_t> codes{symbols ? xcb_key_symbols_get_keycode(symbols, grab.keys.keysym)
                                           : nullptr};
        for (const xcb_keycode_t *c = codes.p; c && *c != XCB_NO_SYMBOL; ++c)
            if (!grab.keycodes.contains(*c))
                grab.keycodes << *c;
    }
    xcb_key_symbols_free(symbols);
    if (grab.keycodes.isEmpty())
        return {
            Failure{
                grabStep, 0, QStringLiteral("the keyboard layout has no key for ") + grab.keys.text(), {}},
            HotKeyProblem::unknownKey};

    m_numLockMask = readNumLockMask();
    struct Request {
        std::uint8_t keycode;
        std::uint16_t modifiers;
        xcb_void_cookie_t cookie;
    };
    QList<Request> requests;
    for (const std::uint8_t keycode : std::as_const(grab.keycodes))
        for (const std::uint16_t locks : X11Keys::lockVariants(m_numLockMask)) {
            const std::uint16_t modifiers = grab.modifiers | locks;
            requests << Request{keycode, modifiers,
                                xcb_grab_key_checked(m_connection, 1, m_root, modifiers, keycode,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)};
        }
    std::uint8_t errorCode = 0;
    for (const Request &request : std::as_const(requests)) {
        Freed<xcb_generic_error_t> error{xcb_request_check(m_connection, request.cookie)};
        if (error.p) {
            if (errorCode != badAccess)
                errorCode = error.p->error_code;
        } else {
            grab.held << std::pair{request.keycode, request.modifiers};
        }
    }
    if (errorCode == 0)
        return {};
    // Half a shortcut would fire only in some lock states: give back what was taken.
    letGo(grab);
    if (errorCode == badAccess)
        return {
            Failure{grabStep, 0, grab.keys.text() + QStringLiteral(" is taken by another application"), {}},
            HotKeyProblem::taken};
    return {
        Failure{grabStep, 0, QStringLiteral("the X server refused the grab (error %1)").arg(errorCode), {}},
        HotKeyProblem::failed};
}

void X11GlobalHotKeys::letGo(Grab &grab) {
    for (const auto &[keycode, modifiers] : std::as_const(grab.held))
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
    xcb_flush(m_connection);
    grab.held.clear();
    grab.keycodes.clear();
}

void X11GlobalHotKeys::ungrab(quint32 id) {
    Grab grab = m_grabs.take(id);
    if (m_connection)
        letGo(grab);
}

bool X11GlobalHotKeys::isKeymapChange(const void *message) const {
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        return mapping->request == XCB_MAPPING_KEYBOARD || mapping->request == XCB_MAPPING_MODIFIER;
    }
    if (m_xkbFirstEvent == 0 || type != m_xkbFirstEvent)
        return false;
    // Every XKB event shares this code; the second byte tells which it is.
    const std::uint8_t xkbType = reinterpret_cast<const std::uint8_t *>(event)[1];
    return xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY;
}

void X11GlobalHotKeys::renewGrabs() {
    m_renewPending = false;
    if (!m_connection)
        return;
    QList<std::pair<quint32, Status>> outcomes;
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        letGo(*it);
        outcomes << std::pair{it.key(), take(*it).status};
    }
    // A layout without the letter (or another client holding the key now) loses the shortcut until a later
    // change brings it back.
    for (const auto &[id, status] : std::as_const(outcomes))
        setHeld(id, status.ok(), status);
    m_repeats = {};
    qCInfo(lcShortcuts) << "Global shortcuts grabbed again after a keymap change";
    Q_EMIT grabsRenewed();
}

bool X11GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if (isKeymapChange(event)) {
        // A layout change sends several notifications at once: the grabs are renewed once, after them. Qt
        // still gets the event and updates its own keymap.
        if (!m_renewPending) {
            m_renewPending = true;
            QMetaObject::invokeMethod(this, &X11GlobalHotKeys::renewGrabs, Qt::QueuedConnection);
        }
        return false;
    }
    const std::uint8_t type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(event);
    if (key->root != m_root)
        return false;
    for (auto it = m_grabs.constBegin(); it != m_grabs.constEnd(); ++it) {
        if (!it->keycodes.contains(key->detail))
            continue;
        if (type == XCB_KEY_RELEASE) {
            m_repeats.released(key->detail, key->time);
            return false;
        }
        if (!X11Keys::stateMatches(key->state, it->modifiers, m_numLockMask))
            continue;
        if (!m_repeats.pressIsRepeat(key->detail, key->time))
            firePressed(it.key());
        return true;
    }
    return false;
}
