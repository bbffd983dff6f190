#pragma once

#include "VolumeShaperBand.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

/** The audio engine: splits, shapes and sums the bands in place. */
class MultibandShaperProcessor
{
public:
    void connectAPVTS(juce::AudioProcessorValueTreeState&) {}
    void prepareToPlay(double, int) {}
    void reset() {}
    void processBlock(juce::AudioBuffer<float>&, juce::AudioBuffer<float>*, juce::MidiBuffer*) {}

    std::array<VolumeShaperBand, 3> bands;
};
