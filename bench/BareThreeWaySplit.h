#pragma once

// The floor of the engine's benchmarks: a three-way Linkwitz-Riley split of a stereo block
// with JUCE's filters, sample by sample, wired as a three-band crossover wires them (the
// low crossover, the high crossover on its high output, an all-pass at the high crossover
// on its low output).

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace enginebench
{
class BareThreeWaySplit
{
public:
    BareThreeWaySplit(double sampleRate, int blockSize)
    {
        const juce::dsp::ProcessSpec spec{sampleRate, static_cast<juce::uint32>(blockSize), 2};

        for (auto& filter : filters)
            filter.prepare(spec);

        filters[2].setType(juce::dsp::LinkwitzRileyFilterType::allpass);

        for (auto& band : bands)
            band.setSize(2, blockSize);
    }

    /** Splits the block that starts at `start` in `source` into the three bands. */
    const juce::AudioBuffer<float>& process(const juce::AudioBuffer<float>& source, int start)
    {
        filters[0].setCutoffFrequency(250.0f);
        filters[1].setCutoffFrequency(2500.0f);
        filters[2].setCutoffFrequency(2500.0f);

        for (int j = 0; j < bands[0].getNumSamples(); ++j)
        {
            for (int c = 0; c < 2; ++c)
            {
                float lo = 0.0f;
                float hi = 0.0f;
                filters[0].processSample(c, source.getSample(c, start + j), lo, hi);
                filters[1].processSample(c, hi, bands[1].getWritePointer(c)[j], bands[2].getWritePointer(c)[j]);
                bands[0].getWritePointer(c)[j] = filters[2].processSample(c, lo);
            }
        }

        return bands[0];
    }

private:
    std::array<juce::dsp::LinkwitzRileyFilter<float>, 3> filters;
    std::array<juce::AudioBuffer<float>, 3> bands;
};
} // namespace enginebench
