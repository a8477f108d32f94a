#pragma once

#include <QString>
#include <QStringList>

// Chooses the English, Spanish or Chinese text from the first preferred language: "zh..." gives Chinese,
// "es..." Spanish, anything else (and an empty list) English. Case-sensitive prefix tests.
QString localized(const QString &english, const QString &spanish, const QString &chinese,
                  const QStringList &languages);

// The same with the user's current preferred languages, read afresh at each call.
QString localized(const QString &english, const QString &spanish, const QString &chinese);

// The Chinese text of a few shared strings, keyed by the exact English text; the English text itself when the
// table has no entry.
QString chineseText(const QString &english);

// Shortcut texts written with the other platform's key glyphs ("⌘⇧C", "⌃⌥T") in the form shown here
// ("Ctrl+Shift+C", "Ctrl+Alt+T").
QString shortcutText(const QString &glyphs);
