#pragma once

#include "Result.h"

#include <QString>

#include <memory>
#include <optional>

// Whether the program opens when the user logs in. One backend (the XDG autostart entry) and a double.
class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Turns opening at login on or off; the failure says which step failed.
    virtual Status setEnabled(bool enabled) = 0;
};

// The XDG autostart entry "vormelic.desktop" in $XDG_CONFIG_HOME/autostart. On = the entry exists and is not
// hidden; off = no entry. The program path is quoted in the Exec line as the desktop entry format requires,
// so no character of the path can add arguments or field codes.
class AutostartLoginItem final : public LoginItem {
public:
    inline static const QString fileName = QStringLiteral("vormelic.desktop");

    // Default program: this executable; default folder: the user's autostart folder.
    explicit AutostartLoginItem(QString programPath = {}, QString autostartFolder = {});

    QString filePath() const;
    bool isEnabled() const override;
    Status setEnabled(bool enabled) override;

    // The entry's text for a program; none when the path cannot be written in an Exec line (it is not
    // absolute, or holds a control character such as a line break).
    static std::optional<QString> desktopEntry(const QString &programPath);
    // The path as one quoted Exec argument, escaped by the quoting rule and then the string rule.
    static QString quotedExecArgument(const QString &path);

private:
    QString m_programPath;
    QString m_folder;
};

// Test double: keeps the state in memory; fails with `failure` when it is set.
class MemoryLoginItem final : public LoginItem {
public:
    bool isEnabled() const override { return enabled; }
    Status setEnabled(bool on) override {
        ++changes;
        if (failure)
            return *failure;
        enabled = on;
        return {};
    }
    bool enabled = false;
    int changes = 0;
    std::optional<Failure> failure;
};
