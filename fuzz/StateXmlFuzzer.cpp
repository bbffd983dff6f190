// Any bytes as the text of a state: refused, or read, written again and migrated. What
// JUCE writes of an accepted state must pass the check again. And whatever a processor
// loads, it saves a state, for the host and as the default state file, that a second
// processor loads back to the same values.

#include "PluginProcessor.h"
#include "SafeXml.h"
#include "StateMigration.h"
#include "StateText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <stdlib.h>

namespace
{
juce::File home;

void removeHome()
{
    home.deleteRecursively();
}

// Kept to the end of the process: JUCE's shutdown at exit would free what other statics,
// gone by then, still list.
TeskShaperProcessor& processor(int which)
{
    static const auto* juce = new juce::ScopedJuceInitialiser_GUI;
    static const auto processors = [] {
        TeskShaperProcessor::loadUserDefaultState = false;
        return std::array{new TeskShaperProcessor, new TeskShaperProcessor};
    }();
    static_cast<void>(juce);
    return *processors[static_cast<size_t>(which)];
}

juce::MemoryBlock wrapped(std::string_view text)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    out.writeInt(0x21324356); // the binary XML marker
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return bytes;
}

void requireSameValues(TeskShaperProcessor& loaded, TeskShaperProcessor& reloaded)
{
    if (loaded.selectedBand.load() != reloaded.selectedBand.load())
        std::abort();

    for (auto* parameter : loaded.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).getParameterID();
        const float a = loaded.apvts.getRawParameterValue(id)->load();
        const float b = reloaded.apvts.getRawParameterValue(id)->load();

        // A value goes through the parameter's normalised form on each load.
        if (!(std::abs(a - b) <= 1e-6f * std::max(1.0f, std::abs(a))))
            std::abort();
    }
}

void checkTreeAlone(std::string_view text)
{
    const auto xml = shaper::SafeXml::parse(text);

    if (xml == nullptr)
        return;

    auto tree = shaper::StateText::toTree(*xml);
    const auto singleLine = juce::XmlElement::TextFormat().singleLine();
    const auto written = tree.createXml()->toString(singleLine).toStdString();

    if (written.size() <= shaper::SafeXml::kMaxBytes && shaper::SafeXml::check(written).failed())
        std::abort();

    shaper::state::replaceUnreadableNumbers(tree);
    shaper::state::migrate(tree);
    shaper::state::removeNonFiniteValues(tree);
    shaper::state::selectedBandOf(tree);

    for (const auto& child : tree)
        static_cast<void>(static_cast<double>(child.getProperty(shaper::state::kValueProp)));
}

void checkRoundTrips(std::string_view text)
{
    auto& loaded = processor(0);
    auto& reloaded = processor(1);
    loaded.applyShippedDefaults();

    const auto bytes = wrapped(text);
    loaded.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));

    juce::MemoryBlock saved;
    loaded.getStateInformation(saved);

    if (shaper::SafeXml::parseBinary(saved.getData(), static_cast<int>(saved.getSize())) == nullptr)
        std::abort();

    reloaded.applyShippedDefaults();
    reloaded.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    requireSameValues(loaded, reloaded);

    TeskShaperProcessor::loadUserDefaultState = true;
    reloaded.applyShippedDefaults();

    if (!loaded.saveCurrentStateAsDefault() || !reloaded.applyUserDefaultState())
        std::abort();

    TeskShaperProcessor::loadUserDefaultState = false;
    requireSameValues(loaded, reloaded);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The default state file goes to a folder of its own, never the user's.
    char folder[] = "/tmp/tesk-state-fuzz-XXXXXX";

    if (mkdtemp(folder) == nullptr)
        std::abort();

    home = juce::File(folder);
    setenv("HOME", folder, 1);
    std::atexit(removeHome);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkTreeAlone(text);

    // Every load starts from the factory state, so refused bytes change nothing to check.
    if (shaper::SafeXml::check(text).wasOk())
        checkRoundTrips(text);

    return 0;
}
