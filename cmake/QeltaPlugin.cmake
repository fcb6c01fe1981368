# The plug-in: VST3, LV2 and Standalone here; the same call adds the Audio Unit on macOS.

set(QELTA_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND QELTA_FORMATS AU)
endif()

set(QELTA_LV2_URI "https://tembrel.audio/plugins/qelta")

juce_add_plugin(Qelta
    PRODUCT_NAME "${PROJECT_NAME}"
    COMPANY_NAME "${QELTA_COMPANY_NAME}"
    COMPANY_WEBSITE "https://tembrel.audio"
    BUNDLE_ID "audio.tembrel.qelta"
    VERSION ${PROJECT_VERSION}
    DESCRIPTION "Vocal multi-effect"
    PLUGIN_MANUFACTURER_CODE Tmbr
    PLUGIN_CODE Qlta
    FORMATS ${QELTA_FORMATS}
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx
    AU_MAIN_TYPE kAudioUnitType_Effect
    AU_EXPORT_PREFIX QXQelta
    LV2URI "${QELTA_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE replaces the LV2 URI by the plug-in name; the definition puts it back.
target_compile_definitions(Qelta PUBLIC JucePlugin_LV2URI="${QELTA_LV2_URI}")

# The processor and everything below it live in the product libraries; the
# shared-code target only carries the plug-in entry.
target_sources(Qelta PRIVATE shell/PluginEntry.cpp)
target_link_libraries(Qelta PUBLIC ${QELTA_PRODUCT_LIBRARIES})

set(QELTA_ARTEFACTS_DIR "${CMAKE_BINARY_DIR}/Qelta_artefacts/${CMAKE_BUILD_TYPE}")
set(QELTA_VST3_BUNDLE "${QELTA_ARTEFACTS_DIR}/VST3/${PROJECT_NAME}.vst3")
set(QELTA_LV2_BUNDLE "${QELTA_ARTEFACTS_DIR}/LV2/${PROJECT_NAME}.lv2")
set(QELTA_STANDALONE "${QELTA_ARTEFACTS_DIR}/Standalone/${PROJECT_NAME}")

# The LV2's entry points are our own (shell/Lv2Entry.cpp): they add the parameters' control
# ports to JUCE's LV2 client, whose entry points are compiled under other names for them.
get_target_property(QELTA_JUCE_MODULE_PATH juce::juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
set_source_files_properties("${QELTA_JUCE_MODULE_PATH}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    PROPERTIES COMPILE_DEFINITIONS "lv2_descriptor=qelta_juce_lv2_descriptor;lv2ui_descriptor=qelta_juce_lv2ui_descriptor")
target_sources(Qelta_LV2 PRIVATE shell/Lv2Entry.cpp)

# The Standalone is a process of its own: it mends what of its environment JUCE cannot take.
target_sources(Qelta_Standalone PRIVATE shell/StandaloneEntry.cpp)

# JUCE's LV2 wrapper describes the parameters as patch properties (which some hosts, Ardour
# among them, show no value of), writes list values normalised against the parameters' own
# ranges, leaves out units and describes a preset without a name for the one unnamed program:
# the bundle's dsp.ttl is rewritten from the processor, with the parameters as the control
# ports shell/Lv2Entry.cpp adds, and its manifest mended right after.
add_executable(qelta-lv2-ttl tools/lv2ttl/Lv2TtlMain.cpp tools/lv2ttl/Lv2Ttl.cpp tools/lv2ttl/Lv2TtlPorts.cpp tools/lv2ttl/Lv2Ttl.h)
target_include_directories(qelta-lv2-ttl PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(qelta-lv2-ttl PRIVATE ${QELTA_PRODUCT_LIBRARIES})
target_compile_options(qelta-lv2-ttl PRIVATE ${QELTA_WARNINGS})
add_custom_command(TARGET Qelta_LV2 POST_BUILD
    COMMAND qelta-lv2-ttl "${QELTA_LV2_BUNDLE}"
    VERBATIM)
