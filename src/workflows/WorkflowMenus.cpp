/*
 * Builds a screenshot's menu from plain operations on the shelf model. An id found among the live
 * cards or the recent entries enables the general actions, while hanging again needs a recent
 * entry. An action keeps the id rather than the item, so choosing it looks the screenshot up
 * afresh and does nothing once both lists have lost it.
 */
#include "WorkflowMenus.h"

#include "Languages.h"
#include "Line.h"

#include <QAction>
#include <QMenu>

namespace {
bool inRecent(const Line &line, const QUuid &id) {
    for (const Pegged &entry : line.recent())
        if (entry.id == id)
            return true;
    return false;
}

bool onShelf(const Line &line, const QUuid &id) {
    for (const Pegged &card : line.liveItems())
        if (card.id == id)
            return true;
    return false;
}

// Live cards come first, so an id present in both lists yields the card. The result is a copy and
// stays valid when the lists change.
std::optional<Pegged> find(const Line &line, const QUuid &id) {
    for (const Pegged &card : line.liveItems())
        if (card.id == id)
            return card;
    for (const Pegged &entry : line.recent())
        if (entry.id == id)
            return entry;
    return std::nullopt;
}

void add(QMenu &menu, Line &line, const QUuid &id, const QString &text, bool enabled,
         std::function<void(Line &, const QUuid &)> act) {
    QAction *action = menu.addAction(text);
    action->setEnabled(enabled);
    // The line is the connection's context, so the connection ends with it and the captured
    // reference is not used afterwards. The id is captured by value because the action outlives
    // this call.
    QObject::connect(action, &QAction::triggered, &line, [&line, id, act] {
        if (onShelf(line, id) || inRecent(line, id))
            act(line, id);
    });
}
} // namespace

void fillFallbackShotMenu(QMenu &menu, Line &line, const QUuid &id, WorkflowMenuScope scope) {
    const bool exists = onShelf(line, id) || inRecent(line, id);
    if (scope == WorkflowMenuScope::recent)
        add(menu, line, id,
            localized(QStringLiteral("Preview"), QStringLiteral("Vista previa"), QStringLiteral("预览")),
            exists, [](Line &l, const QUuid &i) { l.preview(i); });
    add(menu, line, id,
        localized(QStringLiteral("Copy image"), QStringLiteral("Copiar imagen"), QStringLiteral("复制图片")),
        exists, [](Line &l, const QUuid &i) {
            if (const std::optional<Pegged> card = find(l, i))
                l.copyItems({*card});
        });
    add(menu, line, id,
        localized(QStringLiteral("Open in default app"), QStringLiteral("Abrir en app predeterminada"),
                  QStringLiteral("用默认应用打开")),
        exists, [](Line &l, const QUuid &i) { l.open(i); });
    add(menu, line, id,
        localized(QStringLiteral("Show in File Manager"), QStringLiteral("Mostrar en el gestor de archivos"),
                  QStringLiteral("在文件管理器中显示")),
        exists, [](Line &l, const QUuid &i) { l.reveal(i); });
    if (scope == WorkflowMenuScope::recent) {
        menu.addSeparator();
        add(menu, line, id,
            localized(QStringLiteral("Hang again"), QStringLiteral("Colgar de nuevo"),
                      QStringLiteral("重新挂起")),
            inRecent(line, id), [](Line &l, const QUuid &i) {
                // A screenshot back on the shelf still passes the check in add(), so the recent
                // list is tested again before restoring.
                if (inRecent(l, i))
                    l.restoreRecent(i);
            });
    }
}
