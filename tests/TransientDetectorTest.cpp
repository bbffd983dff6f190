#include "dsp/TransientDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;

struct TransientDetectorTest : testing::Test
{
    TransientDetectorTest()
    {
        detector.prepare(kRate, 512);
        detector.setFilterCutoffImmediate(20.0f);
        detector.setSensitivity(0.5f);
    }

    struct Totals
    {
        int onsets = 0;
        int suppressed = 0;
    };

    Totals run(const std::vector<float>& signal, int blockSize = 256)
    {
        Totals totals;

        for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(blockSize))
        {
            const int n = static_cast<int>(std::min(signal.size() - start, static_cast<size_t>(blockSize)));
            detector.processMono(signal.data() + start, n);
            totals.onsets += detector.getOnsetsThisCall();
            totals.suppressed += detector.getSuppressedThisCall();
        }

        return totals;
    }

    static std::vector<float> sine(int numSamples, double frequency, float amplitude = 0.5f)
    {
        std::vector<float> samples(static_cast<size_t>(numSamples));

        for (int i = 0; i < numSamples; ++i)
            samples[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * i / kRate));

        return samples;
    }

    // Silence with short full-scale noise bursts at the given sample positions.
    static std::vector<float> clicks(int numSamples, std::initializer_list<int> positions)
    {
        std::vector<float> samples(static_cast<size_t>(numSamples), 0.0f);
        std::minstd_rand random(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);

        for (const int position : positions)
            for (int i = position; i < std::min(numSamples, position + 32); ++i)
                samples[static_cast<size_t>(i)] = noise(random);

        return samples;
    }

    TransientDetector detector;
};

TEST_F(TransientDetectorTest, SilenceGivesNoOnset)
{
    const auto totals = run(std::vector<float>(48000, 0.0f));
    EXPECT_EQ(totals.onsets, 0);
    EXPECT_EQ(totals.suppressed, 0);
}

TEST_F(TransientDetectorTest, ASteadyToneGivesNoOnsetOnceTheRingHasFilled)
{
    const auto tone = sine(96000, 440.0);
    run({tone.begin(), tone.begin() + 4096});

    const auto totals = run({tone.begin() + 4096, tone.end()});
    EXPECT_EQ(totals.onsets, 0);
    EXPECT_LT(detector.getBlockMaxFlux(), 1e-3f);
}

TEST_F(TransientDetectorTest, AClickAfterSilenceFiresOnce)
{
    const auto totals = run(clicks(24000, {12000}));
    EXPECT_EQ(totals.onsets, 1);
    EXPECT_GT(detector.getLevel(), 0.0f);

    // Once the click has left the window the flux falls below half its peak: re-armed.
    EXPECT_TRUE(detector.isArmed());
}

TEST_F(TransientDetectorTest, ASecondClickInsideTheRefractoryTimeIsSuppressed)
{
    // A click rises through three frames as it enters the window; two frames apart, all of
    // the second click's rise falls inside the five refractory frames of 25 ms at 48 kHz.
    const auto totals = run(clicks(24000, {12000, 12000 + 2 * 256}));
    EXPECT_EQ(totals.onsets, 1);
    EXPECT_GE(totals.suppressed, 1);
}

TEST_F(TransientDetectorTest, ClicksFarApartFireEach)
{
    const auto totals = run(clicks(48000, {8000, 24000, 40000}));
    EXPECT_EQ(totals.onsets, 3);
}

// One absurd input sample overflowed the spectrum and held the running mean at infinity:
// no onset was ever found again.
TEST_F(TransientDetectorTest, OnsetsResumeAfterAnAbsurdSample)
{
    for (const float spike : {1e20f, -1e30f, std::numeric_limits<float>::max()})
    {
        detector.prepare(kRate, 512);
        auto signal = clicks(96000, {24000, 48000, 72000});
        signal[4800] = spike;

        run({signal.begin(), signal.begin() + 12000});
        const auto totals = run({signal.begin() + 12000, signal.end()});

        EXPECT_EQ(totals.onsets, 3) << spike;
        EXPECT_TRUE(std::isfinite(detector.getMean())) << spike;
        EXPECT_TRUE(std::isfinite(detector.getLevel())) << spike;
    }
}

TEST_F(TransientDetectorTest, FramesFallOnEvery256thSampleAcrossCallsOfAnySize)
{
    // With noise every frame after the first has a positive flux, so the calls that report
    // one are exactly those in which a frame ran.
    std::minstd_rand random(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::uniform_int_distribution<int> size(1, 700);
    std::vector<float> block(700);
    long long samplesSoFar = 0;

    for (int call = 0; call < 400; ++call)
    {
        const int n = size(random);
        for (int i = 0; i < n; ++i)
            block[static_cast<size_t>(i)] = noise(random);

        detector.processMono(block.data(), n);

        const long long before = samplesSoFar / 256;
        samplesSoFar += n;
        const long long framesRunSoFar = samplesSoFar / 256;
        const bool comparedAFrame = framesRunSoFar > before && framesRunSoFar >= 2;
        ASSERT_EQ(detector.getBlockMaxFlux() > 0.0f, comparedAFrame) << "call " << call << " of " << n << " samples";
    }
}

TEST_F(TransientDetectorTest, CallsOfAHundredSamplesRunFramesInCallsThreeSixEightAndEleven)
{
    std::minstd_rand random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> block(100);
    std::vector<int> callsWithFlux;

    for (int call = 1; call <= 11; ++call)
    {
        for (auto& sample : block)
            sample = noise(random);

        detector.processMono(block.data(), 100);

        if (detector.getBlockMaxFlux() > 0.0f)
            callsWithFlux.push_back(call);
    }

    // The frame in call 3 only primes the spectrum.
    EXPECT_EQ(callsWithFlux, (std::vector<int>{6, 8, 11}));
}

TEST_F(TransientDetectorTest, StereoInputIsTheMeanOfBothChannels)
{
    TransientDetector mono;
    mono.prepare(kRate, 512);
    mono.setFilterCutoffImmediate(20.0f);

    auto left = clicks(8192, {4000});
    std::vector<float> right(left.size());
    std::vector<float> mean(left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        right[i] = 0.25f * left[i];
        mean[i] = (left[i] + right[i]) * 0.5f;
    }

    detector.processStereo(left.data(), right.data(), 8192);
    mono.processMono(mean.data(), 8192);
    EXPECT_FLOAT_EQ(detector.getMean(), mono.getMean());
    EXPECT_FLOAT_EQ(detector.getLevel(), mono.getLevel());
}

TEST_F(TransientDetectorTest, ResetForgetsTheSpectrumAndTheArming)
{
    // Stop right after the onset, while the detector is disarmed.
    ASSERT_EQ(run(clicks(12300, {12000})).onsets, 1);
    ASSERT_FALSE(detector.isArmed());
    detector.reset();

    EXPECT_TRUE(detector.isArmed());
    EXPECT_EQ(detector.getMean(), 0.0f);
    EXPECT_EQ(detector.getLevel(), 0.0f);
    EXPECT_EQ(detector.getPeak(), 0.0f);
    EXPECT_EQ(detector.getThreshold(), 1e-4f);
}

TEST_F(TransientDetectorTest, AFluxBetweenHalfAndTwiceThePeakStaysSuppressedUntilItDoubles)
{
    // A sine on a bin whose period divides the hop, growing by 10 % per hop: every frame is
    // the previous one scaled by 1.1, so the flux grows by 1.1 per frame and always clears
    // the threshold. After an onset the peak follows the flux through the five refractory
    // frames, then stays; the flux passes twice that peak eight frames later (1.1^8 > 2 >
    // 1.1^7), which re-arms the detector and fires at once. So onsets come every 13 frames
    // with the 12 frames between them suppressed.
    constexpr double kBin = 40.0;
    const double growthPerSample = std::pow(1.1, 1.0 / 256.0);
    std::vector<int> onsetFrames;
    std::vector<int> suppressedBetween;
    int suppressedSinceOnset = 0;
    std::vector<float> hop(256);
    double amplitude = 1e-3;
    long long n = 0;

    for (int frame = 0; frame < 70; ++frame)
    {
        for (auto& sample : hop)
        {
            sample = static_cast<float>(amplitude * std::sin(juce::MathConstants<double>::twoPi * kBin * static_cast<double>(n++) / 1024.0));
            amplitude *= growthPerSample;
        }

        detector.processMono(hop.data(), 256);
        suppressedSinceOnset += detector.getSuppressedThisCall();

        if (detector.getOnsetsThisCall() > 0)
        {
            onsetFrames.push_back(frame);
            suppressedBetween.push_back(suppressedSinceOnset);
            suppressedSinceOnset = 0;
        }
    }

    ASSERT_GE(onsetFrames.size(), 4u);

    // From the second onset on the ring holds only the growing sine.
    for (size_t i = 2; i < onsetFrames.size(); ++i)
    {
        EXPECT_EQ(onsetFrames[i] - onsetFrames[i - 1], 13) << "onset " << i;
        EXPECT_EQ(suppressedBetween[i], 12) << "onset " << i;
    }
}

TEST(TransientDetectorSettings, SensitivityMapsToTheThresholdMultiplier)
{
    EXPECT_FLOAT_EQ(TransientDetector::multiplierFor(0.0f), 50.0f);
    EXPECT_NEAR(TransientDetector::multiplierFor(0.5f), 2.2360680f, 1e-5f);
    EXPECT_NEAR(TransientDetector::multiplierFor(1.0f), 0.1f, 1e-6f);
    EXPECT_FLOAT_EQ(TransientDetector::multiplierFor(-3.0f), 50.0f);
    EXPECT_NEAR(TransientDetector::multiplierFor(4.0f), 0.1f, 1e-6f);
}

TEST(TransientDetectorSettings, RefractoryTimeCoversTheMinimumOnsetInterval)
{
    struct Case
    {
        float ms;
        int frames;
    };

    const Case cases[]{{25.0f, 5}, {250.0f, 47}, {0.0f, 4}, {10.0f, 4}, {2000.0f, 188}};

    TransientDetector detector;
    detector.prepare(kRate, 512);

    for (const auto& c : cases)
    {
        detector.setMinOnsetIntervalMs(c.ms);
        EXPECT_EQ(detector.getRefractoryFrames(), c.frames) << c.ms << " ms";
    }
}

TEST(TransientDetectorSettings, FollowerCoefficientsAtTheFrameRate)
{
    TransientDetector detector;
    detector.prepare(kRate, 512);
    EXPECT_NEAR(detector.getAttackCoeff(), 0.3442f, 1e-4f);
    EXPECT_NEAR(detector.getReleaseCoeff(), 0.9737f, 1e-4f);
}

TEST_F(TransientDetectorTest, SensitivityDecidesHowLargeARiseMustBe)
{
    // Steady noise that steps up threefold: a rise of a few times the running mean.
    std::minstd_rand random(9);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    std::vector<float> signal(96000);
    for (size_t i = 0; i < signal.size(); ++i)
        signal[i] = noise(random) * (i < 72000 ? 1.0f : 3.0f);

    TransientDetector sensitive;
    sensitive.prepare(kRate, 512);
    sensitive.setFilterCutoffImmediate(20.0f);
    sensitive.setSensitivity(1.0f);
    detector.setSensitivity(0.0f);

    int sensitiveOnsets = 0;
    int deafOnsets = 0;

    for (size_t start = 0; start < signal.size(); start += 256)
    {
        sensitive.processMono(signal.data() + start, 256);
        detector.processMono(signal.data() + start, 256);

        // Count once the running mean has settled on the noise.
        if (start >= 48000)
        {
            sensitiveOnsets += sensitive.getOnsetsThisCall();
            deafOnsets += detector.getOnsetsThisCall();
        }
    }

    EXPECT_GE(sensitiveOnsets, 1);
    EXPECT_EQ(deafOnsets, 0);
}

TEST_F(TransientDetectorTest, TheEarliestOnsetAfterAResetIsTwoFramesIn)
{
    const auto burst = clicks(512, {0});
    detector.processMono(burst.data(), 511);
    EXPECT_EQ(detector.getOnsetsThisCall(), 0);
    detector.processMono(burst.data() + 511, 1);
    EXPECT_EQ(detector.getOnsetsThisCall(), 1);
}
} // namespace
