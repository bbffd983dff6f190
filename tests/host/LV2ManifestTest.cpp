#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

// Each LV2 edition's Turtle files as a host reads them with lilv: the ports and their
// indices, the choice parameters' scale points, the sidechain ports and the maker's metadata.
namespace
{
class LV2BundleMetadata : public testing::TestWithParam<LV2Edition>
{
protected:
    static std::string folderOf(const char* library)
    {
        return juce::File(library).getParentDirectory().getFullPathName().toStdString();
    }

    /** The parameter ID a manifest URI ends with. */
    std::string idOf(const LV2Manifest::Parameter& parameter) const
    {
        return parameter.uri.substr(std::string(GetParam().uri).size() + 1);
    }

    std::vector<LV2Manifest::Parameter> enumeratedParameters() const
    {
        std::vector<LV2Manifest::Parameter> result;

        for (const auto& parameter : manifest.parameters())
            if (! parameter.scalePoints.empty())
                result.push_back(parameter);

        return result;
    }

    const LV2Manifest manifest{folderOf(GetParam().library), GetParam().uri};
};

TEST_P(LV2BundleMetadata, EveryChoiceAndSwitchHasScalePointsWithinItsRange)
{
    ASSERT_EQ(manifest.error(), "");
    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;

    std::map<std::string, LV2Manifest::Parameter> byId;
    for (const auto& parameter : manifest.parameters())
        byId[idOf(parameter)] = parameter;
    ASSERT_EQ(byId.size(), static_cast<size_t>(processor.getParameters().size()));

    int discrete = 0;
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();

        if (! parameter->isDiscrete())
        {
            EXPECT_TRUE(byId[id].scalePoints.empty()) << id;
            continue;
        }

        ++discrete;
        const auto& described = byId[id];
        SCOPED_TRACE(id);
        EXPECT_TRUE(described.enumeration);
        EXPECT_EQ(described.minimum, ranged->getNormalisableRange().start);
        EXPECT_EQ(described.maximum, ranged->getNormalisableRange().end);
        ASSERT_EQ(described.scalePoints.size(), static_cast<size_t>(parameter->getNumSteps()));

        // Within the range, and the parameter shows the point's label at the point's value.
        for (const auto& point : described.scalePoints)
        {
            EXPECT_GE(point.value, described.minimum) << point.label;
            EXPECT_LE(point.value, described.maximum) << point.label;
            EXPECT_EQ(ranged->getText(ranged->convertTo0to1(point.value), 1024).toStdString(), point.label)
                << "at " << point.value;
        }
    }

    // Per band: on, rate mode, trigger, env mode, source, MIDI note, split; then two band
    // switches and the curve grid.
    EXPECT_EQ(discrete, 3 * 7 + 3);
}

// A host's generic control sends the value of the scale point the user picks: the plug-in
// must then show the choice of that label. Each round sets every choice to one of its points.
TEST_P(LV2BundleMetadata, SettingAScalePointSelectsTheChoiceOfItsLabel)
{
    LV2BareHost host(GetParam().library, GetParam().uri, 48000.0, 64);
    ASSERT_EQ(host.error(), "");

    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor restored;

    const auto enumerated = enumeratedParameters();
    ASSERT_FALSE(enumerated.empty());

    size_t rounds = 0;
    for (const auto& parameter : enumerated)
        rounds = std::max(rounds, parameter.scalePoints.size());

    int checked = 0;
    for (size_t round = 0; round < rounds; ++round)
    {
        for (const auto& parameter : enumerated)
            host.setParameter(idOf(parameter), parameter.scalePoints[round % parameter.scalePoints.size()].value);

        host.run(64);
        const auto state = host.saveProcessorState();
        ASSERT_TRUE(state.has_value());
        restored.setStateInformation(state->getData(), static_cast<int>(state->getSize()));

        for (const auto& parameter : enumerated)
        {
            const auto& point = parameter.scalePoints[round % parameter.scalePoints.size()];
            const auto* inPlugin = restored.apvts.getParameter(idOf(parameter));
            ASSERT_NE(inPlugin, nullptr) << parameter.uri;
            EXPECT_EQ(inPlugin->getCurrentValueAsText().toStdString(), point.label)
                << idOf(parameter) << " set to " << point.value;
            ++checked;
        }
    }

    EXPECT_GE(checked, 3 * (2 + 4 + 2 + 2 + 3 + 129 + 2)) << "every scale point of every band";
}

TEST_P(LV2BundleMetadata, SidechainPortsAreOptionalSidechainsInTheirOwnGroup)
{
    ASSERT_EQ(manifest.error(), "");
    std::vector<LV2Manifest::Port> main;
    std::vector<LV2Manifest::Port> sidechain;

    for (const auto& port : manifest.ports())
        if (port.kind == LV2Manifest::PortKind::audio && port.input)
            (port.sideChain ? sidechain : main).push_back(port);

    ASSERT_EQ(main.size(), 2u);
    ASSERT_EQ(sidechain.size(), 2u);

    for (const auto& port : sidechain)
    {
        EXPECT_TRUE(port.connectionOptional) << port.symbol;
        EXPECT_EQ(port.group, sidechain[0].group) << port.symbol;
        EXPECT_NE(port.group, main[0].group) << port.symbol;
    }

    for (const auto& port : main)
        EXPECT_FALSE(port.connectionOptional) << port.symbol;
}

// Hosts keep port indices in saved sessions: the event input for positions alone comes after
// every earlier port, which keep their indices.
TEST_P(LV2BundleMetadata, ThePositionInputTakesPositionsAloneAfterTheEarlierPorts)
{
    ASSERT_EQ(manifest.error(), "");
    const char* const symbols[] = {"audio_in_1",  "audio_in_2",   "audio_in_3", "audio_in_4",
                                   "audio_out_1", "audio_out_2",  "in",         "out",
                                   "latency",     "freeWheeling", "enabled",    "position"};

    ASSERT_EQ(manifest.ports().size(), std::size(symbols));
    for (size_t index = 0; index < std::size(symbols); ++index)
        EXPECT_EQ(manifest.ports()[index].symbol, symbols[index]) << "port " << index;

    const std::string time = "http://lv2plug.in/ns/ext/time#Position";
    const auto* position = manifest.findPort("position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->kind, LV2Manifest::PortKind::atom);
    EXPECT_TRUE(position->input);
    EXPECT_TRUE(position->connectionOptional);
    EXPECT_EQ(position->supports, std::vector<std::string>{time});

    // The control input still takes MIDI, patch messages and positions.
    const auto* control = manifest.findPort("in");
    ASSERT_NE(control, nullptr);
    auto controlSupports = control->supports;
    std::sort(controlSupports.begin(), controlSupports.end());
    EXPECT_EQ(controlSupports, (std::vector<std::string>{"http://lv2plug.in/ns/ext/midi#MidiEvent",
                                                         "http://lv2plug.in/ns/ext/patch#Message", time}));
}

TEST_P(LV2BundleMetadata, NamesNoEmptyPresetOrMailbox)
{
    ASSERT_EQ(manifest.error(), "");

    for (const auto& label : manifest.presetLabels())
        EXPECT_FALSE(label.empty()) << "a preset without a name";

    // An empty foaf:mbox <> (or any relative one) resolves to a file of the bundle.
    if (const auto mailbox = manifest.makerMailbox())
        EXPECT_NE(mailbox->rfind("file:", 0), 0u) << *mailbox;
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2BundleMetadata, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
