# JUCE's core module is built with the project's patch to its POSIX code (ChildProcess closes its
# pipe once, reaps its child and never aims at a reaped one): patches/juce/README.md. Turn the
# option off to build with the installed JUCE package's file instead.

option(TESK_PATCHED_JUCE_CORE "Build JUCE's core module with the project's patched POSIX code" ON)

if(TESK_PATCHED_JUCE_CORE)
    include("${CMAKE_CURRENT_LIST_DIR}/TeskJucePatches.cmake")
    tesk_build_juce_module_patched(juce_core juce_core
        PATCHES "${CMAKE_SOURCE_DIR}/patches/juce/juce_core-child-process.patch")
endif()
