#include "GlobalHotKeys.h"

#include "DesktopAccelerator.h"
#include "Log.h"

#include <QKeySequence>
#include <QTimer>

QString KeyCombination::text() const {
    // Latin-1 keysyms equal their character; Qt names the upper-case key.
    QChar key = QChar(char16_t(keysym)).toUpper();
    return QKeySequence(int(modifiers) | key.unicode()).toString(QKeySequence::PortableText);
}

HotKeyHandle::HotKeyHandle(GlobalHotKeys *service, quint32 id, KeyCombination combination, Status status,
                           HotKeyProblem problem)
    : m_service(service)
    , m_id(id)
    , m_combination(combination)
    , m_status(std::move(status))
    , m_problem(problem) {}

bool HotKeyHandle::isRegistered() const {
    return m_status.ok() && (!m_service || m_service->isHeld(m_id));
}

HotKeyHandle::~HotKeyHandle() {
    if (m_service && m_status.ok())
        m_service->release(m_id);
}

GlobalHotKeys::GlobalHotKeys(QObject *parent)
    : QObject(parent) {}

GlobalHotKeys::~GlobalHotKeys() = default;

std::unique_ptr<HotKeyHandle> GlobalHotKeys::registerKey(const KeyCombination &keys,
                                                         std::function<void()> onPressed) {
    return registerKey(keys, HotKeyAction{}, std::move(onPressed));
}

std::unique_ptr<HotKeyHandle> GlobalHotKeys::registerKey(const KeyCombination &keys,
                                                         const HotKeyAction &action,
                                                         std::function<void()> onPressed) {
    const quint32 id = ++m_nextID;
    m_registering = action;
    GrabOutcome outcome;
    if (holds(keys)) {
        outcome = {Failure{QStringLiteral("register the global shortcut"),
                           0,
                           keys.text() + QStringLiteral(" is already registered by this application"),
                           {}},
                   HotKeyProblem::taken};
    } else {
        outcome = grab(id, keys);
    }
    m_registering = {};
    if (outcome.status.ok()) {
        m_entries.insert(id, Entry{keys, std::move(onPressed)});
        qCInfo(lcShortcuts).noquote() << "Global shortcut" << keys.text() << "registered as" << id;
    } else {
        qCWarning(lcShortcuts).noquote()
            << "Global shortcut" << keys.text() << "not registered:" << outcome.status.failure().describe();
    }
    std::unique_ptr<HotKeyHandle> handle(new HotKeyHandle(this, id, keys, outcome.status, outcome.problem));
    handle->m_holder = outcome.holder;
    handle->m_configurationLine = outcome.configurationLine;
    return handle;
}

bool GlobalHotKeys::holds(const KeyCombination &keys) const {
    for (const Entry &entry : m_entries)
        if (entry.keys == keys)
            return true;
    return false;
}

bool GlobalHotKeys::isHeld(quint32 id) const {
    return m_entries.contains(id) && !m_lost.contains(id);
}

void GlobalHotKeys::setHeld(quint32 id, bool held, const Status &why) {
    const auto entry = m_entries.constFind(id);
    if (entry == m_entries.constEnd() || held == !m_lost.contains(id))
        return;
    if (held) {
        m_lost.remove(id);
        qCInfo(lcShortcuts).noquote() << "Global shortcut" << entry->keys.text() << "works again";
    } else {
        m_lost.insert(id);
        qCWarning(lcShortcuts).noquote()
            << "Global shortcut" << entry->keys.text() << "stopped working:"
            << (why.ok() ? QStringLiteral("its key is gone") : why.failure().describe());
    }
    Q_EMIT heldChanged(id, held);
}

void GlobalHotKeys::release(quint32 id) {
    m_lost.remove(id);
    if (m_entries.remove(id))
        ungrab(id);
}

void GlobalHotKeys::releaseAll() {
    const QList<quint32> ids = m_entries.keys();
    for (const quint32 id : ids)
        release(id);
}

void GlobalHotKeys::firePressed(quint32 id) {
    if (!m_entries.contains(id))
        return;
    emit pressed(id);
    // Outside the display server's event dispatch, and only while the registration still exists then.
    QTimer::singleShot(0, this, [this, id] {
        const auto found = m_entries.constFind(id);
        if (found != m_entries.constEnd() && found->action)
            found->action();
    });
}

FakeGlobalHotKeys::~FakeGlobalHotKeys() {
    releaseAll();
}

bool FakeGlobalHotKeys::press(const KeyCombination &keys) {
    for (auto it = m_held.constBegin(); it != m_held.constEnd(); ++it) {
        if (it.value() == keys) {
            firePressed(it.key());
            return true;
        }
    }
    return false;
}

void FakeGlobalHotKeys::lose(const KeyCombination &keys) {
    for (auto it = m_held.constBegin(); it != m_held.constEnd(); ++it)
        if (it.value() == keys)
            setHeld(it.key(), false);
}

void FakeGlobalHotKeys::regain(const KeyCombination &keys) {
    for (auto it = m_held.constBegin(); it != m_held.constEnd(); ++it)
        if (it.value() == keys)
            setHeld(it.key(), true);
}

GlobalHotKeys::GrabOutcome FakeGlobalHotKeys::grab(quint32 id, const KeyCombination &keys) {
    if (unavailable)
        return {Failure{QStringLiteral("register the global shortcut"),
                        0,
                        QStringLiteral("global shortcuts are unavailable"),
                        {}},
                HotKeyProblem::unavailable};
    if (taken.contains(keys)) {
        GrabOutcome outcome{Failure{QStringLiteral("register the global shortcut"),
                                    0,
                                    keys.text() + QStringLiteral(" is taken by another application"),
                                    {}},
                            HotKeyProblem::taken};
        outcome.holder = takenBy;
        return outcome;
    }
    m_held.insert(id, keys);
    grabbed << id;
    actionNames << registeringAction().name;
    return {};
}

void FakeGlobalHotKeys::ungrab(quint32 id) {
    m_held.remove(id);
    grabbed.removeAll(id);
    ungrabbed << id;
}

UnavailableGlobalHotKeys::UnavailableGlobalHotKeys(QString reason, QObject *parent)
    : GlobalHotKeys(parent)
    , m_reason(std::move(reason)) {}

UnavailableGlobalHotKeys::UnavailableGlobalHotKeys(QString reason, QString program, QObject *parent)
    : GlobalHotKeys(parent)
    , m_reason(std::move(reason))
    , m_program(std::move(program)) {}

UnavailableGlobalHotKeys::~UnavailableGlobalHotKeys() = default;

GlobalHotKeys::GrabOutcome UnavailableGlobalHotKeys::grab(quint32, const KeyCombination &keys) {
    GrabOutcome outcome{Failure{QStringLiteral("register the global shortcut"), 0, m_reason, {}},
                        HotKeyProblem::unavailable};
    const QString option = registeringAction().name;
    if (!m_program.isEmpty() && !option.isEmpty())
        outcome.configurationLine = QStringLiteral("bindsym %1 exec %2 --%3")
                                        .arg(DesktopAccelerator::bindsymText(keys), m_program, option);
    return outcome;
}
