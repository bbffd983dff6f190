# JUCE's GUI basics module is built with the project's patched copy of its Linux file chooser
# (third_party/juce-gui-basics/native/juce_linux_FileChooser.cpp; its header lists what was
# changed and why). Turn the option off to build with the installed JUCE package's file instead.

option(TESK_PATCHED_JUCE_GUI_BASICS "Build JUCE's GUI basics module with the project's patched Linux file chooser" ON)

if(TESK_PATCHED_JUCE_GUI_BASICS)
    if(NOT JUCE_VERSION VERSION_EQUAL 7.0.5)
        message(FATAL_ERROR "third_party/juce-gui-basics is a patched copy of JUCE 7.0.5's Linux file chooser; "
                            "JUCE ${JUCE_VERSION} needs a fresh copy, or -DTESK_PATCHED_JUCE_GUI_BASICS=OFF")
    endif()

    include("${CMAKE_CURRENT_LIST_DIR}/TeskJuceModuleCopy.cmake")
    tesk_build_juce_module_from_copy(juce_gui_basics "${CMAKE_SOURCE_DIR}/third_party/juce-gui-basics")
endif()
