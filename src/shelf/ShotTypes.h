#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

// The three forms of a joined export, in the order every list shows them.
enum class ExportKind { horizontal, vertical, pdf };
inline const QList<ExportKind> allExportKinds = {ExportKind::horizontal, ExportKind::vertical,
                                                 ExportKind::pdf};
QString exportKindTitle(ExportKind kind);

// Image errors; their description is the text the user sees.
enum class ShotError { unreadable, tooLarge, encoding };
QString shotErrorDescription(ShotError error);

// One reading of the local wind, for the cards' breeze.
struct WindWeatherSnapshot {
    double speed = 0;       // metres per second, sustained at 10 m
    double gust = 0;        // metres per second, never below speed
    double temperature = 0; // degrees Celsius
    int code = 0;           // WMO weather interpretation code
    QDateTime receivedAt;

    friend bool operator==(const WindWeatherSnapshot &, const WindWeatherSnapshot &) = default;
};
