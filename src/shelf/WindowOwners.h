#pragma once

#include "Pegged.h"
#include "ShotTypes.h"

#include <QList>

#include <functional>

// The owner of the preview, comparison and Recent windows and of the export, as the application shell
// drives it. onActivityChanged(true) when one of its windows (or the export's save dialog) opens; false when the
// last of them closes.
class WorkflowWindowOwner {
public:
    virtual ~WorkflowWindowOwner() = default;
    virtual void preview(const QList<Pegged> &cards) = 0;
    virtual void showComparison(const QList<Pegged> &cards) = 0;
    virtual void exportShots(const QList<Pegged> &cards, ExportKind kind) = 0;
    virtual void showRecent() = 0;
    std::function<void(bool)> onActivityChanged;
};

// The owner of the settings, troubleshooting, setup and shortcuts-guide windows. onActivityChanged(true) on every
// show; after a close, whether another of its windows is still visible.
class ReceptionWindowOwner {
public:
    virtual ~ReceptionWindowOwner() = default;
    virtual void showSettings() = 0;
    virtual void showShortcuts() = 0;
    virtual void showHelp() = 0;
    virtual void showSetup() = 0;
    // Orders every window out (they are reused later) and reports activity false.
    virtual void hideForShelf() = 0;
    std::function<void(bool)> onActivityChanged;
};
