#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>

// Top-level windows kept by key: created on first show, reused afterwards (closing only hides them), with an
// activity report on every show (true) and after every close (whether another of them is still visible).
class KeyedWindows : public QObject {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 560;
    static constexpr int minimumHeight = 450;

    using QObject::QObject;
    ~KeyedWindows() override;

    // Shows the window for the key, creating it with the title, size and content when it does not exist.
    QWidget *show(const QString &key, const QString &title, QSize size,
                  const std::function<QWidget *()> &makeContent);
    QWidget *window(const QString &key) const { return m_windows.value(key); }
    bool anyVisible() const;
    // Hides every window without a close report.
    void hideAll();

    std::function<void(bool)> onActivityChanged;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QHash<QString, QPointer<QWidget>> m_windows;
};
