# Helpers that give every target of ours the same warnings and layout.

# vantrel_warnings(target): warnings for our own code only, never for dependencies.
function(vantrel_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
        -Wnull-dereference -Wimplicit-fallthrough -Wmisleading-indentation -Wformat=2)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wduplicated-cond -Wlogical-op)
    endif()
    if(VANTREL_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# vantrel_library(name DIR dir [LIBS ...] [SOURCES ...])
# A static library of one room. Headers of libs/<x> live in libs/<x>/include (included as
# "vantrel/<x>/..."); rooms under src/ are included by folder ("store/db.h") from src/.
# Sources default to every .cpp in the room's folder (and its src/ subfolder for libs/).
function(vantrel_library name)
    cmake_parse_arguments(arg "" "" "SOURCES;LIBS;PRIVATE_LIBS" ${ARGN})
    set(sources ${arg_SOURCES})
    if(NOT sources)
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
    endif()
    if(NOT sources)
        message(STATUS "${name}: no sources yet, not built")
        return()
    endif()
    add_library(${name} STATIC ${sources})
    if(EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/include")
        target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/include")
    else()
        target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    endif()
    target_link_libraries(${name} PUBLIC ${arg_LIBS} PRIVATE ${arg_PRIVATE_LIBS})
    vantrel_warnings(${name})
endfunction()
