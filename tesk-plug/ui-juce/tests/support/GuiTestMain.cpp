#include "WindowManagerAtoms.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The main of the tests that use JUCE's message thread, the plug-in's and the views'. HOME
// points at a private temporary folder, so nothing reaches the real user's settings, presets
// or default state, and JUCE's GUI is initialised for the whole run: tests create
// components, paint them and call their handlers on this thread, the message thread.
int main(int argc, char** argv)
{
    // mkdtemp picks and creates the folder in one step: test processes run in parallel.
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-test-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;

    setenv("HOME", pattern.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    testing::InitGoogleTest(&argc, argv);
    // Tests that only paint into images need no display, so a missing one is no failure.
    tesk::uitest::createWindowManagerAtoms();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return result;
}
