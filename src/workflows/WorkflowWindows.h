#pragma once

#include "WindowOwners.h"

#include <QObject>

class KeyedWindows;
class Line;

// The owner of the preview, comparison and Recent windows and of the export.
class WorkflowWindows final : public QObject, public WorkflowWindowOwner {
    Q_OBJECT
public:
    explicit WorkflowWindows(Line &line, QObject *parent = nullptr);
    ~WorkflowWindows() override;

    void preview(const QList<Pegged> &cards) override;
    void showComparison(const QList<Pegged> &cards) override;
    void exportShots(const QList<Pegged> &cards, ExportKind kind) override;
    void showRecent() override;

    KeyedWindows &windows() { return *m_windows; }

private:
    Line &m_line;
    KeyedWindows *m_windows;
};
