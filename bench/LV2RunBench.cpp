// The LV2 effect edition's run() as a host calls it, in the tests' bare LV2 host: a 256-frame
// block with a burst of note-ons in ascending frames (what the wrapper's MIDI intake costs as
// the burst grows), and a block with 1,300 requests for every value against one with 1,300
// parameter changes. Only the plug-in's run is timed; the host's writing of the inputs is not.

#include "LV2BareHost.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr size_t noteBytes = 24;

template <typename QueueBlock>
void timeRuns(benchmark::State& state, LV2BareHost& host, QueueBlock&& queueBlock)
{
    for (auto _ : state)
    {
        queueBlock();
        host.prepareBlock();

        const auto start = std::chrono::steady_clock::now();
        host.runPreparedBlock(blockSize);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

// An input large enough for every event of the block (none takes more than 64 bytes).
std::unique_ptr<LV2BareHost> makeHost(size_t inputEvents)
{
    auto host = std::make_unique<LV2BareHost>(TESK_LV2_EFFECT_LIBRARY, TESK_LV2_EFFECT_URI, sampleRate, blockSize);
    host->setAtomBufferSize(LV2BareHost::controlInput,
                            std::max(host->atomBufferSize(LV2BareHost::controlInput), 64 + inputEvents * 64));
    host->setAtomBufferSize("out", 65536);

    for (int block = 0; block < 20; ++block)
        host->run(blockSize);

    return host;
}

void BM_NoteOnsInOneBlock(benchmark::State& state)
{
    const auto notes = static_cast<int>(state.range(0));
    const auto host = makeHost(static_cast<size_t>(notes));

    timeRuns(state, *host, [&] {
        for (int i = 0; i < notes; ++i)
            host->sendMidi(static_cast<uint32_t>(i * blockSize / notes), {0x90, static_cast<uint8_t>(i % 128), 100});
    });
    state.counters["input_bytes"] = static_cast<double>(16 + noteBytes * static_cast<size_t>(notes));
}
BENCHMARK(BM_NoteOnsInOneBlock)->Arg(0)->Arg(100)->Arg(400)->Arg(1300)->Arg(2600)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RequestsForEveryValueInOneBlock(benchmark::State& state)
{
    const auto host = makeHost(1300);

    timeRuns(state, *host, [&] {
        for (int i = 0; i < 1300; ++i)
            host->requestAllParameters();
    });
}
BENCHMARK(BM_RequestsForEveryValueInOneBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ParameterChangesInOneBlock(benchmark::State& state)
{
    const auto host = makeHost(1300);
    int round = 0;

    timeRuns(state, *host, [&] {
        ++round;
        for (int i = 0; i < 1300; ++i)
            host->setParameter("shaper_depth_mid", static_cast<float>((i + round) % 100) / 100.0f);
    });
}
BENCHMARK(BM_ParameterChangesInOneBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);
} // namespace
