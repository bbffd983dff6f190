#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
using Set = juce::AudioChannelSet;

struct ProcessorFixture : testing::Test
{
    ProcessorFixture()
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        processor = std::make_unique<TeskShaperProcessor>();
    }

    std::unique_ptr<TeskShaperProcessor> processor;
};

juce::AudioProcessor::BusesLayout layout(Set in, Set out, std::optional<Set> sidechain)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add(in);
    if (sidechain)
        result.inputBuses.add(*sidechain);
    result.outputBuses.add(out);
    return result;
}

TEST_F(ProcessorFixture, DeclaresItsBuses)
{
    ASSERT_EQ(processor->getBusCount(true), 2);
    ASSERT_EQ(processor->getBusCount(false), 1);
    EXPECT_EQ(processor->getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor->getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor->getBus(true, 1)->getName(), "Sidechain");
    EXPECT_TRUE(processor->getBus(true, 0)->isEnabled());
    EXPECT_FALSE(processor->getBus(true, 1)->isEnabled());
    EXPECT_EQ(processor->getBus(true, 1)->getDefaultLayout(), Set::stereo());
    EXPECT_EQ(processor->getName(), "Tesk Shaper");
    EXPECT_TRUE(processor->acceptsMidi());
    EXPECT_FALSE(processor->producesMidi());
    EXPECT_EQ(processor->getNumPrograms(), 1);
}

TEST_F(ProcessorFixture, AcceptsStereoMainBusesWithAnOptionalMonoOrStereoSidechain)
{
    struct Case
    {
        const char* what;
        juce::AudioProcessor::BusesLayout layout;
        bool accepted;
    };

    const Case cases[]{
        {"no sidechain bus", layout(Set::stereo(), Set::stereo(), std::nullopt), true},
        {"disabled sidechain", layout(Set::stereo(), Set::stereo(), Set::disabled()), true},
        {"mono sidechain", layout(Set::stereo(), Set::stereo(), Set::mono()), true},
        {"stereo sidechain", layout(Set::stereo(), Set::stereo(), Set::stereo()), true},
        {"mono main input", layout(Set::mono(), Set::stereo(), std::nullopt), false},
        {"mono main output", layout(Set::stereo(), Set::mono(), std::nullopt), false},
        {"5.1 sidechain", layout(Set::stereo(), Set::stereo(), Set::create5point1()), false},
        {"disabled main input", layout(Set::disabled(), Set::stereo(), std::nullopt), false},
    };

    for (const auto& c : cases)
        EXPECT_EQ(processor->isBusesLayoutSupported(c.layout), c.accepted) << c.what;
}

TEST_F(ProcessorFixture, AnalyserQueueDropsWhatDoesNotFit)
{
    processor->prepareToPlay(48000.0, 4096);

    juce::AudioBuffer<float> buffer(2, 4000);
    juce::MidiBuffer midi;
    buffer.clear();
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->analyserFifo.getNumReady(), 4000);

    // The ring keeps one slot empty: only the first 95 of the next 256 samples fit.
    buffer.setSize(2, 256);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 256; ++i)
            buffer.setSample(channel, i, 0.001f * float(i + 1));
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->analyserFifo.getNumReady(), 4095);

    const auto read = processor->analyserFifo.read(4095);
    const auto queued = [&](int position) {
        return position < read.blockSize1
                   ? processor->analyserBuffer[size_t(read.startIndex1 + position)]
                   : processor->analyserBuffer[size_t(read.startIndex2 + position - read.blockSize1)];
    };

    // What is queued is the processed output of channel 0.
    for (int i = 0; i < 95; ++i)
        ASSERT_EQ(queued(4000 + i), buffer.getSample(0, i)) << i;
}

TEST_F(ProcessorFixture, EmptyBlockWritesNothingToTheAnalyser)
{
    processor->prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> buffer(2, 0);
    juce::MidiBuffer midi;
    processor->processBlock(buffer, midi);
    EXPECT_EQ(processor->analyserFifo.getNumReady(), 0);
}

struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> position;
    juce::Optional<PositionInfo> getPosition() const override { return position; }
};

juce::AudioPlayHead::PositionInfo positionWith(bool playing, std::optional<double> ppq, std::optional<double> bpm)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setIsPlaying(playing);
    if (ppq)
        info.setPpqPosition(*ppq);
    if (bpm)
        info.setBpm(*bpm);
    return info;
}

struct TransportFixture : ProcessorFixture
{
    void runBlock(int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer(2, numSamples);
        buffer.clear();
        juce::MidiBuffer midi;
        processor->processBlock(buffer, midi);
    }

    void expectBands(bool playing, double ppq, double bpm)
    {
        for (const auto& band : processor->engine.bands)
        {
            EXPECT_EQ(band.hostPlaying, playing);
            EXPECT_DOUBLE_EQ(band.hostPpq, ppq);
            EXPECT_DOUBLE_EQ(band.hostBpm, bpm);
        }
    }

    FakePlayHead playHead;
};

// Hosts may report a position only now and then (LV2 hosts send one when the transport
// changes), or none while they play: a playing transport then runs on by each block's
// length at the last tempo. Held in place instead, it would restart the cycle every block.
TEST_F(TransportFixture, APlayingTransportRunsOnBetweenPositions)
{
    processor->prepareToPlay(48000.0, 64);
    runBlock();
    expectBands(false, 0.0, 120.0);

    processor->setPlayHead(&playHead);
    playHead.position = positionWith(true, 8.0, 90.0);
    runBlock();
    expectBands(true, 8.0, 90.0);

    // 64 samples at 90 BPM and 48 kHz are 0.002 quarter notes.
    playHead.position = {};
    runBlock();
    expectBands(true, 8.002, 90.0);

    processor->setPlayHead(nullptr);
    runBlock();
    expectBands(true, 8.004, 90.0);

    // Playing without a musical position runs on too.
    processor->setPlayHead(&playHead);
    playHead.position = positionWith(true, std::nullopt, 90.0);
    runBlock();
    expectBands(true, 8.006, 90.0);

    // A real position takes over again; a stopped host stops the transport where it says.
    playHead.position = positionWith(true, 16.0, 90.0);
    runBlock();
    expectBands(true, 16.0, 90.0);

    playHead.position = positionWith(false, 16.5, 90.0);
    runBlock();
    expectBands(false, 16.5, 90.0);

    playHead.position = {};
    runBlock();
    expectBands(false, 16.5, 90.0);
}

TEST_F(TransportFixture, MissingFieldsAndTinyTemposFallBack)
{
    processor->prepareToPlay(48000.0, 64);
    processor->setPlayHead(&playHead);

    playHead.position = positionWith(true, 4.0, 140.0);
    runBlock();
    expectBands(true, 4.0, 140.0);

    // No position in quarter notes gives 0; no tempo gives 120.
    playHead.position = positionWith(false, std::nullopt, std::nullopt);
    runBlock();
    expectBands(false, 0.0, 120.0);

    playHead.position = positionWith(true, 2.0, 96.0);
    runBlock();

    // A tempo at or below 1 keeps the last tempo while playing state and position update.
    for (double tiny : {0.5, 1.0, 0.0})
    {
        playHead.position = positionWith(false, 6.5, tiny);
        runBlock();
        expectBands(false, 6.5, 96.0);
    }
}

// A play head that reports the host's position only on every Nth block (0: only on the
// first), for a host playing from the start at a steady tempo.
struct SparsePlayHead : juce::AudioPlayHead
{
    SparsePlayHead(int everyNth, int blockSize, double bpm) : every(everyNth), blockLength(blockSize), tempo(bpm) {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        const int block = blocks++;

        if (block > 0 && (every == 0 || block % every != 0))
            return {};

        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(tempo);
        info.setPpqPosition(block * blockLength * tempo / 60.0 / 48000.0);
        return info;
    }

    const int every;
    const int blockLength;
    const double tempo;
    mutable int blocks = 0;
};

// Runs a steady input of 1 through the processor, so the output is the applied gain, and
// counts the cycles of the default curve: its gain dips once per cycle.
int countGainDips(TeskShaperProcessor& processor, double seconds, int blockSize,
                  const std::function<void(int block)>& beforeBlock = {})
{
    int dips = 0;
    bool armed = false;
    const int numBlocks = static_cast<int>(seconds * 48000.0) / blockSize;

    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock(b);

        juce::AudioBuffer<float> buffer(2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), 1.0f, blockSize);

        juce::MidiBuffer midi;
        processor.processBlock(buffer, midi);

        for (int i = 0; i < blockSize; ++i)
        {
            const float gain = buffer.getSample(0, i);
            if (!std::isfinite(gain))
                return -1;

            if (gain > 0.9f)
                armed = true;
            else if (armed && gain < 0.3f)
            {
                ++dips;
                armed = false;
            }
        }
    }

    return dips;
}

TEST_F(ProcessorFixture, TheSyncedCycleKeepsItsRateWhenTheHostReportsItsPositionRarely)
{
    // The default rate, "1/4" at 120 BPM, gives two cycles a second, whether the host
    // reports its position every block, every 8th, every 100th or only at the start.
    for (const int every : {1, 8, 100, 0})
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        TeskShaperProcessor local;
        SparsePlayHead head(every, 256, 120.0);
        local.setPlayHead(&head);
        local.prepareToPlay(48000.0, 256);

        EXPECT_EQ(countGainDips(local, 3.0, 256), 6) << "a position every " << every << " blocks";
    }
}

TEST_F(TransportFixture, WhilePlayingTheCycleFollowsTheHostsTempoHoweverSlow)
{
    processor->prepareToPlay(48000.0, 256);
    processor->setPlayHead(&playHead);

    // At 0.5 BPM the host's position creeps; the cycle must creep with it inside each block
    // rather than race ahead at the last real tempo and snap back at the next.
    double ppq = 3.25;

    for (int b = 0; b < 20; ++b)
    {
        playHead.position = positionWith(true, ppq, 0.5);
        runBlock(256);

        const double last = ppq + 255.0 * 0.5 / 60.0 / 48000.0;
        EXPECT_NEAR(processor->engine.bands[1].snapshot().phase, last - std::floor(last), 1e-6) << "block " << b;
        ppq += 256.0 * 0.5 / 60.0 / 48000.0;
    }
}

TEST_F(TransportFixture, AnAbsurdTempoDoesNotStopTheCycleForGood)
{
    processor->prepareToPlay(48000.0, 256);
    processor->setPlayHead(&playHead);

    // Stopped, one block at 1e40 BPM and then 120 BPM again: after the dip of that first
    // block, two cycles a second follow.
    const int dips = countGainDips(*processor, 2.0, 256, [this](int block) {
        playHead.position = positionWith(false, 0.0, block == 0 ? 1e40 : 120.0);
    });
    EXPECT_EQ(dips, 1 + 4);
    EXPECT_LE(processor->engine.bands[1].hostBpm, VolumeShaperBand::kMaxTempoBpm);
}

// One position far beyond any session, then a sane transport: with "1/32" the position
// times eight overflows the double range. The cycle runs on from the next block, whether
// the host then stands still or plays.
TEST_F(TransportFixture, APositionBeyondAnySessionDoesNotStopTheCycle)
{
    constexpr double beats[] = {1e308, -1e308, std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};

    for (const double beat : beats)
    {
        for (const bool playingAfter : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "beat " << beat << (playingAfter ? ", then playing" : ", then stopped"));
            TeskShaperProcessor::loadUserDefaultState = false;
            TeskShaperProcessor local;
            local.apvts.getParameter(ParameterIDs::forBand(ParameterIDs::shaperRate, Band::Mid))->setValueNotifyingHost(1.0f);
            local.setPlayHead(&playHead);
            local.prepareToPlay(48000.0, 256);

            // "1/32" at 120 BPM is 16 cycles a second: 32 dips in the two seconds after
            // the first block.
            const int dips = countGainDips(local, 2.0 + 256.0 / 48000.0, 256, [&](int block) {
                playHead.position = block == 0 ? positionWith(true, beat, 120.0)
                                               : positionWith(playingAfter, (block - 1) * 256.0 * 2.0 / 48000.0, 120.0);
            });
            EXPECT_NEAR(dips, 32, 1);
            EXPECT_TRUE(std::isfinite(local.engine.bands[1].snapshot().phase));
        }
    }
}

TEST_F(ProcessorFixture, BandQueriesReadTheParameters)
{
    auto set = [this](const juce::String& id, float value) {
        auto* parameter = processor->apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    };

    EXPECT_TRUE(processor->isBandActive(Band::Mid));
    EXPECT_FALSE(processor->isBandActive(Band::Low));
    EXPECT_FALSE(processor->isBandActive(Band::High));

    set("band_high_active", 1.0f);
    EXPECT_TRUE(processor->isBandActive(Band::High));
    EXPECT_TRUE(processor->isBandActive(static_cast<Band>(5))); // any other value asks the high band
    EXPECT_FALSE(processor->isBandActive(Band::Low));

    EXPECT_FALSE(processor->isBandTransient(Band::Low));
    set("shaper_trigger_low", 1.0f);
    EXPECT_TRUE(processor->isBandTransient(Band::Low));

    EXPECT_TRUE(processor->isBandEnabled(Band::High));
    set("shaper_enabled_high", 0.0f);
    EXPECT_FALSE(processor->isBandEnabled(Band::High));

    // A value broken by the host's automation reads as the parameter's default.
    processor->apvts.getRawParameterValue("shaper_enabled_high")->store(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(processor->isBandEnabled(Band::High));
}

TEST(PluginFactory, CreatesTheProcessor)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    std::unique_ptr<juce::AudioProcessor> processor(createPluginFilter());
    ASSERT_NE(dynamic_cast<TeskShaperProcessor*>(processor.get()), nullptr);
    EXPECT_EQ(processor->getParameters().size(), 332);
}
} // namespace
