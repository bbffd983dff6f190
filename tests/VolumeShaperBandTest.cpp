/*
 * Tests VolumeShaperBand: its gain law from curve value and depth, the rate each mode yields,
 * tempo sync and host locking of the phase, gain and depth smoothing, the trigger queue,
 * disabling, reset and prepare, and long-run phase accuracy. The ConvergenceTrackingSmoother's
 * linear ramp is tested as well. The fixture connects the band to the Mid parameters and prepares
 * it at 48 kHz. process fills both channels with a constant, runs processBlock, keeps the output
 * in last and returns channel 0's final sample, which with input 1 is the gain applied there.
 * hostPlaying, hostPpq and hostBpm are set directly on the band before a block.
 */
#include "EngineTestSupport.h"
#include "dsp/ConvergenceTrackingSmoother.h"
#include "dsp/VolumeShaperBand.h"

#include <gtest/gtest.h>

namespace
{
using enginetest::ParameterHost;

constexpr double kRate = 48000.0;

struct VolumeShaperBandTest : testing::Test
{
    VolumeShaperBandTest()
    {
        band.connectAPVTS(host.apvts, Band::Mid);
        band.prepareToPlay(kRate);
    }

    // A free-running cycle at a known rate: "Hz" at v = 0 is 0.01 Hz.
    void useSlowFreeRate()
    {
        // Mode 0 with rate 0 runs at 0.01 Hz, so the phase moves by slowIncrement per sample.
        host.setBand(ParameterIDs::shaperRateMode, Band::Mid, 0.0f);
        host.setBand(ParameterIDs::shaperRate, Band::Mid, 0.0f);
    }

    void useTransientTrigger(bool envelope)
    {
        host.setBand(ParameterIDs::shaperTrigger, Band::Mid, 1.0f);
        // Envelope mode makes a pass stop at phase 1 instead of wrapping.
        host.setBand(ParameterIDs::shaperEnvMode, Band::Mid, envelope ? 1.0f : 0.0f);
    }

    float process(int numSamples, float value = 1.0f)
    {
        juce::AudioBuffer<float> buffer(2, numSamples);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(ch), value, numSamples);

        band.processBlock(buffer);
        last = std::move(buffer);
        // An empty buffer returns 0 rather than reading sample -1.
        return last.getNumSamples() > 0 ? last.getSample(0, last.getNumSamples() - 1) : 0.0f;
    }

    ParameterHost host;
    VolumeShaperBand band;
    juce::AudioBuffer<float> last;
    // One sample's phase step at 0.01 Hz and 48 kHz. The trigger tests count phases in these
    // steps.
    const float slowIncrement = 0.01f / static_cast<float>(kRate);
};

TEST(VolumeShaperBandGain, FollowsTheDepthLaw)
{
    struct Case
    {
        float curveValue;
        float depth;
        float expected;
    };

    // Expected gains follow dB = -100 × depth² × (1 − y): depth 0.4 at y 0 gives -16 dB, and depth
    // 0.5 at y 0.25 gives -100 × 0.25 × 0.75 = -18.75 dB.
    const Case cases[]{
        {0.0f, 1.0f, 0.0f},                           // exactly silent, not 10^-5
        {0.0f, 0.4f, std::pow(10.0f, -16.0f / 20.0f)}, // the default depth: -16 dB
        {0.5f, 1.0f, std::pow(10.0f, -50.0f / 20.0f)},
        {1.0f, 1.0f, 1.0f},
        {0.0f, 0.0f, 1.0f},
        {0.25f, 0.5f, std::pow(10.0f, -18.75f / 20.0f)},
    };

    for (const auto& c : cases)
        EXPECT_NEAR(VolumeShaperBand::gainFor(c.curveValue, c.depth), c.expected, 1e-6f)
            << "y " << c.curveValue << " depth " << c.depth;
}

TEST(VolumeShaperBandGain, IsThePowerOfTenOfTheDecibelsEverywhere)
{
    // Steps of 1/64 and 1/256 add up exactly in binary, so both loops reach 1.0 itself.
    for (float depth = 0.0f; depth <= 1.0f; depth += 1.0f / 64.0f)
    {
        for (float y = 0.0f; y <= 1.0f; y += 1.0f / 256.0f)
        {
            const double gainDb = -100.0 * depth * depth * (1.0 - y);
            // At the full -100 dB the gain must be exactly 0, and the tolerance there is 0 too.
            const double exact = gainDb > -100.0 ? std::pow(10.0, gainDb / 20.0) : 0.0;
            ASSERT_NEAR(VolumeShaperBand::gainFor(y, depth), exact, exact * 1e-6) << "y " << y << ", depth " << depth;
        }
    }

    // Unity stays exactly unity, so a band at depth 0 or on a full curve is transparent.
    EXPECT_EQ(VolumeShaperBand::gainFor(0.3f, 0.0f), 1.0f);
    EXPECT_EQ(VolumeShaperBand::gainFor(1.0f, 0.7f), 1.0f);
}

TEST_F(VolumeShaperBandTest, SettlesAtTheCurveGainForTheDepth)
{
    useSlowFreeRate();
    // Both curve points lie at 0, so the curve reads 0 at every phase.
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});

    // 4800 samples, 100 ms, let the smoothed gain settle before it is read.
    process(4800);
    EXPECT_NEAR(process(64), std::pow(10.0f, -16.0f / 20.0f), 1e-5f);

    host.setBand(ParameterIDs::shaperDepth, Band::Mid, 1.0f);
    process(4800);
    EXPECT_LT(process(64), 1e-20f);
    EXPECT_LT(band.snapshot().minGain, 1e-20f);
    EXPECT_EQ(band.snapshot().curveValue, 0.0f);
}

TEST(VolumeShaperBandRate, EachModeSpansItsRange)
{
    struct Case
    {
        int mode;
        float v;
        float hz;
        bool synced;
        bool audioRate;
    };

    // Sync at 120 BPM: v 0.5 picks division 9 (2/3 cycle per quarter), v 1 picks 8 cycles.
    const Case cases[]{
        {0, 0.0f, 0.01f, false, false},
        {0, 0.5f, 0.70710678f, false, false},
        {0, 1.0f, 50.0f, false, false},
        {1, 0.0f, 2.0f / 64.0f, true, false},
        {1, 0.5f, 4.0f / 3.0f, true, false},
        {1, 1.0f, 16.0f, true, false},
        {2, 0.0f, 16.351598f, false, true},
        {2, 0.5f, 369.99442f, false, true},
        {2, 1.0f, 7902.1328f, false, true},
        {3, 0.0f, 20.0f, false, true},
        {3, 0.5f, 632.45553f, false, true},
        {3, 1.0f, 20000.0f, false, true},
        {-4, 1.0f, 50.0f, false, false},  // below the range counts as Hz
        {9, 0.0f, 20.0f, false, true},    // above it as Audio
        {0, 1.7f, 50.0f, false, false},   // the rate is clamped
    };

    for (const auto& c : cases)
    {
        // The cases imply these mappings. Hz mode is 0.01 × 5000^v, so v 0.5 gives 0.01 × sqrt
        // 5000 = 0.7071. Audio mode is 20 × 1000^v, giving 632.46 at v 0.5. Sync mode is a table
        // entry times tempo / 60, so 1/64 cycle per quarter at 120 BPM is 2/64 Hz.
        const auto info = VolumeShaperBand::rateFor(c.mode, c.v, 120.0);
        EXPECT_NEAR(info.hz, c.hz, c.hz * 1e-5f) << "mode " << c.mode << " v " << c.v;
        EXPECT_EQ(info.synced, c.synced);
        EXPECT_EQ(info.audioRate, c.audioRate);
    }
}

TEST(VolumeShaperBandRate, SyncDivisionsAreTheSingleRoundedFractions)
{
    // Entries 6 and 15 are 1/3 and 8/3 rounded to float, then widened to double; 1/64, 1 and 8 are
    // exact in either.
    const auto& table = VolumeShaperBand::kSyncCyclesPerQuarter;
    EXPECT_EQ(table[0], 1.0 / 64.0);
    EXPECT_EQ(table[6], 0.3333333432674408);
    EXPECT_EQ(table[8], 1.0);
    EXPECT_EQ(table[15], 2.6666667461395264);
    EXPECT_EQ(table[17], 8.0);

    // The default rate 8/17 lands on "1/4", one cycle per quarter note.
    EXPECT_EQ(VolumeShaperBand::rateFor(1, 8.0f / 17.0f, 120.0).cyclesPerQuarter, 1.0);
}

TEST_F(VolumeShaperBandTest, SyncedCycleRunsFromTheTempoWhileTheHostIsStopped)
{
    // Default rate: Sync, "1/4" at 120 BPM is 2 cycles per second.
    process(1000);
    // 1000 samples at 2 Hz reach phase 1000 × 2 / 48000 ≈ 0.0417.
    EXPECT_NEAR(band.snapshot().phase, 1000.0f * 2.0f / static_cast<float>(kRate), 1e-5f);
    EXPECT_NEAR(band.getCycleSeconds(), 0.5, 1e-9);
}

TEST_F(VolumeShaperBandTest, SyncedCycleLocksToThePlayingHost)
{
    process(777);

    band.hostPlaying = true;
    band.hostPpq = 10.25;
    // At one cycle per quarter, a host position of 10.25 quarters puts the phase at its fraction,
    // 0.25.
    process(1);
    EXPECT_NEAR(band.snapshot().phase, 0.25f, 1e-6f);

    // The whole block follows the host's position, sample by sample.
    band.hostPpq = 3.5;
    band.hostBpm = 90.0;
    process(480);
    // The last sample lies 479 samples past the block start: 3.5 + 479 × 1.5 / 48000 ≈ 3.51497, so
    // the phase is ≈ 0.51497.
    const double expected = 3.5 + 479.0 * 90.0 / 60.0 / kRate;
    EXPECT_NEAR(band.snapshot().phase, expected - std::floor(expected), 1e-6);

    // Stopped, it runs on freely from the last locked phase.
    band.hostPlaying = false;
    const float lockedPhase = band.snapshot().phase;
    process(100);
    // At 90 BPM one cycle per quarter is 1.5 Hz.
    EXPECT_NEAR(band.snapshot().phase, lockedPhase + 100.0f * 1.5f / static_cast<float>(kRate), 1e-5f);
}

TEST_F(VolumeShaperBandTest, TransientTriggeringIgnoresTheHostPosition)
{
    useTransientTrigger(false);
    band.hostPlaying = true;
    band.hostPpq = 10.25;
    process(100);
    // In transient mode the cycle runs at 2 Hz from 0, whatever the host position.
    EXPECT_NEAR(band.snapshot().phase, 100.0f * 2.0f / static_cast<float>(kRate), 1e-6f);
}

TEST(VolumeShaperBandSmoothing, CoefficientReachesNinetyPercentAfterTheSmoothingTime)
{
    // The coefficient for a 0.15 ms smoothing time at 48 kHz.
    EXPECT_NEAR(VolumeShaperBand::gainCoefficientFor(48000.0, 0.15f), 0.4174f, 1e-4f);

    // Two cascaded stages from 0 toward 1 are at 90 % after the smoothing time.
    const float coeff = VolumeShaperBand::gainCoefficientFor(48000.0, 10.0f);
    float stage1 = 0.0f;
    float stage2 = 0.0f;

    // 10 ms is 480 samples at 48 kHz.
    for (int i = 0; i < 480; ++i)
    {
        stage1 += (1.0f - stage1) * coeff;
        stage2 += (stage1 - stage2) * coeff;
    }

    EXPECT_NEAR(stage2, 0.9f, 0.002f);
}

TEST_F(VolumeShaperBandTest, AudioRateSmoothingFollowsTheCycle)
{
    host.setBand(ParameterIDs::shaperRateMode, Band::Mid, 3.0f);
    host.setBand(ParameterIDs::shaperRate, Band::Mid, 0.0f); // 20 Hz, a 50 ms cycle

    host.setBand(ParameterIDs::shaperSmooth, Band::Mid, 0.15f);
    // In Audio mode the smoothing time is tied to the 50 ms cycle: 0.15 gives 0.5 ms and 30 gives
    // the whole cycle. In Hz mode, 30 ms is used as set.
    EXPECT_NEAR(band.resolveBlockParams().smoothMs, 0.5f, 1e-5f); // 1 % of the cycle

    host.setBand(ParameterIDs::shaperSmooth, Band::Mid, 30.0f);
    EXPECT_NEAR(band.resolveBlockParams().smoothMs, 50.0f, 1e-3f); // all of it

    host.setBand(ParameterIDs::shaperRateMode, Band::Mid, 0.0f);
    EXPECT_FLOAT_EQ(band.resolveBlockParams().smoothMs, 30.0f);
}

TEST(ConvergenceTrackingSmootherTest, RampsLinearlyAndRestartsFromWhereItIs)
{
    ConvergenceTrackingSmoother<float> smoother;
    smoother.setRampLength(240);
    smoother.jumpTo(0.4f);

    float value = 0.4f;

    for (int i = 1; i <= 120; ++i)
    {
        const float next = smoother.getNextValue(1.0f);
        // Each step is a fixed 0.6 / 240 = 0.0025, so 120 steps from 0.4 land on 0.7.
        EXPECT_NEAR(next - value, 0.6f / 240.0f, 1e-6f);
        value = next;
    }

    EXPECT_NEAR(value, 0.7f, 1e-5f);

    // A new target mid-ramp starts a fresh 240-sample ramp from the current value.
    for (int i = 0; i < 239; ++i)
        value = smoother.getNextValue(0.1f);

    // The new ramp steps from 0.7 down to 0.1 by 0.0025. After 239 of its 240 steps it is one step
    // short of the target.
    EXPECT_NEAR(value, 0.1f + 0.6f / 240.0f, 1e-5f);
    EXPECT_EQ(smoother.getNextValue(0.1f), 0.1f);
    EXPECT_FALSE(smoother.isConverging());
}

TEST(ConvergenceTrackingSmootherTest, ReachesTheTargetAfterTheRampLength)
{
    ConvergenceTrackingSmoother<float> smoother;
    smoother.setRampLength(240);
    smoother.jumpTo(0.4f);

    // Steps 1 to 239 stay strictly below the target; step 240 hits it exactly and it holds from
    // then on.
    for (int i = 0; i < 239; ++i)
        EXPECT_LT(smoother.getNextValue(1.0f), 1.0f);

    EXPECT_EQ(smoother.getNextValue(1.0f), 1.0f);
    EXPECT_FALSE(smoother.isConverging());
    EXPECT_EQ(smoother.getNextValue(1.0f), 1.0f);
}

TEST_F(VolumeShaperBandTest, DepthChangesGlideOverFiveMilliseconds)
{
    useSlowFreeRate();
    // A 0.15 ms gain smoothing lets the output follow the depth ramp closely.
    host.setBand(ParameterIDs::shaperSmooth, Band::Mid, 0.15f);
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    process(4800);

    host.setBand(ParameterIDs::shaperDepth, Band::Mid, 1.0f);
    // The depth ramp lasts 5 ms, 240 samples. After 120 the gain is part way down; after 340 it is
    // below 1e-6.
    process(120);
    EXPECT_GT(band.snapshot().minGain, 0.0f); // half-way down, not yet silent
    process(120);
    process(100);
    EXPECT_LT(band.snapshot().minGain, 1e-6f);
}

TEST_F(VolumeShaperBandTest, AnEnvelopeRestsAtItsEndUntilTriggered)
{
    useSlowFreeRate();
    useTransientTrigger(true);
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.5f, 0.0f}});

    process(256);
    // At rest the envelope stands at phase 1, where the curve's second point gives 0.5.
    EXPECT_EQ(band.snapshot().phase, 1.0f);
    EXPECT_EQ(band.snapshot().curveValue, 0.5f);

    // Triggered, it runs once up to 1 and waits there again.
    host.setBand(ParameterIDs::shaperRate, Band::Mid, 1.0f); // 50 Hz: 960 samples per pass
    band.fireTrigger(0);
    process(480);
    EXPECT_NEAR(band.snapshot().phase, 0.5f, 1e-4f);
    process(960);
    // 960 more samples would carry the phase past 1, but it stops at exactly 1.
    EXPECT_EQ(band.snapshot().phase, 1.0f);
    process(480);
    EXPECT_EQ(band.snapshot().phase, 1.0f);
    EXPECT_EQ(band.snapshot().triggerCount, 1);
}

TEST_F(VolumeShaperBandTest, QueuedTriggersRestartTheCycleAtTheirSamples)
{
    useSlowFreeRate();
    useTransientTrigger(false);

    band.fireTrigger(5);
    band.fireTrigger(5);
    band.fireTrigger(9);
    process(12);

    // Restarted at sample 9, then advanced over samples 9, 10 and 11.
    EXPECT_NEAR(band.snapshot().phase, 3.0f * slowIncrement, 1e-9f);
    EXPECT_EQ(band.snapshot().triggerCount, 3);
}

TEST_F(VolumeShaperBandTest, EntriesFireInQueueOrder)
{
    useSlowFreeRate();
    useTransientTrigger(false);

    // The second entry waits behind the first and fires with it at sample 8.
    band.fireTrigger(8);
    band.fireTrigger(2);
    process(10);
    EXPECT_NEAR(band.snapshot().phase, 2.0f * slowIncrement, 1e-9f);
    EXPECT_EQ(band.snapshot().triggerCount, 2);
}

// Positions 0 to 16 are queued, and only the first 16 fit, so the entry at 16 is dropped. The
// restart at 15 is then followed by samples 15 to 19, five steps.
TEST_F(VolumeShaperBandTest, TheQueueHoldsSixteenTriggers)
{
    useSlowFreeRate();

    for (int i = 0; i < 17; ++i)
        band.fireTrigger(i);

    process(20);
    EXPECT_EQ(band.snapshot().triggerCount, 16);
    // The last one that fitted restarted the cycle at sample 15.
    EXPECT_NEAR(band.snapshot().phase, 5.0f * slowIncrement, 1e-9f);
}

TEST_F(VolumeShaperBandTest, ANegativePositionFiresAtTheFirstSample)
{
    useSlowFreeRate();
    process(100);
    band.fireTrigger(-20);
    // The restart at sample 0 wipes the phase from the earlier 100 samples, leaving the 10 steps
    // of this block.
    process(10);
    EXPECT_NEAR(band.snapshot().phase, 10.0f * slowIncrement, 1e-9f);
}

TEST_F(VolumeShaperBandTest, TriggersBeyondTheBlockAreDiscarded)
{
    useSlowFreeRate();
    // Position 50 lies beyond the 10-sample block. It is dropped, not carried over, so 110
    // uninterrupted steps follow.
    band.fireTrigger(50);
    process(10);
    process(100);
    EXPECT_EQ(band.snapshot().triggerCount, 0);
    EXPECT_NEAR(band.snapshot().phase, 110.0f * slowIncrement, 1e-9f);
}

TEST_F(VolumeShaperBandTest, ADisabledBandPassesAudioAndCountsQueuedTriggersOnce)
{
    useSlowFreeRate();
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    process(2000);
    const float shapedLevel = process(16);
    ASSERT_LT(shapedLevel, 0.2f);

    // Switched off, the gain first glides back to unity; from there the audio passes as it is.
    host.setBand(ParameterIDs::shaperEnabled, Band::Mid, 0.0f);
    band.fireTrigger(5);
    band.fireTrigger(5);
    band.fireTrigger(9);
    process(2000, 0.7f);
    // Three queued entries count as a single trigger while the band is off.
    EXPECT_EQ(band.snapshot().triggerCount, 1);
    EXPECT_EQ(process(64, 0.7f), 0.7f);
    for (int i = 0; i < last.getNumSamples(); ++i)
        ASSERT_EQ(last.getSample(1, i), 0.7f);

    const auto snapshot = band.snapshot();
    EXPECT_EQ(snapshot.triggerCount, 1);
    EXPECT_EQ(snapshot.phase, 0.0f);
    EXPECT_EQ(snapshot.curveValue, 1.0f);
    EXPECT_EQ(snapshot.minGain, 1.0f);

    // Switched back on, smoothing starts again from unity gain.
    host.setBand(ParameterIDs::shaperEnabled, Band::Mid, 1.0f);
    process(1);
    // A jump straight to the shaped gain would give about 0.2 at most. A first sample above 0.5
    // shows the glide starts from unity.
    EXPECT_GT(last.getSample(0, 0), 0.5f);
}

TEST_F(VolumeShaperBandTest, AnEmptyBlockStillConsumesTheQueue)
{
    band.fireTrigger(3);
    juce::AudioBuffer<float> empty(2, 0);
    // The trigger is counted even though no sample ran.
    band.processBlock(empty);
    EXPECT_EQ(band.snapshot().triggerCount, 1);
}

TEST_F(VolumeShaperBandTest, ResetReturnsToTheStartButKeepsTheTriggerCount)
{
    band.fireTrigger(0);
    process(300);
    band.reset();

    const auto snapshot = band.snapshot();
    EXPECT_EQ(snapshot.phase, 0.0f);
    EXPECT_EQ(snapshot.curveValue, 1.0f);
    EXPECT_EQ(snapshot.minGain, 1.0f);
    EXPECT_EQ(snapshot.triggerCount, 1);
}

TEST_F(VolumeShaperBandTest, AFreeCycleWrapsAtOne)
{
    host.setBand(ParameterIDs::shaperRateMode, Band::Mid, 0.0f);
    host.setBand(ParameterIDs::shaperRate, Band::Mid, 1.0f); // 50 Hz
    process(1000);
    // 1000 samples at 50 Hz make 1.0417 cycles, so the phase wraps to 0.0417.
    const double cycles = 1000.0 * 50.0 / kRate;
    EXPECT_NEAR(band.snapshot().phase, cycles - std::floor(cycles), 1e-4);
}

TEST_F(VolumeShaperBandTest, SwitchingToEnvelopeLetsARunningPassFinish)
{
    host.setBand(ParameterIDs::shaperRateMode, Band::Mid, 0.0f);
    host.setBand(ParameterIDs::shaperRate, Band::Mid, 1.0f); // 50 Hz: 960 samples per pass
    useTransientTrigger(false);
    band.fireTrigger(0);
    process(480);
    ASSERT_NEAR(band.snapshot().phase, 0.5f, 1e-4f);

    // The retriggered pass goes on to its end instead of parking at once.
    host.setBand(ParameterIDs::shaperEnvMode, Band::Mid, 1.0f);
    process(240);
    // The pass started in free mode goes on from 0.5 to 0.75 after 240 more samples, and stops
    // only at 1.
    EXPECT_NEAR(band.snapshot().phase, 0.75f, 1e-4f);
    process(480);
    EXPECT_EQ(band.snapshot().phase, 1.0f);
    process(100);
    EXPECT_EQ(band.snapshot().phase, 1.0f);
}

TEST_F(VolumeShaperBandTest, PrepareStartsFromUnityAtTheCurrentDepthAndKeepsTheCount)
{
    useSlowFreeRate();
    host.setCurve(Band::Mid, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
    band.fireTrigger(0);
    process(100);
    host.setBand(ParameterIDs::shaperDepth, Band::Mid, 1.0f);

    // The gain coefficient follows the new rate; the depth is there at once, with no
    // ramp, so the first sample is the two stages' first step from unity toward silence.
    for (const double rate : {kRate, 8000.0})
    {
        // prepareToPlay keeps the trigger count but restarts the phase: one sample later it equals
        // a single 0.01 Hz step at the new rate.
        band.prepareToPlay(rate);
        EXPECT_EQ(band.snapshot().triggerCount, 1);

        process(1);
        const float coeff = VolumeShaperBand::gainCoefficientFor(rate, 1.5f);
        // With depth 1 at once and a curve of 0, both stages start at unity: the first moves to 1
        // − c, the second to 1 + (1 − c − 1) × c = 1 − c², with c the 1.5 ms coefficient.
        EXPECT_NEAR(last.getSample(0, 0), 1.0f - coeff * coeff, 1e-6f) << "rate " << rate;
        EXPECT_NEAR(band.snapshot().phase, 0.01f / static_cast<float>(rate), 1e-9f);
    }
}

TEST(VolumeShaperBandDefaults, AnUnconnectedBandUsesTheDefaultParameters)
{
    VolumeShaperBand band;
    band.prepareToPlay(kRate);
    EXPECT_FALSE(band.usesTransientTrigger());

    const auto rate = band.resolveRate();
    EXPECT_TRUE(rate.synced);
    EXPECT_EQ(rate.cyclesPerQuarter, 1.0);
    EXPECT_FLOAT_EQ(rate.hz, 2.0f);

    const auto p = band.resolveBlockParams();
    EXPECT_FLOAT_EQ(p.depth, 0.4f);
    EXPECT_FLOAT_EQ(p.smoothMs, 1.5f);
    // The default sync rate at the default 120 BPM is 2 Hz, 2 / 48000 per sample.
    EXPECT_FLOAT_EQ(p.phaseIncrement, 2.0f / static_cast<float>(kRate));
    EXPECT_FALSE(p.oneShot);
    EXPECT_FALSE(p.hostLocked);

    // Its curve reads 0 everywhere, so the default depth settles at -16 dB.
    juce::AudioBuffer<float> buffer(1, 4800);
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), 1.0f, buffer.getNumSamples());
    band.processBlock(buffer);
    EXPECT_NEAR(buffer.getSample(0, buffer.getNumSamples() - 1), std::pow(10.0f, -16.0f / 20.0f), 1e-5f);
}

// Counted in single precision, the slowest cycles at the highest sample rates ran off pace
// (at 0.01 Hz and 384 kHz 14 % fast from 12.5 s on, then stuck at 0.5 from 50 s). After a
// long run each cycle must stand where its rate puts it.
TEST(VolumeShaperBandPhase, SlowCyclesKeepTheirPaceOverALongRun)
{
    struct Case
    {
        const char* what;
        double sampleRate;
        float rateMode;
        float rate;
        bool envelope;
        double seconds;
        double expectedPhase;
    };

    // The second case chooses v so that 0.01 × 5000^v = 0.02 Hz. The sync case at rate 0 is 1/64
    // cycle per quarter, so 40 s at 20 BPM is 13.33 quarters, or 0.2083 cycles. The envelope at
    // 0.01 Hz takes 100 s per pass, so 30 s leaves it at 0.3.
    const Case cases[]{
        {"0.01 Hz at 384 kHz", 384000.0, 0.0f, 0.0f, false, 20.0, 0.2},
        {"0.02 Hz at 96 kHz", 96000.0, 0.0f, std::log(2.0f) / std::log(5000.0f), false, 30.0, 0.6},
        {"16 bars at 20 BPM, stopped, at 192 kHz", 192000.0, 1.0f, 0.0f, false, 40.0, 40.0 * 20.0 / 60.0 / 64.0},
        {"a 100 s envelope at 192 kHz", 192000.0, 0.0f, 0.0f, true, 30.0, 0.3},
    };

    for (const auto& c : cases)
    {
        ParameterHost host;
        VolumeShaperBand band;
        band.connectAPVTS(host.apvts, Band::Mid);
        host.setBand(ParameterIDs::shaperRateMode, Band::Mid, c.rateMode);
        host.setBand(ParameterIDs::shaperRate, Band::Mid, c.rate);
        host.setCurve(Band::Mid, {{0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 0.0f}}); // flat: quick to evaluate
        // The tempo matters only for the sync case. The host is stopped, so the cycle runs freely
        // from it.
        band.hostBpm = 20.0;

        if (c.envelope)
        {
            host.setBand(ParameterIDs::shaperTrigger, Band::Mid, 1.0f);
            host.setBand(ParameterIDs::shaperEnvMode, Band::Mid, 1.0f);
        }

        band.prepareToPlay(c.sampleRate);
        if (c.envelope)
            band.fireTrigger(0);

        constexpr int blockSize = 8192;
        juce::AudioBuffer<float> block(1, blockSize);
        const auto total = static_cast<long long>(c.seconds * c.sampleRate);

        for (long long done = 0; done < total; done += blockSize)
        {
            const auto length = static_cast<int>(std::min<long long>(blockSize, total - done));
            // The view shares the block's memory but is shorter for the last partial block: 40 s
            // at 192 kHz ends 4096 samples into block 938.
            juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 1, length);
            band.processBlock(view);
        }

        EXPECT_NEAR(band.snapshot().phase, c.expectedPhase, 1e-5) << c.what;
    }
}

TEST_F(VolumeShaperBandTest, ABrokenHostTempoOrPositionDoesNotPoisonThePhase)
{
    band.hostPlaying = true;
    band.hostPpq = std::numeric_limits<double>::quiet_NaN();
    // A NaN position and an infinite tempo while playing, then a stopped block, must leave the
    // phase and the audio finite.
    band.hostBpm = std::numeric_limits<double>::infinity();
    process(256);
    band.hostPlaying = false;
    process(256);

    EXPECT_TRUE(std::isfinite(band.snapshot().phase));
    EXPECT_TRUE(enginetest::allFinite(last));
}
} // namespace
