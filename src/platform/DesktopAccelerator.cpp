#include "DesktopAccelerator.h"

#include <QHash>
#include <QStringList>
#include <QXmlStreamReader>

namespace DesktopAccelerator {

std::optional<KeyCombination> parse(const QString &accelerator) {
    Qt::KeyboardModifiers modifiers;
    QString rest = accelerator.trimmed();
    while (rest.startsWith(u'<')) {
        const qsizetype end = rest.indexOf(u'>');
        if (end < 0)
            return std::nullopt;
        const QString name = rest.mid(1, end - 1).toLower();
        rest = rest.mid(end + 1);
        if (name == QLatin1String("primary") || name == QLatin1String("control") ||
            name == QLatin1String("ctrl") || name == QLatin1String("ctl"))
            modifiers |= Qt::ControlModifier;
        else if (name == QLatin1String("alt") || name == QLatin1String("mod1"))
            modifiers |= Qt::AltModifier;
        else if (name == QLatin1String("shift"))
            modifiers |= Qt::ShiftModifier;
        else if (name == QLatin1String("super") || name == QLatin1String("meta") ||
                 name == QLatin1String("mod4"))
            modifiers |= Qt::MetaModifier;
        else
            return std::nullopt; // Hyper, Mod3, …: never one of ours
    }
    if (rest.size() != 1 || rest.at(0).unicode() > 0xff || !rest.at(0).isPrint())
        return std::nullopt;
    return KeyCombination{rest.at(0).toLower().unicode(), modifiers};
}

namespace {
QStringList modifierWords(const KeyCombination &keys, const char *ctrl, const char *meta) {
    QStringList words;
    if (keys.modifiers & Qt::ControlModifier)
        words << QLatin1String(ctrl);
    if (keys.modifiers & Qt::AltModifier)
        words << QStringLiteral("Alt");
    if (keys.modifiers & Qt::ShiftModifier)
        words << QStringLiteral("Shift");
    if (keys.modifiers & Qt::MetaModifier)
        words << QLatin1String(meta);
    return words;
}
} // namespace

QString text(const KeyCombination &keys) {
    QString accelerator;
    for (const QString &word : modifierWords(keys, "Control", "Super"))
        accelerator += u'<' + word + u'>';
    return accelerator + QChar(char16_t(keys.keysym));
}

QString bindsymText(const KeyCombination &keys) {
    QStringList parts = modifierWords(keys, "Ctrl", "Mod4");
    parts << QString(QChar(char16_t(keys.keysym)));
    return parts.join(u'+');
}

std::optional<QString> xfceHolder(const QByteArray &channelXml, const KeyCombination &keys) {
    // Property paths ("/commands/custom/<Primary><Alt>t") to their values; names nest as the file nests.
    QHash<QString, QString> values;
    QStringList path;
    QXmlStreamReader xml(channelXml);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement && xml.name() == QLatin1String("property")) {
            path << xml.attributes().value(QLatin1String("name")).toString();
            if (xml.attributes().hasAttribute(QLatin1String("value")))
                values.insert(u'/' + path.join(u'/'),
                              xml.attributes().value(QLatin1String("value")).toString());
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("property")) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    if (xml.hasError())
        return std::nullopt;
    for (const QString &group : {QStringLiteral("commands"), QStringLiteral("xfwm4")}) {
        const bool override =
            values.value(QStringLiteral("/%1/custom/override").arg(group)) == QLatin1String("true");
        const QString prefix = QStringLiteral("/%1/%2/").arg(group, override ? QStringLiteral("custom")
                                                                             : QStringLiteral("default"));
        for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            const std::optional<KeyCombination> bound = parse(it.key().mid(prefix.size()));
            if (bound && *bound == keys && !it.value().isEmpty())
                return it.value();
        }
    }
    return std::nullopt;
}

} // namespace DesktopAccelerator
