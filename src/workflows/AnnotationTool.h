#pragma once

#include <QList>

#include <optional>

// The drawing tools of the markup editor, with their stored integer values.
enum class AnnotationTool { pen = 0, arrow = 1, rectangle = 2, text = 3 };

inline const QList<AnnotationTool> allAnnotationTools = {AnnotationTool::pen, AnnotationTool::arrow,
                                                         AnnotationTool::rectangle, AnnotationTool::text};

// The tool stored as this integer; none for any other value.
inline std::optional<AnnotationTool> annotationToolFromRaw(int raw) {
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<AnnotationTool>(raw);
}

inline int annotationToolRaw(AnnotationTool tool) {
    return static_cast<int>(tool);
}
