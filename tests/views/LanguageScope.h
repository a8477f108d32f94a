#pragma once

#include "Languages.h"

#include <QStringList>

// Pins the preferred languages for one test and goes back to English afterwards.
class PreferredLanguage {
public:
    explicit PreferredLanguage(const QString &language) {
        setPreferredLanguagesOverride(QStringList{language});
    }
    ~PreferredLanguage() { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }
    PreferredLanguage(const PreferredLanguage &) = delete;
    PreferredLanguage &operator=(const PreferredLanguage &) = delete;
};
