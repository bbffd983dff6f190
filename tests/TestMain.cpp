#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Every test runs with HOME in a private temporary folder, so nothing touches the real
// user's settings, presets or default state.
int main(int argc, char** argv)
{
    // mkdtemp picks and creates the folder in one step: test processes run in parallel.
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-shaper-test-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 1;

    const juce::File home(pattern);
    setenv("HOME", pattern.c_str(), 1);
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
