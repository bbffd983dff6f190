# The LV2 editions are built with the project's patch to JUCE's LV2 client wrapper:
# patches/juce/README.md. Turn the option off to build with the wrapper of the installed JUCE
# package instead.

option(TESK_PATCHED_LV2_WRAPPER "Build the LV2 editions with the project's patched JUCE LV2 wrapper" ON)

if(TESK_PATCHED_LV2_WRAPPER AND TARGET juce_audio_plugin_client_LV2)
    include("${CMAKE_CURRENT_LIST_DIR}/TeskJucePatches.cmake")
    tesk_build_juce_module_patched(juce_audio_plugin_client_LV2 juce_audio_plugin_client
        PATCHES "${CMAKE_SOURCE_DIR}/patches/juce/juce_audio_plugin_client-lv2-wrapper.patch")
endif()
