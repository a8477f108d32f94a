/*
 * Edits INI text as a list of raw lines. Loading runs from bytes to text to m_lines, and text,
 * bytes and save go the other way. No parsed form is kept: header and entry read a line afresh
 * whenever asked, ranges and entries turn their answers into line indexes, and reading, setting
 * and removing work on those. An insertion or removal shifts the lines after it, so indexes taken
 * before an edit must not be used blindly after it. The syntax flag steers the parsing, while the
 * byte-order mark, the final newline and the ending for new lines are held as flags beside the
 * lines.
 */
#include "IniFile.h"

#include "AtomicWrite.h"
#include "RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

namespace {
const QByteArray utf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// Counts "\r" as blank, so that trimming a value from the right also steps over a CRLF line's
// ending.
bool isBlank(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r';
}
} // namespace

Result<IniFile> IniFile::load(const QString &path, Syntax syntax) {
    const QFileInfo info(path);
    // exists() follows links and is false for a dangling one; the second test keeps such a link
    // from passing as a missing file.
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
    Result<IniFile> ini = fromBytes(bytes.value(), syntax);
    // fromBytes knows no path, so it is added to the message here.
    if (!ini)
        return Failure{
            ini.failure().step, ini.failure().errorNumber, ini.failure().message + u' ' + path, {}};
    return ini;
}

Result<IniFile> IniFile::fromBytes(const QByteArray &bytes, Syntax syntax) {
    const bool bom = bytes.startsWith(utf8Bom);
    const QByteArray body = bom ? bytes.mid(utf8Bom.size()) : bytes;
    const QString text = QString::fromUtf8(body);
    // Decoding puts replacement characters in place of invalid bytes, so encoding again gives
    // different bytes. Without this test a later save would write the replacements over the
    // original bytes.
    if (text.toUtf8() != body)
        return Failure{
            QStringLiteral("read settings file"), 0, QStringLiteral("The file is not UTF-8 text"), {}};
    IniFile ini = fromText(text, syntax);
    ini.m_bom = bom;
    return ini;
}

IniFile IniFile::fromText(const QString &text, Syntax syntax) {
    IniFile ini;
    ini.m_syntax = syntax;
    if (text.isEmpty())
        return ini;
    // "a\nb\n" splits into "a", "b" and an empty string after the last newline. That empty string
    // is no line of the file, so it is dropped and the flag stands for the newline.
    ini.m_lines = text.split(u'\n');
    ini.m_finalNewline = text.endsWith(u'\n');
    if (ini.m_finalNewline)
        ini.m_lines.removeLast();
    // The first line decides for added lines only; in a file with mixed endings the existing lines
    // keep their own.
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

// In the KConfig syntax "[A][B][$i]" gives the name "A][B" and the lock. Joining with "][" lets
// setValue write the header back by adding only the outer brackets, and callers must name nested
// groups in this form.
std::optional<IniFile::Header> IniFile::header(const QString &line) const {
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(u'['))
        return std::nullopt;
    if (m_syntax == Syntax::plain) {
        if (trimmed.size() >= 2 && trimmed.endsWith(u']'))
            return Header{trimmed.mid(1, trimmed.size() - 2), false};
        return std::nullopt;
    }
    // KConfig: "[A][B]" names a nested group, a last part "[$i]" locks it.
    Header result;
    QStringList parts;
    qsizetype start = 0;
    while (start < trimmed.size() && trimmed[start] == u'[') {
        const qsizetype close = trimmed.indexOf(u']', start + 1);
        if (close < 0)
            return std::nullopt; // not a header KConfig accepts
        const QString part = trimmed.mid(start + 1, close - start - 1);
        // "$i" is a lock only as the last part of the line; elsewhere it is kept as part of the
        // name.
        if (part == QLatin1String("$i") && close + 1 == trimmed.size())
            result.locked = true;
        else
            parts << part;
        start = close + 1;
    }
    result.name = parts.join(QStringLiteral("]["));
    return result;
}

std::optional<IniFile::Entry> IniFile::entry(const QString &line) const {
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u'#') || trimmed.startsWith(u'['))
        return std::nullopt;
    if (m_syntax == Syntax::plain && trimmed.startsWith(u';'))
        return std::nullopt;
    const qsizetype equals = trimmed.indexOf(u'=');
    Entry result;
    result.hasValue = equals >= 0;
    QString key = (equals < 0 ? trimmed : trimmed.left(equals)).trimmed();
    if (result.hasValue)
        result.value = trimmed.mid(equals + 1).trimmed();
    if (m_syntax == Syntax::kconfig) {
        qsizetype open = -1;
        // Takes the bracketed tags off from the right: "key[de][$e]" gives the options "e", then
        // the locale "de", and leaves "key".
        while ((open = key.lastIndexOf(u'[')) >= 0) {
            const qsizetype close = key.indexOf(u']', open);
            if (close < 0)
                return std::nullopt; // KConfig skips the line
            const QString inner = key.mid(open + 1, close - open - 1);
            if (inner.startsWith(u'$'))
                result.options += inner.mid(1);
            else
                result.locale = inner;
            key.truncate(open);
        }
        key = key.trimmed();
        // Without "=" the line counts only as a deletion, which needs the option "d".
        if (!result.hasValue && !result.options.contains(u'd'))
            return std::nullopt;
    } else if (!result.hasValue) {
        return std::nullopt;
    }
    if (key.isEmpty())
        return std::nullopt;
    result.key = key;
    return result;
}

// For the lines "[A]", "x=1", "[B]", "[A]", "y=2", the group A has two ranges, with begin and end
// 1, 2 and 4, 5. The group "" always gets exactly one range, empty when the first line is a
// header. A line that header() refuses does not end a range.
QList<IniFile::Range> IniFile::ranges(const QString &name) const {
    QList<Range> found;
    bool inside = name.isEmpty();
    Range current; // the group "" starts at the first line
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const auto head = header(m_lines[i]);
        if (!head)
            continue;
        if (inside) {
            current.end = i;
            found << current;
        }
        inside = !name.isEmpty() && head->name == name;
        current = Range{i, i + 1, i + 1};
    }
    if (inside) {
        current.end = m_lines.size();
        found << current;
    }
    return found;
}

QList<qsizetype> IniFile::entries(const QString &group, const QString &key) const {
    QList<qsizetype> found;
    for (const Range &range : ranges(group))
        for (qsizetype i = range.begin; i < range.end; ++i)
            if (const auto e = entry(m_lines[i]); e && e->key == key && e->locale.isEmpty())
                found << i;
    return found;
}

std::optional<QString> IniFile::value(const QString &group, const QString &key) const {
    std::optional<QString> result;
    for (const qsizetype i : entries(group, key)) {
        // Safe to dereference, since entries() lists only lines that entry() accepts.
        const Entry e = *entry(m_lines[i]);
        // A deletion cancels what came before it, and a later entry may set the key again.
        if (e.options.contains(u'd'))
            result.reset();
        else
            result = e.value; // the last one wins, as in the tools' own readers
        // With "a=1", "a[$i]=2", "a=3" the result is "2".
        if (e.options.contains(u'i'))
            break; // KConfig: a locked entry holds against later ones
    }
    return result;
}

bool IniFile::isLocked(const QString &group, const QString &key) const {
    if (m_syntax != Syntax::kconfig)
        return false;
    // Looks at the headers of the whole file, because a lock on one appearance of the group counts
    // for all of them.
    for (const QString &line : m_lines)
        if (const auto head = header(line);
            head && head->locked && (head->name.isEmpty() || head->name == group))
            return true;
    for (const qsizetype i : entries(group, key))
        if (entry(m_lines[i])->options.contains(u'i'))
            return true;
    return false;
}

void IniFile::setValue(const QString &groupName, const QString &key, const QString &value) {
    const QList<qsizetype> found = entries(groupName, key);
    if (!found.isEmpty()) {
        const qsizetype last = found.last();
        // A reference into m_lines: it must not be used after the insertion below.
        QString &line = m_lines[last];
        if (entry(line)->hasValue && !entry(line)->options.contains(u'd')) {
            // Only the value changes: the key with its options, the spacing around it and the line's ending
            // stay.
            qsizetype start = line.indexOf(u'=') + 1;
            // Stops at "\r" so that an empty value in a CRLF line is filled in before the ending.
            // "key = old \r" set to "new" becomes "key = new \r".
            while (start < line.size() && isBlank(line[start]) && line[start] != u'\r')
                ++start;
            qsizetype end = line.size();
            while (end > start && isBlank(line[end - 1]))
                --end;
            line = line.left(start) + value + line.mid(end);
        } else {
            // Placed after the deletion because value() lets later entries win; placed before it,
            // the new value would be cancelled.
            m_lines.insert(last + 1, newLine(key + u'=' + value)); // after the entry that deleted the key
        }
        return;
    }
    const QList<Range> appearances = ranges(groupName);
    if (!appearances.isEmpty()) {
        const Range &range = appearances.last();
        qsizetype at = range.end; // after the group's last non-blank line
        // Stepping back over the blank lines keeps them between the new entry and the next header.
        while (at > range.begin && m_lines[at - 1].trimmed().isEmpty())
            --at;
        m_lines.insert(at, newLine(key + u'=' + value));
        return;
    }
    // Reached only for a named group, as the group "" always has a range. A blank line is put
    // before the new header unless the file is empty or already ends with one.
    if (!m_lines.isEmpty() && !m_lines.last().trimmed().isEmpty())
        m_lines << newLine(QString());
    m_lines << newLine(u'[' + groupName + u']') << newLine(key + u'=' + value);
}

void IniFile::remove(const QString &groupName, const QString &key) {
    const QList<Range> appearances = ranges(groupName);
    // From the last appearance up, so that the line indexes of the earlier ones stay valid.
    for (auto it = appearances.crbegin(); it != appearances.crend(); ++it) {
        const Range &range = *it;
        qsizetype end = range.end;
        // Runs downwards so that a removal does not shift the lines still to be looked at; end
        // follows the shrinking range.
        for (qsizetype i = range.end - 1; i >= range.begin; --i) {
            if (const auto e = entry(m_lines[i]); e && e->key == key && e->locale.isEmpty()) {
                m_lines.removeAt(i);
                --end;
            }
        }
        // An appearance that lost no entry stays even if it was already empty, and the group ""
        // has no header to take away.
        if (end == range.end || range.header < 0)
            continue;
        bool empty = true;
        // A comment counts as content, so a group that still holds one keeps its header.
        for (qsizetype i = range.begin; i < end && empty; ++i)
            empty = m_lines[i].trimmed().isEmpty();
        if (!empty)
            continue;
        // The appearance holds nothing now: its header and blank lines go, and the blank line that separated
        // the groups around it stays.
        qsizetype first = range.header;
        qsizetype last = end;
        const bool blankBefore = first > 0 && m_lines[first - 1].trimmed().isEmpty();
        if (last == m_lines.size()) {
            if (blankBefore)
                --first;
        } else if (!blankBefore && first > 0 && last > range.begin) {
            // With "[A]", "x=1", "[B]", "y=2", "", "[C]", removing y from B takes only the line
            // "[B]" besides the entry, and the blank line then stands between A and C.
            --last; // the group's trailing blank line becomes the separator
        }
        m_lines.remove(first, last - first);
    }
}

Status IniFile::save(const QString &path) const {
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists. It gives no error number, hence the 0.
    if (!QDir().mkpath(folder))
        return Failure{QStringLiteral("create settings folder"), 0, folder, {}};
    if (QFileInfo(path).isDir())
        return Failure{QStringLiteral("open settings file"),
                       EISDIR,
                       QStringLiteral("A folder is in its place: ") + path,
                       {}};
    return writeFileAtomically(path, bytes(), FileAccess::Ordinary);
}
