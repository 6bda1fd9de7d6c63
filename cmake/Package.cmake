# The Debian package, built by `make package` (scripts/package.sh: a build folder of its own with
# the package's settings, then CPack's DEB generator) from the same install rules as
# `cmake --install`: orvanta_<version>_<arch>.deb, installed below /usr.
if(APPLE)
    return()
endif()

# Compresses `in` into `out` as Debian wants it (gzip -9n: no name, no time stamp); again
# whenever `in` changes.
function(orv_gzip in out)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
    execute_process(COMMAND gzip -9n -c ${in} OUTPUT_FILE ${out} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR Orvanta)
set(CPACK_PACKAGE_CONTACT ${ORV_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${ORV_HOMEPAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Build Orvanta from your own game files and play it")
# The long description, in lines short enough for Debian's tools.
set(ORV_DESCRIPTION_LINES
    "Orvanta sets up and launches the game Orvanta. It builds the game once, on"
    "the player's own computer, from the game's disc image and its 2.0 patch,"
    "which the player chooses or lets it download, shows every step of the build"
    "as it happens, and then starts the game with one press of Play.")
list(JOIN ORV_DESCRIPTION_LINES "\n" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Not "games": Debian keeps that section for packages whose programs live in /usr/games, and the
# application keeps the bin/ of its relocatable folder.
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the executable links (Qt; libsodium and Qt Network only in a build with updates,
# which the package is not) come from dpkg-shlibdeps; what it loads by name at run time is listed
# here: the QML modules the views import, Qt's platform plugins for X11 and Wayland, the SVG image
# plugin for the icons and the interpreter that runs the shipped install script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(ORV_RUNTIME_DEPENDS
    qml6-module-qtquick
    qml6-module-qtquick-controls
    qml6-module-qtquick-templates
    qml6-module-qtquick-layouts
    qml6-module-qtquick-window
    qml6-module-qtqml-workerscript
    qt6-qpa-plugins
    qt6-wayland
    libqt6svg6
    python3)
list(JOIN ORV_RUNTIME_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Building the game needs a C compiler and the C library's headers, which the tools pane helps
# to install; "Show Log" opens the log with xdg-open; Qt's own translations give its dialogs'
# buttons the player's language (13 MB for the sake of a few buttons: without them they stay
# English).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gcc | c-compiler, libc6-dev, xdg-utils, qt6-translations-l10n")

# The shipped scripts' bytecode is compiled when the package is installed, again when the
# system's python3 changes (the trigger on what the interpreter's link points at), and removed
# with the package.
set(ORV_PACKAGE_RESOURCES ${CPACK_PACKAGING_INSTALL_PREFIX}/${ORV_INSTALL_RESOURCES})
list(JOIN ORV_BYTECODE_MODULES " " ORV_BYTECODE_MODULE_WORDS)
foreach(script postinst prerm)
    configure_file(${PROJECT_SOURCE_DIR}/packaging/${script}.in ${CMAKE_BINARY_DIR}/packaging/${script}
        @ONLY FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/${script})
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/packaging/triggers.in ${CMAKE_BINARY_DIR}/packaging/triggers @ONLY)
list(APPEND CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)

include(CPack)

# What Debian wants beside the program: the copyright notice, the changelog and the manual page
# in /usr/share/doc/orvanta and /usr/share/man, compressed without a time stamp.
set(ORV_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ORV_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
orv_gzip(${ORV_CHANGELOG} ${ORV_PACKAGING_OUT}/changelog.gz)
configure_file(${ORV_PACKAGING_DIR}/orvanta.1.in ${ORV_PACKAGING_OUT}/orvanta.1 @ONLY)
orv_gzip(${ORV_PACKAGING_OUT}/orvanta.1 ${ORV_PACKAGING_OUT}/orvanta.1.gz)
install(FILES ${ORV_PACKAGING_DIR}/copyright ${ORV_PACKAGING_OUT}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvanta)
install(FILES ${ORV_PACKAGING_OUT}/orvanta.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# What lintian reports that the package has on purpose, each with its reason.
install(FILES ${ORV_PACKAGING_DIR}/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME orvanta)
