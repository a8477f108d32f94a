#include "SmokeSeed.h"

#include "Defaults.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {
constexpr qint64 maxSeedBytes = 16 * 1024 * 1024;

std::optional<QByteArray> readFile(const QString &path) {
    Result<QByteArray> bytes = readRegularFile(path, maxSeedBytes, QStringLiteral("read smoke-test file"));
    if (!bytes)
        return std::nullopt;
    return std::move(bytes.value());
}

void seedSettings(Defaults &suite, const QByteArray &json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    const QJsonObject object = document.object();

    const QJsonValue clipboard = object.value(QStringLiteral("clipboardImagesEnabled"));
    suite.set(QStringLiteral("clipboardImagesEnabled"), clipboard.isBool() && clipboard.toBool());

    QStringList folders;
    const QJsonValue foldersValue = object.value(QStringLiteral("screenshotFolders"));
    bool allStrings = foldersValue.isArray();
    for (const QJsonValue &element : foldersValue.toArray()) {
        allStrings = allStrings && element.isString();
        folders << element.toString();
    }
    suite.set(QStringLiteral("screenshotFolders"), allStrings ? folders : QStringList());

    // Copied as they are; the settings model checks them when it reads them.
    for (const char *key :
         {"autoRevealScreenshots", "shelfShortcut", "copyLatestShortcut", "onboardingCompletedV1",
          "retractOnPointerExit", "pointerExitDelay", "retractWhenIdle", "idleRetractDelay"}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isBool() || value.isString())
            suite.set(QLatin1String(key), value.toVariant());
        else if (value.isDouble()) {
            const double number = value.toDouble();
            if (number == std::floor(number) && std::abs(number) < 9.0e15)
                suite.set(QLatin1String(key), qlonglong(number));
            else
                suite.set(QLatin1String(key), number);
        }
    }
}
} // namespace

void seedSmokeSuite(Defaults &suite, const QString &folder) {
    const QDir dir(folder);
    if (const auto settings = readFile(dir.filePath(QStringLiteral("incoming-settings.json"))))
        seedSettings(suite, *settings);
    if (const auto library = readFile(dir.filePath(QStringLiteral("library.json"))))
        suite.set(QStringLiteral("libraryV2"), *library);
}
