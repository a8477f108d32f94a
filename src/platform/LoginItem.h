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
    // At start: an entry that is on but starts another program than the one it would name now (an older
    // build folder, say) is written again. Nothing happens when it is off.
    virtual Status refresh() { return {}; }
};

// The XDG autostart entry "vormelic.desktop" in $XDG_CONFIG_HOME/autostart. On = the entry exists and is not
// hidden; off = no entry. The program path is quoted in the Exec line as the desktop entry format requires,
// so no character of the path can add arguments or field codes.
class AutostartLoginItem final : public LoginItem {
public:
    inline static const QString fileName = QStringLiteral("vormelic.desktop");

    // Default program: the installed program by its name when one is on PATH, else this executable; default
    // folder: the user's autostart folder.
    explicit AutostartLoginItem(QString programPath = {}, QString autostartFolder = {});

    // The program an entry starts: "vormelic" when `installedProgram` (the PATH lookup of that name) found
    // one, else the running executable's path.
    static QString programFor(const QString &executablePath, const QString &installedProgram);
    QString programPath() const { return m_programPath; }

    QString filePath() const;
    bool isEnabled() const override;
    Status setEnabled(bool enabled) override;
    Status refresh() override;

    // The entry's text for a program; none when the path cannot be written in an Exec line (it is neither
    // absolute nor the program's bare name, or holds a control character such as a line break).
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
