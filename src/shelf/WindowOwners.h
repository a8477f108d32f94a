#pragma once

#include "Pegged.h"
#include "ShotTypes.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

// The owner of the preview, comparison and Recent windows and of the export, as the application shell
// drives it. onActivityChanged(true) when one of its windows (or the export's save dialog) opens; false when
// the last of them closes.
class WorkflowWindowOwner {
public:
    virtual ~WorkflowWindowOwner() = default;
    virtual void preview(const QList<Pegged> &cards) = 0;
    virtual void showComparison(const QList<Pegged> &cards) = 0;
    virtual void exportShots(const QList<Pegged> &cards, ExportKind kind) = 0;
    virtual void showRecent() = 0;
    // Shows a result for the user where they look: in the active one of the owner's windows, else as a notice
    // on the shelf with a brief reveal (onRevealForNotice).
    virtual void showNotice(const QString &text, double seconds) {
        Q_UNUSED(text);
        Q_UNUSED(seconds);
    }
    std::function<void(bool)> onActivityChanged;
    // Asks the shell to reveal the shelf for the given seconds so that a notice posted on it is seen.
    std::function<void(double)> onRevealForNotice;
};

// The owner of the settings, troubleshooting, setup and shortcuts-guide windows. onActivityChanged(true) on
// every show; after a close, whether another of its windows is still visible.
class ReceptionWindowOwner {
public:
    virtual ~ReceptionWindowOwner() = default;
    virtual void showSettings() = 0;
    virtual void showShortcuts() = 0;
    virtual void showHelp() = 0;
    virtual void showSetup() = 0;
    // Orders every window out (they are reused later), cancels a running folder chooser and reports false.
    virtual void hideForShelf() = 0;
    // The shelf shown over them has hidden again: the windows the last hideForShelf() ordered out come back
    // as they were (reporting true when there are any).
    virtual void showHiddenForShelf() {}
    // Lets the user choose folders to watch in a modal chooser that counts as one of the owner's windows
    // while it runs; returns the folders chosen, none on Cancel. A set dialog replaces the owner's chooser.
    virtual QList<QUrl> chooseFolders(const std::function<QList<QUrl>()> &dialog) {
        return dialog ? dialog() : QList<QUrl>{};
    }
    std::function<void(bool)> onActivityChanged;
};
