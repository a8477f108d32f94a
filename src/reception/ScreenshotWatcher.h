#pragma once

#include <QString>
#include <QStringList>

// The folder watcher. For now only the members that other parts share: the image file extensions that a
// watcher takes and that the clipboard receiver accepts for file URLs.
class ScreenshotWatcher {
public:
    // Lower case; a file's extension is lower-cased before it is looked up.
    inline static const QStringList imageExtensions{
        QStringLiteral("png"), QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("heic"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("gif"),  QStringLiteral("webp"),
    };

    static bool hasImageExtension(const QString &fileName);
};

inline bool ScreenshotWatcher::hasImageExtension(const QString &fileName) {
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const qsizetype slash = fileName.lastIndexOf(u'/');
    if (dot < 0 || dot < slash)
        return false;
    return imageExtensions.contains(fileName.mid(dot + 1).toLower());
}
