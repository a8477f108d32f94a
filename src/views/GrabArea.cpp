/*
 * Connects a card's grab view to the shelf model by filling the view's hooks with lambdas that
 * pass the card's id on. For a drag, GrabView calls dragURLs first, then onDragStart, and
 * onDragFinished at the end. The lambdas hold a plain pointer to the model, so it must live as
 * long as they can run.
 */
#include "GrabArea.h"

#include "GrabView.h"
#include "Languages.h"
#include "Line.h"
#include "ScreenshotActions.h"

#include <QFileInfo>
#include <QMenu>
#include <QSet>

QString grabHelpText() {
    return localized(QStringLiteral("Click to copy. Double-click to preview. Ctrl-click to select."),
                     QStringLiteral("Clic copia. Doble clic previsualiza. Ctrl-clic selecciona."),
                     QStringLiteral("单击复制，双击预览，Ctrl 点击多选。"));
}

QString grabLabel(const Line &line, const Pegged &card) {
    QString label = QFileInfo(card.url.toLocalFile()).fileName();
    // The index is -1 for an unselected card, which then keeps the bare file name; index 0 is read
    // out as number 1.
    const qsizetype place = line.selectionOrder().indexOf(card.id);
    if (place >= 0) {
        const QString n = QString::number(place + 1);
        label +=
            localized(QStringLiteral(", selected number ") + n, QStringLiteral(", seleccionada número ") + n,
                      QStringLiteral("，已选，第 ") + n + QStringLiteral(" 张"));
    }
    return label;
}

void configureGrab(GrabView &view, Line &line, const Pegged &card, bool showDiscard) {
    Line *model = &line;
    const QUuid id = card.id;
    view.dragImage = card.thumb;
    view.canDiscard = showDiscard;
    view.dragLine = model;
    view.onClick = [model, id] {
        // In multi-selection mode a click toggles the card and copies nothing.
        model->select(id, model->multiSelectionMode(), false);
        if (!model->multiSelectionMode())
            model->copy(id);
    };
    view.onSelectOnly = [model, id](bool toggle, bool range) {
        model->select(id, toggle, range);
        if (model->onKeyboardFocus)
            model->onKeyboardFocus();
    };
    // An empty list makes GrabView start no drag and leave the press pending.
    view.dragURLs = [model, id] {
        QList<QUrl> urls;
        for (const Pegged &dragged : model->beginShelfDrag(id))
            urls << dragged.url;
        return urls;
    };
    view.setAccessibleName(grabLabel(line, card));
    view.setAccessibleDescription(grabHelpText());
    view.onDoubleClick = [model, id] { model->preview(id); };
    view.onDragStart = [model, id] { model->setDraggingID(id); };
    view.onDragFinished = [model](bool cancelled) {
        model->endShelfDrag(cancelled);
        // A cancelled drag skips the Trash check but still prunes.
        if (!cancelled)
            model->removeTrashedWithUndo();
        model->prune();
    };
    // Runs a short delay after onDragFinished, repeating its check for files that had not yet left
    // by then.
    view.onFilesMoved = [model] {
        // Files dropped on the Trash can come back with undo; files moved anywhere else just leave.
        model->removeTrashedWithUndo();
        model->prune();
    };
    view.onDiscard = [model, id] { model->discardMany({id}); };
    view.onPressChange = [model, id](bool pressed) {
        model->setPressedID(pressed ? std::optional<QUuid>(id) : std::nullopt);
    };
    view.menuProvider = [model, id, &view]() -> QMenu * {
        // A right click outside the selection selects this card first, so the menu acts on it;
        // inside, the whole selection is kept.
        if (!model->selection().contains(id))
            model->select(id, false, false);
        QList<QUuid> ids;
        for (const Pegged &selected : model->selectedItems())
            ids << selected.id;
        return ScreenshotActions(*model, ids, ScreenshotActions::Scope::shelf).makeMenu(view.window());
    };
}
