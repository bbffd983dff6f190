#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

/** A fourth-order Linkwitz-Riley crossover for several channels at once, each channel in
    one lane of a SIMD register, so that the channels cost what one costs. Its arithmetic
    is juce::dsp::LinkwitzRileyFilter's, operation for operation, so every lane gives
    exactly that filter's output: two cascaded TPT sections give the low output, the
    first section's all-pass less the low output gives the high one, and the first
    section's all-pass alone is the all-pass. Plain class, audio thread only. */
class LinkwitzRileyLanes
{
public:
    using Lanes = juce::dsp::SIMDRegister<float>;
    static constexpr int kMaxChannels = static_cast<int>(Lanes::size());

    void prepare(double newSampleRate)
    {
        sampleRate = newSampleRate;
        updateCoefficients();
        reset();
    }

    void setCutoffFrequency(float hz)
    {
        if (hz == cutoff)
            return;

        cutoff = hz;
        updateCoefficients();
    }

    float getCutoffFrequency() const noexcept { return cutoff; }

    void reset() noexcept { s1 = s2 = s3 = s4 = Lanes::expand(0.0f); }

    /** Sets denormal-sized state to zero, as the JUCE filter does at the end of a block. */
    void snapToZero() noexcept
    {
        for (auto* state : {&s1, &s2, &s3, &s4})
        {
            alignas(Lanes::SIMDRegisterSize) float values[Lanes::size()];
            state->copyToRawArray(values);

            for (auto& value : values)
                if (!(value < -1.0e-8f || value > 1.0e-8f))
                    value = 0.0f;

            *state = Lanes::fromRawArray(values);
        }
    }

    /** One sample of every lane through the crossover. */
    void process(Lanes input, Lanes& low, Lanes& high) noexcept
    {
        Lanes yH, yB, yL;
        section(input, s1, s2, yH, yB, yL);

        Lanes yH2, yB2, yL2;
        section(yL, s3, s4, yH2, yB2, yL2);

        low = yL2;
        high = yL - yB * R2 + yH - yL2;
    }

    /** One sample of every lane through the all-pass of the crossover's phase response. */
    Lanes processAllpass(Lanes input) noexcept
    {
        Lanes yH, yB, yL;
        section(input, s1, s2, yH, yB, yL);
        return yL - yB * R2 + yH;
    }

    /** The lanes of a sample of up to kMaxChannels channels; the others are silent. */
    static Lanes gather(const float* const* channels, int numChannels, int index) noexcept
    {
        alignas(Lanes::SIMDRegisterSize) float values[Lanes::size()]{};

        for (int c = 0; c < numChannels; ++c)
            values[c] = channels[c][index];

        return Lanes::fromRawArray(values);
    }

    static void scatter(Lanes lanes, float* const* channels, int numChannels, int index) noexcept
    {
        alignas(Lanes::SIMDRegisterSize) float values[Lanes::size()];
        lanes.copyToRawArray(values);

        for (int c = 0; c < numChannels; ++c)
            channels[c][index] = values[c];
    }

private:
    // One TPT section; yH = (x - (R2 + g) s1 - s2) h with the same rounding as JUCE's.
    void section(Lanes x, Lanes& state1, Lanes& state2, Lanes& yH, Lanes& yB, Lanes& yL) const noexcept
    {
        yH = (x - state1 * R2PlusG - state2) * h;
        const Lanes gH = yH * g;
        yB = gH + state1;
        state1 = gH + yB;
        const Lanes gB = yB * g;
        yL = gB + state2;
        state2 = gB + yL;
    }

    void updateCoefficients()
    {
        const float gain = static_cast<float>(std::tan(juce::MathConstants<double>::pi * cutoff / sampleRate));
        const float r2 = static_cast<float>(std::sqrt(2.0));
        g = gain;
        R2 = r2;
        R2PlusG = r2 + gain;
        h = static_cast<float>(1.0 / (1.0 + r2 * gain + gain * gain));
    }

    double sampleRate = 44100.0;
    float cutoff = 2000.0f;
    float g = 0.0f;
    float R2 = 0.0f;
    float R2PlusG = 0.0f;
    float h = 0.0f;
    Lanes s1 = Lanes::expand(0.0f);
    Lanes s2 = Lanes::expand(0.0f);
    Lanes s3 = Lanes::expand(0.0f);
    Lanes s4 = Lanes::expand(0.0f);
};
