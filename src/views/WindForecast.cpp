#include "WindForecast.h"

#include "Languages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrlQuery>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace WindForecast {
namespace {

const QString currentFields = QStringLiteral("temperature_2m,weather_code,wind_speed_10m,wind_gusts_10m");

// printf's "%.<precision>f" without any locale: a point as separator, and exact halves of the stored binary
// value rounded to even as printf does (QString::asprintf would round them away from zero).
QString fixed(double value, int precision) {
    std::array<char, 400> buffer{};
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                            std::chars_format::fixed, precision);
    if (error != std::errc())
        return QStringLiteral("nan");
    return QString::fromLatin1(buffer.data(), int(end - buffer.data()));
}

// Two decimals; a negative zero is written as zero.
QString coordinate(double value) {
    return fixed(twoDecimals(value) + 0.0, 2);
}

Failure decodingFailure(const QString &message) {
    return Failure{decodingStep, 0, message, {}};
}

Result<double> number(const QJsonObject &object, const QString &key) {
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return decodingFailure(QStringLiteral("missing member \"%1\"").arg(key));
    if (!value.isDouble())
        return decodingFailure(QStringLiteral("member \"%1\" is not a number").arg(key));
    return value.toDouble();
}

Result<int> integer(const QJsonObject &object, const QString &key) {
    const Result<double> value = number(object, key);
    if (!value)
        return value.failure();
    const double v = value.value();
    if (v != std::trunc(v) || v < double(std::numeric_limits<int>::min()) ||
        v > double(std::numeric_limits<int>::max()))
        return decodingFailure(QStringLiteral("member \"%1\" is not an integer").arg(key));
    return int(v);
}

bool within(double value, double low, double high) {
    return value >= low && value <= high;
}

} // namespace

double twoDecimals(double value) {
    return std::round(value * 100) / 100;
}

QUrl url(double latitude, double longitude) {
    QUrl result;
    result.setScheme(QStringLiteral("https"));
    result.setHost(host);
    result.setPath(path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("latitude"), coordinate(latitude));
    query.addQueryItem(QStringLiteral("longitude"), coordinate(longitude));
    query.addQueryItem(QStringLiteral("current"), currentFields);
    query.addQueryItem(QStringLiteral("wind_speed_unit"), QStringLiteral("ms"));
    result.setQuery(query);
    return result;
}

Result<WindWeatherSnapshot> decode(const QByteArray &data, const QDateTime &now) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return decodingFailure(error.errorString());
    if (!document.isObject())
        return decodingFailure(QStringLiteral("the answer is not an object"));
    const QJsonValue currentValue = document.object().value(QStringLiteral("current"));
    if (currentValue.isUndefined())
        return decodingFailure(QStringLiteral("missing member \"current\""));
    if (!currentValue.isObject())
        return decodingFailure(QStringLiteral("member \"current\" is not an object"));
    const QJsonObject current = currentValue.toObject();

    const Result<double> speed = number(current, QStringLiteral("wind_speed_10m"));
    if (!speed)
        return speed.failure();
    const Result<double> gust = number(current, QStringLiteral("wind_gusts_10m"));
    if (!gust)
        return gust.failure();
    const Result<double> temperature = number(current, QStringLiteral("temperature_2m"));
    if (!temperature)
        return temperature.failure();
    const Result<int> code = integer(current, QStringLiteral("weather_code"));
    if (!code)
        return code.failure();

    if (!within(speed.value(), 0, maximumSpeed) || !within(gust.value(), 0, maximumGust) ||
        !within(temperature.value(), minimumTemperature, maximumTemperature))
        return Failure{cannotParseResponseStep, 0, QStringLiteral("wind or temperature out of range"), {}};

    WindWeatherSnapshot snapshot;
    snapshot.speed = speed.value();
    snapshot.gust = std::max(gust.value(), speed.value());
    snapshot.temperature = temperature.value();
    snapshot.code = code.value();
    snapshot.receivedAt = now;
    return snapshot;
}

Result<WindWeatherSnapshot> accept(std::optional<int> httpStatus, const QByteArray &body,
                                   const QDateTime &now) {
    if (!httpStatus)
        return Failure{badServerResponseStep, 0, QStringLiteral("not an HTTP response"), {}};
    if (*httpStatus != 200)
        return Failure{badServerResponseStep, 0, QStringLiteral("HTTP status %1").arg(*httpStatus), {}};
    if (body.size() > maximumBodyBytes)
        return Failure{
            badServerResponseStep, 0, QStringLiteral("body larger than %1 bytes").arg(maximumBodyBytes), {}};
    return decode(body, now);
}

QString conditionWord(int code) {
    if (code == 0)
        return localized(QStringLiteral("Clear"), QStringLiteral("Despejado"), QStringLiteral("晴"));
    if (code >= 1 && code <= 3)
        return localized(QStringLiteral("Cloudy"), QStringLiteral("Nublado"), QStringLiteral("多云"));
    if (code == 45 || code == 48)
        return localized(QStringLiteral("Fog"), QStringLiteral("Niebla"), QStringLiteral("雾"));
    if ((code >= 51 && code <= 67) || (code >= 80 && code <= 82))
        return localized(QStringLiteral("Rain"), QStringLiteral("Lluvia"), QStringLiteral("雨"));
    if ((code >= 71 && code <= 77) || code == 85 || code == 86)
        return localized(QStringLiteral("Snow"), QStringLiteral("Nieve"), QStringLiteral("雪"));
    if (code >= 95 && code <= 99)
        return localized(QStringLiteral("Thunderstorm"), QStringLiteral("Tormenta"), QStringLiteral("雷雨"));
    return localized(QStringLiteral("Weather"), QStringLiteral("Tiempo"), QStringLiteral("天气"));
}

QString summary(const WindWeatherSnapshot &snapshot) {
    const QString windWord =
        localized(QStringLiteral("Wind"), QStringLiteral("Viento"), QStringLiteral("风速"));
    return conditionWord(snapshot.code) + QStringLiteral(" · ") + fixed(snapshot.temperature, 0) +
           QStringLiteral(" °C · ") + windWord + QLatin1Char(' ') + fixed(snapshot.speed, 1) +
           QStringLiteral(" m/s");
}

} // namespace WindForecast
