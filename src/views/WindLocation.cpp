#include "WindLocation.h"

#include <QMetaObject>

void UnavailableLocation::requestLocation() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            Q_EMIT failed(Failure{QStringLiteral("location"), 0, QStringLiteral("no location service"), {}});
        },
        Qt::QueuedConnection);
}
