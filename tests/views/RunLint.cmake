# Runs one qmllint target in BUILD_DIR and judges what it prints of its own (qmllint reports
# infos, such as unused imports, without failing).
#
# On the Qt the views are kept clean for (QT equal to CLEAN_FOR) any message fails. Another Qt's
# qmllint says more: there each message, without its line and column and with SOURCE_DIR left
# out, must be one of ADVICE, what that version was found to say of the clean views. Where no
# advice was recorded for that version, an error still fails; other messages skip the check (the
# test's SKIP_REGULAR_EXPRESSION) and are listed, to be read and, where they are advice and not
# faults, recorded in ADVICE.
execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    RESULT_VARIABLE result)
string(REPLACE ";" "," flat "${output}") # one message, one list item
string(REGEX MATCHALL "(Warning|Info|Error): [^\n]*" messages "${flat}")
if(QT STREQUAL CLEAN_FOR)
    if(NOT result EQUAL 0 OR messages)
        message(FATAL_ERROR "qmllint is not clean:\n${output}")
    endif()
    return()
endif()

set(said)
foreach(message IN LISTS messages)
    string(REPLACE "${SOURCE_DIR}/" "" message "${message}")
    string(REGEX REPLACE "(\\.qml):[0-9]+:[0-9]+:" "\\1:" message "${message}")
    list(APPEND said "${message}")
endforeach()
list(REMOVE_DUPLICATES said)
if(NOT result EQUAL 0 AND NOT messages)
    message(FATAL_ERROR "qmllint failed without a message:\n${output}")
endif()
set(advice)
if(EXISTS "${ADVICE}")
    file(STRINGS "${ADVICE}" advice)
elseif(said)
    # Errors (a view that does not load) fail all the same.
    set(errors ${said})
    list(FILTER errors INCLUDE REGEX "^Error: ")
    list(JOIN said "\n" listed)
    if(errors)
        message(FATAL_ERROR "qmllint of Qt ${QT} reports errors:\n${listed}")
    endif()
    message(STATUS "qmllint_views skipped: no advice recorded for Qt ${QT} in ${ADVICE}; "
        "its qmllint says:\n${listed}")
    return()
endif()
set(beyond ${said})
foreach(line IN LISTS advice)
    string(REPLACE ";" "," line "${line}")
    list(REMOVE_ITEM beyond "${line}")
endforeach()
if(beyond)
    list(JOIN beyond "\n" listed)
    message(FATAL_ERROR "qmllint of Qt ${QT} says more than ${ADVICE}:\n${listed}\n\n${output}")
endif()
