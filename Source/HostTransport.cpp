#include "HostTransport.h"

#include "dsp/VolumeShaperBand.h"

#include <cmath>

const HostTransport::State& HostTransport::beginBlock(const juce::Optional<juce::AudioPlayHead::PositionInfo>& position,
                                                      int numSamples) noexcept
{
    if (position.hasValue())
    {
        state.playing = position->getIsPlaying();
        takeTempo(position->getBpm());

        const auto ppq = position->getPpqPosition();

        if (ppq.hasValue() && std::isfinite(*ppq))
            state.ppq = *ppq;
        else
            state.ppq = state.playing ? nextPpq : 0.0;
    }
    else if (state.playing)
    {
        state.ppq = nextPpq;
    }

    const bool advances = state.playing && sampleRate > 0.0 && numSamples > 0;
    nextPpq = state.ppq + (advances ? numSamples * state.bpm / 60.0 / sampleRate : 0.0);
    return state;
}

void HostTransport::takeTempo(const juce::Optional<double>& bpm) noexcept
{
    if (!bpm.hasValue())
    {
        state.bpm = 120.0;
        return;
    }

    if (std::isnan(*bpm))
        return;

    // While the host plays, its tempo is what moves its position, so the lock follows it
    // whatever it is. Stopped hosts may report 0 or 1 as a placeholder: the last real
    // tempo then stays.
    if (state.playing || *bpm > 1.0)
        state.bpm = VolumeShaperBand::limitTempo(*bpm);
}
