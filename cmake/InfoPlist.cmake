# The bundle's information dictionary (Contents/Info.plist), written from
# resources/macos/Info.plist.in. It is written on every platform, so that its test runs everywhere;
# only the macOS bundle carries it.
#
# LSUIElement makes the application an accessory from its first instant: no Dock icon shows
# before the launch sequence sets the accessory policy itself. The game child reads it too and
# makes itself a regular application before it loads the game (main.cpp; docs/macos.md).

set(ORV_PLIST_MINIMUM_SYSTEM ${CMAKE_OSX_DEPLOYMENT_TARGET})
set(ORV_PLIST_EXECUTABLE Orvanta)

# `text` with the characters that XML gives a meaning escaped.
function(orv_xml_escape text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Appends a string entry to the variable `list`.
function(orv_plist_string key value list)
    orv_xml_escape("${value}" value)
    set(${list} "${${list}}\t<key>${key}</key>\n\t<string>${value}</string>\n" PARENT_SCOPE)
endfunction()

# Writes the dictionary to `output`; the update entries only when their values are not empty.
function(orv_write_info_plist output public_key feed_url)
    set(ORV_PLIST_UPDATE_ENTRIES "")
    if(NOT public_key STREQUAL "")
        orv_plist_string(OrvUpdatePublicKey "${public_key}" ORV_PLIST_UPDATE_ENTRIES)
    endif()
    if(NOT feed_url STREQUAL "")
        orv_plist_string(OrvUpdateFeedURL "${feed_url}" ORV_PLIST_UPDATE_ENTRIES)
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/resources/macos/Info.plist.in ${output} @ONLY)
endfunction()
