#include "KdeGlobalAccel.h"

#include "Log.h"
#include "MainThread.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusReply>

namespace {
const QString path = QStringLiteral("/kglobalaccel");
const QString interfaceName = QStringLiteral("org.kde.KGlobalAccel");
const QString componentPath = QStringLiteral("/component/vormelic");
const QString componentInterface = QStringLiteral("org.kde.kglobalaccel.Component");
const QString registerStep = QStringLiteral("register the shortcut with KDE's shortcut service");
// setShortcut flags: the action is present now, and our keys are taken as given, not the stored ones.
constexpr uint setPresent = 2;
constexpr uint noAutoloading = 4;

QDBusMessage call(const QDBusConnection &bus, const QString &method, const QVariantList &arguments) {
    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(KdeGlobalAccelHotKeys::service), path,
                                                          interfaceName, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, KdeGlobalAccelHotKeys::callTimeoutMs);
}

// The service's answer about a key: [component, action, component's name, action's name].
QString holderName(const QStringList &held) {
    return held.size() >= 4 && !held.at(3).isEmpty() ? held.at(2) + QStringLiteral(": ") + held.at(3)
                                                     : held.at(0) + u'/' + held.at(1);
}
} // namespace

std::optional<QString> KdeGlobalAccelHotKeys::holder(const QDBusConnection &bus, const KeyCombination &keys) {
    const QDBusReply<QStringList> reply = call(bus, QStringLiteral("action"), {keyCode(keys)});
    if (!reply.isValid() || reply.value().size() < 2)
        return std::nullopt;
    return holderName(reply.value());
}

KdeGlobalAccelHotKeys::KdeGlobalAccelHotKeys(QDBusConnection bus, QObject *parent)
    : GlobalHotKeys(parent)
    , m_bus(std::move(bus)) {
    VORMELIC_MAIN_THREAD_ONLY();
    qDBusRegisterMetaType<QList<int>>();
}

KdeGlobalAccelHotKeys::~KdeGlobalAccelHotKeys() {
    releaseAll();
}

int KdeGlobalAccelHotKeys::keyCode(const KeyCombination &keys) {
    return int(keys.modifiers) | QChar(char16_t(keys.keysym)).toUpper().unicode();
}

QStringList KdeGlobalAccelHotKeys::actionId(const HotKeyAction &action) const {
    return {QLatin1String(component), action.name, QStringLiteral("Vormelic"), action.title};
}

GlobalHotKeys::GrabOutcome KdeGlobalAccelHotKeys::grab(quint32 id, const KeyCombination &keys) {
    const HotKeyAction action = registeringAction();
    if (action.name.isEmpty())
        return {Failure{registerStep, 0, QStringLiteral("the shortcut has no action name"), {}},
                HotKeyProblem::failed};
    const int code = keyCode(keys);
    // Who holds the combination now, if anyone: [component, action, component's name, action's name].
    const QDBusReply<QStringList> holder = call(m_bus, QStringLiteral("action"), {code});
    if (!holder.isValid())
        return {Failure{registerStep, 0, holder.error().message(), {}}, HotKeyProblem::unavailable};
    const QStringList held = holder.value();
    if (held.size() >= 2 && !(held.at(0) == QLatin1String(component) && held.at(1) == action.name)) {
        GrabOutcome taken{
            Failure{registerStep, 0, keys.text() + QStringLiteral(" belongs to ") + held.join(u'/'), {}},
            HotKeyProblem::taken};
        taken.holder = holderName(held);
        return taken;
    }
    const QStringList ids = actionId(action);
    call(m_bus, QStringLiteral("doRegister"), {ids});
    const QDBusReply<QList<int>> set =
        call(m_bus, QStringLiteral("setShortcut"),
             {ids, QVariant::fromValue(QList<int>{code}), setPresent | noAutoloading});
    if (!set.isValid() || !set.value().contains(code)) {
        call(m_bus, QStringLiteral("unregister"), {QLatin1String(component), action.name});
        return {Failure{registerStep,
                        0,
                        set.isValid() ? keys.text() + QStringLiteral(" was refused by KDE's shortcut service")
                                      : set.error().message(),
                        {}},
                set.isValid() ? HotKeyProblem::taken : HotKeyProblem::failed};
    }
    if (!m_listening)
        m_listening = m_bus.connect(QLatin1String(service), componentPath, componentInterface,
                                    QStringLiteral("globalShortcutPressed"), this,
                                    SLOT(onPressed(QString, QString, qlonglong)));
    m_actions.insert(id, action);
    return {};
}

void KdeGlobalAccelHotKeys::ungrab(quint32 id) {
    const HotKeyAction action = m_actions.take(id);
    if (action.name.isEmpty())
        return;
    // Out of the registry and out of the service's stored shortcuts.
    call(m_bus, QStringLiteral("unregister"), {QLatin1String(component), action.name});
}

void KdeGlobalAccelHotKeys::onPressed(const QString &componentUnique, const QString &actionUnique,
                                      qlonglong) {
    if (componentUnique != QLatin1String(component))
        return;
    for (auto it = m_actions.constBegin(); it != m_actions.constEnd(); ++it)
        if (it->name == actionUnique)
            firePressed(it.key());
}
