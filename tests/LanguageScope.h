#pragma once

#include "Languages.h"

#include <QStringList>

// Pins the preferred languages for one scope and goes back to the tests' English afterwards.
class LanguageScope {
public:
    explicit LanguageScope(const QString &language) { setPreferredLanguagesOverride(QStringList{language}); }
    ~LanguageScope() { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }
    LanguageScope(const LanguageScope &) = delete;
    LanguageScope &operator=(const LanguageScope &) = delete;
};
