#pragma once

#include "FloatLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>

/** A TPT state-variable filter for up to four channels at once, each in one lane of a SIMD
    register. Its arithmetic is juce::dsp::StateVariableTPTFilter's, operation for
    operation, so every lane gives exactly that filter's high-pass or low-pass output at
    the default resonance. Plain class, audio thread only. */
class StateVariableLanes
{
public:
    struct State
    {
        FloatLanes s1{};
        FloatLanes s2{};
    };

    /** Lane by lane, so that filters at different cutoffs can share a register. */
    struct Coefficients
    {
        FloatLanes g{};
        FloatLanes h{};
        FloatLanes gPlusR2{};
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

    float getCutoffFrequency() const noexcept { return cutoff; }

    void reset() noexcept { state = {}; }

    /** Sets denormal-sized state to zero, as the JUCE filter does at the end of a block. */
    void snapToZero() noexcept
    {
        state.s1 = lanes::snapToZero(state.s1);
        state.s2 = lanes::snapToZero(state.s2);
    }

    /** Lanes 0 and 1 of a's state and coefficients, then lanes 0 and 1 of b's. */
    static State lowHalves(const State& a, const State& b) noexcept
    {
        return {lanes::lowHalves(a.s1, b.s1), lanes::lowHalves(a.s2, b.s2)};
    }

    static Coefficients lowHalves(const Coefficients& a, const Coefficients& b) noexcept
    {
        return {lanes::lowHalves(a.g, b.g), lanes::lowHalves(a.h, b.h), lanes::lowHalves(a.gPlusR2, b.gPlusR2)};
    }

    static FloatLanes highPass(State& s, const Coefficients& c, FloatLanes x) noexcept
    {
        FloatLanes yHP, yLP;
        step(s, c, x, yHP, yLP);
        return yHP;
    }

    static FloatLanes lowPass(State& s, const Coefficients& c, FloatLanes x) noexcept
    {
        FloatLanes yHP, yLP;
        step(s, c, x, yHP, yLP);
        return yLP;
    }

    State state;
    Coefficients coefficients;

private:
    static void step(State& s, const Coefficients& c, FloatLanes x, FloatLanes& yHP, FloatLanes& yLP) noexcept
    {
        yHP = c.h * (x - s.s1 * c.gPlusR2 - s.s2);
        const FloatLanes gHP = yHP * c.g;
        const FloatLanes yBP = gHP + s.s1;
        s.s1 = gHP + yBP;
        const FloatLanes gBP = yBP * c.g;
        yLP = gBP + s.s2;
        s.s2 = gBP + yLP;
    }

    void updateCoefficients()
    {
        const float g = static_cast<float>(std::tan(juce::MathConstants<double>::pi * cutoff / sampleRate));
        const float r2 = static_cast<float>(1.0 / kResonance);
        coefficients.g = lanes::broadcast(g);
        coefficients.gPlusR2 = lanes::broadcast(g + r2);
        coefficients.h = lanes::broadcast(static_cast<float>(1.0 / (1.0 + r2 * g + g * g)));
    }

    static constexpr float kResonance = static_cast<float>(0.70710678118654752440);

    double sampleRate = 44100.0;
    float cutoff = 1000.0f;
};
