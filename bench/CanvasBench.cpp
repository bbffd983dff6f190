// Cost of the canvas card per frame of the editor's 30 Hz timer: the curve editor painted at
// its design size (984 x 227, the curve sampled across the 960 px plot) with a busy curve,
// and the spectrum's drain of one tick of output plus its paint (984 x 62) at 48 kHz (1600
// samples a tick) and 96 kHz (3200). Each repetition times one frame, so the aggregates are
// per frame: look at the median and the p95 rows. Painting is JUCE's software renderer into
// an image; run it under xvfb-run like the view tests.

#include "PluginProcessor.h"
#include "ui/CurveEditor.h"
#include "ui/ShapeLibrary.h"
#include "ui/SpectrumAnalyzerComponent.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kFramesPerSecond = 30;
constexpr int kRepetitions = 300;

double percentile95(const std::vector<double>& values)
{
    auto sorted = values;
    std::sort(sorted.begin(), sorted.end());
    return sorted[(size_t)std::lround(0.95 * (double)(sorted.size() - 1))];
}

template <typename Work> void timeOneFrame(benchmark::State& state, Work&& work)
{
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
}

void paintCurveEditor(benchmark::State& state)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    auto processor = std::make_unique<TeskShaperProcessor>();
    CurveEditor editor(*processor);
    editor.setBounds(0, 0, 984, 227);
    editor.applyPoints(shaper::shapes::groups()[3].shapes[5].points); // Tremolo: bent segments
    editor.setPlayhead(0.4f, 0.7f);

    juce::Image image(juce::Image::ARGB, 984, 227, true);
    const auto paint = [&]
    {
        juce::Graphics g(image);
        editor.paintEntireComponent(g, true);
    };

    // The window's image is painted over and over; the first touch of a fresh one is not a frame.
    paint();
    timeOneFrame(state, paint);
}

void drainAndPaintSpectrum(benchmark::State& state)
{
    const double sampleRate = (double)state.range(0);
    const int samplesPerTick = (int)sampleRate / kFramesPerSecond;

    juce::AbstractFifo fifo(TeskShaperProcessor::kAnalyserCapacity);
    std::vector<float> storage((size_t)TeskShaperProcessor::kAnalyserCapacity);
    SpectrumAnalyzerComponent spectrum(fifo, storage.data(), (int)storage.size(), juce::Colour(0xffff2d78u));
    spectrum.stopTimer();
    spectrum.setBounds(0, 0, 984, 62);
    spectrum.setSampleRateProvider([sampleRate] { return sampleRate; });

    enum
    {
        withoutSplit,
        threeBands
    };
    juce::AudioProcessorValueTreeState* parameters = nullptr;
    TeskShaperProcessor::loadUserDefaultState = false;
    auto processor = std::make_unique<TeskShaperProcessor>();

    if (state.range(1) == threeBands)
    {
        for (const auto* id : {ParameterIDs::bandLowActive, ParameterIDs::bandHighActive})
            processor->apvts.getParameter(id)->setValueNotifyingHost(1.0f);
        parameters = &processor->apvts;
    }

    spectrum.setParameterState(parameters);

    std::minstd_rand random(3);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    std::vector<float> tick((size_t)samplesPerTick);
    juce::Image image(juce::Image::ARGB, 984, 62, true);
    const auto paint = [&]
    {
        juce::Graphics g(image);
        g.fillAll(TeskShaperLookAndFeel::kCanvasBg);
        spectrum.paintEntireComponent(g, true);
    };

    paint();

    for (auto _ : state)
    {
        // The audio thread's share: not timed.
        for (auto& sample : tick)
            sample = noise(random);

        const auto scope = fifo.write(samplesPerTick);
        std::copy_n(tick.begin(), scope.blockSize1, storage.begin() + scope.startIndex1);
        std::copy_n(tick.begin() + scope.blockSize1, scope.blockSize2, storage.begin() + scope.startIndex2);

        const auto start = std::chrono::steady_clock::now();
        spectrum.timerCallback();
        paint();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }

    state.SetLabel(std::to_string(samplesPerTick) + " samples a tick" +
                   (parameters != nullptr ? ", three bands" : ", spectrum only"));
}

void perFrame(benchmark::internal::Benchmark* benchmark)
{
    benchmark->UseManualTime()
        ->Iterations(1)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("p95", percentile95)
        ->Unit(benchmark::kMicrosecond);
}
} // namespace

BENCHMARK(paintCurveEditor)->Apply(perFrame);
BENCHMARK(drainAndPaintSpectrum)->Args({48000, 1})->Args({96000, 1})->Args({48000, 0})->Apply(perFrame);
