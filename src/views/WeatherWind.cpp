/*
 * Runs a refresh as a chain: start() checks the permission, refreshLocation() asks for a position,
 * locationsUpdated() accepts a fix, fetchWeather() requests the forecast and forecastArrived()
 * publishes it. m_awaitingLocation and m_forecastPending tell which answer is expected, and
 * answers that come at another time are dropped. m_generation tells a current forecast answer from
 * one to an earlier request. Failures end the attempt but keep a snapshot that is still fresh,
 * while stop() and a denied permission clear it. The timer starts the chain again without user
 * involvement.
 */
#include "WeatherWind.h"

#include "ClothWind.h"
#include "Languages.h"
#include "Log.h"
#include "MainThread.h"

#include <QPointer>

#include <cmath>
#include <utility>

namespace {

QString initialStatus() {
    return localized(QStringLiteral("Gentle decorative breeze"), QStringLiteral("Brisa decorativa suave"),
                     QStringLiteral("轻微装饰风"));
}
QString permissionNotAskedStatus() {
    return localized(QStringLiteral("Enable location access to use local wind"),
                     QStringLiteral("Permite la ubicación"), QStringLiteral("请允许定位，以使用当地风力"));
}
QString permissionDeniedStatus() {
    return localized(
        QStringLiteral(
            "Location unavailable. Allow Vormelic in system settings → Privacy & Security → Location "
            "Services."),
        QStringLiteral("Permite Vormelic en ajustes del sistema → Localización."),
        QStringLiteral("定位不可用。请在系统设置 → 隐私与安全性 → 定位服务中允许 Vormelic。"));
}
QString locatingStatus() {
    return localized(QStringLiteral("Getting approximate location…"), QStringLiteral("Buscando ubicación…"),
                     QStringLiteral("正在获取大致位置…"));
}
QString locationFailedStatus() {
    return localized(QStringLiteral("Could not get location. Retry when ready."),
                     QStringLiteral("No se pudo localizar. Reintenta."),
                     QStringLiteral("暂时无法定位，可稍后重试。"));
}
QString permissionWithdrawnStatus() {
    return localized(QStringLiteral("Location permission is off; using decorative breeze"),
                     QStringLiteral("Sin ubicación; brisa decorativa"),
                     QStringLiteral("定位权限已关闭，使用装饰风"));
}
QString forecastRequestedStatus() {
    return localized(QStringLiteral("Updating local weather…"), QStringLiteral("Actualizando el tiempo…"),
                     QStringLiteral("正在更新当地天气…"));
}
QString forecastFailedStatus() {
    return localized(
        QStringLiteral("Weather unavailable; retry later. Fresh cached wind is used for up to one hour."),
        QStringLiteral("Tiempo no disponible; reintenta. Caché de una hora."),
        QStringLiteral("天气暂不可用，可稍后重试；已有风力数据最多使用一小时。"));
}

bool isAuthorized(LocationPermission permission) {
    return permission == LocationPermission::AuthorizedAlways ||
           permission == LocationPermission::AuthorizedWhenInUse;
}

// The limits themselves are valid: 90 and -180 pass, 90.01 as a latitude does not. NaN and
// infinity fail the finite check.
bool isValidCoordinate(double latitude, double longitude) {
    return std::isfinite(latitude) && std::isfinite(longitude) && std::abs(latitude) <= 90 &&
           std::abs(longitude) <= 180;
}

} // namespace

WeatherWind::WeatherWind(Defaults &defaults, WindForecast::Fetch fetch, WeatherWindServices services,
                         QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_fetch(std::move(fetch))
    , m_services(std::move(services))
    , m_status(initialStatus()) {}

// Cancels the pending work directly instead of calling stop(), which would emit signals and call
// onChange during destruction.
WeatherWind::~WeatherWind() {
    VORMELIC_MAIN_THREAD_ONLY();
    m_timer.cancel();
    m_locationTimeout.cancel();
    cancelForecast();
}

// Only sets the flag and announces it; beginning and ending the work is left to start() and
// stop().
void WeatherWind::setEnabled(bool enabled) {
    VORMELIC_MAIN_THREAD_ONLY();
    m_enabled = enabled;
    Q_EMIT enabledChanged(enabled);
}

void WeatherWind::start(bool userInitiated) {
    VORMELIC_MAIN_THREAD_ONLY();
    if (!m_enabled)
        return;
    // The source is made once and reused. The connections belong inside this block, since
    // repeating them would deliver each answer several times.
    if (!m_location) {
        m_location = m_services.makeLocation();
        m_location->setDesiredAccuracy(desiredAccuracy);
        connect(m_location.get(), &LocationSource::permissionChanged, this, &WeatherWind::permissionChanged);
        connect(m_location.get(), &LocationSource::locationsUpdated, this, &WeatherWind::locationsUpdated);
        connect(m_location.get(), &LocationSource::failed, this, &WeatherWind::locationFailedWith);
    }
    const LocationPermission permission = m_location->permission();
    if (isAuthorized(permission)) {
        refreshLocation();
    } else if (permission == LocationPermission::NotDetermined) {
        setStatus(permissionNotAskedStatus());
        // Only a start by the user may bring up the permission request; timer ticks pass false and
        // just set the status.
        if (userInitiated)
            m_location->requestPermission();
    } else {
        setStatus(permissionDeniedStatus());
        setSnapshot(std::nullopt);
    }
    // The timer runs whatever the permission is, so a later tick checks it again. The test keeps
    // repeated starts from stacking timers.
    if (!m_timer)
        scheduleRefresh();
}

void WeatherWind::stop() {
    VORMELIC_MAIN_THREAD_ONLY();
    // Makes the token of any request under way outdated, so a late answer is ignored even if it
    // can no longer be cancelled.
    ++m_generation;
    m_timer.cancel();
    // Emptied as well as cancelled, so that the next start() sees no timer and schedules one.
    m_timer = {};
    cancelForecast();
    m_locationTimeout.cancel();
    m_locationTimeout = {};
    if (m_location)
        m_location->stopUpdatingLocation();
    m_awaitingLocation = false;
    setRefreshing(false);
    setSnapshot(std::nullopt);
}

// Each task fires once and arms its successor. Arming comes before start(), so a stop() called by
// a listener during start() cancels the new timer too instead of being undone by it.
void WeatherWind::scheduleRefresh() {
    m_timer = m_services.scheduler->after(refreshInterval, this, [this] {
        scheduleRefresh();
        start(false);
    });
}

void WeatherWind::cancelForecast() {
    m_forecastPending = false;
    // The member is emptied before the function runs, so a nested call cannot cancel the same
    // request twice.
    if (m_cancelForecast)
        std::exchange(m_cancelForecast, {})();
}

void WeatherWind::permissionChanged() {
    if (!m_enabled)
        return;
    const LocationPermission permission = m_location->permission();
    if (permission == LocationPermission::Denied || permission == LocationPermission::Restricted) {
        stop();
        // Set after stop(), which leaves the status as it was. A permission that is still
        // undetermined matches neither branch and changes nothing.
        setStatus(permissionWithdrawnStatus());
    } else if (isAuthorized(permission)) {
        start(false);
    }
}

void WeatherWind::refreshLocation() {
    // m_refreshing stays true through the location and forecast steps, so a timer tick or second
    // start during either one is ignored.
    if (!m_enabled || m_refreshing || m_awaitingLocation)
        return;
    // Set before the request, because a source that answers at once would otherwise have its fix
    // dropped by locationsUpdated().
    m_awaitingLocation = true;
    setRefreshing(true);
    setStatus(locatingStatus());
    m_location->requestLocation();
    m_locationTimeout.cancel();
    m_locationTimeout = m_services.scheduler->after(locationTimeout, this, [this] {
        // The source may have answered inside requestLocation(), before this timeout existed to be
        // cancelled; the flag then makes it do nothing.
        if (m_awaitingLocation) {
            qCWarning(lcViews).noquote() << "location: no position within" << locationTimeout << "seconds";
            locationFailed();
        }
    });
}

void WeatherWind::locationsUpdated(const QList<LocationFix> &fixes) {
    if (!m_enabled || !m_awaitingLocation || fixes.isEmpty())
        return;
    const LocationFix &fix = fixes.last();
    const QDateTime now = m_services.clock->now();
    // The negated comparison rejects NaN as well as negative accuracies. An age of 299 s passes
    // and 300 s does not, for past and future timestamps alike. A rejected fix leaves the attempt
    // open, so a better one can still arrive before the timeout.
    if (!(fix.horizontalAccuracy >= 0) || !fix.timestamp.isValid() ||
        std::abs(double(fix.timestamp.msecsTo(now))) >= locationMaximumAge * 1000)
        return;
    m_awaitingLocation = false;
    m_locationTimeout.cancel();
    m_locationTimeout = {};
    if (!isValidCoordinate(fix.latitude, fix.longitude)) {
        // A position no forecast can be asked for ends the attempt instead of blocking later refreshes.
        qCWarning(lcViews).noquote() << "location: coordinate out of range" << fix.latitude << fix.longitude;
        locationFailed();
        return;
    }
    fetchWeather(fix.latitude, fix.longitude);
}

void WeatherWind::locationFailedWith(const Failure &failure) {
    // A failure reported after the attempt has ended must not overwrite the status of a later
    // step.
    if (!m_awaitingLocation)
        return;
    qCWarning(lcViews).noquote() << failure.describe();
    locationFailed();
}

void WeatherWind::locationFailed() {
    if (m_location)
        m_location->stopUpdatingLocation();
    m_locationTimeout.cancel();
    m_locationTimeout = {};
    m_awaitingLocation = false;
    setRefreshing(false);
    discardExpiredSnapshot();
    setStatus(locationFailedStatus());
}

void WeatherWind::fetchWeather(double latitude, double longitude) {
    if (!m_enabled || !isValidCoordinate(latitude, longitude))
        return;
    const double roundedLatitude = WindForecast::twoDecimals(latitude);
    const double roundedLongitude = WindForecast::twoDecimals(longitude);
    cancelForecast();
    // Taken after the older request is cancelled; the callback carries this number so
    // forecastArrived() can recognise its request.
    const quint64 token = ++m_generation;
    // Set before m_fetch runs, since an immediate answer would be thrown away if nothing counted
    // as pending.
    m_forecastPending = true;
    setRefreshing(true);
    setStatus(forecastRequestedStatus());
    // Held in a local first: an immediate answer may already have finished this request or begun
    // another, whose cancel function must not be overwritten.
    WindForecast::Cancel cancel =
        m_fetch(roundedLatitude, roundedLongitude,
                MainThread::guarded(this, [token](WeatherWind &wind, Result<WindWeatherSnapshot> result) {
                    wind.forecastArrived(token, std::move(result));
                }));
    // A fetch that answered at once has nothing left to cancel.
    if (m_forecastPending && m_generation == token)
        m_cancelForecast = std::move(cancel);
}

void WeatherWind::forecastArrived(quint64 token, Result<WindWeatherSnapshot> result) {
    // Drops answers that come after disabling, after a cancel or a second time, and those
    // belonging to an earlier request.
    if (!m_enabled || !m_forecastPending || m_generation != token)
        return;
    m_forecastPending = false;
    m_cancelForecast = {};
    if (result) {
        // The snapshot goes first, so listeners to the refreshing and status signals already find
        // the new wind.
        setSnapshot(result.value());
        setRefreshing(false);
        setStatus(WindForecast::summary(result.value()));
    } else {
        qCWarning(lcViews).noquote() << result.failure().describe();
        setRefreshing(false);
        discardExpiredSnapshot();
        setStatus(forecastFailedStatus());
    }
}

// Called after failures: a snapshot still fresh by the clock goes on being used, and an outdated
// one is cleared and announced.
void WeatherWind::discardExpiredSnapshot() {
    if (Wind::freshSnapshot(m_snapshot, m_services.clock->now()))
        return;
    setSnapshot(std::nullopt);
}

void WeatherWind::setSnapshot(std::optional<WindWeatherSnapshot> snapshot) {
    // Stored before the signal and the callback, so both receive, and can read back through
    // snapshot(), the new value.
    m_snapshot = std::move(snapshot);
    Q_EMIT snapshotChanged(m_snapshot);
    if (m_onChange)
        m_onChange(m_snapshot);
}

void WeatherWind::setStatus(const QString &status) {
    m_status = status;
    Q_EMIT statusChanged(m_status);
}

void WeatherWind::setRefreshing(bool refreshing) {
    m_refreshing = refreshing;
    Q_EMIT refreshingChanged(refreshing);
}
