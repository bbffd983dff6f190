#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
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
LV2BareHost::Position barGridPosition(const Meter& meter, long long block, int blockLength = blockSize)
{
    const double quarters = static_cast<double>(block * blockLength) / sampleRate * tempo / 60.0;
    const double beats = quarters * meter.beatUnit / 4.0;
    const auto bar = static_cast<int64_t>(std::floor(beats / meter.beatsPerBar));

    LV2BareHost::Position position;
    position.frame = block * blockLength;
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

class LV2SparsePosition : public testing::TestWithParam<LV2Edition>
{
};

// LV2 hosts send a position when their transport changes, not every block. While such a
// host plays, the default cycle ("1/4" at 120 BPM) must run at two cycles a second, not
// restart at the last position in every block (at 256 samples a block, a 187.5 Hz buzz
// with the gain stuck between 0.43 and 0.8).
TEST_P(LV2SparsePosition, TheDefaultSyncedCycleKeepsItsRate)
{
    constexpr int sparseBlockSize = 256;
    constexpr long long seconds = 3;
    constexpr long long numBlocks = seconds * static_cast<long long>(sampleRate) / sparseBlockSize;

    // How often the host sends its position: 0 is only when playback starts.
    for (const int every : {0, 8, 100})
    {
        SCOPED_TRACE("a position every " + std::to_string(every) + " blocks");
        LV2BareHost host(GetParam().library, GetParam().uri, sampleRate, sparseBlockSize);
        ASSERT_EQ(host.error(), "");

        // A steady 1 in, so the output is the applied gain; the default curve dips once a cycle.
        for (const auto* port : {"audio_in_1", "audio_in_2"})
            std::fill_n(host.buffer(port), sparseBlockSize, 1.0f);

        const float* const gain = host.buffer("audio_out_1");
        int dips = 0;
        bool armed = false;

        for (long long block = 0; block < numBlocks; ++block)
        {
            if (block == 0 || (every > 0 && block % every == 0))
                host.sendPosition(barGridPosition(meters[0], block, sparseBlockSize));

            host.run(sparseBlockSize);

            for (int i = 0; i < sparseBlockSize; ++i)
            {
                ASSERT_TRUE(std::isfinite(gain[i]));

                if (gain[i] > 0.9f)
                    armed = true;
                else if (armed && gain[i] < 0.3f)
                {
                    ++dips;
                    armed = false;
                }
            }
        }

        EXPECT_EQ(dips, 2 * seconds);
    }
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2SparsePosition, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Editions, LV2BarGridPosition, testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(meters)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace
