# Sources of this part of the library are added here with target_sources().
# The first-run setup and the actions-and-shortcuts guide. The guide reads the screenshot action table.
target_sources(vormelic_settings PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/GuideFonts.cpp ${CMAKE_CURRENT_LIST_DIR}/GuideFonts.h
    ${CMAKE_CURRENT_LIST_DIR}/GuideSymbol.cpp ${CMAKE_CURRENT_LIST_DIR}/GuideSymbol.h
    ${CMAKE_CURRENT_LIST_DIR}/GuideTexts.cpp ${CMAKE_CURRENT_LIST_DIR}/GuideTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/InteractionGuide.cpp ${CMAKE_CURRENT_LIST_DIR}/InteractionGuide.h
    ${CMAKE_CURRENT_LIST_DIR}/SetupTexts.cpp ${CMAKE_CURRENT_LIST_DIR}/SetupTexts.h
    ${CMAKE_CURRENT_LIST_DIR}/SetupView.cpp ${CMAKE_CURRENT_LIST_DIR}/SetupView.h
)
target_link_libraries(vormelic_settings PUBLIC vormelic_views)
