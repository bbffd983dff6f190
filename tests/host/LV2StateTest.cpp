#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// A host project's save and restore through the built LV2 bundle, loaded with JUCE's LV2
// hosting: parameters set on one instance, its state handed to a new instance, every
// parameter compared.
namespace
{
struct Edition
{
    const char* bundle;
    const char* uri;
};

class LV2State : public testing::TestWithParam<Edition>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
#if JUCE_PLUGINHOST_LV2
        if (formats.getNumFormats() == 0)
        {
            auto* format = new juce::LV2PluginFormat();
            formats.addFormat(format);
            format->searchPathsForPlugins(juce::FileSearchPath(juce::File(GetParam().bundle).getParentDirectory().getFullPathName()),
                                          true, false);
        }

        juce::OwnedArray<juce::PluginDescription> found;
        formats.getFormat(0)->findAllTypesForFile(found, GetParam().uri);

        if (found.size() != 1)
        {
            ADD_FAILURE() << "expected one plug-in for " << GetParam().uri << ", found " << found.size();
            return nullptr;
        }

        juce::String error;
        auto instance = formats.createPluginInstance(*found[0], 48000.0, 512, error);
        EXPECT_NE(instance, nullptr) << error;
        return instance;
#else
        return nullptr;
#endif
    }

    // Legal values only: a step of each discrete parameter, anything for the others.
    static float randomValueFor(const juce::AudioProcessorParameter& parameter, juce::Random& random)
    {
        const int steps = parameter.getNumSteps();

        if (parameter.isDiscrete() && steps > 1)
            return static_cast<float>(random.nextInt(steps)) / static_cast<float>(steps - 1);

        return random.nextFloat();
    }

    // Parameter values travel between JUCE's LV2 host and the plug-in as messages that
    // are exchanged while the plug-in runs. Every audio port needs a channel: the host
    // leaves the ports of disabled buses (the sidechain) unconnected.
    static void runOneBlock(juce::AudioPluginInstance& plugin)
    {
        plugin.enableAllBuses();
        plugin.prepareToPlay(48000.0, 512);
        juce::AudioBuffer<float> buffer(std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                        512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin.processBlock(buffer, midi);
        plugin.releaseResources();
    }

    juce::AudioPluginFormatManager formats;
};

TEST_P(LV2State, RestoresEveryParameterIntoANewInstance)
{
#if !JUCE_PLUGINHOST_LV2
    GTEST_SKIP() << "JUCE's LV2 hosting is not compiled in (JUCE_PLUGINHOST_LV2)";
#endif
    auto original = load();
    ASSERT_NE(original, nullptr);

    const auto& parameters = original->getParameters();
    ASSERT_GE(parameters.size(), 332);

    juce::Random random(2026);
    std::vector<float> values;

    for (auto* parameter : parameters)
    {
        values.push_back(randomValueFor(*parameter, random));
        parameter->setValue(values.back());
    }

    runOneBlock(*original);

    juce::MemoryBlock state;
    original->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    original.reset();

    auto restored = load();
    ASSERT_NE(restored, nullptr);
    ASSERT_EQ(restored->getParameters().size(), static_cast<int>(values.size()));

    int alreadyEqual = 0;
    for (size_t i = 0; i < values.size(); ++i)
        alreadyEqual += std::abs(restored->getParameters()[(int) i]->getValue() - values[i]) < 1e-5f ? 1 : 0;
    EXPECT_LT(alreadyEqual, static_cast<int>(values.size()) / 2) << "a fresh instance already holds the values";

    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runOneBlock(*restored);

    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto* parameter = restored->getParameters()[(int) i];
        EXPECT_NEAR(parameter->getValue(), values[i], 1e-5f) << parameter->getName(100);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2State,
                         testing::Values(Edition{TESK_LV2_EFFECT_BUNDLE, TESK_LV2_EFFECT_URI},
                                         Edition{TESK_LV2_MIDI_BUNDLE, TESK_LV2_MIDI_URI}),
                         [](const auto& info) { return info.index == 0 ? std::string("Effect") : std::string("Midi"); });
} // namespace
