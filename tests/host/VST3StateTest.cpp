#include "VST3Loading.h"

#include <vector>

// A host project's save and restore through the built VST3: parameters set on one
// instance, its state handed to a new instance, every parameter compared.
namespace
{
constexpr int kPluginParameters = 332; // a host may add its own bypass parameter after these

class VST3State : public testing::TestWithParam<VST3Edition>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load() { return loadVST3(formats, GetParam().binary); }

    // Legal values only: a step of each discrete parameter, anything for the others.
    static float randomValueFor(const juce::AudioProcessorParameter& parameter, juce::Random& random)
    {
        const int steps = parameter.getNumSteps();

        if (parameter.isDiscrete() && steps > 1)
            return static_cast<float>(random.nextInt(steps)) / static_cast<float>(steps - 1);

        return random.nextFloat();
    }

    juce::AudioPluginFormatManager formats;
};

TEST_P(VST3State, RestoresEveryParameterIntoANewInstance)
{
    auto original = load();
    ASSERT_NE(original, nullptr);
    ASSERT_GE(original->getParameters().size(), kPluginParameters);

    juce::Random random(2026);
    std::vector<float> values;

    for (int i = 0; i < kPluginParameters; ++i)
    {
        auto* parameter = original->getParameters()[i];
        values.push_back(randomValueFor(*parameter, random));
        parameter->setValue(values.back());
    }

    juce::MemoryBlock state;
    original->getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    original.reset();

    auto restored = load();
    ASSERT_NE(restored, nullptr);

    // Sanity: a fresh instance does not already hold the values.
    int alreadyEqual = 0;
    for (int i = 0; i < kPluginParameters; ++i)
        alreadyEqual += std::abs(restored->getParameters()[i]->getValue() - values[(size_t) i]) < 1e-5f ? 1 : 0;
    EXPECT_LT(alreadyEqual, kPluginParameters / 2);

    restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    for (int i = 0; i < kPluginParameters; ++i)
    {
        const auto* parameter = restored->getParameters()[i];
        EXPECT_NEAR(parameter->getValue(), values[(size_t) i], 1e-5f) << parameter->getName(100);
    }
}

// The host's own wrapper stays intact and only the plug-in's bytes inside it are damaged,
// so the damage reaches the plug-in's state loading.
juce::MemoryBlock withDamagedComponentState(const juce::MemoryBlock& hostState, bool truncate)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName("IComponent") : nullptr;

    if (component == nullptr)
    {
        ADD_FAILURE() << "no component state in the host's state";
        return {};
    }

    juce::MemoryBlock bytes;
    bytes.fromBase64Encoding(component->getAllSubText());

    if (truncate)
        bytes.setSize(bytes.getSize() / 2);
    else
        juce::Random(5).fillBitsRandomly(static_cast<char*>(bytes.getData()) + 8, bytes.getSize() / 2);

    component->deleteAllTextElements();
    component->addTextElement(bytes.toBase64Encoding());

    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary(*xml, result);
    return result;
}

TEST_P(VST3State, DamagedStateChangesNoParameter)
{
    auto plugin = load();
    ASSERT_NE(plugin, nullptr);

    juce::Random random(17);
    for (int i = 0; i < kPluginParameters; ++i)
        plugin->getParameters()[i]->setValue(randomValueFor(*plugin->getParameters()[i], random));

    juce::MemoryBlock good;
    plugin->getStateInformation(good);

    std::vector<float> before;
    for (int i = 0; i < kPluginParameters; ++i)
        before.push_back(plugin->getParameters()[i]->getValue());

    for (const bool truncate : {true, false})
    {
        const auto damaged = withDamagedComponentState(good, truncate);
        plugin->setStateInformation(damaged.getData(), static_cast<int>(damaged.getSize()));

        for (int i = 0; i < kPluginParameters; ++i)
            EXPECT_NEAR(plugin->getParameters()[i]->getValue(), before[(size_t) i], 1e-5f)
                << (truncate ? "truncated: " : "noise: ") << plugin->getParameters()[i]->getName(100);
    }
}

TESK_INSTANTIATE_FOR_BOTH_VST3_EDITIONS(VST3State);
} // namespace
