// Cost of one 512-sample stereo block at 48 kHz through the processor, in the
// configurations a session typically runs, against the bare three-way crossover split.
// ns_per_sample is per stereo sample frame; realtime_factor is seconds of audio per second
// of processing (Google Benchmark prints it as a rate, with "/s").

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

void setParameter(TeskShaperProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.apvts.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void setBandParameter(TeskShaperProcessor& processor, const char* base, Band band, float value)
{
    setParameter(processor, ParameterIDs::forBand(base, band), value);
}

// Drum-like material: decaying noise bursts four times a second over a quiet tone, so the
// detectors work as they would on real music.
void fillSignal(juce::AudioBuffer<float>& buffer, int firstChannel, int numChannels, std::uint32_t seed)
{
    std::minstd_rand random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const int sinceHit = i % 12000;
        const float envelope = std::exp(-static_cast<float>(sinceHit) / 1500.0f);
        const float tone = 0.1f * std::sin(juce::MathConstants<float>::twoPi * 110.0f * static_cast<float>(i) / static_cast<float>(kSampleRate));
        const float sample = tone + 0.5f * envelope * noise(random);

        for (int ch = firstChannel; ch < firstChannel + numChannels; ++ch)
            buffer.setSample(ch, i, sample);
    }
}

void reportPerSample(benchmark::State& state)
{
    const double samples = static_cast<double>(state.iterations()) * kBlockSize;
    state.counters["ns_per_sample"] = benchmark::Counter(samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_factor"] = benchmark::Counter(samples / kSampleRate, benchmark::Counter::kIsRate);
}

enum class Setup
{
    defaultState,
    threeBandsFree,
    threeBandsTransientSidechainPost,
    audioRateBand
};

std::unique_ptr<TeskShaperProcessor> makeProcessor(Setup setup)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    auto processor = std::make_unique<TeskShaperProcessor>();

    if (setup == Setup::threeBandsTransientSidechainPost)
        processor->enableAllBuses();

    if (setup != Setup::defaultState && setup != Setup::audioRateBand)
    {
        setParameter(*processor, ParameterIDs::bandLowActive, 1.0f);
        setParameter(*processor, ParameterIDs::bandHighActive, 1.0f);

        for (const auto band : kAllBands)
            setBandParameter(*processor, ParameterIDs::shaperRateMode, band, 0.0f);
    }

    if (setup == Setup::threeBandsTransientSidechainPost)
    {
        for (const auto band : kAllBands)
        {
            setBandParameter(*processor, ParameterIDs::shaperTrigger, band, 1.0f);
            setBandParameter(*processor, ParameterIDs::scSource, band, 1.0f);
            setBandParameter(*processor, ParameterIDs::scSplit, band, 1.0f);
            setBandParameter(*processor, ParameterIDs::scFreq, band, 200.0f);
            setBandParameter(*processor, ParameterIDs::scSize, band, 0.5f);
        }
    }

    if (setup == Setup::audioRateBand)
        setBandParameter(*processor, ParameterIDs::shaperRateMode, Band::Mid, 3.0f);

    processor->prepareToPlay(kSampleRate, kBlockSize);
    return processor;
}

void runProcessor(benchmark::State& state, Setup setup)
{
    auto processor = makeProcessor(setup);
    const int channels = processor->getTotalNumInputChannels();

    // A long source so the detectors see a varying signal; each block is copied in.
    juce::AudioBuffer<float> source(channels, static_cast<int>(kSampleRate) * 2);
    fillSignal(source, 0, channels, 7);

    juce::AudioBuffer<float> block(channels, kBlockSize);
    juce::MidiBuffer midi;
    int position = 0;

    for (auto _ : state)
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom(ch, 0, source, ch, position, kBlockSize);

        processor->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        position = (position + kBlockSize) % (source.getNumSamples() - kBlockSize);
    }

    reportPerSample(state);
}

void BM_DefaultState(benchmark::State& state) { runProcessor(state, Setup::defaultState); }
void BM_ThreeBandsFree(benchmark::State& state) { runProcessor(state, Setup::threeBandsFree); }
void BM_ThreeBandsTransientSidechainPost(benchmark::State& state) { runProcessor(state, Setup::threeBandsTransientSidechainPost); }
void BM_AudioRateBand(benchmark::State& state) { runProcessor(state, Setup::audioRateBand); }

// The floor: the three-way Linkwitz-Riley split alone, as the engine wires it.
void BM_BareThreeWaySplit(benchmark::State& state)
{
    std::array<juce::dsp::LinkwitzRileyFilter<float>, 3> filters;
    const juce::dsp::ProcessSpec spec{kSampleRate, static_cast<juce::uint32>(kBlockSize), 2};

    for (auto& filter : filters)
        filter.prepare(spec);

    filters[2].setType(juce::dsp::LinkwitzRileyFilterType::allpass);

    juce::AudioBuffer<float> source(2, static_cast<int>(kSampleRate) * 2);
    fillSignal(source, 0, 2, 7);
    std::array<juce::AudioBuffer<float>, 3> bands;

    for (auto& band : bands)
        band.setSize(2, kBlockSize);

    int position = 0;

    for (auto _ : state)
    {
        filters[0].setCutoffFrequency(250.0f);
        filters[1].setCutoffFrequency(2500.0f);
        filters[2].setCutoffFrequency(2500.0f);

        for (int j = 0; j < kBlockSize; ++j)
        {
            for (int c = 0; c < 2; ++c)
            {
                float lo = 0.0f;
                float hi = 0.0f;
                filters[0].processSample(c, source.getSample(c, position + j), lo, hi);
                filters[1].processSample(c, hi, bands[1].getWritePointer(c)[j], bands[2].getWritePointer(c)[j]);
                bands[0].getWritePointer(c)[j] = filters[2].processSample(c, lo);
            }
        }

        benchmark::DoNotOptimize(bands[0].getReadPointer(0));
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
