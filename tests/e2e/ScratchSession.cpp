/*
 * Runs helper processes and one program under test out of a temporary folder. A session goes in
 * order: makeFolders confirms the folder exists, copyProgram puts the binary in it, and
 * launchProgram starts the program and polls program.log until the start is done. That log is the
 * only sign of progress, so each check reads the whole file again. Helpers from launch collect in
 * m_processes, while the program stays apart in m_program so that it can be replaced during a
 * session.
 */
#include "ScratchSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QThread>
#include <QUuid>

namespace {
constexpr int processStartMs = 10000;
constexpr int stopGraceMs = 10000;
constexpr int programStartMs = 15000; // from the program's exec to its last start step
// The program's last start step: a start is done when the log holds one more of these than before it.
const QString lastStartStep = QStringLiteral("start: menuTracking");

// A process that ignores the request to stop can hold the caller for two grace periods, 20 seconds
// in all. The object is not deleted, so its exit status can still be read.
void end(QProcess *process) {
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(stopGraceMs)) {
        process->kill();
        process->waitForFinished(stopGraceMs);
    }
}
} // namespace

namespace e2e {
bool writeFile(const QString &path, const QByteArray &bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The result needs no check here: after a failed write, commit() returns false and leaves the
    // old file in place.
    file.write(bytes);
    return file.commit();
}

QString readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace e2e

// The program goes before the helpers it may depend on. The scratch folder is a member, so it is
// removed only after this body has ended the processes using it.
ScratchSession::~ScratchSession() {
    if (m_program)
        end(m_program);
    for (auto it = m_processes.crbegin(); it != m_processes.crend(); ++it)
        end(*it);
    qDeleteAll(m_processes);
    delete m_program;
}

QJsonObject ScratchSession::defaultSettings() {
    return QJsonObject{{QStringLiteral("onboardingCompletedV1"), true},
                       {QStringLiteral("welcomed"), true},
                       {QStringLiteral("keyboardHintSeenV2"), true}};
}

QString ScratchSession::scratchFolder() const {
    return m_scratch.path();
}

QString ScratchSession::scratchFile(const QString &name) const {
    return m_scratch.filePath(name);
}

bool ScratchSession::makeFolders(const QStringList &folders) {
    if (!m_scratch.isValid()) {
        m_error = QStringLiteral("no scratch folder");
        return false;
    }
    for (const QString &folder : folders)
        QDir(m_scratch.path()).mkpath(folder);
    // Only the exact entry "runtime" counts; "runtime/x" alone would not set the mode.
    if (folders.contains(QStringLiteral("runtime")))
        QFile::setPermissions(scratchFile(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QProcess *ScratchSession::launch(const QStringList &command, const QString &output,
                                 const QProcessEnvironment &env) {
    auto *process = new QProcess;
    process->setProcessEnvironment(env);
    process->setProgram(command.first());
    process->setArguments(command.mid(1));
    if (!output.isEmpty()) {
        // Both streams append to one file, so neither overwrites the other's lines.
        process->setStandardOutputFile(output, QIODevice::Append);
        process->setStandardErrorFile(output, QIODevice::Append);
    }
    process->start();
    if (!process->waitForStarted(processStartMs)) {
        m_error = QStringLiteral("%1 did not start: %2").arg(command.first(), process->errorString());
        delete process;
        return nullptr;
    }
    // From here the session owns the process, so callers must not delete it.
    m_processes << process;
    return process;
}

QString ScratchSession::runToEnd(const QStringList &command, const QProcessEnvironment &env, int timeoutMs,
                                 const QString &inputFile, int *exitCode) {
    QProcess process;
    process.setProcessEnvironment(env);
    if (!inputFile.isEmpty())
        process.setStandardInputFile(inputFile);
    process.start(command.first(), command.mid(1));
    const bool finished = process.waitForFinished(timeoutMs);
    // Decided before the kill below: an exit with 3 gives 3, while a timeout, crash or failed
    // start gives -1.
    if (exitCode)
        *exitCode = finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    if (!finished) {
        process.kill();
        process.waitForFinished(stopGraceMs);
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool ScratchSession::writeSettings(const QString &path, const QJsonObject &settings) {
    QJsonObject all = defaultSettings();
    // Given keys replace defaults of the same name: {welcomed: false} turns that one off and
    // leaves the other two true.
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        all.insert(it.key(), it.value());
    if (!e2e::writeFile(path, QJsonDocument(all).toJson())) {
        m_error = QStringLiteral("cannot write the settings");
        return false;
    }
    return true;
}

bool ScratchSession::copyProgram(const QString &prefix) {
    if (!m_binary.isEmpty())
        return true;
    // Id128 has no braces or dashes, so the tail is eight hex digits.
    const QString binary = scratchFile(prefix + QUuid::createUuid().toString(QUuid::Id128).left(8));
    if (!QFile::copy(QStringLiteral(VORMELIC_BINARY), binary)) {
        m_error = QStringLiteral("cannot copy the program");
        return false;
    }
    // Set only after a successful copy, so a failed one can be tried again.
    m_binary = binary;
    return true;
}

QString ScratchSession::programName() const {
    return QFileInfo(m_binary).fileName();
}

bool ScratchSession::launchProgram(const QStringList &command, QProcessEnvironment env, int pollMs) {
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("app.vormelic.local.*.debug=true"));
    stopProgram(); // one left from a start that failed
    m_program = new QProcess;
    m_program->setProcessEnvironment(env);
    m_program->setProgram(command.first());
    m_program->setArguments(command.mid(1));
    m_program->setStandardOutputFile(scratchFile(QStringLiteral("program.log")), QIODevice::Append);
    m_program->setStandardErrorFile(scratchFile(QStringLiteral("program.log")), QIODevice::Append);
    // The log keeps the lines of earlier starts of this session.
    const qsizetype startsBefore = programLog().count(lastStartStep);
    m_program->start();
    if (!m_program->waitForStarted(processStartMs)) {
        m_error = QStringLiteral("the program did not start: ") + m_program->errorString();
        return false;
    }
    if (!waitUntil([&] { return programLog().count(lastStartStep) > startsBefore; }, programStartMs,
                   pollMs)) {
        m_error = QStringLiteral("the program did not finish its start:\n") + programLog();
        return false;
    }
    return true;
}

int ScratchSession::stopProgram() {
    if (!m_program)
        return -1;
    end(m_program);
    // Also -1 when SIGTERM itself ended the program, as that is no normal exit.
    const int code = m_program->exitStatus() == QProcess::NormalExit ? m_program->exitCode() : -1;
    delete m_program;
    m_program = nullptr;
    return code;
}

bool ScratchSession::programRunning() const {
    return m_program && m_program->state() == QProcess::Running;
}

qint64 ScratchSession::programPid() const {
    return programRunning() ? m_program->processId() : 0;
}

QString ScratchSession::programLog() const {
    return e2e::readFile(scratchFile(QStringLiteral("program.log")));
}

bool ScratchSession::waitForLog(const QString &text, int timeoutMs, int pollMs) const {
    // Text logged by an earlier start matches too, and then this returns at once.
    return waitUntil([&] { return programLog().contains(text); }, timeoutMs, pollMs);
}

bool ScratchSession::waitUntil(const std::function<bool()> &condition, int timeoutMs, int pollMs) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        // Tested before the clock, so even a zero timeout gets one try. With 250 ms and a 100 ms
        // poll, tries fall near 0, 100, 200 and 300.
        if (condition())
            return true;
        if (clock.elapsed() > timeoutMs)
            return false;
        // Lets QProcess notice an exit; without it, a condition on programRunning() could keep
        // seeing a dead program as running.
        QCoreApplication::processEvents();
        QThread::msleep(pollMs);
    }
}
