# JUCE's GUI basics module is built with the project's patch to its Linux file chooser (it looks
# for kdialog and zenity as execvp() does, without running `which`): patches/juce/README.md.
# Turn the option off to build with the installed JUCE package's file instead.

option(TESK_PATCHED_JUCE_GUI_BASICS "Build JUCE's GUI basics module with the project's patched Linux file chooser" ON)

if(TESK_PATCHED_JUCE_GUI_BASICS)
    include("${CMAKE_CURRENT_LIST_DIR}/TeskJucePatches.cmake")
    tesk_build_juce_module_patched(juce_gui_basics juce_gui_basics
        PATCHES "${CMAKE_SOURCE_DIR}/patches/juce/juce_gui_basics-file-chooser-program-search.patch")
endif()
