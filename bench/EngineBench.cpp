// Cost of one 512-sample stereo block at 48 kHz through the processor, in the
// configurations a session typically runs, against the bare three-way crossover split.
// ns_per_sample is per stereo sample frame; realtime_factor is seconds of audio per second
// of processing (Google Benchmark prints it as a rate, with "/s").

#include "BareThreeWaySplit.h"
#include "EngineSetups.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
using namespace enginebench;

void reportPerSample(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kBlockSize;
    state.counters["ns_per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

void runProcessor(benchmark::State& state, Setup setup)
{
    auto processor = makeProcessor(setup);
    PlayingHostHead playingHost;

    if (setup == Setup::defaultStateHostPlaying)
        processor->setPlayHead(&playingHost);

    BlockFeeder feeder(*processor);

    for (auto _ : state)
        benchmark::DoNotOptimize(feeder.processNextBlock().getReadPointer(0));

    reportPerSample(state);
}

void BM_DefaultState(benchmark::State& state) { runProcessor(state, Setup::defaultState); }
void BM_ThreeBandsFree(benchmark::State& state) { runProcessor(state, Setup::threeBandsFree); }
void BM_ThreeBandsTransientSidechainPost(benchmark::State& state) { runProcessor(state, Setup::threeBandsTransientSidechainPost); }
void BM_AudioRateBand(benchmark::State& state) { runProcessor(state, Setup::audioRateBand); }
// The default state's synced band locked to a playing host's position.
void BM_DefaultStateHostPlaying(benchmark::State& state) { runProcessor(state, Setup::defaultStateHostPlaying); }

// The floor: the three-way Linkwitz-Riley split alone.
void BM_BareThreeWaySplit(benchmark::State& state)
{
    BareThreeWaySplit split(kSampleRate, kBlockSize);
    juce::AudioBuffer<float> source(2, static_cast<int>(kSampleRate) * 2);
    fillSignal(source, 0, 2, 7);
    int position = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize(split.process(source, position).getReadPointer(0));
        position = (position + kBlockSize) % (source.getNumSamples() - kBlockSize);
    }

    reportPerSample(state);
}
} // namespace

BENCHMARK(BM_BareThreeWaySplit);
BENCHMARK(BM_DefaultState);
BENCHMARK(BM_ThreeBandsFree);
BENCHMARK(BM_ThreeBandsTransientSidechainPost);
BENCHMARK(BM_AudioRateBand);
BENCHMARK(BM_DefaultStateHostPlaying);
