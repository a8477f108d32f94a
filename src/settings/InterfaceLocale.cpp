#include "InterfaceLocale.h"

#include "Languages.h"
#include "Log.h"
#include "WindowIcon.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
// Installed Latin families to fall back on when the configured one resolves to a Chinese face, in order.
const QStringList latinCandidates{QStringLiteral("Cantarell"), QStringLiteral("DejaVu Sans"),
                                  QStringLiteral("Noto Sans"), QStringLiteral("Liberation Sans")};
const QStringList fixedCandidates{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                                  QStringLiteral("Liberation Mono")};

bool isChineseFace(const QString &family) {
    return family.contains(QStringLiteral("CJK"), Qt::CaseInsensitive);
}
} // namespace

namespace InterfaceLocale {

QString chineseFamily() {
    return QStringLiteral("Noto Sans CJK SC");
}

QString latinFamily(const QFont &font, bool fixedPitch) {
    // Only the first family: a list that names the Chinese face would resolve to it.
    const QString configured = font.families().isEmpty() ? font.family() : font.families().first();
    QFont probe(configured);
    probe.setStyleHint(fixedPitch ? QFont::TypeWriter : QFont::SansSerif);
    const QFontInfo resolved(probe);
    if (!isChineseFace(resolved.family()) && (!fixedPitch || resolved.fixedPitch()))
        return resolved.family();
    for (const QString &candidate : fixedPitch ? fixedCandidates : latinCandidates)
        if (QFontDatabase::hasFamily(candidate))
            return candidate;
    return resolved.family();
}

QFont withChineseFallback(QFont font, bool fixedPitch) {
    font.setFamilies({latinFamily(font, fixedPitch), chineseFamily()});
    return font;
}

QString qtCatalogue(const QStringList &languages) {
    const QString first = languages.isEmpty() ? QString() : languages.first();
    // The same choice as the system's own texts: simplified Chinese for every "zh", Spanish for "es".
    if (first.startsWith(u"zh"))
        return QStringLiteral("qt_zh_CN");
    if (first.startsWith(u"es"))
        return QStringLiteral("qt_es");
    return {};
}

void install(QCoreApplication &application) {
    const QString catalogue = qtCatalogue(preferredLanguages());
    if (!catalogue.isEmpty()) {
        auto *translator = new QTranslator(&application);
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (translator->load(catalogue, folder))
            QCoreApplication::installTranslator(translator);
        else
            qCWarning(lcSettings) << "Qt's translations not found:" << catalogue << "in" << folder;
    }
    QApplication::setFont(withChineseFallback(QApplication::font()));
    QApplication::setWindowIcon(windowIcon());
}

} // namespace InterfaceLocale
