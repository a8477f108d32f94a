#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// What the command line asks for, read before any application object exists.
struct CommandLine {
    enum class Mode {
        run,     // start the program (normally or in the smoke test)
        help,    // print the usage to stdout and end with 0
        version, // print "vormelic X.Y.Z" and end with 0
        request, // send the requests to the running copy and end
        error,   // print the problem and the usage to stderr and end with 2
    };
    // What a request asks of the running copy: the same actions as the shortcuts and the status menu.
    enum class Request { toggleShelf, copyLatest, settings };

    Mode mode = Mode::run;
    QList<Request> requests; // in command-line order
    QString problem;         // with Mode::error: one line in the user's language, for stderr

    // The exit statuses of the modes that end at once.
    static constexpr int usageErrorStatus = 2;
    static constexpr int notRunningStatus = 1;

    // Reads the whole command line, program path first. Qt's own options (-platform, -display, …) are
    // accepted and left to Qt. Texts are in the first of the languages this program speaks.
    static CommandLine parse(const QStringList &arguments, const QStringList &languages);
    static QString usage(const QStringList &languages);
    static QString versionLine();
    // The message for stderr when a request finds no running copy.
    static QString notRunningMessage(const QStringList &languages);
};
