#pragma once

#include "Result.h"

#include <QDateTime>
#include <QList>
#include <QObject>

// One reported position.
struct LocationFix {
    double latitude = 0;
    double longitude = 0;
    double horizontalAccuracy = -1; // metres; negative: not valid
    QDateTime timestamp;
};

enum class LocationPermission { NotDetermined, Restricted, Denied, AuthorizedAlways, AuthorizedWhenInUse };

// A source of the user's approximate location that asks for permission and reports one position on request.
// Reports arrive through the signals, on the main thread.
class LocationSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual LocationPermission permission() const = 0;
    virtual void setDesiredAccuracy(double metres) = 0;
    // Asks the user for permission while the program is in use.
    virtual void requestPermission() = 0;
    // Asks for one position: locationsUpdated() or failed() follows.
    virtual void requestLocation() = 0;
    virtual void stopUpdatingLocation() = 0;

Q_SIGNALS:
    void permissionChanged();
    void locationsUpdated(const QList<LocationFix> &fixes);
    void failed(const Failure &failure);
};

// This system has no location service: the permission is restricted and no position is ever reported.
class UnavailableLocation final : public LocationSource {
    Q_OBJECT
public:
    using LocationSource::LocationSource;

    LocationPermission permission() const override { return LocationPermission::Restricted; }
    void setDesiredAccuracy(double) override {}
    void requestPermission() override {}
    void requestLocation() override;
    void stopUpdatingLocation() override {}
};
