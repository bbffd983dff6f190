# The LV2 editions are built with the project's patched copy of JUCE's LV2 client wrapper
# (third_party/juce-lv2; its header lists what was changed and why). Turn the option off
# to build with the wrapper of the installed JUCE package instead.

option(TESK_PATCHED_LV2_WRAPPER "Build the LV2 editions with the project's patched JUCE LV2 wrapper" ON)

if(TESK_PATCHED_LV2_WRAPPER AND TARGET juce_audio_plugin_client_LV2)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "third_party/juce-lv2 is a patched copy of JUCE 7.0.5's LV2 wrapper; "
                            "JUCE ${JUCE_VERSION} needs a fresh copy, or -DTESK_PATCHED_LV2_WRAPPER=OFF")
    endif()

    # The package's juce_audio_plugin_client_LV2.cpp only includes LV2/juce_LV2_Client.cpp.
    get_target_property(tesk_lv2_wrapper_sources juce_audio_plugin_client_LV2 INTERFACE_SOURCES)
    list(TRANSFORM tesk_lv2_wrapper_sources
        REPLACE ".*/juce_audio_plugin_client_LV2\\.cpp$" "${CMAKE_SOURCE_DIR}/third_party/juce-lv2/juce_LV2_Client.cpp")
    set_target_properties(juce_audio_plugin_client_LV2 PROPERTIES INTERFACE_SOURCES "${tesk_lv2_wrapper_sources}")
endif()
