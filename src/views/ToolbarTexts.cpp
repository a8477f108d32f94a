/*
 * Gives each toolbar text by passing its English, Spanish and Chinese form, in that order, to
 * localized(), which returns the one to show. Nothing is stored here, so a control keeps the
 * language it was built with until it is built again.
 */
#include "ToolbarTexts.h"

#include "Languages.h"
#include "Shortcuts.h"

namespace ToolbarTexts {

// The number's place differs by language: 3 gives "3 selected", "3 seleccionadas" or "已选 3 张".
QString count(int n) {
    const QString d = QString::number(n);
    return localized(d + QStringLiteral(" selected"), d + QStringLiteral(" seleccionadas"),
                     QStringLiteral("已选 ") + d + QStringLiteral(" 张"));
}

QString clearSelection() {
    return localized(QStringLiteral("Clear selection"), QStringLiteral("Cancelar selección"),
                     QStringLiteral("取消选择"));
}

QString orderNote() {
    return localized(QStringLiteral("Numbered order"), QStringLiteral("Orden numérico"),
                     QStringLiteral("按编号输出"));
}

// The Chinese form puts a measure word after the number, so n cannot simply be appended for every
// language: 2 gives "Copy 2" but "复制 2 张".
QString copy(int n) {
    const QString d = QString::number(n);
    return localized(QStringLiteral("Copy ") + d, QStringLiteral("Copiar ") + d,
                     QStringLiteral("复制 ") + d + QStringLiteral(" 张"));
}

QString text(int n) {
    const QString d = QString::number(n);
    return localized(QStringLiteral("Text ") + d, QStringLiteral("Texto ") + d,
                     QStringLiteral("识字 ") + d + QStringLiteral(" 张"));
}

QString preview() {
    return localized(QStringLiteral("Preview"), QStringLiteral("Vista previa"), QStringLiteral("预览"));
}

QString compare() {
    return localized(QStringLiteral("Compare"), QStringLiteral("Comparar"), QStringLiteral("比较"));
}

QString exportCount(int n) {
    const QString d = QString::number(n);
    return localized(QStringLiteral("Export ") + d, QStringLiteral("Exportar ") + d,
                     QStringLiteral("导出 ") + d + QStringLiteral(" 张"));
}

// Names both directions because the multi-selection toolbar does not look at whether its cards are
// pinned; the one-card toolbar does and picks a single title.
QString pinOrUnpin() {
    return localized(QStringLiteral("Pin / Unpin"), QStringLiteral("Fijar / Desfijar"),
                     QStringLiteral("固定 / 取消固定"));
}

QString remove(int n) {
    const QString d = QString::number(n);
    return localized(QStringLiteral("Remove ") + d, QStringLiteral("Quitar ") + d,
                     QStringLiteral("移除 ") + d + QStringLiteral(" 张"));
}

// ShelfToolbar::signature() also uses this text to notice a language switch, so the three forms
// must stay different from each other.
QString undo() {
    return localized(QStringLiteral("Undo"), QStringLiteral("Deshacer"), QStringLiteral("撤销"));
}

QString undoNote() {
    return localized(QStringLiteral("Undo available"), QStringLiteral("Puedes deshacer"),
                     QStringLiteral("可撤销"));
}

QString previewHelp() {
    return localized(QStringLiteral("Double-click or Space"), QStringLiteral("Doble clic o Espacio"),
                     QStringLiteral("双击或空格预览"));
}

// Brings its own leading separator, so the caller appends it directly to a title in any language.
QString pinHelpSuffix() {
    return QStringLiteral(" · ") + shortcutText(QStringLiteral("⌘⇧P"));
}

QString more() {
    return localized(QStringLiteral("More"), QStringLiteral("Más"), QStringLiteral("更多"));
}

} // namespace ToolbarTexts
