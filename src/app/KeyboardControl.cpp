#include "KeyboardControl.h"

#include "IncomingSettings.h"
#include "Line.h"
#include "ScreenshotAction.h"
#include "ScreenshotActions.h"

#include <QKeyEvent>
#include <QWindow>

namespace {
const Qt::KeyboardModifiers significant =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
const Qt::KeyboardModifiers ctrlAlt = Qt::ControlModifier | Qt::AltModifier;

int letterKey(const QString &raw) {
    return Qt::Key_A + (raw.at(0).toLower().unicode() - u'a');
}

QList<QUuid> idsOf(const QList<Pegged> &cards) {
    QList<QUuid> ids;
    for (const Pegged &card : cards)
        ids << card.id;
    return ids;
}
} // namespace

KeyPress KeyPress::from(const QKeyEvent &event) {
    return {event.key(), event.modifiers(), event.nativeScanCode(), event.isAutoRepeat()};
}

KeyboardControl::KeyboardControl(Line &line, IncomingSettings &settings, Callbacks callbacks, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_settings(settings)
    , m_callbacks(std::move(callbacks)) {}

bool KeyboardControl::monitor(const KeyPress &key, QWindow *window) {
    if (m_callbacks.isTrackingMenu && m_callbacks.isTrackingMenu())
        return false;
    const Qt::KeyboardModifiers held = key.modifiers & significant;

    if (held == ctrlAlt && key.key == letterKey(rawValue(m_settings.shortcut()))) {
        if (!key.autoRepeat && m_callbacks.toggleFromShortcut)
            m_callbacks.toggleFromShortcut();
        return true; // repeats swallowed too
    }
    const CopyLatestShortcut copyLatest = m_settings.copyLatestShortcut();
    if (copyLatest != CopyLatestShortcut::off && held == ctrlAlt &&
        key.key == letterKey(rawValue(copyLatest))) {
        if (!key.autoRepeat && m_callbacks.copyLatestFromShortcut)
            m_callbacks.copyLatestFromShortcut();
        return true;
    }
    if (held == Qt::ControlModifier && key.key == Qt::Key_Comma) {
        if (!key.autoRepeat && m_callbacks.showSettings)
            m_callbacks.showSettings();
        return true;
    }
    if (m_callbacks.handlesShelfKeys && m_callbacks.handlesShelfKeys(window))
        return handleKey(key);
    return false;
}

bool KeyboardControl::handleKey(const KeyPress &key) {
    if (m_callbacks.renewHold)
        m_callbacks.renewHold(); // every key that reaches the shelf, handled or not

    if (const std::optional<ScreenshotAction> action =
            matchScreenshotAction(key.nativeScanCode, key.key, key.modifiers)) {
        if (!key.autoRepeat)
            ScreenshotActions(m_line, idsOf(m_line.actionItems()), ScreenshotActions::Scope::shelf)
                .perform(*action);
        return true;
    }

    const Qt::KeyboardModifiers held = key.modifiers & significant;
    if (held == Qt::ControlModifier) {
        if (key.key != Qt::Key_A)
            return false;
        m_line.selectAll();
        return true;
    }
    if (held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;

    // Shift alone or nothing; these fire on auto-repeat too (holding an arrow walks the focus).
    const bool extending = held & Qt::ShiftModifier;
    switch (key.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        m_line.copyItems(m_line.actionItems());
        return true;
    case Qt::Key_Space:
        if (m_callbacks.preview)
            m_callbacks.preview(m_line.actionItems());
        return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_line.discardMany(idsOf(m_line.actionItems()));
        return true;
    case Qt::Key_Escape:
        if (m_callbacks.hideShelf)
            m_callbacks.hideShelf();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_line.moveFocus(-1, extending);
        return true;
    case Qt::Key_Right:
    case Qt::Key_Down:
        m_line.moveFocus(1, extending);
        return true;
    default:
        return false;
    }
}

void KeyboardControl::beginSession(Line &line) {
    const std::optional<QUuid> focused = line.focusedID();
    bool focusedIsLive = false;
    if (focused)
        for (const Pegged &card : line.liveItems())
            focusedIsLive = focusedIsLive || card.id == *focused;
    if (!focusedIsLive)
        line.moveFocus(-1, false);
    line.showKeyboardHintBriefly();
}

bool KeyboardControl::eventFilter(QObject *watched, QEvent *event) {
    // A key press reaches the filter once for its window and again for each widget it is passed to; only the
    // window's delivery counts, and swallowing it there keeps it from every widget.
    if (event->type() != QEvent::KeyPress || !watched->isWindowType())
        return false;
    return monitor(KeyPress::from(*static_cast<QKeyEvent *>(event)), static_cast<QWindow *>(watched));
}
