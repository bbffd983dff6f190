/*
 * Checks ScopeHistory, which cuts the audio blocks the engine feeds it into fixed-length frames
 * for a scope display. For each block the caller calls beginBlock with the sample count, then the
 * per-band trigger, input and output captures, then commit with an optional sidechain. A frame
 * holds each band's input and output peaks, gain, detector level, threshold and onset flag, plus a
 * sidechain peak. Samples after the last whole frame carry into the next block. Committed frames
 * go into a ring of kRingSize slots, which read copies out oldest first. The tests cover frame
 * length, carrying, defaults, wrap-around, a concurrent reader, reset and blocks that write
 * nothing.
 */
#include "dsp/ScopeHistory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Fills every sample of every channel with value, so the peak of the block is value.
juce::AudioBuffer<float> constantBlock(int numSamples, float value, int channels = 2)
{
    juce::AudioBuffer<float> buffer(channels, numSamples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, numSamples);
    return buffer;
}

// Asks read for count frames, then shrinks the vector to the number read actually returned.
std::vector<ScopeHistory::Frame> newest(const ScopeHistory& history, int count)
{
    std::vector<ScopeHistory::Frame> frames(static_cast<size_t>(count));
    frames.resize(static_cast<size_t>(history.read(frames.data(), count)));
    return frames;
}

// One engine block as the engine feeds it: Mid runs with the given input and gain.
void feedMidBlock(ScopeHistory& history, const juce::AudioBuffer<float>& input, float gain, bool triggered = false,
                  const juce::AudioBuffer<float>* sidechain = nullptr)
{
    // Mid's detector level and threshold are always 0.3 and 0.2 here. Its output is the input
    // scaled by gain, so the output peak is the input peak times gain.
    history.beginBlock(input.getNumSamples());
    history.captureBandTrigger(Band::Mid, 0.3f, 0.2f, triggered);
    history.captureBandInput(Band::Mid, input);
    auto output = input;
    output.applyGain(gain);
    history.captureBandOutput(Band::Mid, output, gain);
    history.commit(sidechain);
}

TEST(ScopeHistoryTest, FramesLastAFiveHundredthOfTheSampleRate)
{
    struct Case
    {
        double rate;
        int frameLength;
    };

    // Frame lengths follow rate / 250 rounded to nearest: 48000 gives 192, 44100 gives 176.4 and
    // so 176, 44125 gives 176.5 and so 177, 200 gives 0.8 and so 1. A rate of 0 gets the same 176
    // as 44100.
    const Case cases[]{{44100.0, 176}, {48000.0, 192}, {96000.0, 384}, {200.0, 1}, {0.0, 176}, {44125.0, 177}};

    for (const auto& c : cases)
    {
        ScopeHistory history;
        history.prepare(c.rate, 512);
        EXPECT_EQ(history.getFrameLength(), c.frameLength) << c.rate;
    }
}

TEST(ScopeHistoryTest, ShortBlocksCarryAFrameAcrossBlocks)
{
    ScopeHistory history;
    history.prepare(48000.0, 64);

    // The loudest sample is in the first of the three blocks that make up the frame.
    const float levels[]{0.9f, 0.2f, 0.4f};
    // 64 + 64 + 64 = 192, so the third block completes the frame and nothing is carried.
    const int carries[]{64, 128, 0};

    for (int b = 0; b < 3; ++b)
    {
        const auto before = newest(history, 1);
        feedMidBlock(history, constantBlock(64, levels[b]), 0.5f);
        EXPECT_EQ(history.getCarrySamples(), carries[b]);

        // Until the frame completes, the newest frame in the ring is still the earlier one.
        if (b < 2)
            EXPECT_EQ(newest(history, 1)[0].bands[1].gain, before[0].bands[1].gain);
    }

    const auto frame = newest(history, 1)[0];
    // The peak spans all three blocks, so the first block's 0.9 wins, and the output peak is 0.9 ×
    // 0.5 = 0.45.
    EXPECT_FLOAT_EQ(frame.bands[1].inputPeak, 0.9f);
    EXPECT_FLOAT_EQ(frame.bands[1].outputPeak, 0.45f);
    EXPECT_FLOAT_EQ(frame.bands[1].gain, 0.5f);
}

TEST(ScopeHistoryTest, ABlockSplitsIntoFramesAndCarriesTheRemainder)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);

    // 500 samples: frames [0, 192) and [192, 384), then 116 carried.
    auto block = constantBlock(500, 0.1f);
    // Peaks are taken as absolute values across both channels: -0.8 on channel 0 is the first
    // frame's peak, and 0.6 on channel 1 is the second's.
    block.setSample(0, 100, -0.8f);
    block.setSample(1, 300, 0.6f);
    block.setSample(0, 450, 0.7f);
    feedMidBlock(history, block, 1.0f);

    auto frames = newest(history, 2);
    EXPECT_FLOAT_EQ(frames[0].bands[1].inputPeak, 0.8f);
    EXPECT_FLOAT_EQ(frames[1].bands[1].inputPeak, 0.6f);
    EXPECT_EQ(history.getCarrySamples(), 116);

    // The next frame ends 76 samples into the next block and keeps the carried peak.
    feedMidBlock(history, constantBlock(100, 0.2f), 1.0f);
    // The 116 carried samples plus 76 new ones make 192. The 0.7 at sample 450 was in the carry,
    // and 100 - 76 = 24 samples carry on.
    EXPECT_FLOAT_EQ(newest(history, 1)[0].bands[1].inputPeak, 0.7f);
    EXPECT_EQ(history.getCarrySamples(), 24);
}

TEST(ScopeHistoryTest, ABandThatDidNotRunShowsSilenceAtUnityGain)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);
    // 384 samples are two whole frames; Low and High, indices 0 and 2, were never captured.
    feedMidBlock(history, constantBlock(384, 0.5f), 0.25f);

    for (const auto& frame : newest(history, 2))
    {
        for (const size_t outer : {size_t{0}, size_t{2}})
        {
            EXPECT_EQ(frame.bands[outer].inputPeak, 0.0f);
            EXPECT_EQ(frame.bands[outer].outputPeak, 0.0f);
            EXPECT_EQ(frame.bands[outer].gain, 1.0f);
        }

        EXPECT_EQ(frame.bands[1].gain, 0.25f);
        EXPECT_EQ(frame.bands[1].detectorLevel, 0.3f);
        EXPECT_EQ(frame.bands[1].detectorThreshold, 0.2f);
    }
}

TEST(ScopeHistoryTest, AnOnsetMarksOnlyTheNextCompletedFrame)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);

    // 100 samples complete no frame; the onset waits for the next one.
    feedMidBlock(history, constantBlock(100, 0.1f), 1.0f, true);
    // 600 = 3 × 192 + 24, so the second block completes three frames and carries 24 samples.
    EXPECT_FALSE(newest(history, 1)[0].bands[1].triggered);

    // 600 samples so far: three frames, of which only the first carries the onset.
    feedMidBlock(history, constantBlock(500, 0.1f), 1.0f);
    const auto frames = newest(history, 3);
    EXPECT_TRUE(frames[0].bands[1].triggered);
    EXPECT_FALSE(frames[1].bands[1].triggered);
    EXPECT_FALSE(frames[2].bands[1].triggered);
}

TEST(ScopeHistoryTest, SidechainPeaksAreZeroWithoutAUsableSidechain)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);

    // A one-channel sidechain as long as the block gives its peak. One shorter than the block, or
    // none at all, gives 0.
    const auto sidechain = constantBlock(192, 0.75f, 1);
    feedMidBlock(history, constantBlock(192, 0.1f), 1.0f, false, &sidechain);
    EXPECT_FLOAT_EQ(newest(history, 1)[0].sidechainPeak, 0.75f);

    const auto shortSidechain = constantBlock(100, 0.75f, 1);
    feedMidBlock(history, constantBlock(192, 0.1f), 1.0f, false, &shortSidechain);
    EXPECT_EQ(newest(history, 1)[0].sidechainPeak, 0.0f);

    feedMidBlock(history, constantBlock(192, 0.1f), 1.0f);
    EXPECT_EQ(newest(history, 1)[0].sidechainPeak, 0.0f);
}

TEST(ScopeHistoryTest, ReadReturnsAtMostTheRing)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);
    std::vector<ScopeHistory::Frame> frames(5000);

    // Right after prepare the ring already holds kRingSize (2048) frames, and read clamps the
    // count to it. A zero count or a null destination reads nothing.
    EXPECT_EQ(history.read(frames.data(), 5000), 2048);
    EXPECT_EQ(history.read(frames.data(), 0), 0);
    EXPECT_EQ(history.read(nullptr, 10), 0);
}

TEST(ScopeHistoryTest, ReadGivesTheNewestFramesOldestFirstAcrossTheWrap)
{
    ScopeHistory history;
    history.prepare(48000.0, 192);

    // Each 192-sample block completes exactly one frame whose peak is i / 4096, exact in float.
    // After 2100 frames, more than the ring's 2048, the 60 newest are i = 2040 to 2099 and span
    // the wrap.
    for (int i = 0; i < 2100; ++i)
        feedMidBlock(history, constantBlock(192, static_cast<float>(i) / 4096.0f), 1.0f);

    const auto frames = newest(history, 60);
    for (int i = 0; i < 60; ++i)
        ASSERT_FLOAT_EQ(frames[static_cast<size_t>(i)].bands[1].inputPeak, static_cast<float>(2040 + i) / 4096.0f);
}

// A frame whose every field holds the same number k, pushed as one one-sample block.
void pushUniformFrame(ScopeHistory& history, float k)
{
    // The one-sample, one-channel block serves as every band's input and output and as the
    // sidechain, and k is passed as gain, level and threshold, so every field the test compares
    // equals k.
    const auto block = constantBlock(1, k, 1);
    history.beginBlock(1);

    for (const auto band : kAllBands)
    {
        history.captureBandTrigger(band, k, k, false);
        history.captureBandInput(band, block);
        history.captureBandOutput(band, block, k);
    }

    history.commit(&block);
}

bool isUniform(const ScopeHistory::Frame& frame, float k)
{
    // triggered is not compared; every pushed frame passes false.
    return std::all_of(frame.bands.begin(), frame.bands.end(), [k](const ScopeHistory::BandFrame& band) {
        return band.inputPeak == k && band.outputPeak == k && band.gain == k && band.detectorLevel == k
               && band.detectorThreshold == k;
    }) && frame.sidechainPeak == k;
}

// A read of the whole history used to copy the slot that the audio thread writes next, so
// its oldest frame could come out torn. Here the writer pushes exactly one frame per read,
// started together with it, the read a little later each round so that the two meet at
// every point of the push: every frame read must be whole, and the frames consecutive.
TEST(ScopeHistoryTest, AReadOfTheWholeHistoryNeverMeetsTheWriter)
{
    ScopeHistory history;
    // With one-sample frames, each pushUniformFrame completes exactly one frame.
    history.prepare(200.0, 1); // one-sample frames

    constexpr int rounds = 4000;
    // The ring is filled with 1 to kRingSize first, so every slot holds a known, consecutive value
    // before the race starts.
    for (int k = 1; k <= ScopeHistory::kRingSize; ++k)
        pushUniformFrame(history, static_cast<float>(k));

    std::atomic<int> go{0};
    std::atomic<int> pushed{0};

    std::thread writer([&] {
        for (int round = 1; round <= rounds; ++round)
        {
            while (go.load(std::memory_order_acquire) != round)
            {
            }

            pushUniformFrame(history, static_cast<float>(ScopeHistory::kRingSize + round));
            pushed.store(round, std::memory_order_release);
        }
    });

    std::vector<ScopeHistory::Frame> frames(ScopeHistory::kRingSize);
    int broken = 0;

    for (int round = 1; round <= rounds; ++round)
    {
        go.store(round, std::memory_order_release);

        // The busy loop delays the read by 0 to 127 iterations, a different amount each round, so
        // it starts at varying points within the writer's push.
        for (volatile int delay = 0; delay < round % 128; delay = delay + 1)
        {
        }

        ASSERT_EQ(history.read(frames.data(), ScopeHistory::kRingSize), ScopeHistory::kRingSize);

        // Whether the read lands before or after this round's push, the frames it returns must run
        // base, base + 1 and so on from the oldest one.
        const float oldest = frames.front().sidechainPeak;
        for (int i = 0; i < ScopeHistory::kRingSize; ++i)
            if (!isUniform(frames[static_cast<size_t>(i)], oldest + static_cast<float>(i)))
                ++broken;

        // The reader waits for this round's push to finish before the next go, so exactly one
        // frame is pushed per read.
        while (pushed.load(std::memory_order_acquire) != round)
            std::this_thread::yield();
    }

    writer.join();
    EXPECT_EQ(broken, 0);
}

TEST(ScopeHistoryTest, ResetClearsTheValuesButKeepsTheHistoryLength)
{
    ScopeHistory history;
    history.prepare(48000.0, 512);
    // 960 samples are five whole frames, one of them marked with the onset, before reset.
    feedMidBlock(history, constantBlock(960, 0.5f), 0.2f, true);
    history.reset();

    // After reset the ring still reads as all kRingSize frames, each with silent peaks, unity gain
    // and no onset.
    const auto frames = newest(history, 2048);
    ASSERT_EQ(frames.size(), 2048u);

    for (const auto& frame : frames)
    {
        for (const auto& band : frame.bands)
        {
            ASSERT_EQ(band.gain, 1.0f);
            ASSERT_EQ(band.inputPeak, 0.0f);
            ASSERT_EQ(band.outputPeak, 0.0f);
            ASSERT_FALSE(band.triggered);
        }
    }

    EXPECT_EQ(history.getCarrySamples(), 0);
}

TEST(ScopeHistoryTest, HugeAndEmptyBlocksWriteNoFrames)
{
    ScopeHistory history;
    history.prepare(200.0, 512); // one-sample frames: 1025 samples are 1025 frames

    // A 10-sample block first gives a known newest frame. A 1025-sample block, larger than the 512
    // given to prepare, and an empty block must both leave it in place.
    feedMidBlock(history, constantBlock(10, 0.5f), 1.0f);
    const auto before = newest(history, 1)[0];
    feedMidBlock(history, constantBlock(1025, 0.9f), 1.0f);
    feedMidBlock(history, constantBlock(0, 0.9f), 1.0f);
    EXPECT_EQ(newest(history, 1)[0].bands[1].inputPeak, before.bands[1].inputPeak);
}
} // namespace
