# qelta_add_library(<name> SOURCES ... [DEPENDS ...])
#
# One static library per subsystem. Sources include each other from the
# repository root ("rack/Wrapper.h"), and every library sees JUCE configured as
# `qelta_juce` was compiled.

# Parameter tables list only the leading fields of a row; the rest stay zero on purpose.
set(QELTA_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# GCC 12 misreads juce::ListenerList's iterator bookkeeping as a dangling pointer. Clang
# has no such warning and would report the unknown option for every file it compiles.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND QELTA_WARNINGS -Wno-dangling-pointer)
endif()

function(qelta_add_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})

    # A layer that holds only headers (so far) is an interface library.
    set(compiled ${ARG_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")

    if(NOT compiled)
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE qelta_juce ${ARG_DEPENDS})
        return()
    endif()

    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC qelta_juce ${ARG_DEPENDS})
    target_compile_options(${name} PRIVATE ${QELTA_WARNINGS})
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        CXX_VISIBILITY_PRESET hidden)
endfunction()

# The product's libraries, one per layer of the README's Layout table; each links only
# the layers below it. The engine is everything but the shell, the canvas and the
# compiled built-in rack: what the rack compiler links to build nodes with the product's
# own module nodes.
set(QELTA_ENGINE_LIBRARIES
    qelta_rack
    qelta_macros
    qelta_presets
    qelta_module_host
    qelta_metering
    qelta_graph
    qelta_modules
    qelta_module_api
    qelta_dsp
    qelta_platform
    qelta_core
    qelta_data)
set(QELTA_PRODUCT_LIBRARIES
    qelta_shell
    qelta_canvas
    qelta_module_editor
    ${QELTA_ENGINE_LIBRARIES}
    qelta_builtin_rack)

# qelta_add_folder_library(<name> <folder>... [DEPENDS ...]): a library of every
# .cpp below the given folders (relative to the current source dir).
function(qelta_add_folder_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPENDS" ${ARGN})
    set(sources)
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp"
            "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h")
        list(APPEND sources ${found})
    endforeach()
    qelta_add_library(${name} SOURCES ${sources} DEPENDS ${ARG_DEPENDS})
endfunction()
