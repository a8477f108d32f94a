#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

// What every end-to-end session shares, whatever desktop it runs: a scratch folder that holds the session's
// home, logs and a copy of the program; the processes started in it, each ended by its id (in reverse order)
// when the session goes; and the program itself, started under a name of its own with its log in the
// scratch folder, stopped and started again as a test needs.
class ScratchSession {
public:
    ScratchSession(const ScratchSession &) = delete;
    ScratchSession &operator=(const ScratchSession &) = delete;

    QString error() const { return m_error; }
    QString scratchFolder() const;
    QString scratchFile(const QString &name) const;
    // The program's standard output and error so far, over all its starts in this session.
    QString programLog() const;
    // Waits for a line of the program's log that contains `text`.
    bool waitForLog(const QString &text, int timeoutMs = 15000, int pollMs = 100) const;
    // Ends the program with SIGTERM and waits for it; its exit code (-1 when it had to be killed).
    int stopProgram();
    bool programRunning() const;
    // The program's process id (0 while not running), for CPU and wakeup samples.
    qint64 programPid() const;

    // Settings every session starts with: first-run windows done, so the shelf starts quietly.
    static QJsonObject defaultSettings();
    // Polls `condition` every `pollMs` until it holds or `timeoutMs` passed.
    static bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 15000, int pollMs = 100);
    // A negative outcome (something does not happen) can only be seen by giving it time to happen.
    static void allowTime(int milliseconds) {
        waitUntil([] { return false; }, milliseconds);
    }

protected:
    ScratchSession() = default;
    ~ScratchSession();

    // The scratch folder with these folders below it; its "runtime" folder, when listed, private to its
    // owner. False with error() when there is no scratch folder.
    bool makeFolders(const QStringList &folders);
    // Starts `command` (a program and its arguments) with its output appended to `output` (none when empty)
    // and keeps it until the session ends; null with error() when it did not start.
    QProcess *launch(const QStringList &command, const QString &output, const QProcessEnvironment &env);
    // Runs `command` to its end (killed after `timeoutMs`), its standard input read from `inputFile` when
    // one is given; its standard output.
    static QString runToEnd(const QStringList &command, const QProcessEnvironment &env, int timeoutMs,
                            const QString &inputFile = {}, int *exitCode = nullptr);
    // The settings over the defaults, written as the program's standard settings file at `path`.
    bool writeSettings(const QString &path, const QJsonObject &settings);
    // A copy of the built program in the scratch folder, named `prefix` and a unique tail, so that the
    // program's check for other running copies never sees a copy that another test run started. Made once.
    bool copyProgram(const QString &prefix);
    // Starts the copy through `command` (the copy's path and arguments, or a wrapper that runs it) with
    // its logging on, and waits until this start has logged its last step; false with error() otherwise.
    bool launchProgram(const QStringList &command, QProcessEnvironment env, int pollMs = 100);
    // The program's name as the desktop sees it (its window class).
    QString programName() const;
    QString programBinary() const { return m_binary; }

    QString m_error;
    QList<QProcess *> m_processes; // in start order; ended in reverse

private:
    QTemporaryDir m_scratch;
    QString m_binary;
    QProcess *m_program = nullptr;
};

namespace e2e {
// Writes a whole file or nothing (QSaveFile).
bool writeFile(const QString &path, const QByteArray &bytes);
// A file's text; empty when it cannot be read.
QString readFile(const QString &path);
} // namespace e2e
