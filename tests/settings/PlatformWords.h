#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

// Words of the other desktop platform that the windows here never show, in the three languages: its key
// glyphs and key names, its places and programs, and its ways of granting a program access.
inline const QList<QRegularExpression> &otherPlatformWords() {
    static const QList<QRegularExpression> words = [] {
        QList<QRegularExpression> list;
        for (const char *pattern : {"⌘",
                                    "⌥",
                                    "⌃",
                                    "\\bcommand\\b",
                                    "\\boption\\b",
                                    "\\bcomando\\b",
                                    "\\bopción\\b",
                                    "trackpad",
                                    "reopen",
                                    "reabre",
                                    "authori[sz]",
                                    "autoriza",
                                    "授权",
                                    "\\bfinder\\b",
                                    "访达",
                                    "menu bar",
                                    "barra de menús",
                                    "菜单栏",
                                    "\\bdock\\b",
                                    "程序坞",
                                    "system settings",
                                    "ajustes del sistema",
                                    "activity monitor",
                                    "monitor de actividad",
                                    "活动监视器",
                                    "\\bmac\\b",
                                    "macos",
                                    "废纸篓",
                                    "正在运行的 App"})
            list << QRegularExpression(QString::fromUtf8(pattern),
                                       QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
        return list;
    }();
    return words;
}

// Every text a window shows or says: labels, buttons, group titles, drop-down items, tooltips and accessible
// names, including those of hidden widgets (they show as the state changes).
inline QStringList windowTexts(QWidget *root) {
    QStringList texts;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *widget : widgets) {
        texts << widget->toolTip() << widget->accessibleName() << widget->windowTitle();
        if (auto *label = qobject_cast<QLabel *>(widget))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            texts << button->text();
        if (auto *box = qobject_cast<QGroupBox *>(widget))
            texts << box->title();
        if (auto *combo = qobject_cast<QComboBox *>(widget))
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
    }
    texts.removeAll(QString());
    return texts;
}

// The texts among them that name something of the other platform, each with the word found.
inline QStringList leftoverWords(const QStringList &texts) {
    QStringList found;
    for (const QString &text : texts)
        for (const QRegularExpression &word : otherPlatformWords())
            if (word.match(text).hasMatch())
                found << word.pattern() + QStringLiteral(" in: ") + text;
    return found;
}
