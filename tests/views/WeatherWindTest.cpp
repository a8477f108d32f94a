#include "WeatherWind.h"

#include "Defaults.h"
#include "LanguageScope.h"
#include "ManualTime.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

const QString initialText = QStringLiteral("Gentle decorative breeze");
const QString notAskedText = QStringLiteral("Enable location access to use local wind");
const QString deniedText = QStringLiteral(
    "Location unavailable. Allow Vormelic in system settings → Privacy & Security → Location Services.");
const QString locatingText = QStringLiteral("Getting approximate location…");
const QString locationFailedText = QStringLiteral("Could not get location. Retry when ready.");
const QString withdrawnText = QStringLiteral("Location permission is off; using decorative breeze");
const QString updatingText = QStringLiteral("Updating local weather…");
const QString forecastFailedText =
    QStringLiteral("Weather unavailable; retry later. Fresh cached wind is used for up to one hour.");

class FakeLocation final : public LocationSource {
public:
    explicit FakeLocation(LocationPermission permission)
        : m_permission(permission) {}

    LocationPermission permission() const override { return m_permission; }
    void setDesiredAccuracy(double metres) override { accuracy = metres; }
    void requestPermission() override { ++permissionRequests; }
    void requestLocation() override { ++locationRequests; }
    void stopUpdatingLocation() override { ++stops; }

    void changePermission(LocationPermission permission) {
        m_permission = permission;
        Q_EMIT permissionChanged();
    }
    void report(const QList<LocationFix> &fixes) { Q_EMIT locationsUpdated(fixes); }
    void fail() { Q_EMIT failed(Failure{QStringLiteral("location"), 0, QStringLiteral("test failure"), {}}); }

    double accuracy = -1;
    int permissionRequests = 0;
    int locationRequests = 0;
    int stops = 0;

private:
    LocationPermission m_permission;
};

struct FetchCall {
    double latitude = 0;
    double longitude = 0;
    WindForecast::Done done;
    bool cancelled = false;
};

class WeatherWindTest : public ::testing::Test {
protected:
    void SetUp() override { make(LocationPermission::AuthorizedWhenInUse); }

    void make(LocationPermission permission) {
        wind.reset();
        location = nullptr;
        locationsMade = 0;
        WeatherWindServices services;
        services.clock = &time;
        services.scheduler = &time;
        services.makeLocation = [this, permission] {
            ++locationsMade;
            auto made = std::make_unique<FakeLocation>(permission);
            location = made.get();
            return made;
        };
        auto fetch = [this](double latitude, double longitude,
                            WindForecast::Done done) -> WindForecast::Cancel {
            auto call = std::make_shared<FetchCall>(FetchCall{latitude, longitude, std::move(done)});
            fetches.push_back(call);
            return [call] { call->cancelled = true; };
        };
        wind = std::make_unique<WeatherWind>(defaults, fetch, services);
        wind->setOnChange([this](const std::optional<WindWeatherSnapshot> &s) { changes.push_back(s); });
    }

    LocationFix fixAt(double latitude, double longitude, double ageSeconds = 10,
                      double accuracy = 800) const {
        return LocationFix{latitude, longitude, accuracy, time.now().addMSecs(qint64(-ageSeconds * 1000))};
    }

    WindWeatherSnapshot reading(double speed, double gust, double temperature, int code,
                                double ageSeconds = 0) const {
        return WindWeatherSnapshot{speed, gust, temperature, code,
                                   time.now().addMSecs(qint64(-ageSeconds * 1000))};
    }

    // Enabled and started: the location was asked for.
    void startEnabled() {
        wind->setEnabled(true);
        wind->start(false);
        ASSERT_NE(location, nullptr);
        ASSERT_TRUE(wind->refreshing());
    }

    // A whole cycle that ends with `snapshot` published.
    void receive(const WindWeatherSnapshot &snapshot) {
        location->report({fixAt(52.5167, 13.3833)});
        ASSERT_FALSE(fetches.empty());
        fetches.back()->done(snapshot);
        ASSERT_EQ(wind->snapshot(), snapshot);
    }

    ManualTime time;
    Defaults defaults;
    std::unique_ptr<WeatherWind> wind;
    FakeLocation *location = nullptr;
    int locationsMade = 0;
    std::vector<std::shared_ptr<FetchCall>> fetches;
    std::vector<std::optional<WindWeatherSnapshot>> changes;
};

} // namespace

TEST_F(WeatherWindTest, StartsIdleWithTheInitialStatusInEachLanguage) {
    EXPECT_FALSE(wind->enabled());
    EXPECT_FALSE(wind->snapshot());
    EXPECT_FALSE(wind->refreshing());
    EXPECT_EQ(wind->status(), initialText);
    EXPECT_EQ(&wind->defaults(), &defaults);
    const std::vector<std::pair<QString, QString>> cases = {{"es-ES", "Brisa decorativa suave"},
                                                            {"zh-Hans", "轻微装饰风"},
                                                            {"en-GB", "Gentle decorative breeze"}};
    for (const auto &[language, text] : cases) {
        LanguageScope scope(language);
        make(LocationPermission::AuthorizedAlways);
        EXPECT_EQ(wind->status(), text) << language.toStdString();
    }
}

TEST_F(WeatherWindTest, WhileDisabledStartDoesNothingAtAll) {
    QSignalSpy statusSpy(wind.get(), &WeatherWind::statusChanged);
    for (bool userInitiated : {false, true})
        wind->start(userInitiated);
    EXPECT_EQ(locationsMade, 0);
    EXPECT_EQ(time.pendingCount(), 0);
    EXPECT_TRUE(fetches.empty());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_EQ(wind->status(), initialText);
    EXPECT_FALSE(wind->refreshing());
    time.advance(3 * WeatherWind::refreshInterval);
    EXPECT_EQ(locationsMade, 0);
}

TEST_F(WeatherWindTest, LaunchAndQuitWithTheDefaultsClearTheSnapshotWithoutAnyRequest) {
    // The program's own construction: real clock, scheduler, location source and forecast fetch.
    Defaults store;
    WeatherWind real(store);
    std::vector<std::optional<WindWeatherSnapshot>> seen;
    real.setOnChange([&](const std::optional<WindWeatherSnapshot> &s) { seen.push_back(s); });
    real.start(false);
    EXPECT_FALSE(real.refreshing());
    EXPECT_EQ(real.status(), initialText);
    real.stop();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen.front());
    EXPECT_FALSE(real.snapshot());
    EXPECT_EQ(real.status(), initialText);
}

TEST_F(WeatherWindTest, StopClearsTheSnapshotEvenWhenAbsentAndKeepsTheStatus) {
    wind->stop();
    wind->stop();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[0]);
    EXPECT_FALSE(changes[1]);
    EXPECT_EQ(wind->status(), initialText);

    startEnabled();
    receive(reading(4, 6, 18.4, 2));
    const QString summary = wind->status();
    changes.clear();
    const int stopsBefore = location->stops;
    wind->stop();
    EXPECT_FALSE(wind->snapshot());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_FALSE(changes[0]);
    EXPECT_EQ(wind->status(), summary);
    EXPECT_EQ(location->stops, stopsBefore + 1);
    EXPECT_EQ(time.pendingCount(), 0); // no timer, no timeout
    EXPECT_EQ(locationsMade, 1);       // the location source stays
}

TEST_F(WeatherWindTest, AFullCyclePublishesTheSnapshotAndItsSummary) {
    wind->setEnabled(true);
    wind->start(false);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->accuracy, 1000);
    EXPECT_EQ(location->locationRequests, 1);
    EXPECT_TRUE(wind->refreshing());
    EXPECT_EQ(wind->status(), locatingText);

    location->report({fixAt(0, 0, 500), fixAt(52.5167, 13.3833)});
    ASSERT_EQ(fetches.size(), 1u);
    EXPECT_EQ(fetches[0]->latitude, 52.52);
    EXPECT_EQ(fetches[0]->longitude, 13.38);
    EXPECT_TRUE(wind->refreshing());
    EXPECT_EQ(wind->status(), updatingText);
    EXPECT_TRUE(changes.empty());

    // Snapshot, then onChange, then refreshing, then the status.
    QStringList order;
    QObject::connect(wind.get(), &WeatherWind::snapshotChanged, [&] { order << "snapshot"; });
    QObject::connect(wind.get(), &WeatherWind::refreshingChanged, [&] { order << "refreshing"; });
    QObject::connect(wind.get(), &WeatherWind::statusChanged, [&] { order << "status"; });
    wind->setOnChange([&](const std::optional<WindWeatherSnapshot> &s) {
        order << "onChange";
        changes.push_back(s);
    });
    const WindWeatherSnapshot received = reading(4, 6, 18.4, 2);
    fetches[0]->done(received);
    EXPECT_EQ(order, QStringList({"snapshot", "onChange", "refreshing", "status"}));
    EXPECT_EQ(wind->snapshot(), received);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], received);
    EXPECT_FALSE(wind->refreshing());
    EXPECT_EQ(wind->status(), "Cloudy · 18 °C · Wind 4.0 m/s");
    EXPECT_EQ(time.pendingCount(), 1); // only the refresh timer; the location timeout was cancelled
}

TEST_F(WeatherWindTest, CoordinatesAreBroughtToTwoDecimalsHalvesAwayFromZero) {
    const std::vector<std::tuple<double, double, double, double>> cases = {
        {52.5167, 13.3833, 52.52, 13.38},
        {51.5, -0.125, 51.5, -0.13},
        {-33.865, 151.2099, -33.87, 151.21},
        {90, -180, 90, -180},
        {0.004, -0.004, 0, 0},
    };
    for (const auto &[latitude, longitude, sentLatitude, sentLongitude] : cases) {
        fetches.clear();
        make(LocationPermission::AuthorizedAlways);
        startEnabled();
        location->report({fixAt(latitude, longitude)});
        ASSERT_EQ(fetches.size(), 1u) << latitude << " " << longitude;
        EXPECT_DOUBLE_EQ(fetches[0]->latitude, sentLatitude);
        EXPECT_DOUBLE_EQ(fetches[0]->longitude, sentLongitude);
    }
}

TEST_F(WeatherWindTest, UnacceptableLocationsAreIgnoredAndTheTimeoutReportsTheFailure) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double ageSeconds;
        double accuracy;
        bool timed = true;
    };
    const std::vector<Case> cases = {
        {"301 seconds old", 301, 800},    {"300 seconds old", 300, 800}, {"301 seconds ahead", -301, 800},
        {"300 seconds ahead", -300, 800}, {"negative accuracy", 5, -1},  {"accuracy not a number", 5, nan},
        {"no time", 0, 100, false},
    };
    for (const Case &c : cases) {
        fetches.clear();
        make(LocationPermission::AuthorizedWhenInUse);
        startEnabled();
        LocationFix fix = fixAt(52.5, 13.4, c.ageSeconds, c.accuracy);
        if (!c.timed)
            fix.timestamp = QDateTime();
        location->report({fix});
        location->report({});
        EXPECT_TRUE(fetches.empty()) << c.name;
        EXPECT_TRUE(wind->refreshing()) << c.name;
        EXPECT_EQ(wind->status(), locatingText) << c.name;

        time.advance(WeatherWind::locationTimeout - 0.5);
        EXPECT_EQ(wind->status(), locatingText) << c.name;
        changes.clear();
        time.advance(0.5);
        EXPECT_FALSE(wind->refreshing()) << c.name;
        EXPECT_EQ(wind->status(), locationFailedText) << c.name;
        EXPECT_EQ(location->stops, 1) << c.name;
        ASSERT_EQ(changes.size(), 1u) << c.name; // an absent snapshot is cleared again
        EXPECT_FALSE(changes[0]);
        // A late location after the failure is ignored.
        location->report({fixAt(52.5, 13.4)});
        EXPECT_TRUE(fetches.empty()) << c.name;
    }
}

TEST_F(WeatherWindTest, LocationsWithinTheLimitsAreAccepted) {
    const std::vector<std::pair<double, double>> ageAndAccuracy = {
        {299, 800}, {-299, 800}, {0, 0}, {0, 50000}};
    for (const auto &[age, accuracy] : ageAndAccuracy) {
        fetches.clear();
        make(LocationPermission::AuthorizedWhenInUse);
        startEnabled();
        location->report({fixAt(1, 2, age, accuracy)});
        EXPECT_EQ(fetches.size(), 1u);
        time.advance(WeatherWind::locationTimeout);
        EXPECT_EQ(wind->status(), updatingText);
    }
}

TEST_F(WeatherWindTest, ALocationErrorEndsOnlyAnOutstandingRequest) {
    startEnabled();
    location->fail();
    EXPECT_EQ(wind->status(), locationFailedText);
    EXPECT_FALSE(wind->refreshing());
    EXPECT_EQ(time.pendingCount(), 1); // the timeout is gone, the timer stays

    wind->start(false); // a new attempt
    location->report({fixAt(10, 20)});
    ASSERT_EQ(fetches.size(), 1u);
    location->fail(); // no location is awaited now
    EXPECT_EQ(wind->status(), updatingText);
    EXPECT_TRUE(wind->refreshing());
}

TEST_F(WeatherWindTest, AnImpossibleCoordinateEndsTheAttemptInsteadOfBlockingLaterRefreshes) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<std::pair<double, double>> coordinates = {{90.01, 0}, {-91, 0},      {0, 180.5},
                                                                {0, -181},  {infinity, 0}, {0, std::nan("")}};
    for (const auto &[latitude, longitude] : coordinates) {
        fetches.clear();
        make(LocationPermission::AuthorizedWhenInUse);
        startEnabled();
        location->report({fixAt(latitude, longitude)});
        EXPECT_TRUE(fetches.empty());
        EXPECT_FALSE(wind->refreshing());
        EXPECT_EQ(wind->status(), locationFailedText);
        wind->start(false);
        EXPECT_EQ(location->locationRequests, 2);
    }
}

TEST_F(WeatherWindTest, OnlyOneLocationRequestAtATime) {
    startEnabled();
    wind->start(true);
    wind->start(false);
    EXPECT_EQ(location->locationRequests, 1);
    location->report({fixAt(10, 20)});
    wind->start(false); // the forecast is under way
    EXPECT_EQ(location->locationRequests, 1);
    EXPECT_EQ(time.pendingCount(), 1);
}

TEST_F(WeatherWindTest, PermissionNotYetAskedIsRequestedOnlyWhenTheUserStarts) {
    make(LocationPermission::NotDetermined);
    wind->setEnabled(true);
    wind->start(false);
    EXPECT_EQ(wind->status(), notAskedText);
    EXPECT_EQ(location->permissionRequests, 0);
    EXPECT_EQ(location->locationRequests, 0);
    EXPECT_FALSE(wind->refreshing());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(time.pendingCount(), 1);

    wind->start(true);
    EXPECT_EQ(location->permissionRequests, 1);
    EXPECT_EQ(time.pendingCount(), 1); // still one timer

    location->changePermission(LocationPermission::NotDetermined);
    EXPECT_EQ(location->locationRequests, 0);
    location->changePermission(LocationPermission::AuthorizedWhenInUse);
    EXPECT_EQ(location->locationRequests, 1);
    EXPECT_EQ(wind->status(), locatingText);
}

TEST_F(WeatherWindTest, DeniedOrRestrictedPermissionClearsTheSnapshotAtStart) {
    for (LocationPermission permission : {LocationPermission::Denied, LocationPermission::Restricted}) {
        changes.clear();
        make(permission);
        wind->setEnabled(true);
        wind->start(true);
        EXPECT_EQ(wind->status(), deniedText);
        EXPECT_EQ(location->permissionRequests, 0);
        EXPECT_EQ(location->locationRequests, 0);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_FALSE(changes[0]);
        EXPECT_EQ(time.pendingCount(), 1);
    }
    const std::vector<std::pair<QString, QString>> texts = {
        {"es-419", "Permite Vormelic en ajustes del sistema → Localización."},
        {"zh-CN", "定位不可用。请在系统设置 → 隐私与安全性 → 定位服务中允许 Vormelic。"},
    };
    for (const auto &[language, text] : texts) {
        LanguageScope scope(language);
        wind->start(false);
        EXPECT_EQ(wind->status(), text);
    }
}

TEST_F(WeatherWindTest, TheDefaultLocationSourceReportsNoLocationServiceHere) {
    WeatherWindServices services;
    services.clock = &time;
    services.scheduler = &time;
    int fetchCount = 0;
    WeatherWind real(
        defaults,
        [&](double, double, WindForecast::Done) -> WindForecast::Cancel {
            ++fetchCount;
            return {};
        },
        services);
    std::vector<std::optional<WindWeatherSnapshot>> seen;
    real.setOnChange([&](const std::optional<WindWeatherSnapshot> &s) { seen.push_back(s); });
    real.setEnabled(true);
    real.start(true);
    EXPECT_EQ(real.status(), deniedText);
    EXPECT_FALSE(real.refreshing());
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0]);
    time.advance(WeatherWind::refreshInterval);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(fetchCount, 0);
}

TEST_F(WeatherWindTest, WithdrawnPermissionStopsEverything) {
    for (LocationPermission permission : {LocationPermission::Denied, LocationPermission::Restricted}) {
        fetches.clear();
        changes.clear();
        make(LocationPermission::AuthorizedAlways);
        startEnabled();
        location->report({fixAt(10, 20)});
        ASSERT_EQ(fetches.size(), 1u);
        location->changePermission(permission);
        EXPECT_EQ(wind->status(), withdrawnText);
        EXPECT_FALSE(wind->refreshing());
        EXPECT_EQ(time.pendingCount(), 0);
        EXPECT_TRUE(fetches[0]->cancelled);
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_FALSE(changes[0]);
        fetches[0]->done(reading(3, 4, 5, 0)); // too late
        EXPECT_FALSE(wind->snapshot());
        EXPECT_EQ(wind->status(), withdrawnText);
    }
}

TEST_F(WeatherWindTest, PermissionChangesAreIgnoredWhileDisabled) {
    startEnabled();
    wind->setEnabled(false);
    QSignalSpy statusSpy(wind.get(), &WeatherWind::statusChanged);
    location->changePermission(LocationPermission::Denied);
    location->changePermission(LocationPermission::AuthorizedAlways);
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(location->locationRequests, 1);
}

TEST_F(WeatherWindTest, TheTimerRefreshesEvery1200Seconds) {
    startEnabled();
    receive(reading(4, 6, 18.4, 2));
    EXPECT_EQ(location->locationRequests, 1);
    time.advance(WeatherWind::refreshInterval - 1);
    EXPECT_EQ(location->locationRequests, 1);
    time.advance(1);
    EXPECT_EQ(location->locationRequests, 2);
    EXPECT_EQ(wind->status(), locatingText);
    EXPECT_TRUE(wind->snapshot()); // kept while the refresh runs
    location->report({fixAt(10, 20)});
    fetches.back()->done(reading(2, 3, 4, 0));
    time.advance(WeatherWind::refreshInterval);
    EXPECT_EQ(location->locationRequests, 3);
    EXPECT_EQ(time.pendingCount(), 2); // the one timer and the location timeout
}

TEST_F(WeatherWindTest, AForecastFailureKeepsOnlyASnapshotAtMostOneHourOld) {
    struct Case {
        const char *name;
        std::optional<double> age; // seconds; nothing: no snapshot
        bool kept;
    };
    const std::vector<Case> cases = {
        {"fresh", 600, true},           {"exactly one hour", 3600, true},
        {"just received", 0, true},     {"older than an hour", 3601, false},
        {"from the future", -1, false}, {"none", std::nullopt, false},
    };
    for (const Case &c : cases) {
        fetches.clear();
        make(LocationPermission::AuthorizedAlways);
        startEnabled();
        std::optional<WindWeatherSnapshot> before;
        if (c.age) {
            location->report({fixAt(10, 20)});
            before = reading(4, 6, 10, 1, *c.age);
            fetches.back()->done(*before);
            wind->start(false);
        }
        changes.clear();
        location->report({fixAt(10, 20)});
        fetches.back()->done(Failure{WindForecast::transportStep, 0, QStringLiteral("offline"), {}});
        EXPECT_EQ(wind->status(), forecastFailedText) << c.name;
        EXPECT_FALSE(wind->refreshing()) << c.name;
        if (c.kept) {
            EXPECT_EQ(wind->snapshot(), before) << c.name;
            EXPECT_TRUE(changes.empty()) << c.name;
        } else {
            EXPECT_FALSE(wind->snapshot()) << c.name;
            ASSERT_EQ(changes.size(), 1u) << c.name;
            EXPECT_FALSE(changes[0]) << c.name;
        }
    }
}

TEST_F(WeatherWindTest, ALocationFailureAlsoDropsOnlyAnExpiredSnapshot) {
    startEnabled();
    receive(reading(4, 6, 10, 1));
    time.advance(WeatherWind::refreshInterval);
    location->fail();
    EXPECT_TRUE(wind->snapshot());
    time.advance(WeatherWind::refreshInterval * 2 + 1); // 3601 seconds after it was received
    location->fail();
    EXPECT_FALSE(wind->snapshot());
    EXPECT_EQ(wind->status(), locationFailedText);
}

TEST_F(WeatherWindTest, ResultsOfStoppedOrSupersededRequestsAreDropped) {
    startEnabled();
    location->report({fixAt(10, 20)});
    ASSERT_EQ(fetches.size(), 1u);
    wind->stop();
    EXPECT_TRUE(fetches[0]->cancelled);
    wind->start(false);
    location->report({fixAt(30, 40)});
    ASSERT_EQ(fetches.size(), 2u);
    changes.clear();
    QSignalSpy statusSpy(wind.get(), &WeatherWind::statusChanged);

    fetches[0]->done(reading(9, 9, 9, 0));
    fetches[0]->done(Failure{WindForecast::transportStep, 0, QStringLiteral("late"), {}});
    EXPECT_FALSE(wind->snapshot());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(statusSpy.count(), 0);
    EXPECT_TRUE(wind->refreshing());

    const WindWeatherSnapshot newer = reading(3, 4, 5, 61);
    fetches[1]->done(newer);
    EXPECT_EQ(wind->snapshot(), newer);
    // A second answer of a finished request changes nothing.
    time.advance(WeatherWind::refreshInterval);
    fetches[1]->done(reading(7, 7, 7, 0));
    EXPECT_EQ(wind->snapshot(), newer);
    EXPECT_EQ(wind->status(), locatingText);
}

TEST_F(WeatherWindTest, AResultArrivingAfterDisablingIsDropped) {
    startEnabled();
    location->report({fixAt(10, 20)});
    wind->setEnabled(false);
    fetches[0]->done(reading(9, 9, 9, 0));
    EXPECT_FALSE(wind->snapshot());
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(wind->status(), updatingText);
}

TEST_F(WeatherWindTest, AFetchThatAnswersAtOnceIsApplied) {
    WeatherWindServices services;
    services.clock = &time;
    services.scheduler = &time;
    FakeLocation *made = nullptr;
    services.makeLocation = [&] {
        auto source = std::make_unique<FakeLocation>(LocationPermission::AuthorizedAlways);
        made = source.get();
        return source;
    };
    bool cancelled = false;
    WeatherWind quick(
        defaults,
        [&](double, double, WindForecast::Done done) -> WindForecast::Cancel {
            done(Failure{WindForecast::badServerResponseStep, 0, QStringLiteral("status 204"), {}});
            return [&] { cancelled = true; };
        },
        services);
    quick.setEnabled(true);
    quick.start(false);
    made->report({fixAt(1, 2)});
    EXPECT_EQ(quick.status(), forecastFailedText);
    EXPECT_FALSE(quick.refreshing());
    quick.stop();
    EXPECT_FALSE(cancelled); // nothing was left to cancel
}

TEST_F(WeatherWindTest, DestroyingTheSourceCancelsItsRequestAndIgnoresALateAnswer) {
    startEnabled();
    location->report({fixAt(10, 20)});
    ASSERT_EQ(fetches.size(), 1u);
    wind.reset();
    EXPECT_TRUE(fetches[0]->cancelled);
    fetches[0]->done(reading(1, 1, 1, 1));
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(time.pendingCount(), 0);
}

TEST_F(WeatherWindTest, StatusTextsFollowTheLanguageInEachStep) {
    struct Case {
        QString language;
        QString locating;
        QString updating;
        QString forecastFailed;
        QString locationFailed;
        QString withdrawn;
        QString notAsked;
    };
    const std::vector<Case> cases = {
        {"es-ES", "Buscando ubicación…", "Actualizando el tiempo…",
         "Tiempo no disponible; reintenta. Caché de una hora.", "No se pudo localizar. Reintenta.",
         "Sin ubicación; brisa decorativa", "Permite la ubicación"},
        {"zh-Hans-CN", "正在获取大致位置…", "正在更新当地天气…",
         "天气暂不可用，可稍后重试；已有风力数据最多使用一小时。", "暂时无法定位，可稍后重试。",
         "定位权限已关闭，使用装饰风", "请允许定位，以使用当地风力"},
        {"en-US", locatingText, updatingText, forecastFailedText, locationFailedText, withdrawnText,
         notAskedText},
    };
    for (const Case &c : cases) {
        LanguageScope scope(c.language);
        make(LocationPermission::AuthorizedAlways);
        startEnabled();
        EXPECT_EQ(wind->status(), c.locating);
        location->report({fixAt(10, 20)});
        EXPECT_EQ(wind->status(), c.updating);
        fetches.back()->done(Failure{WindForecast::decodingStep, 0, QStringLiteral("bad"), {}});
        EXPECT_EQ(wind->status(), c.forecastFailed);
        wind->start(false);
        location->fail();
        EXPECT_EQ(wind->status(), c.locationFailed);
        location->changePermission(LocationPermission::Denied);
        EXPECT_EQ(wind->status(), c.withdrawn);

        make(LocationPermission::NotDetermined);
        wind->setEnabled(true);
        wind->start(false);
        EXPECT_EQ(wind->status(), c.notAsked);
    }
}
