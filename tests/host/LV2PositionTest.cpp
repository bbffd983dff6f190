#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// A host that sends its transport as bar, beat within the bar and time signature, without
// the running beat (as Ardour does): a synced cycle must follow the bar grid, so that its
// phase at a given bar and beat is the same wherever playback started.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr double tempo = 120.0;
constexpr double quartersPerBlock = blockSize / sampleRate * tempo / 60.0;
constexpr long long endBlock = 600;
constexpr int settleBlocks = 4; // the gain smoothing forgets where a run started

struct Meter
{
    const char* name;
    int beatsPerBar;
    int beatUnit;
};

void PrintTo(const Meter& meter, std::ostream* out)
{
    *out << meter.name;
}

const Meter meters[] = {{"FourFour", 4, 4}, {"ThreeFour", 3, 4}, {"SixEight", 6, 8}};

const long long startBlocks[] = {0, 237, 511};

// Band Mid cycles its full-depth default curve once every four quarter notes ("1 bar").
const std::pair<const char*, float> syncedBand[] = {
    {"shaper_rate_mode_mid", 1.0f}, // Sync
    {"shaper_rate_mid", 4.0f / 17.0f},
    {"shaper_depth_mid", 1.0f},
};

double quartersAt(long long block)
{
    return static_cast<double>(block) * quartersPerBlock;
}

float input(long long sample)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double>(sample) / sampleRate));
}

/** The position of a block as bar and beat within the bar, both counted from 0 in the
    meter's beat unit, with the tempo in quarter notes; no running beat. */
LV2BareHost::Position barGridPosition(const Meter& meter, long long block)
{
    const double beats = quartersAt(block) * meter.beatUnit / 4.0;
    const auto bar = static_cast<int64_t>(std::floor(beats / meter.beatsPerBar));

    LV2BareHost::Position position;
    position.frame = block * blockSize;
    position.speed = 1.0f;
    position.bar = bar;
    position.barBeat = static_cast<float>(beats - static_cast<double>(bar) * meter.beatsPerBar);
    position.beatUnit = meter.beatUnit;
    position.beatsPerBar = static_cast<float>(meter.beatsPerBar);
    position.beatsPerMinute = static_cast<float>(tempo);
    return position;
}

class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** The processor itself, told the position in quarter notes as a VST3 host tells it. */
std::vector<float> referenceOutput()
{
    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;
    HostPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, blockSize);

    for (const auto& [id, value] : syncedBand)
        setPlainValue(processor, id, value);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;

    for (long long block = 0; block < endBlock; ++block)
    {
        playHead.info.setIsPlaying(true);
        playHead.info.setPpqPosition(quartersAt(block));
        playHead.info.setBpm(tempo);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample(channel, i, input(block * blockSize + i));

        processor.processBlock(buffer, midi);
        output.insert(output.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + blockSize);
    }

    return output;
}

class LV2BarGridPosition : public testing::TestWithParam<std::tuple<LV2Edition, Meter>>
{
};

TEST_P(LV2BarGridPosition, SyncedPhaseAtABarAndBeatDoesNotDependOnTheStart)
{
    const auto& [edition, meter] = GetParam();
    const auto expected = referenceOutput();

    std::vector<float> dry;
    for (long long sample = 0; sample < endBlock * blockSize; ++sample)
        dry.push_back(input(sample));
    ASSERT_GT(largestDifference(expected.data(), dry.data(), static_cast<int>(dry.size())), 0.3f) << "the cycle should duck";

    for (const auto start : startBlocks)
    {
        SCOPED_TRACE("playback starts at quarter note " + std::to_string(quartersAt(start)));
        LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
        ASSERT_EQ(host.error(), "");

        for (const auto& [id, value] : syncedBand)
            host.setParameter(id, value);

        float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2")};
        const float* const output = host.buffer("audio_out_1");
        float largest = 0.0f;

        for (long long block = start; block < endBlock; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
                inputs[0][i] = inputs[1][i] = input(block * blockSize + i);

            host.sendPosition(barGridPosition(meter, block));
            host.run(blockSize);

            if (block >= start + settleBlocks)
                largest = std::max(largest, largestDifference(output, expected.data() + block * blockSize, blockSize));
        }

        EXPECT_LE(largest, 1.0e-4f) << "the cycle left the host's bar grid";
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2BarGridPosition, testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(meters)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace
