#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// Each LV2 edition in a bare host that leaves some of the manifest's optional ports
// unconnected, as LV2 allows: the plug-in must run, and sound exactly like the processor
// with the sidechain bus disabled when the sidechain ports are left unconnected.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 300;

struct PortCase
{
    const char* name;
    bool leftSidechainConnected;
    bool rightSidechainConnected;
    bool controlsConnected; // latency, free-wheeling and enabled
};

void PrintTo(const PortCase& ports, std::ostream* out)
{
    *out << ports.name;
}

const PortCase portCases[] = {
    {"SidechainUnconnected", false, false, true},
    {"EveryOptionalPortUnconnected", false, false, false},
    {"LeftSidechainOnly", true, false, false},
    {"EveryPortConnected", true, true, true},
};

// 2 kHz bursts of 10 ms, eight a second; the sidechain's fall between the main input's,
// so the detector's source decides where the band ducks.
float burst(long long sample, long long offset)
{
    const auto period = static_cast<long long>(sampleRate / 8);
    const auto inPeriod = (sample + offset) % period;

    if (inPeriod >= static_cast<long long>(sampleRate / 100))
        return 0.0f;

    return 0.8f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 2000.0 * static_cast<double>(sample) / sampleRate));
}

float mainInput(long long sample) { return burst(sample, 0); }
float sidechainInput(long long sample) { return burst(sample, static_cast<long long>(sampleRate / 16)); }

// Band Mid ducks fully whenever its detector, set to the external sidechain, finds a transient.
const std::pair<const char*, float> transientFromSidechain[] = {
    {"sc_source_mid", 1.0f},      // External Sidechain
    {"shaper_trigger_mid", 1.0f}, // Transient
    {"shaper_depth_mid", 1.0f},
};

class LV2OptionalPorts : public testing::TestWithParam<std::tuple<LV2Edition, PortCase>>
{
protected:
    const LV2Edition& edition() const { return std::get<0>(GetParam()); }
    const PortCase& ports() const { return std::get<1>(GetParam()); }

    /** Optional audio inputs, in port order: the sidechain's left and right channel. */
    static std::vector<LV2Manifest::Port> optionalAudioInputs(const LV2Manifest& manifest)
    {
        std::vector<LV2Manifest::Port> result;

        for (const auto& port : manifest.ports())
            if (port.kind == LV2Manifest::PortKind::audio && port.input && port.connectionOptional)
                result.push_back(port);

        return result;
    }

    /** The processor with the sidechain bus as the host's ports leave it: absent when no
        sidechain port is connected, else stereo with silence for an unconnected side. */
    std::vector<float> referenceOutput()
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        TeskShaperProcessor processor;
        const bool anySidechain = ports().leftSidechainConnected || ports().rightSidechainConnected;

        if (anySidechain)
            processor.enableAllBuses();

        processor.prepareToPlay(sampleRate, blockSize);

        for (const auto& [id, value] : transientFromSidechain)
            setPlainValue(processor, id, value);

        juce::AudioBuffer<float> buffer(anySidechain ? 4 : 2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> output;

        for (int block = 0; block < numBlocks; ++block)
        {
            buffer.clear();

            for (int i = 0; i < blockSize; ++i)
            {
                const long long sample = static_cast<long long>(block) * blockSize + i;
                buffer.setSample(0, i, mainInput(sample));
                buffer.setSample(1, i, mainInput(sample));

                if (ports().leftSidechainConnected)
                    buffer.setSample(2, i, sidechainInput(sample));
                if (ports().rightSidechainConnected)
                    buffer.setSample(3, i, sidechainInput(sample));
            }

            processor.processBlock(buffer, midi);
            output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
        }

        return output;
    }
};

TEST_P(LV2OptionalPorts, RunsAndSoundsLikeTheProcessorWithTheSameSidechain)
{
    LV2BareHost host(edition().library, edition().uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");

    const auto sidechain = optionalAudioInputs(host.manifest());
    ASSERT_EQ(sidechain.size(), 2u) << "the manifest should offer a stereo sidechain as optional inputs";

    if (! ports().leftSidechainConnected)
        host.disconnect(sidechain[0].symbol);
    if (! ports().rightSidechainConnected)
        host.disconnect(sidechain[1].symbol);

    int optionalControls = 0;
    for (const auto& port : host.manifest().ports())
    {
        if (port.kind == LV2Manifest::PortKind::control && port.connectionOptional)
        {
            ++optionalControls;
            if (! ports().controlsConnected)
                host.disconnect(port.symbol);
        }
    }
    EXPECT_EQ(optionalControls, 3) << "latency, free-wheeling and enabled";

    for (const auto& [id, value] : transientFromSidechain)
        host.setParameter(id, value);

    float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2"), host.buffer(sidechain[0].symbol),
                             host.buffer(sidechain[1].symbol)};
    const float* const output = host.buffer("audio_out_1");
    ASSERT_NE(output, nullptr);

    std::vector<float> input;
    std::vector<float> produced;

    for (int block = 0; block < numBlocks; ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const long long sample = static_cast<long long>(block) * blockSize + i;
            inputs[0][i] = inputs[1][i] = mainInput(sample);
            inputs[2][i] = inputs[3][i] = sidechainInput(sample);
            input.push_back(mainInput(sample));
        }

        host.run(blockSize);
        produced.insert(produced.end(), output, output + blockSize);
    }

    const auto expected = referenceOutput();
    ASSERT_EQ(produced.size(), expected.size());
    EXPECT_LE(largestDifference(produced.data(), expected.data(), static_cast<int>(produced.size())), 1.0e-6f);

    // A silent sidechain would never trigger: the band must have ducked, so the detector heard
    // the main input (no sidechain) or the connected sidechain channel.
    EXPECT_GT(largestDifference(produced.data(), input.data(), static_cast<int>(input.size())), 0.3f);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2OptionalPorts, testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(portCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace
