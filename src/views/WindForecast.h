#pragma once

#include "Result.h"
#include "ShotTypes.h"

#include <QByteArray>
#include <QDateTime>
#include <QUrl>

#include <functional>
#include <optional>

// The current wind at one place from the public weather forecast web service, as a WindWeatherSnapshot.
namespace WindForecast {

inline const QString host = QStringLiteral("api.open-meteo.com");
inline const QString path = QStringLiteral("/v1/forecast");
inline constexpr qint64 maximumBodyBytes = 99'999;
inline constexpr double requestTimeout = 15; // seconds

inline constexpr double maximumSpeed = 100;        // metres per second
inline constexpr double maximumGust = 150;         // metres per second
inline constexpr double minimumTemperature = -100; // degrees Celsius
inline constexpr double maximumTemperature = 70;

// The steps that name each kind of failure.
inline const QString badServerResponseStep = QStringLiteral("forecast response"); // not HTTP, status, size
inline const QString cannotParseResponseStep = QStringLiteral("forecast values"); // out of range
inline const QString decodingStep = QStringLiteral("forecast decoding");          // JSON shape and types
inline const QString transportStep = QStringLiteral("forecast request");          // the connection

// Two decimals, halves away from zero (-0.125 gives -0.13).
double twoDecimals(double value);

// https://<host>/v1/forecast with "latitude", "longitude" (each brought to two decimals and
// written "%.2f" with a point as separator, never "-0.00"), "current" and
// "wind_speed_unit", in this order.
QUrl url(double latitude, double longitude);

// A JSON object with a required object "current" holding the numbers "wind_speed_10m", "wind_gusts_10m",
// "temperature_2m" and the integer "weather_code"; other members are ignored. Values out of range fail with
// cannotParseResponseStep; the gust is raised to the speed when lower; receivedAt is `now`.
Result<WindWeatherSnapshot> decode(const QByteArray &data, const QDateTime &now);

// The answer of the service: only an HTTP status 200 (nothing: not an HTTP response) with a body of at most
// maximumBodyBytes is decoded; anything else fails with badServerResponseStep.
Result<WindWeatherSnapshot> accept(std::optional<int> httpStatus, const QByteArray &body,
                                   const QDateTime &now);

// The word for a WMO weather code in the user's current language ("Clear", "Cloudy", ..., "Weather").
QString conditionWord(int code);
// "<condition> · <temperature, no decimals> °C · <wind word> <speed, one decimal> m/s", point as separator.
QString summary(const WindWeatherSnapshot &snapshot);

// One asynchronous forecast request. `done` is called once on the main thread with the snapshot or the
// failure, unless the request is cancelled first through the returned function (after which it never is).
using Done = std::function<void(Result<WindWeatherSnapshot>)>;
using Cancel = std::function<void()>;
using Fetch = std::function<Cancel(double latitude, double longitude, Done done)>;

// The default Fetch: one HTTPS GET of url() with a timeout of requestTimeout, the body read no further than
// maximumBodyBytes + 1, the answer judged by accept() at the current time. Main thread only.
Cancel fetch(double latitude, double longitude, Done done);

} // namespace WindForecast
