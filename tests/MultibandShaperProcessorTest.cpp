/*
 * Tests the multiband engine, MultibandShaperProcessor, by writing raw parameter values into a
 * ParameterHost state and driving processBlock with synthetic sines, noise bursts, sidechains and
 * MIDI. Results are checked through the output samples, the crossover cutoffs, the trigger and
 * band snapshots, the scope history and the analysis queues. Every test follows the same order:
 * connect the engine to the state, set parameters, call prepareToPlay, then process blocks.
 * EngineTest shares one connected engine per test, while table-driven tests build a
 * StandaloneEngine or a local host and engine pair for each case, so that filter and detector
 * state never carries from one case into the next.
 */
#include "EngineTestSupport.h"
#include "dsp/MultibandShaperProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using enginetest::ParameterHost;

// An engine on a parameter state of its own, for tables whose cases each need a fresh one.
struct StandaloneEngine
{
    // The host is declared before the engine, so it is constructed first and destroyed last, and
    // the state the engine connects to here outlives the engine.
    StandaloneEngine() { engine.connectAPVTS(host.apvts); }

    // Writes the raw on/off flags of the two outer bands as 1 or 0. Mid has no flag here and is
    // present in every layout the tests use.
    void setOuterBands(bool low, bool high)
    {
        host.set(ParameterIDs::bandLowActive, low ? 1.0f : 0.0f);
        host.set(ParameterIDs::bandHighActive, high ? 1.0f : 0.0f);
    }

    ParameterHost host;
    MultibandShaperProcessor engine;
};

// Fixture with one host and one engine, connected in the constructor. Parameters may be set before
// or after prepare; several tests rely on values set before prepare taking effect from the first
// block.
struct EngineTest : testing::Test
{
    EngineTest() { engine.connectAPVTS(host.apvts); }

    // Records the rate for later use and prepares the engine. The default block size of 512
    // matches the one processSilence uses.
    void prepare(double rate, int blockSize = 512)
    {
        sampleRate = rate;
        engine.prepareToPlay(rate, blockSize);
    }

    void setOuterBands(bool low, bool high)
    {
        host.set(ParameterIDs::bandLowActive, low ? 1.0f : 0.0f);
        host.set(ParameterIDs::bandHighActive, high ? 1.0f : 0.0f);
    }

    // Puts a band's shaper in trigger mode. Source 0 detects on the band's input, 1 on the
    // sidechain and 2 on MIDI. postSplit writes the split flag, so that detection happens on the
    // band's slice after the crossovers rather than on the whole signal.
    void useTrigger(Band band, int source, bool postSplit)
    {
        host.setBand(ParameterIDs::shaperTrigger, band, 1.0f);
        host.setBand(ParameterIDs::scSource, band, static_cast<float>(source));
        host.setBand(ParameterIDs::scSplit, band, postSplit ? 1.0f : 0.0f);
    }

    // A free-running cycle at a known rate: "Hz" at v = 0 is 0.01 Hz.
    void useSlowFreeRate(Band band)
    {
        host.setBand(ParameterIDs::shaperRateMode, band, 0.0f);
        host.setBand(ParameterIDs::shaperRate, band, 0.0f);
    }

    // A null sidechain or MIDI buffer means the engine gets none for this block.
    void process(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain = nullptr,
                 const juce::MidiBuffer* midi = nullptr)
    {
        engine.processBlock(main, sidechain, midi);
    }

    // Each block is a fresh, cleared stereo buffer. The same sidechain pointer, possibly null, is
    // passed with every block.
    void processSilence(int numBlocks, int blockSize = 512, const juce::AudioBuffer<float>* sidechain = nullptr)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            juce::AudioBuffer<float> block(2, blockSize);
            block.clear();
            process(block, sidechain);
        }
    }

    // Silent except for up to 64 samples of noise in ±0.9, starting at `start`, with the same
    // value on every channel. The burst is cut at the buffer end, so start 480 in a 512-sample
    // buffer gives 32 samples. The fixed seed makes bursts repeatable.
    static juce::AudioBuffer<float> burst(int channels, int numSamples, int start, std::uint32_t seed = 1)
    {
        juce::AudioBuffer<float> buffer(channels, numSamples);
        buffer.clear();
        std::minstd_rand random(seed);
        std::uniform_real_distribution<float> noise(-0.9f, 0.9f);

        // std::min keeps the loop inside the buffer when the burst would run past its end.
        for (int i = start; i < std::min(numSamples, start + 64); ++i)
        {
            const float value = noise(random);
            for (int ch = 0; ch < channels; ++ch)
                buffer.setSample(ch, i, value);
        }

        return buffer;
    }

    // Reads everything ready from one analysis queue into `out` and returns the count. The queue
    // is a ring buffer, so a read can come back as two regions; the second is copied straight
    // after the first. As the tests use them, queues 0 to 2 carry each band's signal, 3 to 5 each
    // band's sidechain feed, 6 the whole input and 7 the whole sidechain.
    int drain(int fifo, std::vector<float>& out)
    {
        auto& queue = engine.analysisFifos[static_cast<size_t>(fifo)];
        const int ready = queue.fifo.getNumReady();
        out.resize(static_cast<size_t>(ready));
        const auto scope = queue.fifo.read(ready);
        std::copy_n(queue.buffer.begin() + scope.startIndex1, scope.blockSize1, out.begin());
        std::copy_n(queue.buffer.begin() + scope.startIndex2, scope.blockSize2, out.begin() + scope.blockSize1);
        return ready;
    }

    ParameterHost host;
    MultibandShaperProcessor engine;
    double sampleRate = 48000.0;
};

// Each layout and frequency gets a fresh engine. 150 blocks of 480 samples at 48 kHz make 1.5 s;
// the last 50 blocks (24000 samples, 0.5 s) hold a whole number of cycles at each test frequency:
// 50 at 100 Hz, 500 at 1 kHz, 5000 at 10 kHz. Only channel 1 is measured.
TEST_F(EngineTest, AtDepthZeroTheSplitIsFlatWithinAHundredthOfADecibel)
{
    struct Layout
    {
        bool low;
        bool high;
    };

    for (const auto layout : {Layout{true, true}, Layout{true, false}, Layout{false, true}})
    {
        for (const double frequency : {100.0, 1000.0, 10000.0})
        {
            ParameterHost localHost;
            MultibandShaperProcessor localEngine;
            localEngine.connectAPVTS(localHost.apvts);
            localHost.set(ParameterIDs::bandLowActive, layout.low ? 1.0f : 0.0f);
            localHost.set(ParameterIDs::bandHighActive, layout.high ? 1.0f : 0.0f);
            // Depth 0 on every band, so any deviation from 0 dB comes from the split and
            // recombination alone.
            for (const auto band : kAllBands)
                localHost.setBand(ParameterIDs::shaperDepth, band, 0.0f);
            localEngine.prepareToPlay(48000.0, 480);

            // One second to settle, then half a second (a whole number of cycles) measured.
            std::vector<float> output;
            for (int b = 0; b < 150; ++b)
            {
                juce::AudioBuffer<float> block(2, 480);
                enginetest::fillSine(block, frequency, 48000.0, b * 480LL, 0.5f);
                localEngine.processBlock(block, nullptr, nullptr);

                if (b >= 100)
                    output.insert(output.end(), block.getReadPointer(1), block.getReadPointer(1) + 480);
            }

            // firstSample is 100 × 480, so the correlation's reference sine stays in phase with
            // the input generated from sample 0.
            const double amplitude = enginetest::amplitudeAt(output.data(), static_cast<int>(output.size()), frequency, 48000.0, 100 * 480LL);
            EXPECT_NEAR(20.0 * std::log10(amplitude / 0.5), 0.0, 0.01)
                << frequency << " Hz, low " << layout.low << ", high " << layout.high;
        }
    }
}

// Each case gives the silenced band depth 1 on a curve held at 0 across its whole width, and gives
// every other band depth 0. A free rate of 0 keeps the cycle all but still over the 1.5 s.
TEST_F(EngineTest, EachBandShapesOnlyItsOwnPartOfTheSpectrum)
{
    // With the crossovers at 250 and 2500 Hz, 100 Hz lies in Low, 1 kHz in Mid and 10 kHz
    // in High; a band that does not exist leaves its range to Mid.
    struct Case
    {
        bool low;
        bool high;
        Band silenced;
        std::array<bool, 3> silencedAt; // 100 Hz, 1 kHz, 10 kHz
    };

    // Example: {true, false, Mid, {false, true, true}}. Without High, Mid reaches from 250 Hz to
    // the top of the spectrum, so silencing it removes both 1 kHz and 10 kHz.
    const Case cases[]{
        {true, true, Band::Low, {true, false, false}},
        {true, true, Band::Mid, {false, true, false}},
        {true, true, Band::High, {false, false, true}},
        {true, false, Band::Low, {true, false, false}},
        {true, false, Band::Mid, {false, true, true}},
        {false, true, Band::Mid, {true, true, false}},
        {false, true, Band::High, {false, false, true}},
    };
    const double frequencies[]{100.0, 1000.0, 10000.0};

    for (const auto& c : cases)
    {
        ParameterHost localHost;
        MultibandShaperProcessor localEngine;
        localEngine.connectAPVTS(localHost.apvts);
        localHost.set(ParameterIDs::bandLowActive, c.low ? 1.0f : 0.0f);
        localHost.set(ParameterIDs::bandHighActive, c.high ? 1.0f : 0.0f);

        for (const auto band : kAllBands)
        {
            const bool silenced = band == c.silenced;
            localHost.setBand(ParameterIDs::shaperDepth, band, silenced ? 1.0f : 0.0f);
            localHost.setBand(ParameterIDs::shaperRateMode, band, 0.0f);
            localHost.setBand(ParameterIDs::shaperRate, band, 0.0f);
            localHost.setCurve(band, {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}});
        }

        localEngine.prepareToPlay(48000.0, 480);
        std::vector<float> output;

        for (int b = 0; b < 150; ++b)
        {
            juce::AudioBuffer<float> block(2, 480);
            block.clear();

            // The three tones are summed at 0.25 each, so every one of them is measured against
            // 0.25 on its own.
            for (const double frequency : frequencies)
            {
                juce::AudioBuffer<float> tone(2, 480);
                enginetest::fillSine(tone, frequency, 48000.0, b * 480LL, 0.25f);
                for (int ch = 0; ch < 2; ++ch)
                    block.addFrom(ch, 0, tone, ch, 0, 480);
            }

            localEngine.processBlock(block, nullptr, nullptr);

            if (b >= 100)
                output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + 480);
        }

        for (size_t f = 0; f < 3; ++f)
        {
            const double amplitude = enginetest::amplitudeAt(output.data(), static_cast<int>(output.size()), frequencies[f],
                                                             48000.0, 100 * 480LL);
            // The 1e-12 keeps log10 finite when a tone is cancelled completely.
            const double db = 20.0 * std::log10(amplitude / 0.25 + 1e-12);

            // Silenced tones must fall below -20 dB; the others stay within 0.5 dB of their input
            // level.
            if (c.silencedAt[f])
                EXPECT_LT(db, -20.0) << frequencies[f] << " Hz, low " << c.low << ", high " << c.high
                                     << ", silenced band " << static_cast<int>(c.silenced);
            else
                EXPECT_NEAR(db, 0.0, 0.5) << frequencies[f] << " Hz, low " << c.low << ", high " << c.high
                                          << ", silenced band " << static_cast<int>(c.silenced);
        }
    }
}

// With the defaults Low and High are absent. The engine's output must then match, bit for bit, a
// lone VolumeShaperBand for Mid on the same state. That means this path adds no crossover
// filtering of its own.
TEST_F(EngineTest, WithOnlyMidTheBandShapesTheMainBufferInPlace)
{
    host.setBand(ParameterIDs::shaperDepth, Band::Mid, 0.9f);
    prepare(48000.0);

    VolumeShaperBand reference;
    reference.connectAPVTS(host.apvts, Band::Mid);
    reference.prepareToPlay(48000.0);

    std::minstd_rand random(1);

    for (int b = 0; b < 40; ++b)
    {
        juce::AudioBuffer<float> block(2, 512);
        enginetest::fillNoise(block, random);
        // The copy is taken before processing, so the engine and the reference shape identical
        // input.
        auto expected = block;

        process(block);
        reference.processBlock(expected);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_EQ(block.getSample(ch, i), expected.getSample(ch, i));
    }
}

// A low crossover set above the high one is held 1 Hz below it: 3000 becomes 2499 against 2500.
// This holds after a single block, so there is no glide up from the initial value.
TEST_F(EngineTest, TheLowCrossoverStaysBelowTheHighOne)
{
    host.set(ParameterIDs::crossoverLow, 3000.0f);
    host.set(ParameterIDs::crossoverHigh, 2500.0f);
    setOuterBands(true, true);
    prepare(48000.0);
    processSilence(1);

    EXPECT_FLOAT_EQ(engine.getLowCutoff(), 2499.0f);
    EXPECT_FLOAT_EQ(engine.getHighCutoff(), 2500.0f);
}

// The fixture's engine is prepared again for each case and read after a single 64-sample block.
// Worked numbers: 10804.5 is 0.49 × 22050 and 15680 is 0.49 × 32000, so a high crossover of 15000
// or 20000 stops there. The low one keeps its 1 Hz gap below it (10803.5). At the bottom, 5 Hz
// becomes 20. When the high crossover asks for 10 Hz, both crossovers sit at 20, so the 20 Hz
// floor takes precedence over the gap.
TEST_F(EngineTest, CrossoversStayWithinTwentyHertzAndTheSampleRateLimit)
{
    struct Case
    {
        double rate;
        float low;
        float high;
        float expectedLow;
        float expectedHigh;
    };

    const Case cases[]{
        {22050.0, 250.0f, 15000.0f, 250.0f, 10804.5f},
        {22050.0, 12000.0f, 20000.0f, 10803.5f, 10804.5f},
        {32000.0, 250.0f, 18000.0f, 250.0f, 15680.0f},
        {48000.0, 5.0f, 20000.0f, 20.0f, 20000.0f},
        {48000.0, 5.0f, 10.0f, 20.0f, 20.0f},
    };

    for (const auto& c : cases)
    {
        host.set(ParameterIDs::crossoverLow, c.low);
        host.set(ParameterIDs::crossoverHigh, c.high);
        setOuterBands(true, true);

        // From the very first block: never a cutoff beyond the limit, not even gliding.
        prepare(c.rate);
        processSilence(1, 64);
        EXPECT_FLOAT_EQ(engine.getLowCutoff(), c.expectedLow) << c.rate << " Hz";
        EXPECT_FLOAT_EQ(engine.getHighCutoff(), c.expectedHigh) << c.rate << " Hz";
    }
}

// High detects on its slice of the sidechain after the split, so the sidechain filters run at
// these crossovers too. The loop stops at the first block holding a non-finite sample: 400 blocks
// of 256 samples, about 4.6 s at 22050 Hz.
TEST_F(EngineTest, HighCrossoversAtLowSampleRatesKeepTheOutputFinite)
{
    for (const double rate : {22050.0, 32000.0})
    {
        for (const float high : {15000.0f, 18000.0f, 20000.0f})
        {
            ParameterHost localHost;
            MultibandShaperProcessor localEngine;
            localEngine.connectAPVTS(localHost.apvts);
            localHost.set(ParameterIDs::bandLowActive, 1.0f);
            localHost.set(ParameterIDs::bandHighActive, 1.0f);
            localHost.set(ParameterIDs::crossoverHigh, high);

            // The sidechain is split at the same crossovers.
            localHost.setBand(ParameterIDs::shaperTrigger, Band::High, 1.0f);
            localHost.setBand(ParameterIDs::scSource, Band::High, 1.0f);
            localHost.setBand(ParameterIDs::scSplit, Band::High, 1.0f);
            localEngine.prepareToPlay(rate, 256);

            std::minstd_rand random(3);
            bool finite = true;

            for (int b = 0; b < 400 && finite; ++b)
            {
                juce::AudioBuffer<float> main(2, 256);
                juce::AudioBuffer<float> sidechain(2, 256);
                enginetest::fillNoise(main, random);
                enginetest::fillNoise(sidechain, random);
                localEngine.processBlock(main, &sidechain, nullptr);
                finite = enginetest::allFinite(main);
            }

            EXPECT_TRUE(finite) << rate << " Hz with the high crossover at " << high;
        }
    }
}

// Only High is on, and its crossover starts at its default of 2500. After the change, two
// 600-sample blocks (25 ms at 48 kHz, half the glide) reach the geometric midpoint √(2500 × 5000)
// ≈ 3535.5. Two more blocks complete the 50 ms and land on 5000.
TEST_F(EngineTest, CrossoverChangesGlideGeometricallyOverFiftyMilliseconds)
{
    setOuterBands(false, true);
    prepare(48000.0);
    processSilence(1, 600);
    ASSERT_FLOAT_EQ(engine.getHighCutoff(), 2500.0f);

    host.set(ParameterIDs::crossoverHigh, 5000.0f);
    processSilence(2, 600);
    EXPECT_NEAR(engine.getHighCutoff(), std::sqrt(2500.0f * 5000.0f), 0.5f);
    processSilence(2, 600);
    EXPECT_FLOAT_EQ(engine.getHighCutoff(), 5000.0f);
}

// With no outer band the low crossover does not move toward the new 1000 Hz. When Low comes back,
// 1200 samples (25 ms, half a glide) reach √(250 × 1000) = 500, which shows the glide started at
// the 250 Hz it held.
TEST_F(EngineTest, CrossoversHoldWhileOnlyMidExists)
{
    setOuterBands(true, false);
    prepare(48000.0);
    processSilence(1);

    setOuterBands(false, false);
    host.set(ParameterIDs::crossoverLow, 1000.0f);
    processSilence(10);

    // Back with a band, the crossover glides from where it stood.
    setOuterBands(true, false);
    processSilence(1, 1200);
    EXPECT_NEAR(engine.getLowCutoff(), 500.0f, 0.1f);
}

// Switching a band or a band's shaper on or off must not click. The largest step between
// two output samples is compared with the largest step of the sine going in: the bands hold
// steady gains far apart (-40 dB Low, -10 dB Mid, -30 dB High), so without a crossfade each
// switch jumps; at low frequencies, where a sine's own steps are small, it shows most. Each
// case holds each of its states for half a second.
TEST(EngineSwitches, SwitchingBandsOrShapersDoesNotClick)
{
    struct State
    {
        bool low;
        bool high;
        bool midShaper;
    };

    struct Case
    {
        const char* what;
        double frequency;
        std::vector<State> states;
    };

    const Case cases[]{
        {"Low off", 250.0, {{true, false, true}, {false, false, true}}},
        {"Low off from three bands", 250.0, {{true, true, true}, {false, true, true}}},
        {"Low on again after half a second", 250.0, {{true, false, true}, {false, false, true}, {true, false, true}}},
        {"Low on into three bands", 250.0, {{false, true, true}, {true, true, true}}},
        {"High off", 100.0, {{false, true, true}, {false, false, true}}},
        {"High on", 100.0, {{false, false, true}, {false, true, true}}},
        {"both outer bands on at once", 250.0, {{false, false, true}, {true, true, true}}},
        {"Low off and High on at once", 1000.0, {{true, false, true}, {false, true, true}}},
        {"Mid shaper off", 250.0, {{false, false, true}, {false, false, false}}},
        {"Mid shaper on", 250.0, {{false, false, false}, {false, false, true}}},
    };

    constexpr double rate = 48000.0;
    constexpr int blockSize = 256;
    // 94 blocks of 256 samples make 24064 samples, about 0.501 s at 48 kHz.
    constexpr int blocksPerState = 94; // about half a second
    constexpr float amplitude = 0.5f;

    for (const auto& c : cases)
    {
        StandaloneEngine local;
        auto& host = local.host;
        auto& engine = local.engine;

        // Every band gets depth 1 and a flat curve at its own level, so each band holds a steady
        // gain and any jump at a switch shows in the output.
        const std::array<float, kNumBands> curveLevels{0.6f, 0.9f, 0.7f};
        for (const auto band : kAllBands)
        {
            const float level = curveLevels[static_cast<size_t>(band)];
            host.setBand(ParameterIDs::shaperDepth, band, 1.0f);
            host.setCurve(band, {{0.0f, level, 0.0f}, {1.0f, level, 0.0f}});
        }

        // A state change writes only the outer band flags and Mid's shaper switch. Everything else
        // stays as configured above.
        const auto apply = [&local](const State& state) {
            local.setOuterBands(state.low, state.high);
            local.host.setBand(ParameterIDs::shaperEnabled, Band::Mid, state.midShaper ? 1.0f : 0.0f);
        };

        // The first state is applied before prepareToPlay, so the engine starts in it and the
        // first state involves no switch.
        apply(c.states.front());
        engine.prepareToPlay(rate, blockSize);

        float largestStep = 0.0f;
        float previous = 0.0f;
        long long position = 0;

        for (size_t s = 0; s < c.states.size(); ++s)
        {
            apply(c.states[s]);

            for (int b = 0; b < blocksPerState; ++b)
            {
                juce::AudioBuffer<float> block(2, blockSize);
                enginetest::fillSine(block, c.frequency, rate, position, amplitude);
                engine.processBlock(block, nullptr, nullptr);

                // The filters' own start from silence is not a switch.
                const bool settled = s > 0 || b >= blocksPerState / 2;

                // `previous` carries across block boundaries, so a step between two blocks is
                // counted too. The first 47 blocks of the first state are skipped, to leave out
                // the filters' own start from silence.
                for (int i = 0; i < blockSize; ++i)
                {
                    const float sample = block.getSample(0, i);
                    if (settled)
                        largestStep = std::max(largestStep, std::abs(sample - previous));
                    previous = sample;
                }

                position += blockSize;
            }
        }

        // A sine A·sin(2πft) changes by at most A·2πf/rate per sample. At 250 Hz that is 0.5 × 2π
        // × 250 / 48000 ≈ 0.01636. The largest output step may be at most 1.2 times this.
        const auto sineStep = static_cast<float>(amplitude * juce::MathConstants<double>::twoPi * c.frequency / rate);
        EXPECT_LT(largestStep / sineStep, 1.2f) << c.what;
    }
}

TEST(EngineRouting, MinimumOnsetIntervalIsAnEighthOfTheCycle)
{
    struct Case
    {
        double cycleSeconds;
        float ms;
    };

    // The interval is an eighth of the cycle, kept between 25 and 250 ms. A 1 s cycle gives 125
    // ms. A 0.1 s cycle gives 12.5 ms, raised to 25. A 4 s cycle gives 500 ms, cut to 250. Zero
    // and negative cycles give the 25 ms floor.
    const Case cases[]{{0.0, 25.0f}, {-1.0, 25.0f}, {0.1, 25.0f}, {1.0, 125.0f}, {4.0, 250.0f}};

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(MultibandShaperProcessor::minOnsetIntervalFor(c.cycleSeconds), c.ms) << c.cycleSeconds;
}

TEST_F(EngineTest, RoutingFollowsTheBandsThatExist)
{
    useTrigger(Band::Low, 1, true);
    useTrigger(Band::Mid, 2, false);
    host.setBand(ParameterIDs::scMidiNote, Band::Mid, 61.0f);
    useTrigger(Band::High, 1, true);

    // With the defaults Low is absent. Low's routing still carries the source it reads, but it
    // does not use its trigger.
    auto routing = engine.resolveRouting(true);
    EXPECT_FALSE(routing.usesTrigger[0]); // Low does not exist
    EXPECT_EQ(routing.source[0], 1);      // but its source is still read
    EXPECT_TRUE(routing.isMidi[1]);
    // The stored note value is one above the MIDI note: 61 gives note 60.
    EXPECT_EQ(routing.midiNote[1], 60);
    EXPECT_TRUE(routing.anyMidi);
    EXPECT_FALSE(routing.anySidechainPost);

    setOuterBands(false, true);
    routing = engine.resolveRouting(true);
    EXPECT_TRUE(routing.useSidechain[2]);
    EXPECT_TRUE(routing.anySidechainPost);
    // A 0.5 s cycle divided by 8 gives 62.5 ms.
    EXPECT_FLOAT_EQ(routing.minOnsetMs[2], 62.5f); // "1/4" at 120 BPM: a 0.5 s cycle

    // With false the engine routes no band to the sidechain: High keeps its trigger but detects
    // without the sidechain, and anySidechainPost clears.
    routing = engine.resolveRouting(false);
    EXPECT_TRUE(routing.usesTrigger[2]);
    EXPECT_FALSE(routing.useSidechain[2]);
    EXPECT_FALSE(routing.anySidechainPost);
}

TEST_F(EngineTest, APreSplitOnsetRestartsTheBandAtTheStartOfItsBlock)
{
    useTrigger(Band::Mid, 0, false);
    prepare(48000.0);
    // Four silent blocks let the detector settle before the burst at sample 300 of the next block.
    // One block after it lets the onset be counted.
    processSilence(4);

    auto block = burst(2, 512, 300);
    process(block);
    processSilence(1);

    EXPECT_EQ(engine.bands[1].snapshot().triggerCount, 1);
    EXPECT_EQ(engine.triggers[1].snapshot().onsetCount, 1);
    EXPECT_FALSE(engine.triggers[0].snapshot().active);
    EXPECT_TRUE(engine.triggers[1].snapshot().active);

    std::vector<ScopeHistory::Frame> frames(16);
    // Reads 16 frames of scope history. One of them must flag Mid as triggered.
    engine.scopeHistory.read(frames.data(), 16);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [](const auto& f) { return f.bands[1].triggered; }));
}

TEST_F(EngineTest, ASidechainDrivesTheBandWhateverItsChannelCount)
{
    // A mono and a stereo sidechain each get a fresh engine. The quiet buffer has the same channel
    // count as the burst, so the channel count stays the same across all six blocks.
    for (const int channels : {1, 2})
    {
        ParameterHost localHost;
        MultibandShaperProcessor localEngine;
        localEngine.connectAPVTS(localHost.apvts);
        localHost.setBand(ParameterIDs::shaperTrigger, Band::Mid, 1.0f);
        localHost.setBand(ParameterIDs::scSource, Band::Mid, 1.0f);
        localEngine.prepareToPlay(48000.0, 512);

        juce::AudioBuffer<float> quiet(channels, 512);
        quiet.clear();

        for (int b = 0; b < 6; ++b)
        {
            // The main input stays silent: only the sidechain can trigger.
            juce::AudioBuffer<float> main(2, 512);
            main.clear();
            // Only block 4 carries the burst, at sample 100. All other blocks feed silence of the
            // same shape.
            const auto sidechain = b == 4 ? burst(channels, 512, 100) : quiet;
            localEngine.processBlock(main, &sidechain, nullptr);
        }

        EXPECT_EQ(localEngine.bands[1].snapshot().triggerCount, 1) << channels << " channel sidechain";
        EXPECT_TRUE(localEngine.triggers[1].snapshot().usingSidechain);
    }
}

// The three sidechains are null, zero-channel, and shorter (100 samples) than the 512-sample
// blocks. In each case Mid falls back to its own input and reports that it is not using the
// sidechain. The engine is reused, so the count is compared with its value before each case, and
// eight silent blocks settle the detector first.
TEST_F(EngineTest, WithoutAUsableSidechainABandDetectsOnItsOwnInput)
{
    useTrigger(Band::Mid, 1, false);
    prepare(48000.0);

    juce::AudioBuffer<float> noChannels(0, 512);
    juce::AudioBuffer<float> tooShort(2, 100);
    tooShort.clear();

    const std::array<const juce::AudioBuffer<float>*, 3> sidechains{nullptr, &noChannels, &tooShort};

    for (const auto* sidechain : sidechains)
    {
        const int before = engine.bands[1].snapshot().triggerCount;
        processSilence(8, 512, sidechain);
        auto block = burst(2, 512, 100);
        process(block, sidechain);
        processSilence(1, 512, sidechain);

        EXPECT_EQ(engine.bands[1].snapshot().triggerCount, before + 1);
        EXPECT_FALSE(engine.triggers[1].snapshot().usingSidechain);
    }
}

TEST_F(EngineTest, PostSplitDetectorsHearOnlyTheirBand)
{
    setOuterBands(true, true);
    useTrigger(Band::Low, 0, true);
    useTrigger(Band::High, 0, true);
    prepare(48000.0);
    processSilence(4);

    // An 8 kHz tone that fades in over 5 ms: plainly a High-band onset, far above Low.
    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> block(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const int n = b * 512 + i;
            // The fade reaches full level after 240 samples, 5 ms at 48 kHz, so the tone has no
            // sharp edge that could spread energy into Low.
            const float fade = std::min(1.0f, static_cast<float>(n) / 240.0f);
            const float value = 0.5f * fade * std::sin(juce::MathConstants<float>::twoPi * 8000.0f * static_cast<float>(n) / 48000.0f);
            block.setSample(0, i, value);
            block.setSample(1, i, value);
        }
        process(block);
    }

    EXPECT_EQ(engine.bands[2].snapshot().triggerCount, 1);
    EXPECT_EQ(engine.bands[0].snapshot().triggerCount, 0);
    // Low is active and listening, yet it never fired, so its zero count is not just the result of
    // being off.
    EXPECT_TRUE(engine.triggers[0].snapshot().active);
}

TEST_F(EngineTest, APostSplitSidechainIsSlicedPerBand)
{
    setOuterBands(true, true);
    useTrigger(Band::Low, 1, true);
    prepare(48000.0);

    juce::AudioBuffer<float> main(2, 512);
    main.clear();
    juce::AudioBuffer<float> sidechain(1, 512);
    // A mono 8 kHz sine at the default amplitude of 0.5 on the sidechain, with silent main input.
    // Only Low is set to detect after the split, yet all three slices are queued.
    enginetest::fillSine(sidechain, 8000.0, 48000.0, 0);
    process(main, &sidechain);

    // Queue 7 carries the whole sidechain, queues 3 to 5 each band's slice of it.
    std::vector<float> whole;
    std::vector<float> lowSlice;
    std::vector<float> highSlice;
    ASSERT_EQ(drain(7, whole), 512);
    ASSERT_EQ(drain(3, lowSlice), 512);
    ASSERT_EQ(drain(5, highSlice), 512);

    // The whole-sidechain queue holds the input unchanged, bit for bit.
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(whole[static_cast<size_t>(i)], sidechain.getSample(0, i));

    const auto peak = [](const std::vector<float>& v) {
        float p = 0.0f;
        for (const float x : v)
            p = std::max(p, std::abs(x));
        return p;
    };

    // Low's slice keeps under 0.05 of the 8 kHz sine, while High's keeps more than 0.3 of the 0.5
    // input. Mid's queue 4 is not checked.
    EXPECT_LT(peak(lowSlice), 0.05f);
    EXPECT_GT(peak(highSlice), 0.3f);
}

// With only two bands, Mid's range reaches from its one crossover to the end of the
// spectrum, and after the split its detector must hear the sidechain over all of it. Bursts
// of a sine under a smooth envelope (so their edges spread no energy into other bands) over
// a quiet noise floor, sixteen of them, four a second, after a second of the noise alone
// in which the detector settles.
TEST(EngineSidechain, InTwoBandLayoutsMidHearsItsWholeRangeAfterTheSplit)
{
    struct Case
    {
        const char* what;
        bool low;
        bool high;
        double burstFrequency;
        bool inMidsRange;
    };

    const Case cases[]{
        {"Low and Mid, 12 kHz", true, false, 12000.0, true},
        {"Low and Mid, 40 Hz", true, false, 40.0, false},
        {"Mid and High, 60 Hz", false, true, 60.0, true},
        {"Mid and High, 10 kHz", false, true, 10000.0, false},
    };

    // A 48000-sample lead-in is one second at 48 kHz. Bursts start every 12000 samples (four a
    // second) and last 1440 samples (30 ms). 48000 is a multiple of 480, so a block starts exactly
    // at the end of the lead-in, where the onset count is taken.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 480;
    constexpr int bursts = 16;
    constexpr int burstSpacing = 12000;
    constexpr int burstLength = 1440;
    constexpr int leadIn = 48000;

    for (const auto& c : cases)
    {
        StandaloneEngine local;
        auto& engine = local.engine;
        // In Low and Mid, Mid's range runs from the 250 Hz crossover upward, so 12 kHz is in it
        // and 40 Hz is not. In Mid and High, Mid runs up to 2500 Hz, so 60 Hz is in it and 10 kHz
        // is not.
        local.setOuterBands(c.low, c.high);
        local.host.setBand(ParameterIDs::shaperTrigger, Band::Mid, 1.0f);
        local.host.setBand(ParameterIDs::scSource, Band::Mid, 1.0f);
        local.host.setBand(ParameterIDs::scSplit, Band::Mid, 1.0f);
        engine.prepareToPlay(rate, blockSize);

        std::minstd_rand random(5);
        std::uniform_real_distribution<float> noise(-0.003f, 0.003f);

        int onsetsBefore = 0;

        for (long long start = 0; start < leadIn + bursts * burstSpacing; start += blockSize)
        {
            if (start == leadIn)
                onsetsBefore = engine.triggers[1].snapshot().onsetCount;

            juce::AudioBuffer<float> main(2, blockSize);
            juce::AudioBuffer<float> sidechain(1, blockSize);
            main.clear();

            for (int i = 0; i < blockSize; ++i)
            {
                // n is negative during the lead-in. The `n >= 0` test keeps the envelope at zero
                // there, whatever the sign of the remainder.
                const long long n = start + i - leadIn;
                const auto inBurst = static_cast<double>(n % burstSpacing);
                // A raised cosine over the 1440 samples starts and ends each burst at zero with
                // zero slope.
                const double envelope = n >= 0 && inBurst < burstLength
                                            ? 0.5 - 0.5 * std::cos(juce::MathConstants<double>::twoPi * inBurst / burstLength)
                                            : 0.0;
                const double angle = juce::MathConstants<double>::twoPi * c.burstFrequency * static_cast<double>(n) / rate;
                sidechain.setSample(0, i, noise(random) + static_cast<float>(0.5 * envelope * std::sin(angle)));
            }

            engine.processBlock(main, &sidechain, nullptr);
        }

        const int onsets = engine.triggers[1].snapshot().onsetCount - onsetsBefore;

        // At most one of the sixteen bursts may go unheard in range, and at most one onset may
        // appear out of range.
        if (c.inMidsRange)
            EXPECT_GE(onsets, bursts - 1) << c.what;
        else
            EXPECT_LE(onsets, 1) << c.what;
    }
}

TEST_F(EngineTest, AMonoSidechainLeavesTheSecondChannelOfEachSliceSilent)
{
    setOuterBands(true, true);
    useTrigger(Band::Low, 1, true);
    prepare(48000.0);

    // A stereo sidechain first fills both channels of the slices with noise.
    std::minstd_rand random(7);
    juce::AudioBuffer<float> main(2, 512);
    juce::AudioBuffer<float> stereo(2, 512);
    main.clear();
    enginetest::fillNoise(stereo, random, 0.9f);
    process(main, &stereo);

    // Then a silent mono one: once the filters have rung out the Low detector hears nothing,
    // which it would not if the second channel still held the old noise.
    juce::AudioBuffer<float> mono(1, 512);
    mono.clear();

    // 40 blocks of 512 samples, about 0.43 s, give the slice filters time to ring out after the
    // stereo noise.
    for (int b = 0; b < 40; ++b)
    {
        main.clear();
        process(main, &mono);
    }

    EXPECT_TRUE(engine.triggers[0].snapshot().usingSidechain);
    EXPECT_LT(engine.triggers[0].snapshot().flux, 1e-6f);
}

TEST_F(EngineTest, SidechainQueuesStayEmptyWithoutAUsableSidechain)
{
    setOuterBands(true, true);
    useTrigger(Band::Low, 1, true);
    prepare(48000.0);

    // A 100-sample sidechain against 512-sample blocks cannot be used, so it counts the same as
    // having no sidechain at all.
    juce::AudioBuffer<float> tooShort(2, 100);
    tooShort.clear();
    processSilence(1, 512, &tooShort);
    processSilence(1, 512);

    std::vector<float> samples;
    for (const int queue : {3, 4, 5, 7})
        EXPECT_EQ(drain(queue, samples), 0) << "queue " << queue;
    // Both outer bands are on, so each band queue and the input queue receive both 512-sample
    // blocks: 1024 samples.
    for (const int queue : {0, 1, 2, 6})
        EXPECT_EQ(drain(queue, samples), 1024) << "queue " << queue;
}

TEST_F(EngineTest, APreSplitSidechainFeedsEveryBandTheWholeSidechain)
{
    setOuterBands(true, true);
    // Low detects on the sidechain before the split, so its feed queue must hold channel 0 of the
    // sidechain unfiltered.
    useTrigger(Band::Low, 1, false);
    prepare(48000.0);

    juce::AudioBuffer<float> main(2, 256);
    main.clear();
    juce::AudioBuffer<float> sidechain(2, 256);
    enginetest::fillSine(sidechain, 8000.0, 48000.0, 0);
    process(main, &sidechain);

    std::vector<float> lowQueue;
    ASSERT_EQ(drain(3, lowQueue), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lowQueue[static_cast<size_t>(i)], sidechain.getSample(0, i));
}

// Three blocks of a ramp, 0 to 6143, written to both channels. The input queue holds 4095 samples,
// so it keeps the values 0 to 4094 and drops the rest. Anything the queue cannot take is lost, and
// nothing already in it is overwritten.
TEST_F(EngineTest, AFullAnalysisQueueKeepsTheOldestSamples)
{
    prepare(48000.0, 2048);

    for (int b = 0; b < 3; ++b)
    {
        juce::AudioBuffer<float> block(2, 2048);
        for (int i = 0; i < 2048; ++i)
            block.setSample(0, i, static_cast<float>(b * 2048 + i));
        block.copyFrom(1, 0, block, 0, 0, 2048);
        process(block);
    }

    std::vector<float> input;
    ASSERT_EQ(drain(6, input), 4095);
    for (int i = 0; i < 4095; ++i)
        ASSERT_EQ(input[static_cast<size_t>(i)], static_cast<float>(i));

    std::vector<float> midBand;
    EXPECT_EQ(drain(1, midBand), 4095);
    // The same drain works here as a check that these queues stay empty; its vector is reused.
    EXPECT_EQ(drain(0, midBand), 0); // Low does not exist
    EXPECT_EQ(drain(7, midBand), 0); // no sidechain
}

TEST_F(EngineTest, AnEmptyBlockChangesNothing)
{
    useTrigger(Band::Mid, 0, false);
    prepare(48000.0);
    processSilence(1, 100);

    // A zero-length block and a zero-channel block are processed between two 100-sample blocks.
    // They must not feed the input queue or the scope's frame counting.
    juce::AudioBuffer<float> empty(2, 0);
    juce::AudioBuffer<float> noChannels(0, 512);
    process(empty);
    process(noChannels);
    processSilence(1, 100);

    // Still 200 samples in: one frame completed, no extra one from the empty blocks.
    std::vector<float> input;
    EXPECT_EQ(drain(6, input), 200);
    // The 8 carried samples are what remains of the 200 after the one completed frame.
    EXPECT_EQ(engine.scopeHistory.getCarrySamples(), 8);
}

// Two set-ups give each band MIDI to detect on once and audio once (before the split on its
// input or after it on its slice of the sidechain), so that between them they read every
// parameter the engine uses. Each band's curve has 32 spread points, which a triggered pass
// at 200 Hz runs through.
void configureEveryRole(StandaloneEngine& local, int setup)
{
    // Per set-up and band: 0 detects on its input before the split, 1 on the sidechain
    // after it, 2 on MIDI.
    constexpr int roles[2][kNumBands]{{2, 2, 0}, {1, 0, 2}};
    auto& host = local.host;
    // Every test set-up turns all three bands on, so each band's parameters are actually read.
    local.setOuterBands(true, true);

    for (const auto band : kAllBands)
    {
        // Set-up 0 gives Low and Mid MIDI and High its input before the split. Set-up 1 gives Low
        // the sidechain after the split, Mid its input, and High MIDI. Between them, each band
        // gets MIDI once and audio once.
        const int role = roles[setup][static_cast<int>(band)];
        host.setBand(ParameterIDs::shaperTrigger, band, 1.0f);
        host.setBand(ParameterIDs::shaperEnvMode, band, 1.0f);
        host.setBand(ParameterIDs::shaperRateMode, band, 3.0f);
        host.setBand(ParameterIDs::shaperRate, band, 1.0f / 3.0f);
        host.setBand(ParameterIDs::shaperDepth, band, 0.8f);
        host.setBand(ParameterIDs::scSource, band, static_cast<float>(role));
        // The split flag is set only for the sidechain role, the only one of the three that
        // detects after the split.
        host.setBand(ParameterIDs::scSplit, band, role == 1 ? 1.0f : 0.0f);
        host.setBand(ParameterIDs::scMidiNote, band, 0.0f);
        host.setBand(ParameterIDs::scFreq, band, 300.0f);
        host.setBand(ParameterIDs::scSize, band, 0.5f);

        for (int i = 0; i < kNumCurvePoints; ++i)
        {
            // x runs evenly from 0 to 1 in steps of 1/(kNumCurvePoints − 1). y stays within 0.1 to
            // 0.9, and c within −0.5 to 0.5.
            const float x = static_cast<float>(i) / (kNumCurvePoints - 1);
            host.setPoint(band, i, {x, 0.5f + 0.4f * std::sin(7.0f * x), 0.5f * std::cos(5.0f * x)});
        }
    }
}

// Four blocks of quiet noise in the main input and the sidechain, each with a burst in
// the third block, and a note-on per block: the output, then what the detectors publish.
std::vector<float> renderFromStart(MultibandShaperProcessor& engine)
{
    // Preparing again at the start of every call is what lets a later render be compared with the
    // reference for equality.
    engine.prepareToPlay(48000.0, 256);
    std::minstd_rand random(11);
    std::vector<float> result;
    // Onset counts keep growing from one render to the next, so the result holds only the onsets
    // added during this render.
    std::array<int, kNumBands> onsetsBefore{};
    for (size_t b = 0; b < onsetsBefore.size(); ++b)
        onsetsBefore[b] = engine.triggers[b].snapshot().onsetCount;
    juce::MidiBuffer midi;
    // The same buffer is passed with every block, so each block has a note-on of note 60 at sample
    // 10.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(100)), 10);

    for (int b = 0; b < 4; ++b)
    {
        juce::AudioBuffer<float> main(2, 256);
        juce::AudioBuffer<float> sidechain(2, 256);
        // Block 2 carries 0.9 noise in both the main input and the sidechain, against 0.01 in the
        // other blocks. That gives the audio detectors a clear onset.
        enginetest::fillNoise(main, random, b == 2 ? 0.9f : 0.01f);
        enginetest::fillNoise(sidechain, random, b == 2 ? 0.9f : 0.01f);
        engine.processBlock(main, &sidechain, &midi);

        for (int ch = 0; ch < 2; ++ch)
            result.insert(result.end(), main.getReadPointer(ch), main.getReadPointer(ch) + 256);
    }

    // The result holds 4 blocks × 2 channels × 256 samples, plus five published values for each of
    // the three bands: 2063 floats in all.
    for (size_t b = 0; b < onsetsBefore.size(); ++b)
    {
        const auto published = engine.triggers[b].snapshot();
        result.insert(result.end(), {published.level, published.flux, published.threshold, published.rearmLevel,
                                     static_cast<float>(published.onsetCount - onsetsBefore[b])});
    }

    return result;
}

// One NaN (or infinity) from the host's automation on some parameters used to silence a
// band for good. Each such value counts as the parameter's last finite one.
TEST(EngineParameters, ANonFiniteValueOnAnyParameterReadsAsItsLastFiniteOne)
{
    for (int setup = 0; setup < 2; ++setup)
    {
        StandaloneEngine local;
        auto& host = local.host;
        auto& engine = local.engine;
        configureEveryRole(local, setup);

        // The reference render must be finite throughout. Otherwise the equality checks below
        // could not tell a broken value from a good one.
        const auto reference = renderFromStart(engine);
        ASSERT_TRUE(std::all_of(reference.begin(), reference.end(), [](float x) { return std::isfinite(x); }));
        int parametersChecked = 0;

        for (auto* parameter : host.getParameters())
        {
            // Every parameter in the host has an ID. The cast to a reference would throw if one
            // did not.
            const auto& id = dynamic_cast<const juce::AudioProcessorParameterWithID&>(*parameter).paramID;
            auto* raw = host.apvts.getRawParameterValue(id);
            const float finite = raw->load();

            for (const float broken : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()})
            {
                // Each of NaN, +infinity and −infinity is stored for a whole render, and the
                // output must equal the reference exactly. The engine has already seen the finite
                // value in earlier renders, so it must go on using that one.
                raw->store(broken);
                const auto output = renderFromStart(engine);
                // The finite value is restored before the assertion, so the next broken value and
                // the next parameter start from the reference state.
                raw->store(finite);
                ASSERT_EQ(output, reference) << id << " at " << broken << ", set-up " << setup;
            }

            ++parametersChecked;
        }

        // Checks that the loop covered every parameter of the layout, so that none was skipped.
        EXPECT_EQ(parametersChecked, ParameterIDs::kTotalParameters);
    }
}

TEST(EngineMidi, CollectsUpToSixteenNoteOnsWithVelocity)
{
    juce::MidiBuffer midi;
    // The velocity-0 note-on, the note-off and the controller are not collected, so the first
    // entry is the channel-2 note 40 at sample 10.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(0)), 3);  // velocity 0: a note-off
    midi.addEvent(juce::MidiMessage::noteOff(1, 61), 4);
    midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 5);
    // 17 note-ons at 10 + 30i. Entry 7 is at 220 and entry 8 at 250. Entry 9 would be at 280 and
    // is clamped to 255, the last sample of a 256-sample block. The 17th does not fit in 16 slots,
    // so the last entry is note 40 + 15 = 55.
    for (int i = 0; i < 17; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(2, 40 + i, static_cast<juce::uint8>(100)), 10 + i * 30);

    std::array<MultibandShaperProcessor::NoteOn, 16> notes{};
    const int count = MultibandShaperProcessor::collectNoteOns(midi, 256, notes.data(), 16);

    ASSERT_EQ(count, 16);
    EXPECT_EQ(notes[0].note, 40);
    EXPECT_EQ(notes[0].samplePosition, 10);
    EXPECT_EQ(notes[7].samplePosition, 220);
    EXPECT_EQ(notes[8].samplePosition, 250);
    EXPECT_EQ(notes[9].samplePosition, 255); // positions past the block end clamp to it
    EXPECT_EQ(notes[15].note, 55);
}

TEST_F(EngineTest, MidiNoteOnsTriggerAtTheirSamplePositions)
{
    useTrigger(Band::Mid, 2, false);
    useSlowFreeRate(Band::Mid);
    host.setBand(ParameterIDs::shaperEnvMode, Band::Mid, 0.0f);
    prepare(48000.0);

    juce::MidiBuffer midi;
    // The velocity-0 note at sample 50 is not a note-on, so only the note at sample 100 triggers.
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(0)), 50);
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, static_cast<juce::uint8>(90)), 100);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    process(block, nullptr, &midi);

    EXPECT_EQ(engine.bands[1].snapshot().triggerCount, 1);
    // The note at sample 100 leaves 412 samples in the block. At 0.01 Hz the phase advances
    // 0.01/48000 per sample, so it ends at 412 × 0.01 / 48000 ≈ 8.58e-5.
    EXPECT_NEAR(engine.bands[1].snapshot().phase, 412.0f * 0.01f / 48000.0f, 1e-9f);

    // Note 64 lights bit 0 of the second word; the velocity-0 note lights nothing.
    EXPECT_EQ(engine.noteActivity[0].exchange(0), 0u);
    // Note activity is kept in 64-bit words: note n sets bit n % 64 of word n / 64, so note 64 is
    // bit 0 of word 1. exchange(0) reads and clears each word.
    EXPECT_EQ(engine.noteActivity[1].exchange(0), 1u);
}

TEST_F(EngineTest, ABandListensToItsChosenNoteOnly)
{
    useTrigger(Band::Mid, 2, false);
    // Notes 59, 60 and 61 are sent; only 60 matches.
    host.setBand(ParameterIDs::scMidiNote, Band::Mid, 61.0f); // C4, note 60
    prepare(48000.0);

    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 59, static_cast<juce::uint8>(90)), 10);
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(90)), 20);
    midi.addEvent(juce::MidiMessage::noteOn(1, 61, static_cast<juce::uint8>(90)), 30);
    juce::AudioBuffer<float> block(2, 256);
    block.clear();
    process(block, nullptr, &midi);

    // The three notes set bits 59, 60 and 61 of word 0, which is 7 shifted left by 59.
    EXPECT_EQ(engine.bands[1].snapshot().triggerCount, 1);
    // Every collected note still shows as active.
    EXPECT_EQ(engine.noteActivity[0].exchange(0), (std::uint64_t{7} << 59));
}

TEST_F(EngineTest, SeventeenNoteOnsTriggerSixteenTimes)
{
    useTrigger(Band::Mid, 2, false);
    prepare(48000.0);

    juce::MidiBuffer midi;
    // 17 note-ons at samples 0 to 160 all fall inside the block. The count of 16 is the same cap
    // that collectNoteOns shows above.
    for (int i = 0; i < 17; ++i)
        midi.addEvent(juce::MidiMessage::noteOn(1, 100, static_cast<juce::uint8>(100)), i * 10);

    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    process(block, nullptr, &midi);
    EXPECT_EQ(engine.bands[1].snapshot().triggerCount, 16);
}
} // namespace
