# The Wayland clipboard's own client (DataControlSource): libwayland-client, with the data-control protocol's
# client code made from its XML by wayland-scanner (Debian: libwayland-dev, libwayland-bin).
enable_language(C)
pkg_check_modules(WAYLAND_CLIENT REQUIRED IMPORTED_TARGET wayland-client)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(dataControlXml ${CMAKE_CURRENT_LIST_DIR}/wlr-data-control-unstable-v1.xml)
set(dataControlOut ${CMAKE_CURRENT_BINARY_DIR}/wayland)
add_custom_command(
    OUTPUT ${dataControlOut}/wlr-data-control-unstable-v1-client-protocol.h
           ${dataControlOut}/wlr-data-control-unstable-v1-protocol.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dataControlOut}
    COMMAND ${WAYLAND_SCANNER} client-header ${dataControlXml}
            ${dataControlOut}/wlr-data-control-unstable-v1-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${dataControlXml} ${dataControlOut}/wlr-data-control-unstable-v1-protocol.c
    DEPENDS ${dataControlXml}
    COMMENT "wayland-scanner: the data-control protocol's client code"
    VERBATIM)
target_sources(vormelic_platform PRIVATE
    ${dataControlOut}/wlr-data-control-unstable-v1-client-protocol.h
    ${dataControlOut}/wlr-data-control-unstable-v1-protocol.c)
target_include_directories(vormelic_platform PRIVATE ${dataControlOut})
target_link_libraries(vormelic_platform PRIVATE PkgConfig::WAYLAND_CLIENT)
