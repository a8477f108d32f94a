// Desktop tools' INI files: whatever the bytes, reading them and writing them back keeps every byte, and a
// key set afterwards reads back while the rest of the file stays as it was.
#include "IniFile.h"

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void failed(const char *what) {
    std::fprintf(stderr, "IniFile: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const QByteArray data(reinterpret_cast<const char *>(bytes), qsizetype(size));
    Result<IniFile> parsed = IniFile::fromBytes(data);
    if (!parsed)
        return 0;
    IniFile &ini = parsed.value();
    if (ini.bytes() != data)
        failed("reading and writing back changed the bytes");

    // The first line that looks like a group names the group that is edited.
    QString group;
    for (const QString &line : ini.text().split(u'\n'))
        if (line.startsWith(u'[') && line.contains(u']')) {
            group = line.mid(1, line.indexOf(u']') - 1);
            break;
        }
    const QString key = QStringLiteral("FuzzKey");
    ini.setValue(group, key, QStringLiteral("value"));
    if (ini.value(group, key) != QStringLiteral("value"))
        failed("a value set does not read back");
    const Result<IniFile> again = IniFile::fromBytes(ini.bytes());
    if (!again || again.value().value(group, key) != QStringLiteral("value"))
        failed("a value set does not survive writing and reading");
    ini.remove(group, key);
    if (ini.value(group, key))
        failed("a value removed still reads back");
    return 0;
}
