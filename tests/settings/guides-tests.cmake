# Tests of this part: vormelic_add_test() calls with their own test executable names.
vormelic_add_test(NAME settings_guides_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/SetupViewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/InteractionGuideTest.cpp
    LIBS vormelic_settings)
