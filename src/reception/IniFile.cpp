#include "IniFile.h"

#include "AtomicWrite.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {
const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}
} // namespace

Result<IniFile> IniFile::load(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return IniFile{};
    if (info.isDir())
        return Failure{QStringLiteral("read settings file"),
                       EISDIR,
                       QStringLiteral("A folder is in its place: ") + path,
                       {}};
    // Another program's file: read without blocking (a FIFO in its place fails at once) and within a limit.
    const Result<QByteArray> bytes = readRegularFile(path, maxBytes, QStringLiteral("read settings file"));
    if (!bytes) {
        const Failure &failure = bytes.failure();
        return Failure{failure.step,
                       failure.errorNumber,
                       (failure.message.isEmpty() ? failure.describe() : failure.message) + u' ' + path,
                       {}};
    }
    Result<IniFile> ini = fromBytes(bytes.value());
    if (!ini)
        return Failure{
            ini.failure().step, ini.failure().errorNumber, ini.failure().message + u' ' + path, {}};
    return ini;
}

Result<IniFile> IniFile::fromBytes(const QByteArray &bytes) {
    const bool bom = bytes.startsWith(utf8Bom);
    const QByteArray body = bom ? bytes.mid(utf8Bom.size()) : bytes;
    const QString text = QString::fromUtf8(body);
    if (text.toUtf8() != body)
        return Failure{
            QStringLiteral("read settings file"), 0, QStringLiteral("The file is not UTF-8 text"), {}};
    IniFile ini = fromText(text);
    ini.m_bom = bom;
    return ini;
}

IniFile IniFile::fromText(const QString &text) {
    IniFile ini;
    if (text.isEmpty())
        return ini;
    ini.m_lines = text.split(u'\n');
    ini.m_finalNewline = text.endsWith(u'\n');
    if (ini.m_finalNewline)
        ini.m_lines.removeLast();
    ini.m_crlf = !ini.m_lines.isEmpty() && ini.m_lines.first().endsWith(u'\r');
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

QByteArray IniFile::bytes() const {
    const QByteArray body = text().toUtf8();
    return m_bom ? utf8Bom + body : body;
}

QString IniFile::newLine(const QString &content) const {
    return m_crlf ? content + u'\r' : content;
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
    Range range = group(groupName);
    if (range.found) {
        qsizetype found = -1;
        for (qsizetype i = range.begin; i < range.end; ++i)
            if (const auto entry = keyValue(m_lines[i]); entry && entry->first == key)
                found = i;
        if (found >= 0) {
            // Only the value changes: the key, the spacing around it and the line's ending stay.
            QString &line = m_lines[found];
            qsizetype start = line.indexOf(u'=') + 1;
            while (start < line.size() && isBlank(line[start]) && line[start] != u'\r')
                ++start;
            qsizetype end = line.size();
            while (end > start && isBlank(line[end - 1]))
                --end;
            line = line.left(start) + value + line.mid(end);
            return;
        }
        qsizetype at = range.end; // after the group's last non-blank line
        while (at > range.begin && m_lines[at - 1].trimmed().isEmpty())
            --at;
        m_lines.insert(at, newLine(key + u'=' + value));
        return;
    }
    if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
        m_lines << newLine(QString());
    m_lines << newLine(u'[' + groupName + u']') << newLine(key + u'=' + value);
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
    if (QFileInfo(path).isDir())
        return Failure{QStringLiteral("open settings file"),
                       EISDIR,
                       QStringLiteral("A folder is in its place: ") + path,
                       {}};
    return writeFileAtomically(path, bytes(), FileAccess::Ordinary);
}
