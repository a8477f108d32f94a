#pragma once

#include <QUuid>

#include <functional>

class Line;
class QMenu;

// Which window asks for a screenshot's menu.
enum class WorkflowMenuScope { preview, recent };

// Fills the menu of one screenshot (a card or a Recent entry). The application sets it to the full screenshot
// action menu; the workflow windows cannot reach that table themselves.
using ShotMenuBuilder =
    std::function<void(QMenu &menu, Line &line, const QUuid &id, WorkflowMenuScope scope)>;

// The menu used while no builder is set: a few actions on the shelf model, each enabled from the state of the
// moment and checked again when chosen (a screenshot gone meanwhile makes it do nothing).
void fillFallbackShotMenu(QMenu &menu, Line &line, const QUuid &id, WorkflowMenuScope scope);
