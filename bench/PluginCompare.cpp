// The built LV2 effect edition against the stereo crossover of Debian's lsp-plugins-lv2,
// both loaded through one host (JUCE's LV2 hosting) and run in one process, 512-sample
// stereo blocks at 48 kHz: the shaper in its default state (Mid only) and in its heavy
// configuration (three bands, each with a transient trigger that listens after the split
// to its slice of a stereo sidechain), the crossover at its default settings, and the bare
// three-way split in-process as the floor. The candidates take turns within each round,
// so that a change in the machine's load touches all of them alike; the figures are the
// medians over the rounds of each candidate's processing thread's CPU time.
//
//   plugin_compare <shaper bundle folder> <shaper URI> [rounds [blocks]]
//
// The crossover is looked up on the LV2 path (Debian installs it in /usr/lib/lv2).
// bench/compare-with-crossover.sh builds and runs it pinned to one core.

#include "BareThreeWaySplit.h"
#include "BenchSignal.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace enginebench;

constexpr const char* kCrossoverUri = "http://lsp-plug.in/plugins/lv2/crossover_stereo";

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

std::unique_ptr<juce::AudioPluginInstance> loadLV2(juce::AudioPluginFormatManager& formats, const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> found;
    formats.getFormat(0)->findAllTypesForFile(found, uri);

    if (found.size() != 1)
    {
        std::fprintf(stderr, "%s: found %d plug-ins\n", uri.toRawUTF8(), found.size());
        return nullptr;
    }

    juce::String error;
    auto instance = formats.createPluginInstance(*found[0], kSampleRate, kBlockSize, error);

    if (instance == nullptr)
        std::fprintf(stderr, "%s: %s\n", uri.toRawUTF8(), error.toRawUTF8());

    return instance;
}

/** Sets a hosted parameter, found by the end of its identifier, to a value in its own
    range (for a choice: the index of the choice). */
bool setHostedParameter(juce::AudioPluginInstance& plugin, const juce::String& id, float value)
{
    for (auto* parameter : plugin.getParameters())
    {
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(parameter);

        if (hosted == nullptr || !hosted->getParameterID().endsWith(id))
            continue;

        const int steps = parameter->getNumSteps();
        const bool choice = parameter->isDiscrete() && steps > 1;
        parameter->setValue(choice ? value / static_cast<float>(steps - 1) : parameter->getValueForText(juce::String(value)));
        return true;
    }

    std::fprintf(stderr, "no parameter %s\n", id.toRawUTF8());
    return false;
}

/** One thing to time: a block of the drum-like signal in, processed in place. */
struct Candidate
{
    std::string name;
    std::function<void(int start)> processBlock;
    std::vector<double> realtimeFactors;
};

Candidate hostedCandidate(const std::string& name, juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& source,
                          std::shared_ptr<juce::AudioBuffer<float>> buffer)
{
    auto midi = std::make_shared<juce::MidiBuffer>();

    return {name, [&plugin, &source, buffer, midi](int start) {
                const int inputs = plugin.getTotalNumInputChannels();

                for (int ch = 0; ch < buffer->getNumChannels(); ++ch)
                {
                    if (ch < inputs)
                        buffer->copyFrom(ch, 0, source, ch % source.getNumChannels(), start, kBlockSize);
                    else
                        buffer->clear(ch, 0, kBlockSize);
                }

                midi->clear();
                plugin.processBlock(*buffer, *midi);
            },
            {}};
}

void prepare(juce::AudioPluginInstance& plugin)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay(kSampleRate, kBlockSize);
}

std::shared_ptr<juce::AudioBuffer<float>> bufferFor(const juce::AudioPluginInstance& plugin)
{
    return std::make_shared<juce::AudioBuffer<float>>(std::max(plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels()),
                                                      kBlockSize);
}

void print(const char* name, double factor)
{
    std::printf("  %-44s %9.1f x real time  %7.2f ns per sample\n", name, factor, 1e9 / (factor * kSampleRate));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: plugin_compare <shaper bundle folder> <shaper URI> [rounds [blocks]]\n");
        return 2;
    }

    const juce::String shaperBundle = argv[1];
    const juce::String shaperUri = argv[2];
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    const int blocks = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;

    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioPluginFormatManager formats;
    auto* format = new juce::LV2PluginFormat();
    formats.addFormat(format);

    format->searchPathsForPlugins(juce::FileSearchPath(juce::File(shaperBundle).getParentDirectory().getFullPathName()), true, false);

    auto crossover = loadLV2(formats, kCrossoverUri);
    auto shaperDefault = loadLV2(formats, shaperUri);
    auto shaperHeavy = loadLV2(formats, shaperUri);

    if (crossover == nullptr || shaperDefault == nullptr || shaperHeavy == nullptr)
        return 1;

    for (auto* plugin : {crossover.get(), shaperDefault.get(), shaperHeavy.get()})
        prepare(*plugin);

    bool configured = setHostedParameter(*shaperHeavy, "band_low_active", 1.0f) && setHostedParameter(*shaperHeavy, "band_high_active", 1.0f);

    for (const char* band : {"_low", "_mid", "_high"})
    {
        const auto id = [band](const char* base) { return juce::String(base) + band; };
        configured = configured && setHostedParameter(*shaperHeavy, id("shaper_rate_mode"), 0.0f) // Hz
                     && setHostedParameter(*shaperHeavy, id("shaper_trigger"), 1.0f)               // Transient
                     && setHostedParameter(*shaperHeavy, id("sc_source"), 1.0f)                    // External Sidechain
                     && setHostedParameter(*shaperHeavy, id("sc_split"), 1.0f)                     // Post
                     && setHostedParameter(*shaperHeavy, id("sc_freq"), 200.0f) && setHostedParameter(*shaperHeavy, id("sc_size"), 0.5f);
    }

    if (!configured)
        return 1;

    if (shaperHeavy->getTotalNumInputChannels() < 4)
    {
        std::fprintf(stderr, "the shaper's sidechain is not connected\n");
        return 1;
    }

    juce::AudioBuffer<float> source(4, static_cast<int>(kSampleRate) * 2);
    fillSignal(source, 0, 4, 7);
    const int lastStart = source.getNumSamples() - kBlockSize;

    BareThreeWaySplit bareSplit(kSampleRate, kBlockSize);
    std::vector<Candidate> candidates;
    candidates.push_back(hostedCandidate("crossover (lsp-plugins-lv2, default)", *crossover, source, bufferFor(*crossover)));
    candidates.push_back(hostedCandidate("shaper, default state", *shaperDefault, source, bufferFor(*shaperDefault)));
    candidates.push_back(hostedCandidate("shaper, heavy configuration", *shaperHeavy, source, bufferFor(*shaperHeavy)));
    candidates.push_back({"bare three-way split (in-process)", [&bareSplit, &source](int start) { bareSplit.process(source, start); }, {}});

    // The first blocks carry the parameter changes to the plug-ins and fill their detectors.
    for (auto& candidate : candidates)
        for (int b = 0; b < 50; ++b)
            candidate.processBlock((b * kBlockSize) % lastStart);

    for (int round = 0; round < rounds; ++round)
    {
        for (auto& candidate : candidates)
        {
            const double started = threadSeconds();

            for (int b = 0; b < blocks; ++b)
                candidate.processBlock((b * kBlockSize) % lastStart);

            const double audioSeconds = blocks * kBlockSize / kSampleRate;
            candidate.realtimeFactors.push_back(audioSeconds / (threadSeconds() - started));
        }
    }

    std::vector<double> heavyOverCrossover;
    std::vector<double> splitOverCrossover;

    for (int round = 0; round < rounds; ++round)
    {
        const auto r = static_cast<size_t>(round);
        heavyOverCrossover.push_back(candidates[2].realtimeFactors[r] / candidates[0].realtimeFactors[r]);
        splitOverCrossover.push_back(candidates[3].realtimeFactors[r] / candidates[0].realtimeFactors[r]);
    }

    std::printf("%d rounds of %d blocks of %d stereo samples at %g Hz, median of the rounds:\n", rounds, blocks, kBlockSize, kSampleRate);

    for (const auto& candidate : candidates)
        print(candidate.name.c_str(), median(candidate.realtimeFactors));

    std::printf("ratios (median of the rounds' ratios):\n");
    std::printf("  shaper heavy / crossover:         %.2f (target at least 1.5)\n", median(heavyOverCrossover));
    std::printf("  shaper default / 1500 x real time: %.2f (target at least 1)\n", median(candidates[1].realtimeFactors) / 1500.0);
    std::printf("  bare split / crossover:           %.2f\n", median(splitOverCrossover));
    return 0;
}
