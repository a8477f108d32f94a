#include "WindForecast.h"

#include "LanguageScope.h"

#include <QLocale>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

QByteArray answer(const QByteArray &current) {
    return "{\"current\":{" + current + "}}";
}

QByteArray fourMembers(const QByteArray &speed, const QByteArray &gust, const QByteArray &temperature,
                       const QByteArray &code) {
    return answer("\"wind_speed_10m\":" + speed + ",\"wind_gusts_10m\":" + gust +
                  ",\"temperature_2m\":" + temperature + ",\"weather_code\":" + code);
}

WindWeatherSnapshot reading(double speed, double gust, double temperature, int code) {
    return WindWeatherSnapshot{speed, gust, temperature, code, now};
}

} // namespace

TEST(WindForecastTest, AddressHasThePathAndTheFourQueryItemsInOrder) {
    const QUrl url = WindForecast::url(52.5167, 13.3833);
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.host(), "api.open-meteo.com");
    EXPECT_EQ(url.path(), "/v1/forecast");
    const QList<std::pair<QString, QString>> expected = {
        {"latitude", "52.52"},
        {"longitude", "13.38"},
        {"current", "temperature_2m,weather_code,wind_speed_10m,wind_gusts_10m"},
        {"wind_speed_unit", "ms"},
    };
    EXPECT_EQ(QUrlQuery(url).queryItems(QUrl::FullyDecoded), expected);
}

TEST(WindForecastTest, CoordinatesAreWrittenWithTwoDecimalsAndAPointInAnyLocale) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::vector<std::pair<double, QString>> cases = {
        {52.52, "52.52"},  {-0.13, "-0.13"},   {5, "5.00"},        {-0.125, "-0.13"},
        {0.125, "0.13"},   {-0.001, "0.00"},   {-0.0, "0.00"},     {90, "90.00"},
        {-180, "-180.00"}, {13.3833, "13.38"}, {52.5167, "52.52"}, {-33.865, "-33.87"},
    };
    for (const auto &[value, text] : cases) {
        const QUrlQuery query(WindForecast::url(value, value));
        EXPECT_EQ(query.queryItemValue("latitude"), text) << value;
        EXPECT_EQ(query.queryItemValue("longitude"), text) << value;
    }
    QLocale::setDefault(previous);
}

TEST(WindForecastTest, DecodesTheCurrentValuesAndIgnoresOtherMembers) {
    const QByteArray body = R"({"latitude":52.52,"current_units":{"wind_speed_10m":"m/s"},
        "current":{"time":"2026-03-01T12:00","interval":900,"temperature_2m":18.4,"weather_code":2,
        "wind_speed_10m":4.0,"wind_gusts_10m":7.25}})";
    const Result<WindWeatherSnapshot> result = WindForecast::decode(body, now);
    ASSERT_TRUE(result) << result.failure().describe().toStdString();
    EXPECT_EQ(result.value(), reading(4.0, 7.25, 18.4, 2));
}

TEST(WindForecastTest, ValuesWithinTheLimitsAreAcceptedAndTheGustIsNeverBelowTheSpeed) {
    struct Case {
        QByteArray body;
        WindWeatherSnapshot expected;
    };
    const std::vector<Case> cases = {
        {fourMembers("5", "3", "10", "0"), reading(5, 5, 10, 0)},
        {fourMembers("100", "150", "70", "95"), reading(100, 150, 70, 95)},
        {fourMembers("0", "0", "-100", "-1"), reading(0, 0, -100, -1)},
        {fourMembers("2.5", "2.5", "0.5", "3.0"), reading(2.5, 2.5, 0.5, 3)},
        {fourMembers("100", "0", "-3", "61"), reading(100, 100, -3, 61)},
    };
    for (const Case &c : cases) {
        const Result<WindWeatherSnapshot> result = WindForecast::decode(c.body, now);
        ASSERT_TRUE(result) << c.body.constData() << ": " << result.failure().describe().toStdString();
        EXPECT_EQ(result.value(), c.expected) << c.body.constData();
    }
}

TEST(WindForecastTest, ValuesOutOfRangeCannotBeParsed) {
    const std::vector<QByteArray> bodies = {
        fourMembers("100.5", "120", "10", "0"), fourMembers("5", "-1", "10", "0"),
        fourMembers("5", "8", "70.5", "0"),     fourMembers("5", "8", "-100.5", "0"),
        fourMembers("-0.1", "8", "10", "0"),    fourMembers("5", "150.01", "10", "0"),
        fourMembers("1e400", "8", "10", "0"),
    };
    for (const QByteArray &body : bodies) {
        const Result<WindWeatherSnapshot> result = WindForecast::decode(body, now);
        ASSERT_FALSE(result) << body.constData();
        // A number too large for a double may already fail as JSON; it never passes.
        if (!body.contains("1e400")) {
            EXPECT_EQ(result.failure().step, WindForecast::cannotParseResponseStep) << body.constData();
        }
    }
}

TEST(WindForecastTest, MissingMembersAndWrongTypesFailToDecode) {
    const std::vector<QByteArray> bodies = {
        answer(R"("wind_speed_10m":5,"wind_gusts_10m":8,"temperature_2m":10)"),
        answer(R"("wind_gusts_10m":8,"temperature_2m":10,"weather_code":1)"),
        answer(R"("wind_speed_10m":5,"temperature_2m":10,"weather_code":1)"),
        answer(R"("wind_speed_10m":5,"wind_gusts_10m":8,"weather_code":1)"),
        fourMembers("\"5\"", "8", "10", "1"),
        fourMembers("5", "null", "10", "1"),
        fourMembers("5", "8", "true", "1"),
        fourMembers("5", "8", "10", "2.5"),
        fourMembers("5", "8", "10", "\"2\""),
        fourMembers("5", "8", "10", "1e12"),
        R"({"hourly":{}})",
        R"({"current":[5,8,10,1]})",
        R"([{"current":{}}])",
        "",
        "not json",
        fourMembers("5", "8", "10", "1") + "trailing",
    };
    for (const QByteArray &body : bodies) {
        const Result<WindWeatherSnapshot> result = WindForecast::decode(body, now);
        ASSERT_FALSE(result) << body.constData();
        EXPECT_EQ(result.failure().step, WindForecast::decodingStep) << body.constData();
    }
}

TEST(WindForecastTest, OnlyStatus200WithABodyOfAtMost99999BytesIsDecoded) {
    const QByteArray valid = fourMembers("4", "6", "12", "1");
    QByteArray largest = valid;
    largest.append(QByteArray(99'999 - valid.size(), ' '));
    ASSERT_EQ(largest.size(), 99'999);
    const QByteArray tooLarge = largest + ' ';

    EXPECT_TRUE(WindForecast::accept(200, valid, now));
    EXPECT_TRUE(WindForecast::accept(200, largest, now));

    const std::vector<std::pair<std::optional<int>, QByteArray>> refused = {
        {204, valid}, {200, tooLarge}, {201, valid},          {301, valid},
        {404, valid}, {500, valid},    {std::nullopt, valid},
    };
    for (const auto &[status, body] : refused) {
        const Result<WindWeatherSnapshot> result = WindForecast::accept(status, body, now);
        ASSERT_FALSE(result) << status.value_or(-1) << " " << body.size();
        EXPECT_EQ(result.failure().step, WindForecast::badServerResponseStep);
    }
    EXPECT_EQ(WindForecast::accept(200, "{}", now).failure().step, WindForecast::decodingStep);
}

TEST(WindForecastTest, ConditionWordsCoverTheWeatherCodes) {
    const std::vector<std::pair<int, QString>> cases = {
        {0, "Clear"},     {1, "Cloudy"},   {2, "Cloudy"},        {3, "Cloudy"},        {4, "Weather"},
        {44, "Weather"},  {45, "Fog"},     {46, "Weather"},      {48, "Fog"},          {49, "Weather"},
        {50, "Weather"},  {51, "Rain"},    {67, "Rain"},         {68, "Weather"},      {70, "Weather"},
        {71, "Snow"},     {77, "Snow"},    {78, "Weather"},      {79, "Weather"},      {80, "Rain"},
        {82, "Rain"},     {83, "Weather"}, {84, "Weather"},      {85, "Snow"},         {86, "Snow"},
        {87, "Weather"},  {94, "Weather"}, {95, "Thunderstorm"}, {96, "Thunderstorm"}, {99, "Thunderstorm"},
        {100, "Weather"}, {-1, "Weather"}, {-45, "Weather"},
    };
    for (const auto &[code, word] : cases)
        EXPECT_EQ(WindForecast::conditionWord(code), word) << code;
}

TEST(WindForecastTest, SummaryNamesConditionTemperatureAndWindInEachLanguage) {
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    struct Case {
        QString language;
        WindWeatherSnapshot snapshot;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"en-US", reading(4.0, 9, 18.4, 2), "Cloudy · 18 °C · Wind 4.0 m/s"},
        {"en-US", reading(12.24, 20, -3.6, 71), "Snow · -4 °C · Wind 12.2 m/s"},
        {"en-US", reading(0, 0, 0, 100), "Weather · 0 °C · Wind 0.0 m/s"},
        // Exact halves round to even, as printf does.
        {"en-US", reading(12.25, 20, 18.5, 1), "Cloudy · 18 °C · Wind 12.2 m/s"},
        {"en-US", reading(0.75, 1, 19.5, 1), "Cloudy · 20 °C · Wind 0.8 m/s"},
        {"en-US", reading(99.96, 100, -99.6, 3), "Cloudy · -100 °C · Wind 100.0 m/s"},
        {"es-ES", reading(4.0, 9, 18.4, 2), "Nublado · 18 °C · Viento 4.0 m/s"},
        {"es-ES", reading(1.06, 2, 25, 0), "Despejado · 25 °C · Viento 1.1 m/s"},
        {"es-ES", reading(3, 3, 9, 45), "Niebla · 9 °C · Viento 3.0 m/s"},
        {"es-ES", reading(3, 3, 9, 80), "Lluvia · 9 °C · Viento 3.0 m/s"},
        {"es-ES", reading(3, 3, 9, 85), "Nieve · 9 °C · Viento 3.0 m/s"},
        {"es-ES", reading(3, 3, 9, 96), "Tormenta · 9 °C · Viento 3.0 m/s"},
        {"es-ES", reading(3, 3, 9, 49), "Tiempo · 9 °C · Viento 3.0 m/s"},
        {"zh-Hans-CN", reading(4.0, 9, 18.4, 2), "多云 · 18 °C · 风速 4.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, 0), "晴 · 9 °C · 风速 3.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, 48), "雾 · 9 °C · 风速 3.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, 51), "雨 · 9 °C · 风速 3.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, 77), "雪 · 9 °C · 风速 3.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, 95), "雷雨 · 9 °C · 风速 3.0 m/s"},
        {"zh-Hans-CN", reading(3, 3, 9, -1), "天气 · 9 °C · 风速 3.0 m/s"},
    };
    for (const Case &c : cases) {
        LanguageScope language(c.language);
        EXPECT_EQ(WindForecast::summary(c.snapshot), c.expected) << c.language.toStdString();
    }
    QLocale::setDefault(previous);
}
