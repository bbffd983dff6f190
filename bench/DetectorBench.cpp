// Cost of one 30 Hz tick of the band row's detector view: draining all eight analysis queues
// with their 1024-point transforms, taking the note activity and the trigger's levels, and
// painting the spectrum, pass band and sensitivity gutter (JUCE's software renderer into an
// image, as the tests do). All three bands are active and transient-triggered, with the
// sidechain on, so every queue carries a tick's worth of audio (1600 samples at 48 kHz, 3200
// at 96 kHz). Audio is rendered between ticks, outside the timing. Reports the median and the
// 95th percentile of the ticks; the target is 2 ms at 48 kHz. Run under xvfb-run.

#include "PluginProcessor.h"
#include "ui/DetectorFilterView.h"
#include "ui/TeskShaperLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

namespace
{
void setBandParameter(TeskShaperProcessor& processor, const char* base, Band band, float value)
{
    if (auto* parameter = processor.apvts.getParameter(ParameterIDs::forBand(base, band)))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void setParameter(TeskShaperProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.apvts.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Noise bursts eight times a second over a quiet tone, in the main input and the sidechain.
void render(TeskShaperProcessor& processor, juce::AudioBuffer<float>& block, double rate, long long& position,
            std::minstd_rand& random)
{
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const auto period = (long long)(rate / 8.0);

    for (int i = 0; i < block.getNumSamples(); ++i, ++position)
    {
        const float burst =
            0.6f * std::exp(-(float)(position % period) / (float)(rate * 0.01)) * noise(random);
        const float tone = 0.05f * std::sin((float)position * 0.05f);

        for (int channel = 0; channel < block.getNumChannels(); ++channel)
            block.setSample(channel, i, burst + tone);
    }

    juce::MidiBuffer midi;
    processor.processBlock(block, midi);
}

double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, (size_t)(share * (double)(values.size() - 1) + 0.5))];
}

void detectorTick(benchmark::State& state)
{
    const double rate = (double)state.range(0);
    const int blockSize = (int)std::lround(rate / 120.0); // four blocks per 30 Hz tick

    TeskShaperProcessor::loadUserDefaultState = false;
    TeskShaperProcessor processor;
    processor.enableAllBuses();
    setParameter(processor, ParameterIDs::bandLowActive, 1.0f);
    setParameter(processor, ParameterIDs::bandHighActive, 1.0f);
    for (const auto band : kAllBands)
    {
        setBandParameter(processor, ParameterIDs::shaperTrigger, band, 1.0f);
        setBandParameter(processor, ParameterIDs::scSplit, band, 1.0f);
        setBandParameter(processor, ParameterIDs::scSize, band, 0.5f);
    }
    processor.prepareToPlay(rate, blockSize);

    DetectorFilterView view(processor);
    view.setSize(322, 80);
    view.setAccent(TeskShaperLookAndFeel::kAccentMid, TeskShaperLookAndFeel::kAccentMid);
    juce::Image image(juce::Image::ARGB, 322, 80, true);

    juce::AudioBuffer<float> block(processor.getTotalNumInputChannels(), blockSize);
    std::minstd_rand random(2026);
    long long position = 0;
    std::vector<double> milliseconds;

    for (auto _ : state)
    {
        for (int i = 0; i < 4; ++i)
            render(processor, block, rate, position, random);

        const auto start = std::chrono::steady_clock::now();
        view.tick();
        {
            juce::Graphics g(image);
            g.fillAll(TeskShaperLookAndFeel::kCanvasBg);
            view.paintEntireComponent(g, true);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        state.SetIterationTime(elapsed.count());
        milliseconds.push_back(elapsed.count() * 1000.0);
    }

    processor.releaseResources();
    state.counters["median_ms"] = percentile(milliseconds, 0.5);
    state.counters["p95_ms"] = percentile(milliseconds, 0.95);
}
} // namespace

BENCHMARK(detectorTick)->Arg(48000)->Arg(96000)->UseManualTime()->Unit(benchmark::kMicrosecond);
