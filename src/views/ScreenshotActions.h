#pragma once

#include "Pegged.h"
#include "ScreenshotAction.h"
#include "ShotTypes.h"

#include <QAction>
#include <QList>
#include <QUuid>

#include <functional>

class Line;
class QMenu;
class QWidget;

// One entry of a card menu: an action, the Export submenu or a separator.
struct ScreenshotMenuEntry {
    enum class Kind { action, exportMenu, separator };
    Kind kind = Kind::separator;
    ScreenshotAction action = ScreenshotAction::preview; // meaningful for Kind::action only

    static ScreenshotMenuEntry of(ScreenshotAction a) { return {Kind::action, a}; }
    static ScreenshotMenuEntry exportEntry() { return {Kind::exportMenu, ScreenshotAction::preview}; }
    static ScreenshotMenuEntry separatorEntry() { return {Kind::separator, ScreenshotAction::preview}; }
    friend bool operator==(const ScreenshotMenuEntry &a, const ScreenshotMenuEntry &b) {
        return a.kind == b.kind && (a.kind != Kind::action || a.action == b.action);
    }
};

// A menu item that runs the handler it was built with.
class ClosureAction : public QAction {
    Q_OBJECT
public:
    ClosureAction(const QString &title, std::function<void()> handler, QObject *parent = nullptr);
    // Runs the handler (what triggering the item does).
    void fire();

private:
    const std::function<void()> m_handler;
};

// The card actions bound to a list of card identifiers and to the place where they are offered. Built on
// demand and thrown away; it resolves the identifiers afresh on every use and acts only through Line.
class ScreenshotActions {
public:
    enum class Scope { shelf, preview, recent };

    ScreenshotActions(Line &line, QList<QUuid> ids, Scope scope);

    Line &line() const { return *m_line; }
    const QList<QUuid> &ids() const { return m_ids; }
    Scope scope() const { return m_scope; }

    // The cards the identifiers name, in their order: live cards first, then Recent; unknown ones dropped.
    QList<Pegged> shots() const;
    bool enabled(ScreenshotAction action) const;
    // The title shown for an action: "Unpin" for pin when every card is already pinned.
    QString title(ScreenshotAction action) const;
    // Runs the action when it is enabled at this moment; otherwise nothing.
    void perform(ScreenshotAction action) const;
    // Hands the cards to the shell's export in that form, when copying is enabled at this moment.
    void performExport(ExportKind kind) const;
    QList<ScreenshotMenuEntry> entries() const;

    // The card context menu, built afresh with the state of this moment; the caller owns it. Its items show
    // their shortcuts and carry no help texts.
    QMenu *makeMenu(QWidget *parent = nullptr) const;
    // The same entries as the menu of a toolbar or window: every item carries its help text as a tool tip
    // and none answers to a shortcut, except Open in default app (Ctrl+O) in scope preview, which then
    // carries no help text.
    QMenu *makeEmbeddedMenu(QWidget *parent = nullptr) const;

private:
    QMenu *buildMenu(QWidget *parent, bool embedded) const;
    bool allOnShelf(const QList<Pegged> &shots) const;
    bool allInRecent(const QList<Pegged> &shots) const;

    Line *m_line;
    QList<QUuid> m_ids;
    Scope m_scope;
};
