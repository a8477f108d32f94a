#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QMenu;

// Notices every menu the application opens, wherever it comes from (the status menu, a card's context menu, a
// toolbar button's menu, their submenus), by watching menus being shown and hidden. Installed once on the
// application as an event filter.
class MenuTracker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Runs with true when the first menu opens and with false when the last open one closes.
    std::function<void(bool tracking)> onTrackingChanged;
    bool tracking() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<QMenu>> m_open;
};
