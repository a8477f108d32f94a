#include "Languages.h"

#include <QMutex>
#include <QProcessEnvironment>

#include <optional>

namespace {
QMutex overrideMutex;
std::optional<QStringList> languagesOverride;
} // namespace

void setPreferredLanguagesOverride(std::optional<QStringList> languages) {
    QMutexLocker lock(&overrideMutex);
    languagesOverride = std::move(languages);
}

QString languageIdentifierFromLocaleName(const QString &localeName) {
    QString name = localeName.trimmed();
    const qsizetype modifier = name.indexOf(u'@');
    if (modifier >= 0)
        name.truncate(modifier);
    const qsizetype codeset = name.indexOf(u'.');
    if (codeset >= 0)
        name.truncate(codeset);
    if (name.isEmpty() || name == u"C" || name == u"POSIX")
        return {};
    return name.replace(u'_', u'-');
}

QStringList preferredLanguages() {
    {
        QMutexLocker lock(&overrideMutex);
        if (languagesOverride)
            return *languagesOverride;
    }
    const QByteArray language = qgetenv("LANGUAGE");
    const QByteArray all = qgetenv("LC_ALL");
    const QByteArray messages = qgetenv("LC_MESSAGES");
    const QByteArray lang = qgetenv("LANG");
    // LANGUAGE only counts when a real locale is set, as gettext does.
    const QByteArray effective = !all.isEmpty() ? all : (!messages.isEmpty() ? messages : lang);
    QStringList result;
    if (!language.isEmpty() &&
        !languageIdentifierFromLocaleName(QString::fromLocal8Bit(effective)).isEmpty()) {
        for (const QString &part : QString::fromLocal8Bit(language).split(u':', Qt::SkipEmptyParts)) {
            const QString id = languageIdentifierFromLocaleName(part);
            if (!id.isEmpty())
                result << id;
        }
    }
    if (result.isEmpty()) {
        const QString id = languageIdentifierFromLocaleName(QString::fromLocal8Bit(effective));
        if (!id.isEmpty())
            result << id;
    }
    return result;
}

QString localized(const QString &english, const QString &spanish, const QString &chinese,
                  const QStringList &languages) {
    const QString first = languages.isEmpty() ? QStringLiteral("en") : languages.first();
    if (first.startsWith(u"zh"))
        return chinese;
    if (first.startsWith(u"es"))
        return spanish;
    return english;
}

QString localized(const QString &english, const QString &spanish, const QString &chinese) {
    return localized(english, spanish, chinese, preferredLanguages());
}
