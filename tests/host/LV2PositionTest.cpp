#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>
#include <vector>

// A host that sends its transport as bar, beat within the bar and time signature, without
// the running beat (as Ardour does): a synced cycle must follow the bar grid, so that its
// phase at a given bar and beat is the same wherever playback started. Ardour sends it to
// an audio track's plug-in only on an event input that takes positions alone, the editions'
// "position" input.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr double tempo = 120.0;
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

using Settings = std::vector<std::pair<const char*, float>>;

// Band Mid cycles its full-depth default curve once every four quarter notes ("1 bar").
const Settings syncedBand = {
    {"shaper_rate_mode_mid", 1.0f}, // Sync
    {"shaper_rate_mid", 4.0f / 17.0f},
    {"shaper_depth_mid", 1.0f},
};

double quartersAt(long long block, double bpm = tempo)
{
    return static_cast<double>(block * blockSize) / sampleRate * bpm / 60.0;
}

float input(long long sample)
{
    return 0.5f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double>(sample) / sampleRate));
}

/** The position of a block as bar and beat within the bar, both counted from 0 in the
    meter's beat unit, with the tempo in quarter notes; no running beat. `lead` moves the
    position that many quarter notes ahead of the block. */
LV2BareHost::Position barGridPosition(const Meter& meter, long long block, int blockLength = blockSize,
                                      double bpm = tempo, double lead = 0.0)
{
    const double quarters = static_cast<double>(block * blockLength) / sampleRate * bpm / 60.0 + lead;
    const double beats = quarters * meter.beatUnit / 4.0;
    const auto bar = static_cast<int64_t>(std::floor(beats / meter.beatsPerBar));

    LV2BareHost::Position position;
    position.frame = block * blockLength;
    position.speed = 1.0f;
    position.bar = bar;
    position.barBeat = static_cast<float>(beats - static_cast<double>(bar) * meter.beatsPerBar);
    position.beatUnit = meter.beatUnit;
    position.beatsPerBar = static_cast<float>(meter.beatsPerBar);
    position.beatsPerMinute = static_cast<float>(bpm);
    return position;
}

class HostPlayHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** The processor itself, told the position in quarter notes in every block as a VST3 host
    tells it. */
std::vector<float> referenceOutput(const Settings& settings = syncedBand, double bpm = tempo)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;
    HostPlayHead playHead;
    processor.setPlayHead(&playHead);
    processor.prepareToPlay(sampleRate, blockSize);

    for (const auto& [id, value] : settings)
        setPlainValue(processor, id, value);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> output;

    for (long long block = 0; block < endBlock; ++block)
    {
        playHead.info.setIsPlaying(true);
        playHead.info.setPpqPosition(quartersAt(block, bpm));
        playHead.info.setBpm(bpm);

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

/** How a host hands its transport to an edition. */
struct PositionRoute
{
    const char* name;
    const char* input;           // the event input that carries the host's position
    bool everyBlock;             // else only in the first block played, as hosts that send changes
    bool positionInputConnected; // else the "position" input is left unconnected
    bool aheadOnControlInput;    // the control input also carries a position half a quarter ahead
};

void PrintTo(const PositionRoute& route, std::ostream* out)
{
    *out << route.name;
}

const PositionRoute positionRoutes[] = {
    {"PositionInputEveryBlock", "position", true, true, false},
    {"PositionInputOnStart", "position", false, true, false},
    {"PositionInputWinsOverControlInput", "position", true, true, true},
    {"ControlInputWithPositionInputUnconnected", LV2BareHost::controlInput, true, false, false},
};

const double tempos[] = {100.0, 120.0};

/** The processor at its default settings (band Mid synced at "1/4"), once per tempo. */
const std::vector<float>& defaultSettingsReference(double bpm)
{
    static std::map<double, std::vector<float>> references;
    auto found = references.find(bpm);

    if (found == references.end())
        found = references.emplace(bpm, referenceOutput({}, bpm)).first;

    return found->second;
}

class LV2PositionInput : public testing::TestWithParam<std::tuple<LV2Edition, PositionRoute, Meter, double>>
{
};

// At the default settings, as a new user tries it: the cycle runs at the host's tempo and on
// its grid from wherever playback starts, whichever input carries the position.
TEST_P(LV2PositionInput, TheDefaultSyncedCycleFollowsTheHostsTempoAndGrid)
{
    const auto& [edition, route, meter, bpm] = GetParam();
    const auto& expected = defaultSettingsReference(bpm);

    std::vector<float> dry;
    for (long long sample = 0; sample < endBlock * blockSize; ++sample)
        dry.push_back(input(sample));
    ASSERT_GT(largestDifference(expected.data(), dry.data(), static_cast<int>(dry.size())), 0.2f)
        << "the cycle should duck";

    for (const auto start : startBlocks)
    {
        SCOPED_TRACE("playback starts at quarter note " + std::to_string(quartersAt(start, bpm)));
        LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
        ASSERT_EQ(host.error(), "");
        ASSERT_NE(host.manifest().findPort("position"), nullptr) << "no event input for positions alone";

        if (!route.positionInputConnected)
            host.disconnect("position");

        float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2")};
        const float* const output = host.buffer("audio_out_1");
        float largest = 0.0f;

        for (long long block = start; block < endBlock; ++block)
        {
            for (int i = 0; i < blockSize; ++i)
                inputs[0][i] = inputs[1][i] = input(block * blockSize + i);

            if (route.everyBlock || block == start)
                host.sendPosition(barGridPosition(meter, block, blockSize, bpm), route.input);

            if (route.aheadOnControlInput)
                host.sendPosition(barGridPosition(meter, block, blockSize, bpm, 0.5),
                                  LV2BareHost::controlInput);

            host.run(blockSize);

            if (block >= start + settleBlocks)
                largest = std::max(largest,
                                   largestDifference(output, expected.data() + block * blockSize, blockSize));
        }

        // A transport carried forward between positions may reach a cycle's start a rounding
        // early: one sample then reads the curve's end (1) instead of its start (0.99), a
        // difference of 1.6e-4 here. A cycle off the host's tempo or grid differs by 0.1 or more.
        EXPECT_LE(largest, 1.0e-3f) << "the cycle left the host's tempo or grid";
    }
}

// A host whose transport stands far beyond any session for one position, then stops (or
// plays on from a sane position): with "1/32" eight cycles a quarter note overflow the
// double range there. The synced cycle must swing again from the next block on.
const double hugeBeats[] = {1e308, -1e308, std::numeric_limits<double>::max()};

class LV2HugeBeat : public testing::TestWithParam<std::tuple<LV2Edition, double, bool>>
{
};

TEST_P(LV2HugeBeat, TheSyncedCycleRunsOnAtTheNextSanePosition)
{
    const auto& [edition, beat, playingAfter] = GetParam();
    LV2BareHost host(edition.library, edition.uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.setParameter("shaper_rate_mid", 1.0f); // "1/32"

    LV2BareHost::Position huge;
    huge.speed = 1.0f;
    huge.beat = beat;
    huge.beatsPerMinute = static_cast<float>(tempo);
    host.sendPosition(huge, "position");

    float* const inputs[] = {host.buffer("audio_in_1"), host.buffer("audio_in_2")};
    const float* output = host.buffer("audio_out_1");
    float low = 1.0f, high = 0.0f;

    for (long long block = 0; block < 100; ++block)
    {
        if (block > 0)
        {
            LV2BareHost::Position sane;
            sane.speed = playingAfter ? 1.0f : 0.0f;
            sane.beat = quartersAt(block - 1);
            sane.beatsPerMinute = static_cast<float>(tempo);
            host.sendPosition(sane, "position");
        }

        std::fill_n(inputs[0], blockSize, 1.0f);
        std::fill_n(inputs[1], blockSize, 1.0f);
        host.run(blockSize);

        for (int i = 0; block > 0 && i < blockSize; ++i)
        {
            ASSERT_TRUE(std::isfinite(output[i]));
            low = std::min(low, output[i]);
            high = std::max(high, output[i]);
        }
    }

    EXPECT_LT(low, 0.3f) << "the default curve's dip";
    EXPECT_GT(high, 0.9f);
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2HugeBeat,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(hugeBeats), testing::Bool()),
                         [](const auto& info) {
                             const double beat = std::get<1>(info.param);
                             const std::string beatName = beat < 0.0 ? "Minus1e308" : beat == 1e308 ? "1e308" : "DoubleMax";
                             return std::string(std::get<0>(info.param).name) + "_" + beatName +
                                    (std::get<2>(info.param) ? "_ThenPlaying" : "_ThenStopped");
                         });

INSTANTIATE_TEST_SUITE_P(Editions, LV2PositionInput,
                         testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(positionRoutes),
                                          testing::ValuesIn(meters), testing::ValuesIn(tempos)),
                         [](const auto& info)
                         {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name + "_" + std::get<2>(info.param).name + "_" +
                                    std::to_string(static_cast<int>(std::get<3>(info.param))) + "bpm";
                         });

INSTANTIATE_TEST_SUITE_P(Editions, LV2SparsePosition, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Editions, LV2BarGridPosition, testing::Combine(testing::ValuesIn(lv2Editions), testing::ValuesIn(meters)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });
} // namespace
