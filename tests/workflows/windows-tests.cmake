# Tests of this part: vormelic_add_test() calls with their own test executable names.
vormelic_add_test(NAME workflows_windows_tests
    SOURCES
        WorkflowFixture.h
        ComparisonViewTest.cpp
        FocusPreviewTest.cpp
        FocusPreviewViewTest.cpp
        RecentViewTest.cpp
        WorkflowWindowsTest.cpp
        WorkflowTextsTest.cpp
    LIBS vormelic_workflows)
