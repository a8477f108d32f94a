#pragma once

#include <QApplication>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QWidget>

// Mouse input sent straight to a widget with timestamps of its own, so that double and triple clicks are
// told apart exactly as the platform would tell them: events closer than the double-click interval belong to
// one series.
class MouseScript {
public:
    static constexpr quint64 step = 10; // ms between the events of one series

    void send(QWidget *widget, QEvent::Type type, QPointF pos, Qt::MouseButton button,
              Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QMouseEvent event(type, pos, widget->mapToGlobal(pos), button, buttons, modifiers);
        event.setTimestamp(m_time);
        m_time += step;
        QApplication::sendEvent(widget, &event);
    }
    void press(QWidget *w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
        send(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton, m);
    }
    void doublePress(QWidget *w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
        send(w, QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, m);
    }
    void release(QWidget *w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) {
        send(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton, m);
    }
    void dragTo(QWidget *w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton); }
    void hover(QWidget *w, QPointF pos) { send(w, QEvent::MouseMove, pos, Qt::NoButton, Qt::NoButton); }

    // A series of `count` clicks at one place, then a pause that ends the series. As Qt does, every second
    // press arrives as a double-click.
    void clicks(QWidget *w, QPointF pos, int count, Qt::KeyboardModifiers m = Qt::NoModifier) {
        for (int i = 1; i <= count; ++i) {
            i % 2 == 0 ? doublePress(w, pos, m) : press(w, pos, m);
            release(w, pos, m);
        }
        pause();
    }
    void click(QWidget *w, QPointF pos, Qt::KeyboardModifiers m = Qt::NoModifier) { clicks(w, pos, 1, m); }
    // The timestamp the next event will carry.
    quint64 nextTimestamp() const { return m_time; }
    void pause() { m_time += quint64(QGuiApplication::styleHints()->mouseDoubleClickInterval()) + 100; }

    void rightClick(QWidget *w, QPointF pos) {
        send(w, QEvent::MouseButtonPress, pos, Qt::RightButton, Qt::RightButton);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos.toPoint(), w->mapToGlobal(pos.toPoint()));
        QApplication::sendEvent(w, &menu);
        send(w, QEvent::MouseButtonRelease, pos, Qt::RightButton, Qt::NoButton);
        pause();
    }

private:
    quint64 m_time = 1000;
};
