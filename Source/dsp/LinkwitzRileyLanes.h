#pragma once

#include "FloatLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** A fourth-order Linkwitz-Riley crossover for up to four channels at once, each channel
    in one lane of a SIMD register, so that the channels cost what one costs. Its
    arithmetic is juce::dsp::LinkwitzRileyFilter's, operation for operation, so every lane
    gives exactly that filter's output: two cascaded TPT sections give the low output, the
    first section's all-pass less the low output gives the high one, and the first
    section's all-pass alone is the all-pass. Plain class, audio thread only. */
class LinkwitzRileyLanes
{
public:
    static constexpr int kMaxChannels = 4;

    /** The state of the two sections, lane by lane. */
    struct State
    {
        FloatLanes s1{};
        FloatLanes s2{};
        FloatLanes s3{};
        FloatLanes s4{};
    };

    struct Coefficients
    {
        float g = 0.0f;
        float h = 0.0f;
        float r2 = 0.0f;
        float r2PlusG = 0.0f;
    };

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

    void reset() noexcept { state = {}; }

    /** Sets denormal-sized state to zero, as the JUCE filter does at the end of a block. */
    void snapToZero() noexcept
    {
        for (auto* lanesOfState : {&state.s1, &state.s2, &state.s3, &state.s4})
            *lanesOfState = lanes::snapToZero(*lanesOfState);
    }

    /** One sample of every lane through the crossover. */
    void process(FloatLanes input, FloatLanes& low, FloatLanes& high) noexcept { process(state, coefficients, input, low, high); }

    /** One sample of every lane through the all-pass of the crossover's phase response. */
    FloatLanes processAllpass(FloatLanes input) noexcept { return processAllpass(state, coefficients, input); }

    static void process(State& s, const Coefficients& c, FloatLanes input, FloatLanes& low, FloatLanes& high) noexcept
    {
        FloatLanes yH, yB, yL;
        section(c, input, s.s1, s.s2, yH, yB, yL);

        FloatLanes yH2, yB2, yL2;
        section(c, yL, s.s3, s.s4, yH2, yB2, yL2);

        low = yL2;
        high = yL - c.r2 * yB + yH - yL2;
    }

    static FloatLanes processAllpass(State& s, const Coefficients& c, FloatLanes input) noexcept
    {
        FloatLanes yH, yB, yL;
        section(c, input, s.s1, s.s2, yH, yB, yL);
        return yL - c.r2 * yB + yH;
    }

    /** The lanes of a sample of up to kMaxChannels channels; the others are silent. */
    static FloatLanes gather(const float* const* channels, int numChannels, int index) noexcept
    {
        FloatLanes values{};

        for (int c = 0; c < numChannels; ++c)
            values[c] = channels[c][index];

        return values;
    }

    static void scatter(FloatLanes values, float* const* channels, int numChannels, int index) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            channels[c][index] = values[c];
    }

    State state;
    Coefficients coefficients;

private:
    // One TPT section; yH = (x - (R2 + g) s1 - s2) h with the same rounding as JUCE's.
    static void section(const Coefficients& c, FloatLanes x, FloatLanes& s1, FloatLanes& s2, FloatLanes& yH, FloatLanes& yB,
                        FloatLanes& yL) noexcept
    {
        yH = (x - s1 * c.r2PlusG - s2) * c.h;
        const FloatLanes gH = yH * c.g;
        yB = gH + s1;
        s1 = gH + yB;
        const FloatLanes gB = yB * c.g;
        yL = gB + s2;
        s2 = gB + yL;
    }

    void updateCoefficients()
    {
        const float g = static_cast<float>(std::tan(juce::MathConstants<double>::pi * cutoff / sampleRate));
        const float r2 = static_cast<float>(std::sqrt(2.0));
        coefficients.g = g;
        coefficients.r2 = r2;
        coefficients.r2PlusG = r2 + g;
        coefficients.h = static_cast<float>(1.0 / (1.0 + r2 * g + g * g));
    }

    double sampleRate = 44100.0;
    float cutoff = 2000.0f;
};
