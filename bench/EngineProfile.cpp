// Runs one engine configuration for a fixed number of 512-sample blocks, for profilers:
//   valgrind --tool=callgrind --toggle-collect='*runMeasuredBlocks*' engine_profile heavy 400
// gives the instructions of exactly those blocks; divided by blocks x 512 they are the
// instructions per stereo sample frame. perf record works on it as well. It prints the
// thread's CPU time per sample frame of those blocks.

#include "EngineSetups.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace
{
using namespace enginebench;

struct NamedSetup
{
    const char* name;
    Setup setup;
};

constexpr NamedSetup setups[] = {
    {"default", Setup::defaultState},
    {"free", Setup::threeBandsFree},
    {"heavy", Setup::threeBandsTransientSidechainPost},
    {"audio", Setup::audioRateBand},
};

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// Out of line and named, so that a profiler can count this call alone.
[[gnu::noinline]] float runMeasuredBlocks(BlockFeeder& feeder, int blocks)
{
    float sink = 0.0f;

    for (int b = 0; b < blocks; ++b)
        sink += feeder.processNextBlock().getSample(0, 0);

    return sink;
}
} // namespace

int main(int argc, char** argv)
{
    const NamedSetup* chosen = nullptr;

    for (const auto& setup : setups)
        if (argc >= 2 && std::strcmp(argv[1], setup.name) == 0)
            chosen = &setup;

    if (chosen == nullptr)
    {
        std::fprintf(stderr, "usage: engine_profile default|free|heavy|audio [blocks]\n");
        return 2;
    }

    const int blocks = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1000;

    enginebench::TemporaryBenchHome home;
    juce::ScopedJuceInitialiser_GUI juce;
    auto processor = makeProcessor(chosen->setup);
    BlockFeeder feeder(*processor);

    // The first blocks fill the detectors' rings and settle the smoothers.
    for (int b = 0; b < 20; ++b)
        feeder.processNextBlock();

    const double started = threadSeconds();
    const float sink = runMeasuredBlocks(feeder, blocks);
    const double seconds = threadSeconds() - started;
    const double samples = static_cast<double>(blocks) * kBlockSize;
    std::printf("%s: %d blocks of %d samples, %.2f ns per sample, %.0f x real time (%g)\n", chosen->name, blocks, kBlockSize,
                seconds * 1e9 / samples, samples / kSampleRate / seconds, static_cast<double>(sink));
    return 0;
}
