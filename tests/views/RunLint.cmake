# Runs one qmllint target in BUILD_DIR and fails when it fails or prints anything of its own:
# qmllint reports infos (such as unused imports) without failing.
execute_process(
    COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE output
    RESULT_VARIABLE result)
string(REGEX MATCHALL "(Warning|Info|Error): [^\n]*" messages "${output}")
if(NOT result EQUAL 0 OR messages)
    message(FATAL_ERROR "qmllint is not clean:\n${output}")
endif()
