#pragma once

namespace juce
{
class AudioProcessorValueTreeState;
}

/** One band's shaper. */
class VolumeShaperBand
{
public:
    bool hostPlaying = false;
    double hostPpq = 0.0;
    double hostBpm = 120.0;
};
