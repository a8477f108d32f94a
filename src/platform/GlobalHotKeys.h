#pragma once

#include "Result.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>

#include <functional>
#include <memory>

// A key combination of a global shortcut: an X keysym (for letters the lower-case character, so 't' is the
// T key of the user's layout) and the modifiers, of which only Shift, Ctrl, Alt and Meta count.
struct KeyCombination {
    quint32 keysym = 0;
    Qt::KeyboardModifiers modifiers;

    // "Ctrl+Alt+T", for the log.
    QString text() const;
    friend bool operator==(const KeyCombination &a, const KeyCombination &b) {
        return a.keysym == b.keysym && a.modifiers == b.modifiers;
    }
};

// What a shortcut does, for backends that hand the desktop a command line or a named action: `name` is the
// program's option without its dashes ("toggle-shelf" runs `vormelic --toggle-shelf`), `title` the words the
// desktop lists it under.
struct HotKeyAction {
    QString name;
    QString title;
};

// Why a combination could not be registered.
enum class HotKeyProblem {
    none,
    taken,       // another application (or another registration of this one) holds the combination
    unavailable, // no global shortcuts in this session (Wayland, no X server)
    unknownKey,  // the keyboard layout has no key for the keysym
    failed,      // any other refusal of the display server
};

class GlobalHotKeys;

// One registration. Destroying it unregisters the combination at once. A failed registration holds nothing
// and keeps its reason.
class HotKeyHandle {
public:
    ~HotKeyHandle();
    HotKeyHandle(const HotKeyHandle &) = delete;
    HotKeyHandle &operator=(const HotKeyHandle &) = delete;

    // 1, 2, 3... in registration order on its service; never reused.
    quint32 id() const { return m_id; }
    const KeyCombination &combination() const { return m_combination; }
    // Registered and, right now, held: a registration can lose its key for a while (a keyboard layout
    // without the letter) and get it back.
    bool isRegistered() const;
    const Status &status() const { return m_status; }
    HotKeyProblem problem() const { return m_problem; }
    // Who holds a taken combination, where the desktop says (a command or a desktop action); empty when not
    // known.
    const QString &holder() const { return m_holder; }
    // For a session whose shortcuts the user configures by hand: the line to add (empty otherwise).
    const QString &configurationLine() const { return m_configurationLine; }

private:
    friend class GlobalHotKeys;
    HotKeyHandle(GlobalHotKeys *service, quint32 id, KeyCombination combination, Status status,
                 HotKeyProblem problem);

    QPointer<GlobalHotKeys> m_service;
    quint32 m_id;
    KeyCombination m_combination;
    Status m_status;
    HotKeyProblem m_problem;
    QString m_holder;
    QString m_configurationLine;
};

// System-wide hot keys: a registered combination runs its action from any application. The action runs on
// the next pass of the main event loop after the press, once per press (auto-repeat does not fire). Main
// thread only. One backend is chosen once (makeGlobalHotKeys); FakeGlobalHotKeys is the test double.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    explicit GlobalHotKeys(QObject *parent = nullptr);
    ~GlobalHotKeys() override;

    // Registers a combination; check the handle for success. A combination this service already holds is
    // reported as taken.
    std::unique_ptr<HotKeyHandle> registerKey(const KeyCombination &keys, std::function<void()> onPressed);
    // The same for a shortcut whose action a desktop service may run on our behalf.
    std::unique_ptr<HotKeyHandle> registerKey(const KeyCombination &keys, const HotKeyAction &action,
                                              std::function<void()> onPressed);

    // Whether a registration is held for the combination right now.
    bool holds(const KeyCombination &keys) const;
    // Whether registration `id` exists and holds its key right now.
    bool isHeld(quint32 id) const;
    // Waits until what was given to another program's settings has reached them (at quit, after the last
    // registration was released); a backend that writes nothing returns at once.
    virtual void finish() {}

Q_SIGNALS:
    // A registered combination was pressed (before its action runs).
    void pressed(quint32 id);
    // Registration `id` lost its key (reason in the log) or got it back.
    void heldChanged(quint32 id, bool held);

protected:
    struct GrabOutcome {
        GrabOutcome(Status status = {}, HotKeyProblem problem = HotKeyProblem::none)
            : status(std::move(status))
            , problem(problem) {}
        Status status;
        HotKeyProblem problem = HotKeyProblem::none;
        QString holder;
        QString configurationLine;
    };
    // Backend: take the combination for registration `id`; release it again.
    virtual GrabOutcome grab(quint32 id, const KeyCombination &keys) = 0;
    virtual void ungrab(quint32 id) = 0;
    // Backend: the combination of registration `id` was pressed; its action is queued to the main loop.
    void firePressed(quint32 id);
    // Backend destructors call this first, so no registration outlives the backend's resources.
    void releaseAll();
    // Backend: registration `id` lost its key (why says why) or got it back.
    void setHeld(quint32 id, bool held, const Status &why = {});
    // The action of the registration that grab() is deciding on.
    const HotKeyAction &registeringAction() const { return m_registering; }

private:
    friend class HotKeyHandle;
    void release(quint32 id);

    struct Entry {
        KeyCombination keys;
        std::function<void()> action;
    };
    quint32 m_nextID = 0;
    QHash<quint32, Entry> m_entries;
    QSet<quint32> m_lost; // registrations whose key is gone for now
    HotKeyAction m_registering;
};

// The double for tests: remembers registrations, refuses the combinations listed as taken, or everything when
// unavailable; press() acts like the user pressing the combination.
class FakeGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    using GlobalHotKeys::GlobalHotKeys;
    ~FakeGlobalHotKeys() override;

    // Presses a combination; false when nothing is registered for it.
    bool press(const KeyCombination &keys);
    // The key of a held combination goes away (as with a keyboard layout without the letter), or comes back.
    void lose(const KeyCombination &keys);
    void regain(const KeyCombination &keys);

    QList<KeyCombination> taken;
    QString takenBy; // the holder a taken combination names, if any
    bool unavailable = false;
    QList<quint32> grabbed;   // ids currently held
    QList<quint32> ungrabbed; // ids released, in order
    QStringList actionNames;  // the action of every grab, in order

protected:
    GrabOutcome grab(quint32 id, const KeyCombination &keys) override;
    void ungrab(quint32 id) override;

private:
    QHash<quint32, KeyCombination> m_held;
};

// For sessions without global shortcuts: every registration reports unavailable with the given reason. Where
// the user can bind keys in the compositor's own configuration, `program` is given and each registration
// carries the line that binds its combination to the program's option (sway's and i3's "bindsym").
class UnavailableGlobalHotKeys final : public GlobalHotKeys {
    Q_OBJECT
public:
    explicit UnavailableGlobalHotKeys(QString reason, QObject *parent = nullptr);
    UnavailableGlobalHotKeys(QString reason, QString program, QObject *parent = nullptr);
    ~UnavailableGlobalHotKeys() override;

protected:
    GrabOutcome grab(quint32 id, const KeyCombination &keys) override;
    void ungrab(quint32) override {}

private:
    QString m_reason;
    QString m_program;
};

class Defaults;

// The backend of this session (chooseShortcutBackend in ShortcutSession.h): X11 key grabs on an X11 session;
// on Wayland, where grabs would work only while one of our own windows has the keyboard, the desktop's own
// service (GNOME's custom keybindings, KDE's shortcut service), else unavailable with what the user can do.
// `record` keeps what was added to another program's settings until it is taken out again; without
// `mayChangeDesktop` (the smoke test) the desktop's settings and services are left alone.
std::unique_ptr<GlobalHotKeys> makeGlobalHotKeys(Defaults &record, bool mayChangeDesktop = true,
                                                 QObject *parent = nullptr);
