# The translation catalogues: one .ts file per language beside this file, English being the
# source language (the texts in the code). Included where orv_main is made, whose resources carry
# the compiled catalogues at :/i18n/orvanta_<language>.qm.
# `cmake --build build --target update_translations` refreshes the .ts files from every text
# marked for translation (qsTr, tr) under src/.
set(ORV_TRANSLATIONS
    ${CMAKE_CURRENT_LIST_DIR}/orvanta_de.ts
)

file(GLOB_RECURSE ORV_TRANSLATED_SOURCES CONFIGURE_DEPENDS
    ${PROJECT_SOURCE_DIR}/src/*.cpp ${PROJECT_SOURCE_DIR}/src/*.h
    ${PROJECT_SOURCE_DIR}/src/*.mm ${PROJECT_SOURCE_DIR}/src/*.qml)

qt_add_translations(orv_main
    TS_FILES ${ORV_TRANSLATIONS}
    SOURCES ${ORV_TRANSLATED_SOURCES}
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/src
    LUPDATE_OPTIONS -locations none -no-obsolete
    RESOURCE_PREFIX /i18n)

# For the catalogue test, which refreshes a copy of each catalogue as update_translations would.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/translations/sources.txt
    CONTENT "$<JOIN:${ORV_TRANSLATED_SOURCES},\n>\n")
