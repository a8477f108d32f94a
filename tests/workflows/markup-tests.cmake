# Tests of this part: vormelic_add_test() calls with their own test executable names.
vormelic_add_test(NAME workflows_markup_tests
    SOURCES
        AnnotationCanvasTest.cpp
        AnnotationEditorTest.cpp
        ImageFixtures.cpp ImageFixtures.h
        MarkupTest.cpp
    LIBS vormelic_workflows ZLIB::ZLIB)
