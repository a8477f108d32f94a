#include "DragOffer.h"

#include "Clock.h"
#include "X11DragOffer.h"

#include <QGuiApplication>

namespace {
// Sessions without X11: the toolkit's drag source answers every reader.
class NoDragOffer final : public DragOffer {
public:
    void dragStarted(const QList<QUrl> &, quint64) override {}
    void dragEnded(bool) override {}
};
} // namespace

DragOffer &DragOffer::current() {
    static NoDragOffer none;
    static DragOffer &chosen = []() -> DragOffer & {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return none;
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        // Lives as long as the application.
        return *new X11DragOffer(x11 ? x11->connection() : nullptr, timerScheduler(), qGuiApp);
    }();
    return chosen;
}
