#include "ShotTypes.h"

#include "Languages.h"

QString exportKindTitle(ExportKind kind) {
    switch (kind) {
    case ExportKind::horizontal:
        return localized(QStringLiteral("Horizontal image"), QStringLiteral("Imagen horizontal"),
                         QStringLiteral("横排拼图"));
    case ExportKind::vertical:
        return localized(QStringLiteral("Vertical image"), QStringLiteral("Imagen vertical"),
                         QStringLiteral("竖排拼图"));
    case ExportKind::pdf:
        return localized(QStringLiteral("PDF document"), QStringLiteral("Documento PDF"),
                         QStringLiteral("PDF 文档"));
    }
    return {};
}

QString shotErrorDescription(ShotError error) {
    switch (error) {
    case ShotError::unreadable:
        return localized(QStringLiteral("A screenshot could not be read"),
                         QStringLiteral("No se pudo leer una captura"), QStringLiteral("无法读取截图"));
    case ShotError::tooLarge:
        return localized(
            QStringLiteral("These images are too large to join. Export a PDF or select fewer images."),
            QStringLiteral("Las imágenes son demasiado grandes. Exporta un PDF o selecciona menos."),
            QStringLiteral("图片过大，请减少选择数量或导出 PDF。"));
    case ShotError::encoding:
        return localized(QStringLiteral("Could not create the export"), QStringLiteral("No se pudo exportar"),
                         QStringLiteral("无法生成导出文件"));
    }
    return {};
}
