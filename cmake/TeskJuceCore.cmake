# JUCE's core module is built with the project's patched copy of its POSIX code
# (third_party/juce-core/native/juce_posix_SharedCode.h; its header lists what was changed
# and why). Turn the option off to build with the installed JUCE package's file instead.

option(TESK_PATCHED_JUCE_CORE "Build JUCE's core module with the project's patched POSIX code" ON)

if(TESK_PATCHED_JUCE_CORE)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "third_party/juce-core is a patched copy of JUCE 7.0.5's POSIX code; "
                            "JUCE ${JUCE_VERSION} needs a fresh copy, or -DTESK_PATCHED_JUCE_CORE=OFF")
    endif()

    include("${CMAKE_CURRENT_LIST_DIR}/TeskJuceModuleCopy.cmake")
    tesk_build_juce_module_from_copy(juce_core "${CMAKE_SOURCE_DIR}/third_party/juce-core")
endif()
