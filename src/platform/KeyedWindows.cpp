#include "KeyedWindows.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

KeyedWindows::~KeyedWindows() {
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        delete window.data();
}

QWidget *KeyedWindows::show(const QString &key, const QString &title, QSize size,
                            const std::function<QWidget *()> &makeContent) {
    QWidget *window = m_windows.value(key);
    if (!window) {
        window = new QWidget(nullptr, Qt::Window);
        window->setWindowTitle(title);
        window->setMinimumSize(minimumWidth, minimumHeight);
        window->resize(size);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        if (QWidget *content = makeContent ? makeContent() : nullptr)
            layout->addWidget(content);
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
        window->installEventFilter(this);
        m_windows.insert(key, window);
    }
    if (onActivityChanged)
        onActivityChanged(true);
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

bool KeyedWindows::anyVisible() const {
    for (const QPointer<QWidget> &window : m_windows)
        if (window && window->isVisible() && !window->isMinimized())
            return true;
    return false;
}

void KeyedWindows::hideAll() {
    for (const QPointer<QWidget> &window : std::as_const(m_windows))
        if (window)
            window->hide();
}

bool KeyedWindows::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::Close) {
        auto *window = qobject_cast<QWidget *>(watched);
        if (window) {
            window->hide();
            if (onActivityChanged)
                onActivityChanged(anyVisible());
        }
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
