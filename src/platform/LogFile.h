#pragma once

#include <QString>

#include <cstdint>

// The program's log: every message, from any thread, goes with a time stamp to standard error and to a file
// the user can look at after a problem, `$XDG_STATE_HOME/vormelic/vormelic.log` (readable by the user only).
// The file is bounded: past `maxBytes` it becomes `vormelic.log.1` (replacing an older one) and a new file
// starts, so at most twice the bound is kept.
namespace LogFile {

inline constexpr std::int64_t defaultMaxBytes = 1024 * 1024;

// `$XDG_STATE_HOME/vormelic/vormelic.log`, `~/.local/state/vormelic/vormelic.log` when the variable is unset.
QString defaultPath();

// Installs the message handler; a folder or file that cannot be made leaves the log on standard error alone
// (said once there). Call once, early in main().
void install(const QString &path = defaultPath(), std::int64_t maxBytes = defaultMaxBytes);

// The line written for one message, without its newline: "2026-12-18 14:03:07.125 warning line: text".
QString formatLine(const QString &timeStamp, const QString &level, const QString &category,
                   const QString &message);

} // namespace LogFile
