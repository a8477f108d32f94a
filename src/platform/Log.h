#pragma once

#include <QLoggingCategory>

// One logging category per area, all under the application's log subsystem "app.vormelic.local". The log file
// and standard error name a line's area by the category's last part ("app.vormelic.local.intake" ->
// "intake"). resources/vormelic.categories lists them for QT_LOGGING_RULES and kdebugsettings; keep the two
// in step.
Q_DECLARE_LOGGING_CATEGORY(lcLine)     // the shelf model: cards, Recent, undo, notices, the library on disk
Q_DECLARE_LOGGING_CATEGORY(lcIntake)   // arriving images: files and clipboard checked, decoded, handed on
Q_DECLARE_LOGGING_CATEGORY(lcWatcher)  // folder watching: inotify, listings, quiet and stuck folders
Q_DECLARE_LOGGING_CATEGORY(lcTakeover) // other screenshot tools' settings redirected to the inbox and back
Q_DECLARE_LOGGING_CATEGORY(lcSettings) // the receiving settings and the settings windows
Q_DECLARE_LOGGING_CATEGORY(
    lcStore) // files the program keeps: defaults, atomic writes, Trash, private folders
Q_DECLARE_LOGGING_CATEGORY(lcClipboard) // the system clipboard and the data-control reader
Q_DECLARE_LOGGING_CATEGORY(lcShortcuts) // global shortcuts in every session type
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // the tray, the shelf panel's windows, X11 input, sounds, login item
Q_DECLARE_LOGGING_CATEGORY(lcInstance)  // start-up, the single instance, its channel and termination
Q_DECLARE_LOGGING_CATEGORY(lcApp)       // the application delegate and the status menu
Q_DECLARE_LOGGING_CATEGORY(lcWorkflows) // preview, comparison, export, markup
Q_DECLARE_LOGGING_CATEGORY(lcViews)     // the shelf's views and the decorative wind
Q_DECLARE_LOGGING_CATEGORY(lcRecognition) // text recognition
Q_DECLARE_LOGGING_CATEGORY(lcThreads)     // work moved between threads, and thread checks
