#include "ScreenshotActions.h"

#include "Line.h"

#include <QKeySequence>
#include <QMenu>

namespace {
std::optional<Pegged> findIn(const QList<Pegged> &cards, const QUuid &id) {
    for (const Pegged &card : cards)
        if (card.id == id)
            return card;
    return std::nullopt;
}

bool contains(const QList<Pegged> &cards, const QUuid &id) {
    return findIn(cards, id).has_value();
}

QList<QUuid> idsOf(const QList<Pegged> &cards) {
    QList<QUuid> ids;
    for (const Pegged &card : cards)
        ids << card.id;
    return ids;
}

// The shortcut a menu item shows and answers to while its menu is open; none for most actions.
QKeySequence menuShortcut(ScreenshotAction action) {
    switch (action) {
    case ScreenshotAction::copy:
        return QKeySequence(Qt::CTRL | Qt::Key_C);
    case ScreenshotAction::copyText:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C);
    case ScreenshotAction::markup:
        return QKeySequence(Qt::CTRL | Qt::Key_E);
    case ScreenshotAction::pin:
        return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    case ScreenshotAction::openExternally:
        return QKeySequence(Qt::CTRL | Qt::Key_O);
    case ScreenshotAction::undo:
        return QKeySequence(Qt::CTRL | Qt::Key_Z);
    default:
        return {};
    }
}
} // namespace

ClosureAction::ClosureAction(const QString &title, std::function<void()> handler, QObject *parent)
    : QAction(title, parent)
    , m_handler(std::move(handler)) {
    connect(this, &QAction::triggered, this, &ClosureAction::fire);
}

void ClosureAction::fire() {
    // The handler may close and delete the menu holding this item: it runs from a copy.
    const std::function<void()> handler = m_handler;
    if (handler)
        handler();
}

ScreenshotActions::ScreenshotActions(Line &line, QList<QUuid> ids, Scope scope)
    : m_line(&line)
    , m_ids(std::move(ids))
    , m_scope(scope) {}

QList<Pegged> ScreenshotActions::shots() const {
    const QList<Pegged> live = m_line->liveItems();
    const QList<Pegged> &recent = m_line->recent();
    QList<Pegged> result;
    for (const QUuid &id : m_ids) {
        if (std::optional<Pegged> card = findIn(live, id))
            result << *card;
        else if (std::optional<Pegged> entry = findIn(recent, id))
            result << *entry;
    }
    return result;
}

bool ScreenshotActions::allOnShelf(const QList<Pegged> &cards) const {
    if (cards.isEmpty())
        return false;
    const QList<Pegged> live = m_line->liveItems();
    for (const Pegged &card : cards)
        if (!contains(live, card.id))
            return false;
    return true;
}

bool ScreenshotActions::allInRecent(const QList<Pegged> &cards) const {
    for (const Pegged &card : cards)
        if (!contains(m_line->recent(), card.id))
            return false;
    return true;
}

bool ScreenshotActions::enabled(ScreenshotAction action) const {
    if (action == ScreenshotAction::undo)
        return m_line->canUndo();
    const QList<Pegged> cards = shots();
    if (m_ids.isEmpty() || cards.size() != m_ids.size())
        return false;
    const qsizetype count = cards.size();
    switch (action) {
    case ScreenshotAction::preview:
    case ScreenshotAction::copy:
    case ScreenshotAction::remove:
        return true;
    case ScreenshotAction::copyText:
        return m_line->recognizing().isEmpty();
    case ScreenshotAction::markup:
    case ScreenshotAction::openExternally:
    case ScreenshotAction::reveal:
        return count == 1;
    case ScreenshotAction::pin:
    case ScreenshotAction::takeDown:
        return allOnShelf(cards);
    case ScreenshotAction::compare:
        return count == 2;
    case ScreenshotAction::saveDesktop:
        return count == 1 && allOnShelf(cards) && m_line->isInInbox(cards.first().id);
    case ScreenshotAction::restore:
        return allInRecent(cards);
    case ScreenshotAction::trash:
        return allOnShelf(cards) && count == 1 && !m_line->isInInbox(cards.first().id);
    case ScreenshotAction::moveLeft:
    case ScreenshotAction::moveRight:
        return allOnShelf(cards) && !m_line->dragSessionID();
    case ScreenshotAction::undo:
        break;
    }
    return false;
}

QString ScreenshotActions::title(ScreenshotAction action) const {
    if (action == ScreenshotAction::pin) {
        const QList<Pegged> cards = shots();
        const bool allPinned = !cards.isEmpty() && std::all_of(cards.cbegin(), cards.cend(),
                                                               [](const Pegged &c) { return c.pinned; });
        if (allPinned)
            return unpinTitle();
    }
    return ::title(action);
}

void ScreenshotActions::perform(ScreenshotAction action) const {
    if (!enabled(action))
        return;
    Line &line = *m_line;
    const QList<Pegged> cards = shots();
    const QUuid first = cards.isEmpty() ? QUuid() : cards.first().id;
    switch (action) {
    case ScreenshotAction::preview:
        if (line.onPreview)
            line.onPreview(cards);
        break;
    case ScreenshotAction::copy:
        line.copyItems(cards);
        break;
    case ScreenshotAction::copyText:
        line.copyText(cards);
        break;
    case ScreenshotAction::markup:
        line.markup(first);
        break;
    case ScreenshotAction::pin:
        line.togglePin(idsOf(cards));
        break;
    case ScreenshotAction::compare:
        if (cards.size() == 2 && line.onCompare)
            line.onCompare(cards);
        break;
    case ScreenshotAction::openExternally:
        line.open(first);
        break;
    case ScreenshotAction::reveal:
        line.reveal(first);
        break;
    case ScreenshotAction::saveDesktop:
        line.saveToDesktop(first);
        break;
    case ScreenshotAction::takeDown:
        for (const Pegged &card : cards)
            line.archive(card.id, false);
        break;
    case ScreenshotAction::restore:
        for (const Pegged &card : cards)
            line.restoreRecent(card.id);
        break;
    case ScreenshotAction::remove:
        for (const Pegged &card : cards) {
            if (contains(line.recent(), card.id))
                line.removeWithUndo(card.id, line.isInInbox(card.id), true);
            else
                line.discardMany({card.id});
        }
        break;
    case ScreenshotAction::trash:
        line.removeWithUndo(first, true, false);
        break;
    case ScreenshotAction::undo:
        line.undo();
        break;
    case ScreenshotAction::moveLeft:
        line.moveItems(idsOf(cards), -1);
        break;
    case ScreenshotAction::moveRight:
        line.moveItems(idsOf(cards), 1);
        break;
    }
}

void ScreenshotActions::performExport(ExportKind kind) const {
    if (!enabled(ScreenshotAction::copy))
        return;
    const QList<Pegged> cards = shots();
    if (!cards.isEmpty() && m_line->onExport)
        m_line->onExport(cards, kind);
}

QList<ScreenshotMenuEntry> ScreenshotActions::entries() const {
    using A = ScreenshotAction;
    using E = ScreenshotMenuEntry;
    const qsizetype n = m_ids.size();
    const bool one = n == 1;
    const bool firstInInbox = !m_ids.isEmpty() && m_line->isInInbox(m_ids.first());
    QList<E> list;
    if (m_scope != Scope::preview)
        list << E::of(A::preview);
    list << E::of(A::copy) << E::of(A::copyText);
    if (one)
        list << E::of(A::markup);
    if (m_scope != Scope::recent)
        list << E::of(A::pin);
    if (n == 2)
        list << E::of(A::compare);
    list << E::exportEntry() << E::separatorEntry();
    if (m_scope == Scope::shelf)
        list << E::of(A::moveLeft) << E::of(A::moveRight) << E::separatorEntry();
    if (one)
        list << E::of(A::openExternally) << E::of(A::reveal);
    if (m_scope == Scope::shelf && one && firstInInbox)
        list << E::of(A::saveDesktop);
    list << E::separatorEntry();
    const QList<Pegged> cards = shots();
    const bool restores = m_scope == Scope::recent || (!cards.isEmpty() && allInRecent(cards));
    list << E::of(restores ? A::restore : A::takeDown);
    list << E::of(A::remove);
    if (m_scope == Scope::shelf && one && !firstInInbox)
        list << E::of(A::trash);
    if (m_line->canUndo())
        list << E::separatorEntry() << E::of(A::undo);
    return list;
}

QMenu *ScreenshotActions::makeMenu(QWidget *parent) const {
    return buildMenu(parent, false);
}

QMenu *ScreenshotActions::makeEmbeddedMenu(QWidget *parent) const {
    return buildMenu(parent, true);
}

QMenu *ScreenshotActions::buildMenu(QWidget *parent, bool embedded) const {
    auto *menu = new QMenu(parent);
    menu->setToolTipsVisible(embedded);
    const ScreenshotActions actions = *this;
    for (const ScreenshotMenuEntry &entry : entries()) {
        switch (entry.kind) {
        case ScreenshotMenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case ScreenshotMenuEntry::Kind::exportMenu: {
            QMenu *submenu = menu->addMenu(exportTitle());
            const bool exportable = enabled(ScreenshotAction::copy);
            submenu->menuAction()->setEnabled(exportable);
            for (ExportKind kind : allExportKinds) {
                auto *item = new ClosureAction(
                    exportKindTitle(kind), [actions, kind] { actions.performExport(kind); }, submenu);
                item->setEnabled(exportable);
                submenu->addAction(item);
            }
            break;
        }
        case ScreenshotMenuEntry::Kind::action: {
            const ScreenshotAction a = entry.action;
            auto *item = new ClosureAction(
                title(a), [actions, a] { actions.perform(a); }, menu);
            if (!embedded) {
                item->setShortcut(menuShortcut(a));
                item->setShortcutVisibleInContextMenu(true);
            } else if (m_scope == Scope::preview && a == ScreenshotAction::openExternally) {
                item->setShortcut(menuShortcut(a));
            } else {
                // The help names the plain title, so an item shown as "Unpin" carries the help of "Pin".
                item->setToolTip(help(a));
            }
            item->setEnabled(enabled(a));
            item->setData(rawValue(a));
            menu->addAction(item);
            break;
        }
        }
    }
    return menu;
}
