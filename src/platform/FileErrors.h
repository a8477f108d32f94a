#pragma once

#include "Result.h"

#include <QString>

// True when the failure, or any failure it wraps, is a denial of access (EACCES or EPERM).
bool isPermissionError(const Failure &failure);

// Whether the path names an existing entry, and if so whether it is a regular file (symbolic links followed).
// A failed probe returns the failure with the system error number (ENOENT, EACCES, ...).
Result<bool> probeRegularFile(const QString &path);
