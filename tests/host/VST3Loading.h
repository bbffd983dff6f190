#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <ostream>
#include <string>

/** One edition's built VST3 binary and the name hosts must see. */
struct VST3Edition
{
    const char* binary;
    const char* name;

    friend void PrintTo(const VST3Edition& edition, std::ostream* out) { *out << edition.name; }
};

/** Both editions as test parameters, named "Effect" and "Midi". The test target defines
    TESK_VST3_EFFECT_BINARY and TESK_VST3_MIDI_BINARY. */
#define TESK_INSTANTIATE_FOR_BOTH_VST3_EDITIONS(suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Editions, suite,                                                                        \
                             testing::Values(VST3Edition{TESK_VST3_EFFECT_BINARY, "Tesk Shaper"},                     \
                                             VST3Edition{TESK_VST3_MIDI_BINARY, "Tesk Shaper MIDI"}),                 \
                             [](const auto& info) { return info.index == 0 ? std::string("Effect") : std::string("Midi"); })

/** Loads the VST3 built as `binary` the way a host does: through the bundle that holds it
    (<bundle>.vst3/Contents/<arch>-linux/<binary>), found and instantiated by JUCE's VST3
    hosting at 48 kHz. Fails the running test and returns null when that does not work.
    `description`, when given, receives the plug-in's description. */
inline std::unique_ptr<juce::AudioPluginInstance> loadVST3(juce::AudioPluginFormatManager& formats, const char* binary,
                                                           juce::PluginDescription* description = nullptr)
{
    if (formats.getNumFormats() == 0)
        formats.addFormat(new juce::VST3PluginFormat());

    const auto bundle = juce::File(binary).getParentDirectory().getParentDirectory().getParentDirectory();
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, bundle.getFullPathName());

    if (found.size() != 1)
    {
        ADD_FAILURE() << "expected one plug-in in " << bundle.getFullPathName() << ", found " << found.size();
        return nullptr;
    }

    if (description != nullptr)
        *description = *found[0];

    juce::String error;
    auto instance = formats.createPluginInstance(*found[0], 48000.0, 512, error);
    EXPECT_NE(instance, nullptr) << error;
    return instance;
}
