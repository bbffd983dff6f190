/*
 * Tests a TransientTrigger wired to the Mid band's sidechain parameters of a ParameterHost. The
 * tests cover how the pass-band edges follow frequency and size, whether its verdicts and flux
 * match a bare TransientDetector, how the edges glide, the mono path, idling and empty blocks. The
 * fixture connects the parameters and then prepares; setEdges prepares again so new edges hold at
 * once rather than gliding. In processBlock's two flags, the first shows up as usingSidechain in
 * the snapshot and the second as active.
 */
#include "EngineTestSupport.h"
#include "dsp/TransientTrigger.h"

#include <gtest/gtest.h>

namespace
{
using enginetest::ParameterHost;

constexpr double kRate = 48000.0;

struct TransientTriggerTest : testing::Test
{
    TransientTriggerTest()
    {
        // bandParamIDs(Band::Mid) picks the Mid band's parameter set, so every host.setBand(...,
        // Band::Mid, ...) below changes what this trigger reads.
        trigger.connectAPVTS(host.apvts, TransientTrigger::bandParamIDs(Band::Mid));
        trigger.prepareToPlay(kRate, 512);
    }

    void setEdges(float freq, float size)
    {
        host.setBand(ParameterIDs::scFreq, Band::Mid, freq);
        host.setBand(ParameterIDs::scSize, Band::Mid, size);
        trigger.prepareToPlay(kRate, 512); // start the smoothers at the new values
    }

    // Silence with a loud noise burst filling the middle block; returns the onsets.
    int run(int numBlocks, int blockSize, int channels)
    {
        // A fixed seed makes the burst, and so the onset count, the same on every run.
        std::minstd_rand random(21);
        int onsets = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> block(channels, blockSize);
            block.clear();

            // With 12 blocks the burst fills block 6, so the detector has heard six blocks of
            // silence before it.
            if (b == numBlocks / 2)
                enginetest::fillNoise(block, random, 0.9f);

            onsets += trigger.processBlock(block, false, true) ? 1 : 0;
        }

        return onsets;
    }

    ParameterHost host;
    TransientTrigger trigger;
};

TEST(TransientTriggerEdges, PassBandFollowsFrequencyAndSize)
{
    struct Case
    {
        double rate;
        float freq;
        float size;
        float highPass;
        float lowPass;
    };

    // The cases imply a band 0.5 + 9.5 × size octaves wide: size 0.5 gives 5.25 octaves, so 100 Hz
    // reaches 100 × 2^5.25. The top is 20 kHz or 0.99 of Nyquist, whichever is lower: at 22050 Hz
    // that is 11025 × 0.99 = 10914.75. When the band would overrun the top, the high-pass drops to
    // half an octave below it. Frequencies under 20 Hz count as 20, and non-finite inputs give the
    // full 20 Hz to 20 kHz.
    const Case cases[]{
        {48000.0, 1000.0f, 0.0f, 1000.0f, 1414.2136f},  // half an octave
        {48000.0, 1000.0f, 1.0f, 1000.0f, 20000.0f},    // ten octaves, kept audible
        {48000.0, 100.0f, 0.5f, 100.0f, 100.0f * std::exp2(5.25f)},
        {44100.0, 20000.0f, 1.0f, 14142.136f, 20000.0f}, // top 20000, high-pass at top / sqrt 2
        {22050.0, 15000.0f, 1.0f, 10914.75f / 1.4142135f, 10914.75f}, // below Nyquist
        {48000.0, 5.0f, 0.0f, 20.0f, 28.284271f},
        {0.0, 1000.0f, 0.0f, 1000.0f, 1414.2136f},      // an unknown rate counts as 48 kHz
        {48000.0, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 20.0f, 20000.0f},
    };

    for (const auto& c : cases)
    {
        const auto edges = TransientTrigger::edgesFor(c.rate, c.freq, c.size);
        // The tolerance is relative, 1e-5 of the expected edge.
        EXPECT_NEAR(edges.highPassHz, c.highPass, c.highPass * 1e-5f) << c.rate << " Hz, " << c.freq << ", " << c.size;
        EXPECT_NEAR(edges.lowPassHz, c.lowPass, c.lowPass * 1e-5f) << c.rate << " Hz, " << c.freq << ", " << c.size;
    }
}

TEST_F(TransientTriggerTest, AtTheDefaultsTheDetectorHearsTheUnfilteredInput)
{
    TransientDetector reference;
    reference.prepare(kRate, 512);
    reference.setFilterCutoffImmediate(20.0f);
    reference.setSensitivity(0.5f);

    std::minstd_rand random(4);

    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> block(2, 512);
        // Only block 20 is loud; the quiet noise around it lets the running mean settle first.
        enginetest::fillNoise(block, random, b == 20 ? 0.9f : 0.05f);
        const bool fired = trigger.processBlock(block, false, true);
        reference.processStereo(block.getReadPointer(0), block.getReadPointer(1), 512);

        ASSERT_EQ(fired, reference.hasFiredThisCall());
        // Exact float equality holds only if the detector receives exactly the samples the
        // reference gets, so at the default edges no filtering may alter the stereo input.
        ASSERT_EQ(trigger.snapshot().flux, reference.getBlockMaxFlux());
    }

    EXPECT_GE(trigger.snapshot().onsetCount, 1);
}

TEST_F(TransientTriggerTest, ANarrowBandHearsLessThanTheWholeSignal)
{
    std::minstd_rand random(8);
    juce::AudioBuffer<float> block(2, 512);
    float wideFlux = 0.0f;

    for (int b = 0; b < 20; ++b)
    {
        enginetest::fillNoise(block, random);
        trigger.processBlock(block, false, true);
        wideFlux = std::max(wideFlux, trigger.snapshot().flux);
    }

    // A half-octave band from 1000 to 1414 Hz carries a small share of white noise's energy, so
    // its peak flux must fall below a quarter of the wide band's.
    setEdges(1000.0f, 0.0f);
    EXPECT_NEAR(trigger.getEdges().highPassHz, 1000.0f, 0.01f);
    EXPECT_NEAR(trigger.getEdges().lowPassHz, 1414.2136f, 0.01f);
    float narrowFlux = 0.0f;

    for (int b = 0; b < 20; ++b)
    {
        enginetest::fillNoise(block, random);
        trigger.processBlock(block, false, true);
        narrowFlux = std::max(narrowFlux, trigger.snapshot().flux);
    }

    EXPECT_LT(narrowFlux, 0.25f * wideFlux);
}

TEST_F(TransientTriggerTest, EdgesGlideOverTwentyMilliseconds)
{
    host.setBand(ParameterIDs::scFreq, Band::Mid, 2000.0f);
    host.setBand(ParameterIDs::scSize, Band::Mid, 0.0f);
    juce::AudioBuffer<float> block(2, 480);
    block.clear();

    // No re-prepare here, so the edges glide over 20 ms, 960 samples at 48 kHz. After 480 samples
    // the geometric midpoint of 20 Hz and 2000 Hz is sqrt(20 × 2000) = 200 Hz.
    trigger.processBlock(block, false, true); // half way: geometric for the frequency
    EXPECT_NEAR(trigger.getEdges().highPassHz, 200.0f, 0.1f);

    trigger.processBlock(block, false, true);
    EXPECT_NEAR(trigger.getEdges().highPassHz, 2000.0f, 0.01f);
    // The low-pass is half an octave above the high-pass: 2000 × sqrt 2 = 2828.43.
    EXPECT_NEAR(trigger.getEdges().lowPassHz, 2828.4271f, 0.01f);
}

TEST_F(TransientTriggerTest, ABlockLargerThanTheScratchIsAnalysedUnfiltered)
{
    setEdges(1000.0f, 0.0f);

    TransientDetector reference;
    reference.prepare(kRate, 512);
    reference.setFilterCutoffImmediate(20.0f);
    reference.setSensitivity(0.5f);

    std::minstd_rand random(2);
    // The trigger was prepared for 512 samples. Even with a narrow band set, a 10000-sample block
    // must give the same flux as the unfiltered reference.
    juce::AudioBuffer<float> block(2, 10000);
    enginetest::fillNoise(block, random);

    trigger.processBlock(block, false, true);
    reference.processStereo(block.getReadPointer(0), block.getReadPointer(1), 10000);
    EXPECT_EQ(trigger.snapshot().flux, reference.getBlockMaxFlux());
}

TEST_F(TransientTriggerTest, AMonoInputRunsTheDetectorInMono)
{
    EXPECT_EQ(run(12, 512, 1), 1);
    EXPECT_EQ(trigger.snapshot().onsetCount, 1);
}

TEST_F(TransientTriggerTest, IdlingResetsOnceAndKeepsTheRearmLevelAndCounts)
{
    // Silence, then a burst in the last samples before a frame: the onset has just fired
    // and the detector is disarmed.
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    for (int b = 0; b < 3; ++b)
        trigger.processBlock(block, false, true);

    std::minstd_rand random(6);
    juce::AudioBuffer<float> burst(2, 64);
    enginetest::fillNoise(burst, random, 0.9f);
    for (int ch = 0; ch < 2; ++ch)
        block.copyFrom(ch, 448, burst, ch, 0, 64);
    // Three silent blocks make 1536 samples, so the burst fills the last 64 samples of the fourth
    // block, just before its frame boundary.
    ASSERT_TRUE(trigger.processBlock(block, false, true));

    const auto afterBurst = trigger.snapshot();
    ASSERT_GT(afterBurst.rearmLevel, 0.0f);
    ASSERT_TRUE(afterBurst.active);

    block.clear();
    // Inactive and without sidechain: the live readings go to zero, but the rearm level and the
    // onset count stay, and the detector is reset.
    EXPECT_FALSE(trigger.processBlock(block, true, false));

    const auto idle = trigger.snapshot();
    EXPECT_FALSE(idle.active);
    EXPECT_FALSE(idle.usingSidechain);
    EXPECT_EQ(idle.level, 0.0f);
    EXPECT_EQ(idle.flux, 0.0f);
    EXPECT_EQ(idle.threshold, 0.0f);
    EXPECT_EQ(idle.rearmLevel, afterBurst.rearmLevel);
    EXPECT_EQ(idle.onsetCount, 1);
    EXPECT_TRUE(trigger.getDetector().isArmed());

    // Active again, it starts from the reset detector.
    trigger.processBlock(block, true, true);
    // After the reset the rearm level is 0 and the threshold is back at the 1e-4 floor.
    const auto back = trigger.snapshot();
    EXPECT_TRUE(back.active);
    EXPECT_TRUE(back.usingSidechain);
    EXPECT_EQ(back.rearmLevel, 0.0f);
    EXPECT_NEAR(back.threshold, 1e-4f, 1e-9f);
}

TEST_F(TransientTriggerTest, SensitivityComesFromTheBand)
{
    host.setBand(ParameterIDs::scSensitivity, Band::Mid, 1.0f);
    juce::AudioBuffer<float> block(2, 64);
    block.clear();
    trigger.processBlock(block, false, true);
    // Sensitivity 1 maps to multiplierFor(1) = 0.1. A 64-sample block with no frame still picks it
    // up.
    EXPECT_NEAR(trigger.getDetector().getMultiplier(), 0.1f, 1e-6f);
}

TEST_F(TransientTriggerTest, AnEmptyBlockDetectsNothing)
{
    juce::AudioBuffer<float> empty(2, 0);
    // A zero-length block reports no onset, yet the trigger still counts as active.
    EXPECT_FALSE(trigger.processBlock(empty, false, true));
    EXPECT_TRUE(trigger.snapshot().active);
}
} // namespace
