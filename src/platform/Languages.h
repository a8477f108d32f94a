#pragma once

#include <QStringList>

#include <optional>

// The user's preferred languages, most preferred first, as BCP-47-like identifiers ("zh-Hans-CN", "es-419",
// "en-GB"). Read afresh on every call from LANGUAGE, then LC_ALL, LC_MESSAGES and LANG.
QStringList preferredLanguages();

// Tests and the smoke test pin the list; an empty optional goes back to the environment.
void setPreferredLanguagesOverride(std::optional<QStringList> languages);

// "zh_CN.UTF-8" -> "zh-CN"; "C" and "POSIX" give an empty string.
QString languageIdentifierFromLocaleName(const QString &localeName);

// Chooses the English, Spanish or Chinese text from the first preferred language: "zh..." gives Chinese,
// "es..." Spanish, anything else (and an empty list) English. Case-sensitive prefix tests.
QString localized(const QString &english, const QString &spanish, const QString &chinese,
                  const QStringList &languages);

// The same with the user's current preferred languages, read afresh at each call.
QString localized(const QString &english, const QString &spanish, const QString &chinese);
