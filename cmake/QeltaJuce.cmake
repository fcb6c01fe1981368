# JUCE, compiled once.
#
# Every product library, the plug-in formats, the tests, the tools and the
# benchmarks link `qelta_juce`, a static library holding one compiled copy of the
# JUCE modules. Its compile definitions and include paths are re-exported so that
# code linking it sees JUCE configured exactly as it was compiled.
#
# Tools that load plug-ins need JUCE's hosting code, which changes how
# juce_audio_processors is compiled: they link `qelta_juce_hosting`, a second copy
# built only when such a tool is built.

set(QELTA_JUCE_MODULES
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_devices
    juce::juce_audio_formats
    juce::juce_audio_basics
    juce::juce_dsp
    juce::juce_cryptography
    juce::juce_gui_extra
    juce::juce_gui_basics
    juce::juce_graphics
    juce::juce_events
    juce::juce_data_structures
    juce::juce_core)

# Debian's JUCE is built without these optional dependencies; the product needs none of them.
set(QELTA_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    # The product renders with denormals flushed (ScopedFlushDenormals). JUCE's dsp module
    # would otherwise zero its filters' small states at the end of every block, which makes
    # an oversampled module's output depend on the host's block size once the signal falls
    # silent.
    JUCE_DSP_ENABLE_SNAP_TO_ZERO=0)

# JACK (JACK itself, or PipeWire's JACK) for the Standalone's audio on Linux, beside ALSA.
# JUCE opens libjack.so.0 at run time when the device types are listed; building needs only
# JACK's header. The client is named after the product.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    pkg_check_modules(QELTA_JACK_HEADERS QUIET jack)
    if(NOT QELTA_JACK_HEADERS_FOUND)
        message(FATAL_ERROR "JACK's development files are missing (Debian: libjack-jackd2-dev; scripts/bootstrap installs them)")
    endif()
    list(APPEND QELTA_JUCE_DEFINITIONS JUCE_JACK=1 JUCE_JACK_CLIENT_NAME="${PROJECT_NAME}")
endif()

function(qelta_add_juce_library name)
    cmake_parse_arguments(ARG "" "" "DEFINITIONS" ${ARGN})
    add_library(${name} STATIC)
    target_link_libraries(${name}
        PRIVATE ${QELTA_JUCE_MODULES}
        PUBLIC juce::juce_recommended_config_flags
               juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_compile_definitions(${name} PUBLIC ${QELTA_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
    if(QELTA_JACK_HEADERS_FOUND)
        target_include_directories(${name} PRIVATE ${QELTA_JACK_HEADERS_INCLUDE_DIRS})
    endif()
    # Re-export what the modules gave the library privately.
    target_compile_definitions(${name} INTERFACE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_include_directories(${name} INTERFACE $<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>)
    set_target_properties(${name} PROPERTIES
        POSITION_INDEPENDENT_CODE ON
        VISIBILITY_INLINES_HIDDEN ON
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden)
    # JUCE's own sources warn a lot under GCC 12; never let that fail a build.
    target_compile_options(${name} PRIVATE -w)
endfunction()

qelta_add_juce_library(qelta_juce)
