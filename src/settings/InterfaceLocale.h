#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

// The user's language and the desktop's type for every window: Qt's own texts (file and colour dialogs) in
// the user's language, and fonts whose Latin text is set in the desktop's UI font and Chinese in Noto Sans
// CJK.
namespace InterfaceLocale {

// The family with simplified Chinese glyphs, named after the Latin family in every window font.
QString chineseFamily();

// The real installed family a font resolves to: a generic alias such as "Sans Serif" or "monospace" goes
// through the font configuration; a Chinese face (which would set Latin text too) gives way to an installed
// Latin one. Fixed pitch when fixedPitch is set.
QString latinFamily(const QFont &font, bool fixedPitch = false);

// The font with its Latin family resolved and the Chinese family after it.
QFont withChineseFallback(QFont font, bool fixedPitch = false);

// The name of Qt's translation catalogue for the languages ("qt_es", "qt_zh_CN"); empty for English.
QString qtCatalogue(const QStringList &languages);

// Qt's own texts in the first of the languages, with key names kept in the form every text here writes
// ("Ctrl+Shift+C"); returns the translators installed (none for English or when the catalogue is missing).
QList<QTranslator *> installTranslations(QCoreApplication &application, const QStringList &languages);

// At start, once: loads Qt's translations for the user's language, sets the application font and the
// windows' icon.
void install(QCoreApplication &application);

} // namespace InterfaceLocale
