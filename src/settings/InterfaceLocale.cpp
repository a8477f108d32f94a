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

// Key names as every text here writes them ("Ctrl+Shift+C"), whatever Qt's catalogue for the language says
// ("Control+Mayúsculas+C"): menus and tooltips name keys through Qt, the guide and the hints through our own
// texts, and both must read the same.
class KeyNames final : public QTranslator {
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        if (qstrcmp(context, "QShortcut") == 0 && sourceText)
            return QString::fromUtf8(sourceText);
        return {};
    }
};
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

QList<QTranslator *> installTranslations(QCoreApplication &application, const QStringList &languages) {
    const QString catalogue = qtCatalogue(languages);
    if (catalogue.isEmpty())
        return {};
    auto *translator = new QTranslator(&application);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(catalogue, folder)) {
        qCWarning(lcSettings) << "Qt's translations not found:" << catalogue << "in" << folder;
        delete translator;
        return {};
    }
    QCoreApplication::installTranslator(translator);
    // Installed last, so asked first.
    auto *keyNames = new KeyNames(&application);
    QCoreApplication::installTranslator(keyNames);
    return {translator, keyNames};
}

void install(QCoreApplication &application) {
    installTranslations(application, preferredLanguages());
    QApplication::setFont(withChineseFallback(QApplication::font()));
    QApplication::setWindowIcon(windowIcon());
}

} // namespace InterfaceLocale
