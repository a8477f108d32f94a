#include "LoginItem.h"

#include "AtomicWrite.h"
#include "Log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString writeStep = QStringLiteral("write the autostart entry");
const QString removeStep = QStringLiteral("remove the autostart entry");
} // namespace

namespace {
const QString installedName = QStringLiteral("vormelic");
} // namespace

AutostartLoginItem::AutostartLoginItem(QString programPath, QString autostartFolder)
    : m_programPath(programPath.isEmpty()
                        ? programFor(QCoreApplication::applicationFilePath(),
                                     QStandardPaths::findExecutable(installedName))
                        : std::move(programPath))
    , m_folder(autostartFolder.isEmpty()
                   ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                         QStringLiteral("/autostart")
                   : std::move(autostartFolder)) {}

QString AutostartLoginItem::programFor(const QString &executablePath, const QString &installedProgram) {
    return installedProgram.isEmpty() ? executablePath : installedName;
}

QString AutostartLoginItem::filePath() const {
    return m_folder + u'/' + fileName;
}

bool AutostartLoginItem::isEnabled() const {
    if (!QFileInfo(filePath()).isFile())
        return false;
    // An entry the user hid in the desktop's start-up settings counts as off.
    const QSettings entry(filePath(), QSettings::IniFormat);
    return entry.value(QStringLiteral("Desktop Entry/Hidden")).toString() != QStringLiteral("true") &&
           entry.value(QStringLiteral("Desktop Entry/X-GNOME-Autostart-enabled")).toString() !=
               QStringLiteral("false");
}

QString AutostartLoginItem::quotedExecArgument(const QString &path) {
    // Inside double quotes, ", `, $ and \ take a backslash; a literal % is written %%.
    QString quoted;
    for (const QChar c : path) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    // The Exec value is a string value too: every backslash is escaped once more.
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    return u'"' + quoted + u'"';
}

std::optional<QString> AutostartLoginItem::desktopEntry(const QString &programPath) {
    if (!QDir::isAbsolutePath(programPath) && programPath != installedName)
        return std::nullopt;
    for (const QChar c : programPath)
        if (c.category() == QChar::Other_Control)
            return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Vormelic\n"
                          "Comment=Screenshot shelf\n"
                          "Exec=%1\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quotedExecArgument(programPath));
}

Status AutostartLoginItem::refresh() {
    if (!isEnabled())
        return {};
    const std::optional<QString> entry = desktopEntry(m_programPath);
    QFile file(filePath());
    if (!entry || !file.open(QIODevice::ReadOnly))
        return {};
    if (file.readAll() == entry->toUtf8())
        return {};
    file.close();
    qCInfo(lcDesktop).noquote() << "The autostart entry starts another program; writing it again for"
                                << m_programPath;
    return setEnabled(true);
}

Status AutostartLoginItem::setEnabled(bool enabled) {
    if (!enabled) {
        QFile file(filePath());
        if (file.exists() && !file.remove()) {
            const Failure failure{removeStep, 0, filePath() + QStringLiteral(": ") + file.errorString(), {}};
            qCWarning(lcDesktop).noquote() << removeStep << failure.describe();
            return failure;
        }
        qCInfo(lcDesktop).noquote() << "Open at login turned off";
        return {};
    }
    const std::optional<QString> entry = desktopEntry(m_programPath);
    if (!entry) {
        const Failure failure{writeStep,
                              0,
                              QStringLiteral("the program path cannot be written in an autostart entry: ") +
                                  m_programPath,
                              {}};
        qCWarning(lcDesktop).noquote() << failure.describe();
        return failure;
    }
    if (!QDir().mkpath(m_folder)) {
        const Failure failure{writeStep, 0, QStringLiteral("cannot create ") + m_folder, {}};
        qCWarning(lcDesktop).noquote() << failure.describe();
        return failure;
    }
    if (const Status written = writeFileAtomically(filePath(), entry->toUtf8(), FileAccess::Ordinary);
        !written)
        return Failure{writeStep, written.failure().errorNumber, written.failure().describe(), {}};
    qCInfo(lcDesktop).noquote() << "Open at login turned on:" << filePath();
    return {};
}
