# ORV_SANITIZE: a comma-separated list handed to -fsanitize= for every target (address,undefined or thread).
set(ORV_SANITIZE "" CACHE STRING "Sanitizers to build with, e.g. address,undefined")
if(ORV_SANITIZE)
    add_compile_options(-fsanitize=${ORV_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${ORV_SANITIZE})
endif()
