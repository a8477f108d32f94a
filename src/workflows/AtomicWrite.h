#pragma once

#include "Result.h"

#include <QByteArray>
#include <QString>

// Writes the bytes over the file through QSaveFile: written aside and moved into place, so a failed write
// leaves the old file as it was. The failure names the step and carries the platform's text.
Status writeFileAtomically(const QString &path, const QByteArray &bytes);
