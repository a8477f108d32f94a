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
