# The two editions: the same processor and editor, told apart by their names,
# identifiers and one compile definition (TESK_SHAPER_MIDI_EDITION).
# On Linux JUCE builds VST3, LV2 and Standalone; a Mac builds the AU from this file too,
# exporting Tesk_ShaperAUFactory or Tesk_Shaper_MIDIAUFactory (the prefix plus "Factory").

set(TESK_COMPANY_NAME "Teskworks")
set(TESK_COMPANY_WEBSITE "https://teskworks.example")

# A binary of the given format exports what the version script lists and nothing else. With
# hidden symbols alone, the standard library's template instances and the C libraries that
# mark their functions for export (JUCE's copies of lilv, serd and sord) would still be
# offered to every other binary in the host's process, and the standard library's
# STB_GNU_UNIQUE objects would keep the binary loaded after its last dlclose.
function(tesk_limit_exports target script)
    if(NOT TARGET ${target} OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    set(path "${CMAKE_SOURCE_DIR}/cmake/${script}")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${path}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${path}")
endfunction()

# A plug-in binary stays in memory while a thread it started still has its code to run
# (Source/binary/ThreadStartWrapper.cpp says how and why); a host's dlclose then unloads it
# without pulling the code from under one of JUCE's stopping threads.
function(tesk_hold_binary_while_its_threads_run target)
    if(NOT TARGET ${target} OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        return()
    endif()
    target_sources(${target} PRIVATE "${CMAKE_SOURCE_DIR}/Source/binary/ThreadStartWrapper.cpp")
    target_link_options(${target} PRIVATE "LINKER:--wrap=pthread_create")
endfunction()

function(tesk_add_shaper_edition target)
    cmake_parse_arguments(ARG "" "PRODUCT_NAME;PLUGIN_NAME;PLUGIN_CODE;BUNDLE_ID;AU_EXPORT_PREFIX;LV2URI;MIDI_EDITION" "" ${ARGN})

    juce_add_plugin(${target}
        VERSION 2026.9.170
        COMPANY_NAME "${TESK_COMPANY_NAME}"
        COMPANY_WEBSITE "${TESK_COMPANY_WEBSITE}"
        PRODUCT_NAME "${ARG_PRODUCT_NAME}"
        PLUGIN_NAME "${ARG_PLUGIN_NAME}"
        DESCRIPTION "Three-band volume shaper"
        BUNDLE_ID "${ARG_BUNDLE_ID}"
        PLUGIN_MANUFACTURER_CODE Tskw
        PLUGIN_CODE ${ARG_PLUGIN_CODE}
        AU_EXPORT_PREFIX ${ARG_AU_EXPORT_PREFIX}
        LV2URI "${ARG_LV2URI}"
        FORMATS AU VST3 LV2 Standalone
        IS_SYNTH FALSE
        NEEDS_MIDI_INPUT TRUE
        NEEDS_MIDI_OUTPUT FALSE
        IS_MIDI_EFFECT FALSE
        EDITOR_WANTS_KEYBOARD_FOCUS TRUE
        VST3_CATEGORIES Fx Dynamics
        COPY_PLUGIN_AFTER_BUILD FALSE)

    # The edition's one source reaches every format's link line as an object file: the
    # shared shaper_core library refers to it and comes after the edition's own archive, so
    # from there the linker would not pick it up.
    add_library(${target}_Edition OBJECT "${CMAKE_SOURCE_DIR}/Source/Edition.cpp")
    target_compile_definitions(${target}_Edition PRIVATE TESK_SHAPER_MIDI_EDITION=${ARG_MIDI_EDITION})
    target_include_directories(${target}_Edition PRIVATE "${CMAKE_SOURCE_DIR}/Source")
    set_target_properties(${target}_Edition PROPERTIES POSITION_INDEPENDENT_CODE TRUE)
    target_link_libraries(${target} INTERFACE $<TARGET_OBJECTS:${target}_Edition>)

    target_compile_definitions(${target}
        PUBLIC
            JucePlugin_LV2URI="${ARG_LV2URI}"
        PRIVATE
            TESK_SHAPER_MIDI_EDITION=${ARG_MIDI_EDITION})

    # Public so that the format wrappers see the same JUCE configuration as the
    # precompiled modules.
    target_link_libraries(${target} PUBLIC shaper_core)

    tesk_limit_exports(${target}_LV2 LV2Exports.map)
    tesk_limit_exports(${target}_VST3 VST3Exports.map)
    tesk_limit_exports(${target}_Standalone StandaloneExports.map)
    tesk_hold_binary_while_its_threads_run(${target}_LV2)
    tesk_hold_binary_while_its_threads_run(${target}_VST3)
endfunction()

tesk_add_shaper_edition(TeskShaper
    PRODUCT_NAME "TeskShaper"
    PLUGIN_NAME "Tesk Shaper"
    PLUGIN_CODE TkSh
    BUNDLE_ID "com.teskworks.shaper"
    AU_EXPORT_PREFIX Tesk_ShaperAU
    LV2URI "https://teskworks.example/plugins/tesk-shaper"
    MIDI_EDITION 0)

tesk_add_shaper_edition(TeskShaperMidi
    PRODUCT_NAME "TeskShaperMIDI"
    PLUGIN_NAME "Tesk Shaper MIDI"
    PLUGIN_CODE TkSm
    BUNDLE_ID "com.teskworks.shaper.midi"
    AU_EXPORT_PREFIX Tesk_Shaper_MIDIAU
    LV2URI "https://teskworks.example/plugins/tesk-shaper-midi"
    MIDI_EDITION 1)
