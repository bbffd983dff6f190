#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with HOME in a private temporary folder, so nothing touches the real
// user's settings, presets or default state.
int main(int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getNonexistentChildFile("tesk-shaper-test-home", "");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");

    testing::InitGoogleTest(&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
