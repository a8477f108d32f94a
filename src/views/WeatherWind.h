#pragma once

#include "Clock.h"
#include "ShotTypes.h"
#include "WindForecast.h"
#include "WindLocation.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class Defaults;

// What the wind source needs besides its defaults store and forecast function; the real ones by default.
struct WeatherWindServices {
    using LocationFactory = std::function<std::unique_ptr<LocationSource>()>;

    Clock *clock = &systemClock();
    Scheduler *scheduler = &timerScheduler();
    // Makes the location source on the first start while enabled; by default an UnavailableLocation.
    LocationFactory makeLocation = [] { return std::make_unique<UnavailableLocation>(); };
};

// The source that can supply local wind snapshots for the cards' breeze: one approximate location, one
// forecast request there, the result published as a snapshot and refreshed every refreshInterval seconds. It
// does nothing at all until enabled, and nothing in the program enables it. Every published property
// announces every assignment through its signal. Main thread only.
class WeatherWind : public QObject {
    Q_OBJECT
public:
    using OnChange = std::function<void(const std::optional<WindWeatherSnapshot> &)>;

    static constexpr double refreshInterval = 1200;   // seconds between refreshes
    static constexpr double locationTimeout = 20;     // seconds to wait for a location
    static constexpr double locationMaximumAge = 300; // seconds a location may lie from now, either way
    static constexpr double desiredAccuracy = 1000;   // metres

    explicit WeatherWind(Defaults &defaults, WindForecast::Fetch fetch = &WindForecast::fetch,
                         WeatherWindServices services = {}, QObject *parent = nullptr);
    ~WeatherWind() override;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const std::optional<WindWeatherSnapshot> &snapshot() const { return m_snapshot; }
    const QString &status() const { return m_status; }
    bool refreshing() const { return m_refreshing; }

    // Called each time the source sets or clears its snapshot (also when clearing an absent one).
    void setOnChange(OnChange onChange) { m_onChange = std::move(onChange); }
    Defaults &defaults() const { return m_defaults; }

    // Does nothing unless enabled. Otherwise refreshes now when permitted (asking for permission first when
    // the user started it), and keeps the refresh timer running.
    void start(bool userInitiated);
    // Whatever `enabled` says: stops the timer and all pending work, clears the snapshot and reports its
    // absence through onChange. The status stays.
    void stop();

    // The forecast request and its address, as used by default.
    static QUrl forecastUrl(double latitude, double longitude) {
        return WindForecast::url(latitude, longitude);
    }
    static WindForecast::Cancel fetchForecast(double latitude, double longitude, WindForecast::Done done) {
        return WindForecast::fetch(latitude, longitude, std::move(done));
    }

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void snapshotChanged(const std::optional<WindWeatherSnapshot> &snapshot);
    void statusChanged(const QString &status);
    void refreshingChanged(bool refreshing);

private:
    void permissionChanged();
    void locationsUpdated(const QList<LocationFix> &fixes);
    void locationFailedWith(const Failure &failure);

    void refreshLocation();
    void locationFailed();
    void fetchWeather(double latitude, double longitude);
    void forecastArrived(quint64 token, Result<WindWeatherSnapshot> result);
    void discardExpiredSnapshot();
    void scheduleRefresh();
    void cancelForecast();

    void setSnapshot(std::optional<WindWeatherSnapshot> snapshot);
    void setStatus(const QString &status);
    void setRefreshing(bool refreshing);

    Defaults &m_defaults;
    WindForecast::Fetch m_fetch;
    WeatherWindServices m_services;
    OnChange m_onChange;

    bool m_enabled = false;
    std::optional<WindWeatherSnapshot> m_snapshot;
    QString m_status;
    bool m_refreshing = false;

    std::unique_ptr<LocationSource> m_location;
    ScheduledTask m_timer;
    ScheduledTask m_locationTimeout;
    WindForecast::Cancel m_cancelForecast;
    quint64 m_generation = 0;       // renewed by every forecast request and by stop()
    bool m_forecastPending = false; // the request of m_generation has not answered and was not cancelled
    bool m_awaitingLocation = false;
};
