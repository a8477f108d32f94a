#pragma once

#include <QString>

// The Chinese text of the status menu's items and of its login alert, keyed by the exact English text; the
// English text itself when the table has no entry.
QString chineseText(const QString &english);
