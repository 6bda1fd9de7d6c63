# Configures and builds the application with -DBUILD_TESTING=OFF -DORV_UPDATES=OFF on a machine
# that, as far as the build can tell, has neither Qt Test nor libsodium; then checks that the
# executable links neither libsodium nor Qt Test and has no run path.
# Arguments: SOURCE_DIR, BINARY_DIR, C_COMPILER, CXX_COMPILER, PKG_CONFIG (a pkg-config that
# knows no libsodium).
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G Ninja
        -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
        -DBUILD_TESTING=OFF -DORV_UPDATES=OFF
        -DCMAKE_DISABLE_FIND_PACKAGE_Qt6Test=ON -DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}
    COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY_DIR} --target orvanta -j 4
    COMMAND_ERROR_IS_FATAL ANY)

set(executable ${BINARY_DIR}/stage/bin/orvanta)
execute_process(COMMAND readelf -d ${executable} OUTPUT_VARIABLE dynamic COMMAND_ERROR_IS_FATAL ANY)
foreach(unwanted libsodium libQt6Test libQt6Network RPATH RUNPATH)
    if(dynamic MATCHES "${unwanted}")
        message(FATAL_ERROR "${executable} has ${unwanted}:\n${dynamic}")
    endif()
endforeach()
message(STATUS "Built without tests and updates: ${executable}")
