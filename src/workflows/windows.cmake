# Sources of this part of the library are added here with target_sources().
target_sources(vormelic_workflows PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/ComparisonGeometry.cpp ${CMAKE_CURRENT_LIST_DIR}/ComparisonGeometry.h
    ${CMAKE_CURRENT_LIST_DIR}/ComparisonView.cpp ${CMAKE_CURRENT_LIST_DIR}/ComparisonView.h
    ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.cpp ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.h
    ${CMAKE_CURRENT_LIST_DIR}/FocusPreview.cpp ${CMAKE_CURRENT_LIST_DIR}/FocusPreview.h
    ${CMAKE_CURRENT_LIST_DIR}/FocusPreviewView.cpp ${CMAKE_CURRENT_LIST_DIR}/FocusPreviewView.h
    ${CMAKE_CURRENT_LIST_DIR}/RecentCard.cpp ${CMAKE_CURRENT_LIST_DIR}/RecentCard.h
    ${CMAKE_CURRENT_LIST_DIR}/RecentView.cpp ${CMAKE_CURRENT_LIST_DIR}/RecentView.h
    ${CMAKE_CURRENT_LIST_DIR}/UnavailableLabel.cpp ${CMAKE_CURRENT_LIST_DIR}/UnavailableLabel.h
    ${CMAKE_CURRENT_LIST_DIR}/WorkflowGlyphs.cpp ${CMAKE_CURRENT_LIST_DIR}/WorkflowGlyphs.h
    ${CMAKE_CURRENT_LIST_DIR}/WorkflowMenus.cpp ${CMAKE_CURRENT_LIST_DIR}/WorkflowMenus.h
)
