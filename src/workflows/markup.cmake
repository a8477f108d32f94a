# Sources of this part of the library are added here with target_sources().
target_sources(vormelic_workflows PRIVATE
    AnnotationCanvas.cpp AnnotationCanvas.h
    AnnotationEditor.cpp AnnotationEditor.h
    Markup.cpp Markup.h
)
# Markup writes HEIC, HEIF and AVIF through libheif.
target_sources(vormelic_workflows PRIVATE ImageEncoding.cpp ImageEncoding.h)
target_link_libraries(vormelic_workflows PRIVATE PkgConfig::HEIF)
