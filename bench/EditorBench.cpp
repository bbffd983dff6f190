// The editor's cost on the host's message thread, with audio running through the processor
// at 48 kHz and all three bands active with transient triggers: the 30 Hz timers' work per
// tick (the editor's and the spectrum's), a whole-editor paint into an image at 1020 x 662 and at 2040 x 1324, and the two
// together (one frame). Between two measured ticks the processor renders 1/30 s of audio,
// untimed, as the audio thread would. Each benchmark reports the median and the 95th
// percentile of its per-frame times. Run it under xvfb-run, like the view tests; the shared
// main gives it a temporary HOME.

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "ProductInfo.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerTick = 1600; // 1/30 s at 48 kHz

/** A processor fed with drum-like bursts and an open editor, as a host would have them. */
struct RunningEditor
{
    RunningEditor()
    {
        // No network: the update check fails at once.
        processor.sharedUpdateClient->client = std::make_unique<tesk::ui::update::GorveltUpdateClient>(
            tesk::ui::update::GorveltUpdateClient::Config{"https://updates.invalid", shaper::product::slug,
                                                          shaper::product::version},
            [](const std::string&, const std::function<bool()>&) { return tesk::ui::update::FetchResult{}; });

        processor.setRateAndBufferSizeDetails(sampleRate, blockSize);
        processor.prepareToPlay(sampleRate, blockSize);

        setParameter(ParameterIDs::bandLowActive, 1.0f);
        setParameter(ParameterIDs::bandHighActive, 1.0f);
        for (const auto band : kAllBands)
            setParameter(ParameterIDs::forBand(ParameterIDs::shaperTrigger, band), 1.0f);

        editor.reset(dynamic_cast<TeskShaperEditor*>(processor.createEditorIfNeeded()));
        renderAudio(48000 * 4);
        tick();
    }

    /** The editor's 30 Hz work: its own timer, then the spectrum's, which drains the
        analyser queue. */
    void tick()
    {
        editor->timerCallback();
        editor->getSpectrum().timerCallback();
    }

    ~RunningEditor()
    {
        editor.reset();
        processor.releaseResources();
    }

    void setParameter(const juce::String& id, float plainValue)
    {
        auto* parameter = processor.apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plainValue));
    }

    void renderAudio(int samples)
    {
        for (int done = 0; done < samples; done += blockSize)
        {
            const int count = std::min(blockSize, samples - done);
            buffer.setSize(2, count, false, false, true);
            for (int i = 0; i < count; ++i)
            {
                const auto n = position++;
                const auto envelope = (float)std::exp(-(double)(n % 12000) / sampleRate * 30.0);
                const auto tone = (float)std::sin(2.0 * juce::MathConstants<double>::pi * 70.0 * (double)n / sampleRate) +
                                  0.3f * (noise.nextFloat() * 2.0f - 1.0f);
                buffer.setSample(0, i, 0.5f * envelope * tone);
                buffer.setSample(1, i, 0.5f * envelope * tone);
            }
            juce::MidiBuffer midi;
            processor.processBlock(buffer, midi);
        }
    }

    TeskShaperProcessor processor;
    std::unique_ptr<TeskShaperEditor> editor;
    juce::AudioBuffer<float> buffer{2, blockSize};
    juce::Random noise{7};
    juce::int64 position = 0;
};

void reportPercentiles(benchmark::State& state, std::vector<double>& microseconds)
{
    if (microseconds.empty())
        return;

    std::sort(microseconds.begin(), microseconds.end());
    const auto at = [&](double fraction)
    { return microseconds[std::min(microseconds.size() - 1, (size_t)std::floor(fraction * (double)microseconds.size()))]; };
    state.counters["median_us"] = at(0.5);
    state.counters["p95_us"] = at(0.95);
}

enum Work
{
    tick = 1,
    paint = 2,
};

/** One frame of the editor: 1/30 s of audio untimed, then the timed work. */
void editorFrame(benchmark::State& state, int work)
{
    RunningEditor r;
    const int width = (int)state.range(0);
    r.editor->setSize(width, width * TeskShaperEditor::designHeight / TeskShaperEditor::designWidth);
    juce::Image image(juce::Image::ARGB, r.editor->getWidth(), r.editor->getHeight(), true);
    std::vector<double> times;

    for (auto _ : state)
    {
        r.renderAudio(samplesPerTick);
        if ((work & tick) == 0)
            r.tick();

        const auto start = std::chrono::steady_clock::now();
        if ((work & tick) != 0)
            r.tick();
        if ((work & paint) != 0)
        {
            juce::Graphics g(image);
            r.editor->paintEntireComponent(g, true);
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

        state.SetIterationTime(elapsed.count());
        times.push_back(elapsed.count() * 1e6);
    }

    reportPercentiles(state, times);
}

void timerTick(benchmark::State& state)
{
    editorFrame(state, tick);
}

void wholePaint(benchmark::State& state)
{
    editorFrame(state, paint);
}

void tickAndPaint(benchmark::State& state)
{
    editorFrame(state, tick | paint);
}
} // namespace

BENCHMARK(timerTick)->Arg(1020)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(wholePaint)->Arg(1020)->Arg(2040)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(tickAndPaint)->Arg(1020)->Arg(2040)->UseManualTime()->Unit(benchmark::kMicrosecond)->MinTime(2.0);
