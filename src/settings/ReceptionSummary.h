#pragma once

#include "SymbolLine.h"

#include <QStringList>
#include <QUrl>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class ReceptionStatus;

// The read-only block of the live reception status shown by the settings, troubleshooting and setup
// windows: images waiting while the shelf is hidden, the first-image line or the time and source of the last
// arrival, the last reception problem and one line per unavailable folder. Follows every status change and
// changes nothing.
class ReceptionSummary final : public QWidget {
    Q_OBJECT
public:
    explicit ReceptionSummary(ReceptionStatus &status, QWidget *parent = nullptr);

    // Rebuilds the lines from the status in the user's current language.
    void refresh();
    // The texts of the lines shown, top to bottom (the last-received row as one text).
    QStringList shownTexts() const;

    // The texts for a status in the given languages.
    static QString pendingText(int count, const QStringList &languages);
    static QString firstImageText(const QStringList &languages);
    static QString lastReceivedText(const QStringList &languages);
    static QString unavailableText(const QString &folderName, const QStringList &languages);
    // The last path component of a folder URL, with or without a trailing slash.
    static QString folderName(const QUrl &folder);

private:
    SymbolLine *addLine(SymbolLine::Symbol symbol, const QString &text);

    ReceptionStatus &m_status;
    QVBoxLayout *m_lines;
    QList<QWidget *> m_shown;
};
