#include "X11GlobalHotKeys.h"

#include "Log.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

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
    QCoreApplication::instance()->installNativeEventFilter(this);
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
    grab.modifiers = X11Keys::modifierMask(keys.modifiers);
    xcb_key_symbols_t *symbols = xcb_key_symbols_alloc(m_connection);
    {
        Freed<xcb_keycode_t> codes{symbols ? xcb_key_symbols_get_keycode(symbols, keys.keysym) : nullptr};
        for (const xcb_keycode_t *c = codes.p; c && *c != XCB_NO_SYMBOL; ++c)
            if (!grab.keycodes.contains(*c))
                grab.keycodes << *c;
    }
    xcb_key_symbols_free(symbols);
    if (grab.keycodes.isEmpty())
        return {Failure{grabStep, 0, QStringLiteral("the keyboard layout has no key for ") + keys.text(), {}},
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
    if (errorCode != 0) {
        // Half a shortcut would fire only in some lock states: give back what was taken.
        for (const auto &[keycode, modifiers] : std::as_const(grab.held))
            xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
        xcb_flush(m_connection);
        if (errorCode == badAccess)
            return {
                Failure{grabStep, 0, keys.text() + QStringLiteral(" is taken by another application"), {}},
                HotKeyProblem::taken};
        return {
            Failure{
                grabStep, 0, QStringLiteral("the X server refused the grab (error %1)").arg(errorCode), {}},
            HotKeyProblem::failed};
    }
    m_grabs.insert(id, grab);
    return {};
}

void X11GlobalHotKeys::ungrab(quint32 id) {
    const Grab grab = m_grabs.take(id);
    if (!m_connection)
        return;
    for (const auto &[keycode, modifiers] : grab.held)
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers);
    xcb_flush(m_connection);
}

bool X11GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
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
