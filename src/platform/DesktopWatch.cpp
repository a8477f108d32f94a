#include "DesktopWatch.h"

#include "X11Desktop.h"

#include <QGuiApplication>

std::unique_ptr<DesktopWatch> DesktopWatch::make() {
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return X11Desktop::open();
    return nullptr;
}

bool ManualDesktopWatch::isFullScreen(const QRect &screenGeometry) const {
    for (const QRect &frame : m_fullScreen)
        if (screenGeometry.contains(frame.center()))
            return true;
    return false;
}

void ManualDesktopWatch::setFullScreenFrames(const QList<QRect> &frames) {
    m_fullScreen = frames;
    emit fullScreenChanged();
}

void ManualDesktopWatch::setDocks(const QList<QRect> &frames) {
    m_docks = frames;
    emit docksChanged();
}
