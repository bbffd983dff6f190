# JUCE's modules are compiled once, into one static library that both editions,
# the framework UI modules and every test link. Consumers get the modules'
# include paths and definitions through this target without recompiling them.

add_library(tesk_juce STATIC)

# No sanitizer options from the top-level directory: see TESK_SANITIZERS.
set_property(TARGET tesk_juce PROPERTY COMPILE_OPTIONS "")

target_link_libraries(tesk_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_audio_processors
        juce::juce_audio_devices
        juce::juce_audio_formats
        juce::juce_audio_basics
        juce::juce_cryptography
        juce::juce_dsp
        juce::juce_gui_extra
        juce::juce_gui_basics
        juce::juce_graphics
        juce::juce_data_structures
        juce::juce_events
        juce::juce_core
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(tesk_juce
    PUBLIC
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # The shaper reads only note-ons, so hosts see just its own parameters.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        # The host tests load the built VST3 and LV2 through JUCE's own hosting classes. The
        # plug-ins carry this code too, unused and unexported: leaving it out of them would
        # take a second compile of juce_audio_processors for about 1 to 1.4 MB per binary.
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
    INTERFACE
        $<TARGET_PROPERTY:tesk_juce,COMPILE_DEFINITIONS>)

target_include_directories(tesk_juce
    INTERFACE
        $<TARGET_PROPERTY:tesk_juce,INCLUDE_DIRECTORIES>)

set_target_properties(tesk_juce PROPERTIES
    POSITION_INDEPENDENT_CODE TRUE
    VISIBILITY_INLINES_HIDDEN TRUE
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Debian's JUCE decodes images with the system's libpng and libjpeg.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(tesk_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
