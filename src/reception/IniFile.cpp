#include "IniFile.h"

#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

Result<IniFile> IniFile::load(const QString &path) {
    // Another program's file: read without blocking (a FIFO in its place fails at once) and within a limit.
    const Result<QByteArray> bytes = readRegularFile(path, maxBytes, QStringLiteral("read settings file"));
    if (!bytes) {
        if (bytes.failure().errorNumber == ENOENT)
            return IniFile{};
        Failure failure = bytes.failure();
        failure.message = (failure.message.isEmpty() ? failure.describe() : failure.message) + u' ' + path;
        return failure;
    }
    return fromText(QString::fromUtf8(bytes.value()));
}

IniFile IniFile::fromText(const QString &text) {
    IniFile ini;
    if (text.isEmpty())
        return ini;
    ini.m_lines = text.split(u'\n');
    ini.m_finalNewline = text.endsWith(u'\n');
    if (ini.m_finalNewline)
        ini.m_lines.removeLast();
    return ini;
}

QString IniFile::text() const {
    if (m_lines.isEmpty())
        return {};
    QString text = m_lines.join(u'\n');
    if (m_finalNewline)
        text += u'\n';
    return text;
}

std::optional<QString> IniFile::groupName(const QString &line) {
    const QString trimmed = line.trimmed();
    if (trimmed.size() >= 2 && trimmed.startsWith(u'[') && trimmed.endsWith(u']'))
        return trimmed.mid(1, trimmed.size() - 2);
    return std::nullopt;
}

std::optional<std::pair<QString, QString>> IniFile::keyValue(const QString &line) {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u';') || trimmed.startsWith(u'['))
        return std::nullopt;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    return std::pair{line.left(equals).trimmed(), line.mid(equals + 1).trimmed()};
}

IniFile::Range IniFile::group(const QString &name) const {
    Range range;
    QString current;
    bool inside = name.isEmpty();
    if (inside) {
        range.found = true;
        range.begin = 0;
    }
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto header = groupName(m_lines[i]);
        if (!header)
            continue;
        if (inside) {
            range.end = i;
            return range;
        }
        if (*header == name) {
            inside = true;
            range.found = true;
            range.header = i;
            range.begin = i + 1;
        }
    }
    if (inside)
        range.end = m_lines.size();
    return range;
}

std::optional<QString> IniFile::value(const QString &groupName, const QString &key) const {
    const Range range = group(groupName);
    if (!range.found)
        return std::nullopt;
    std::optional<QString> result;
    for (qsizetype i = range.begin; i < range.end; ++i)
        if (const auto entry = keyValue(m_lines[i]); entry && entry->first == key)
            result = entry->second; // the last one wins, as in the tools' own readers
    return result;
}

void IniFile::setValue(const QString &groupName, const QString &key, const QString &value) {
    const QString line = key + u'=' + value;
    Range range = group(groupName);
    if (range.found) {
        qsizetype found = -1;
        for (qsizetype i = range.begin; i < range.end; ++i)
            if (const auto entry = keyValue(m_lines[i]); entry && entry->first == key)
                found = i;
        if (found >= 0) {
            m_lines[found] = line;
            return;
        }
        qsizetype at = range.end; // after the group's last non-blank line
        while (at > range.begin && m_lines[at - 1].trimmed().isEmpty())
            --at;
        m_lines.insert(at, line);
        return;
    }
    if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
        m_lines << QString();
    m_lines << u'[' + groupName + u']' << line;
}

void IniFile::remove(const QString &groupName, const QString &key) {
    Range range = group(groupName);
    if (!range.found)
        return;
    bool removed = false;
    for (qsizetype i = range.end - 1; i >= range.begin; --i) {
        if (const auto entry = keyValue(m_lines[i]); entry && entry->first == key) {
            m_lines.removeAt(i);
            --range.end;
            removed = true;
        }
    }
    if (!removed || range.header < 0)
        return;
    for (qsizetype i = range.begin; i < range.end; ++i)
        if (!m_lines[i].trimmed().isEmpty())
            return;
    // The group is empty now: drop its header, its blank lines and the blank line that separated it.
    qsizetype first = range.header;
    if (first > 0 && m_lines[first - 1].trimmed().isEmpty())
        --first;
    m_lines.remove(first, range.end - first);
}

Status IniFile::save(const QString &path) const {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("create settings folder"), 0, folder, {}};
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Failure{QStringLiteral("open settings file"), 0, file.errorString() + u' ' + path, {}};
    const QByteArray bytes = text().toUtf8();
    if (file.write(bytes) != bytes.size()) {
        const QString error = file.errorString();
        file.cancelWriting();
        return Failure{QStringLiteral("write settings file"), 0, error + u' ' + path, {}};
    }
    if (!file.commit())
        return Failure{QStringLiteral("commit settings file"), 0, file.errorString() + u' ' + path, {}};
    return {};
}
