#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The host's transport as the bands follow it, block by block. Hosts may report a
    musical position only now and then (an LV2 host sends one when the transport changes)
    or none at all while they play; a playing transport is then carried forward by each
    block's length at the last tempo, and it locks to the host again whenever a real
    position arrives. A host that reports not playing stops it. */
class HostTransport
{
public:
    struct State
    {
        bool playing = false;
        double ppq = 0.0;
        double bpm = 120.0;
    };

    void prepare(double newSampleRate) noexcept { sampleRate = newSampleRate; }

    /** The transport at the start of a block of numSamples, from the host's position when
        it gave one. */
    const State& beginBlock(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples) noexcept;

    const State& current() const noexcept { return state; }

private:
    void takeTempo(const juce::Optional<double>& bpm) noexcept;

    State state;
    double sampleRate = 0.0;

    // Where a playing transport stands at the start of the next block.
    double nextPpq = 0.0;
};
