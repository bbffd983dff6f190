#pragma once

// The processor configurations that the engine's benchmarks run.

#include "BenchSignal.h"
#include "PluginProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace enginebench
{
enum class Setup
{
    defaultState,
    threeBandsFree,
    threeBandsTransientSidechainPost,
    audioRateBand,
    defaultStateHostPlaying
};

inline void setParameter(TeskShaperProcessor& processor, const juce::String& id, float value)
{
    if (auto* parameter = processor.apvts.getParameter(id))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline void setBandParameter(TeskShaperProcessor& processor, const char* base, Band band, float value)
{
    setParameter(processor, ParameterIDs::forBand(base, band), value);
}

/** The default state (Mid only); three bands running freely; three bands, each with a
    transient trigger that listens after the split to its slice of a stereo sidechain; or
    Mid alone at an audio rate; or the default state played by a host (the caller gives the
    play head). Prepared for 512-sample blocks at 48 kHz. */
inline std::unique_ptr<TeskShaperProcessor> makeProcessor(Setup setup)
{
    TeskShaperProcessor::loadUserDefaultState = false;
    auto processor = std::make_unique<TeskShaperProcessor>();

    if (setup == Setup::threeBandsTransientSidechainPost)
        processor->enableAllBuses();

    if (setup == Setup::threeBandsFree || setup == Setup::threeBandsTransientSidechainPost)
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

/** A host that plays at 120 bpm from the start: each block's position follows the last one's
    by the block's length. */
class PlayingHostHead : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying(true);
        info.setBpm(120.0);
        info.setPpqPosition(ppq);
        ppq += kBlockSize * 2.0 / kSampleRate;
        return info;
    }

private:
    mutable double ppq = 0.0;
};

/** Feeds a processor block after block from a two-second source, so the detectors see a
    varying signal. */
class BlockFeeder
{
public:
    explicit BlockFeeder(TeskShaperProcessor& processorToFeed)
        : processor(processorToFeed),
          channels(processor.getTotalNumInputChannels()),
          source(channels, static_cast<int>(kSampleRate) * 2),
          block(channels, kBlockSize)
    {
        fillSignal(source, 0, channels, 7);
    }

    const juce::AudioBuffer<float>& processNextBlock()
    {
        for (int ch = 0; ch < channels; ++ch)
            block.copyFrom(ch, 0, source, ch, position, kBlockSize);

        processor.processBlock(block, midi);
        position = (position + kBlockSize) % (source.getNumSamples() - kBlockSize);
        return block;
    }

private:
    TeskShaperProcessor& processor;
    const int channels;
    juce::AudioBuffer<float> source;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    int position = 0;
};

/** Keeps the processor's shared services off the user's real folder for a run. */
class TemporaryBenchHome
{
public:
    TemporaryBenchHome()
    {
        home.createDirectory();
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryBenchHome() { home.deleteRecursively(); }

private:
    juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("tesk-shaper-bench-home", "");
};
} // namespace enginebench
