#include "AllocationCounter.h"
#include "LV2BareHost.h"
#include "LV2TestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// What the LV2 wrapper does on the audio thread, besides the processor's own work, allocates
// nothing once blocks have run: reading both event inputs, taking a burst of MIDI (more than
// JUCE's MIDI buffer holds by default) and passing it on, answering requests for every value
// and writing the values, a few a block, into an output smaller than the manifest's minimum.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

class LV2AudioThread : public testing::TestWithParam<LV2Edition>
{
protected:
    void SetUp() override
    {
        if (!AllocationCounter::available)
            GTEST_SKIP() << "allocations are counted only without sanitizers";
    }
};

/** The host's side of a block: what it queues for the plug-in. */
void queueBlock(LV2BareHost& host, int block)
{
    if (block % 3 == 0)
        host.requestAllParameters();

    if (block % 4 == 1)
        host.setParameter("shaper_depth_mid", block % 8 == 1 ? 0.8f : 0.3f);

    if (block % 2 == 0)
        for (uint32_t i = 0; i < 200; ++i)
            host.sendMidi(i * blockSize / 200, {0x90, static_cast<uint8_t>(i % 128), 100});

    if (block % 5 == 0)
        host.sendMidiBytes(blockSize - 1, std::vector<uint8_t>(8000, 0x01));

    LV2BareHost::Position position;
    position.speed = 1.0f;
    position.beat = block * blockSize / sampleRate * 2.0;
    position.beatsPerMinute = 120.0f;
    host.sendPosition(position, "position");
}

TEST_P(LV2AudioThread, RunningBlocksAllocatesNothing)
{
    LV2BareHost host(GetParam().library, GetParam().uri, sampleRate, blockSize);
    ASSERT_EQ(host.error(), "");
    host.setAtomBufferSize("out", 4096);

    long allocations = 0;
    long allocationsWhileInstantiating = 0;
    std::string problem;

    // The host's audio thread: one thread for every block, as hosts have.
    std::thread audioThread([&] {
        {
            AllocationCounter counter;
            LV2BareHost other(GetParam().library, GetParam().uri, sampleRate, blockSize);
            allocationsWhileInstantiating = counter.count();
        }

        for (int block = 0; block < 160; ++block)
        {
            queueBlock(host, block);
            host.prepareBlock();

            {
                AllocationCounter counter;
                host.runPreparedBlock(blockSize);

                if (block >= 40)
                    allocations += counter.count();
            }

            if (const auto output = host.readOutput(); !output.problem.empty() && problem.empty())
                problem = output.problem;
        }
    });
    audioThread.join();

    EXPECT_GT(allocationsWhileInstantiating, 0) << "the counter sees the plug-in's allocations";
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(problem, "");
}

INSTANTIATE_TEST_SUITE_P(Editions, LV2AudioThread, testing::ValuesIn(lv2Editions),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
