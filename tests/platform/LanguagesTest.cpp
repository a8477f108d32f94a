/*
 * Checks how the preferred languages are read from the environment and how one of three texts is
 * chosen from such a list. The override and the variables belong to the whole process, so each
 * test that changes the override ends with en-US in force.
 */
#include "Languages.h"

#include <gtest/gtest.h>

namespace {
struct EnvCase {
    const char *language;
    const char *lcAll;
    const char *lang;
    QStringList expected;
};

class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const EnvCase &c) {
        // With an override in place the environment would not be read, so it is lifted first.
        setPreferredLanguagesOverride(std::nullopt);
        put("LANGUAGE", c.language);
        put("LC_ALL", c.lcAll);
        put("LC_MESSAGES", "");
        put("LANG", c.lang);
    }
    ~ScopedEnvironment() { setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")}); }

private:
    static void put(const char *name, const char *value) {
        // Null and empty both unset the variable, so "" in a case means not set.
        if (value && *value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
};
} // namespace

TEST(Languages, ReadsTheEnvironmentLikeGettext) {
    // For example "es_ES:en" is split at the colon and its underscore becomes a hyphen, giving
    // es-ES and en; "zh_CN.UTF-8" loses its encoding. LC_ALL wins over LANG.
    const EnvCase cases[] = {
        {"", "", "zh_CN.UTF-8", {"zh-CN"}},
        {"es_ES:en", "", "de_DE.UTF-8", {"es-ES", "en"}},
        {"", "es_MX.UTF-8", "en_US.UTF-8", {"es-MX"}},
        {"fr", "", "C", {}}, // LANGUAGE is ignored under the C locale
        {"", "", "", {}},    // nothing set: no preference (English)
        {"", "", "sr_RS@latin", {"sr-RS"}},
    };
    for (const EnvCase &c : cases) {
        ScopedEnvironment env(c);
        EXPECT_EQ(preferredLanguages(), c.expected) << c.language << " / " << c.lcAll << " / " << c.lang;
    }
}

TEST(Languages, OverrideWins) {
    setPreferredLanguagesOverride(QStringList{"zh-Hant-TW"});
    EXPECT_EQ(preferredLanguages(), QStringList{"zh-Hant-TW"});
    setPreferredLanguagesOverride(QStringList{QStringLiteral("en-US")});
}

TEST(Localized, FirstPreferredLanguageDecides) {
    struct Case {
        QStringList languages;
        QString expected;
    };
    // Later entries do not count: "fr" before "zh-Hans" gives English. Case matters, so "ES" is
    // not Spanish.
    const Case cases[] = {
        {{}, "en"},
        {{"zh-Hant-TW"}, "zh"},
        {{"zh-Hans-CN", "en"}, "zh"},
        {{"zh"}, "zh"},
        {{"es-419"}, "es"},
        {{"es-ES"}, "es"},
        {{"ES"}, "en"},
        {{"ZH"}, "en"},
        {{"en-GB", "zh-Hans"}, "en"},
        {{"fr", "zh-Hans"}, "en"},
        {{"de"}, "en"},
        {{"ja", "es"}, "en"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(localized("en", "es", "zh", c.languages), c.expected)
            << c.languages.join(',').toStdString();
}
