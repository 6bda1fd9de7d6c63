# ORV_FUZZ: build the libFuzzer targets in fuzz/ (clang only). Everything, the libraries included, is
# compiled with coverage instrumentation; only the fuzz targets link libFuzzer's own main.
option(ORV_FUZZ "Build the fuzz targets (needs clang)" OFF)
if(ORV_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "ORV_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
