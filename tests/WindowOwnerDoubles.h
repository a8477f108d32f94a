#pragma once

#include "WindowOwners.h"

#include <QStringList>

// Window owners that open nothing and record each call by name ("preview 2", "settings", "restore", ...), for the
// tests of whatever drives them.
class RecordingWorkflows final : public WorkflowWindowOwner {
public:
    void preview(const QList<Pegged> &cards) override { calls << QStringLiteral("preview %1").arg(cards.size()); }
    void showComparison(const QList<Pegged> &) override { calls << QStringLiteral("compare"); }
    void exportShots(const QList<Pegged> &, ExportKind) override { calls << QStringLiteral("export"); }
    void showRecent() override { calls << QStringLiteral("recent"); }
    QStringList calls;
};

class RecordingReceptionWindows final : public ReceptionWindowOwner {
public:
    void showSettings() override { calls << QStringLiteral("settings"); }
    void showShortcuts() override { calls << QStringLiteral("shortcuts"); }
    void showHelp() override { calls << QStringLiteral("help"); }
    void showSetup() override { calls << QStringLiteral("setup"); }
    void hideForShelf() override { calls << QStringLiteral("hide"); }
    void showHiddenForShelf() override { calls << QStringLiteral("restore"); }
    QStringList calls;
};
