// Proves that the processor's audio path allocates nothing once it is prepared: the C
// allocator is interposed for this test executable (AllocationCounter) and counts the calls
// made on a thread while that thread has counting switched on.

#include "AllocationCounter.h"
#include "EngineTestSupport.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxBlock = 512;

struct RealtimeSafetyTest : testing::Test
{
    void SetUp() override
    {
        if (!AllocationCounter::available)
            GTEST_SKIP() << "allocations are counted only without sanitizers";
    }

    RealtimeSafetyTest()
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        processor = std::make_unique<TeskShaperProcessor>();
        processor->enableAllBuses();
    }

    void set(const juce::String& id, float value)
    {
        auto* parameter = processor->apvts.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
    }

    void setBand(const char* base, Band band, float value) { set(ParameterIDs::forBand(base, band), value); }

    void useTrigger(Band band, int source, bool postSplit, float freq, float size)
    {
        setBand(ParameterIDs::shaperTrigger, band, 1.0f);
        setBand(ParameterIDs::scSource, band, static_cast<float>(source));
        setBand(ParameterIDs::scSplit, band, postSplit ? 1.0f : 0.0f);
        setBand(ParameterIDs::scFreq, band, freq);
        setBand(ParameterIDs::scSize, band, size);
    }

    int totalTriggers() const
    {
        int total = 0;
        for (const auto& band : processor->engine.bands)
            total += band.snapshot().triggerCount;
        return total;
    }

    // Runs blocks of varying sizes up to the prepared one: noise with a hit every 150 ms in
    // the main input and, offset, in the sidechain; note-ons every fourth block.
    long runBlocks(int numBlocks, bool countAllocations)
    {
        static constexpr int sizes[]{512, 1, 100, 37, 256, 511, 64, 333};
        const int channels = processor->getTotalNumInputChannels();
        juce::AudioBuffer<float> storage(channels, kMaxBlock);

        std::vector<juce::AudioBuffer<float>> views;
        for (const int size : sizes)
            views.emplace_back(storage.getArrayOfWritePointers(), channels, size);

        juce::MidiBuffer notes;
        for (int i = 0; i < 20; ++i)
            notes.addEvent(juce::MidiMessage::noteOn(1, 36 + i, static_cast<juce::uint8>(100)), i * 3);
        juce::MidiBuffer noNotes;

        std::minstd_rand random(17);
        std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
        auto* crossoverLow = processor->apvts.getRawParameterValue(ParameterIDs::crossoverLow);

        std::unique_ptr<AllocationCounter> counter;
        if (countAllocations)
            counter = std::make_unique<AllocationCounter>();

        for (int b = 0; b < numBlocks; ++b)
        {
            auto& block = views[static_cast<size_t>(b) % views.size()];

            for (int ch = 0; ch < channels; ++ch)
            {
                float* samples = block.getWritePointer(ch);
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const long long n = position + i + (ch >= 2 ? 3000 : 0);
                    samples[i] = noise(random) + ((n % 7200) < 48 ? 0.9f : 0.0f);
                }
            }

            // Automation of a crossover keeps the glide busy, as a host would.
            if (b % 50 == 0)
                crossoverLow->store(b % 100 == 0 ? 180.0f : 420.0f);

            processor->processBlock(block, b % 4 == 0 ? notes : noNotes);
            position += block.getNumSamples();
        }

        return counter != nullptr ? counter->count() : 0;
    }

    std::unique_ptr<TeskShaperProcessor> processor;
    long long position = 0;
};

TEST(AllocationCounterTest, SeesAllocationsOnItsThread)
{
    if (!AllocationCounter::available)
        GTEST_SKIP() << "allocations are counted only without sanitizers";

    AllocationCounter counter;
    void* volatile memory = std::malloc(64); // volatile: the compiler may not drop the pair
    std::vector<int> values(100, 1);
    std::free(memory);
    EXPECT_GE(counter.count(), 2);
}

TEST_F(RealtimeSafetyTest, ProcessingNeverAllocatesOncePrepared)
{
    ASSERT_EQ(processor->getTotalNumInputChannels(), 4);
    set(ParameterIDs::bandLowActive, 1.0f);
    set(ParameterIDs::bandHighActive, 1.0f);

    // Every band triggers from transients: a post-split sidechain, a band-passed pre-split
    // input and a band-passed post-split input.
    useTrigger(Band::Low, 1, true, 20.0f, 1.0f);
    useTrigger(Band::Mid, 0, false, 300.0f, 0.4f);
    useTrigger(Band::High, 0, true, 4000.0f, 0.2f);
    setBand(ParameterIDs::shaperRateMode, Band::Mid, 3.0f);
    processor->prepareToPlay(kRate, kMaxBlock);

    runBlocks(64, false);
    const int triggersBefore = totalTriggers();
    EXPECT_EQ(runBlocks(1200, true), 0);
    EXPECT_GT(totalTriggers(), triggersBefore);

    // MIDI on one band, the sidechain heard before the split on another.
    useTrigger(Band::Mid, 2, false, 20.0f, 1.0f);
    useTrigger(Band::High, 1, false, 1000.0f, 0.0f);
    setBand(ParameterIDs::shaperRateMode, Band::Low, 0.0f);

    runBlocks(64, false);
    const int midTriggersBefore = processor->engine.bands[1].snapshot().triggerCount;
    EXPECT_EQ(runBlocks(1200, true), 0);
    EXPECT_GT(processor->engine.bands[1].snapshot().triggerCount, midTriggersBefore);
    EXPECT_NE(processor->engine.noteActivity[0].exchange(0), 0u);
}

TEST_F(RealtimeSafetyTest, SwitchingBandsAndShapersNeverAllocates)
{
    // Mid listens to its slice of the sidechain, which follows the layout.
    useTrigger(Band::Mid, 1, true, 300.0f, 0.5f);
    processor->prepareToPlay(kRate, kMaxBlock);
    runBlocks(16, false);

    // Every layout after every other, with the outer bands' shapers going off and on; each
    // state lasts a few blocks, so crossfades start, run and end.
    long allocations = 0;

    for (int step = 0; step < 32; ++step)
    {
        set(ParameterIDs::bandLowActive, (step & 1) != 0 ? 1.0f : 0.0f);
        set(ParameterIDs::bandHighActive, (step & 2) != 0 ? 1.0f : 0.0f);
        setBand(ParameterIDs::shaperEnabled, Band::Low, (step & 4) != 0 ? 0.0f : 1.0f);
        setBand(ParameterIDs::shaperEnabled, Band::Mid, (step & 8) != 0 ? 0.0f : 1.0f);
        allocations += runBlocks(1 + step % 5, true);
    }

    EXPECT_EQ(allocations, 0);
}

TEST_F(RealtimeSafetyTest, TheDefaultStateNeverAllocatesOncePrepared)
{
    processor->prepareToPlay(kRate, kMaxBlock);
    runBlocks(16, false);
    EXPECT_EQ(runBlocks(1000, true), 0);
}
} // namespace
