#pragma once

#include "RealFFT.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>

/** Finds onsets by spectral flux: the high-passed input's last 1024 samples are
    transformed every 256 samples, the rise of the magnitudes since the previous frame is
    compared with a slow running mean times a sensitivity multiplier, and a re-arm rule
    plus a refractory time keep one transient from firing twice. Audio thread only. */
class TransientDetector
{
public:
    static constexpr int kFftOrder = 10;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kHopSize = 256;
    static constexpr int kNumBins = kFftSize / 2 + 1;

    TransientDetector();

    void prepare(double newSampleRate, int blockSize);
    void reset();

    /** The detection input is the mean of both channels. Returns the display level. */
    float processStereo(const float* left, const float* right, int numSamples);
    float processMono(const float* samples, int numSamples);

    /** Runs numSamples of detection input, each taken from nextSample() in turn, so that
        a caller's filters run in the same loop as the detector's own. Returns the display
        level. */
    template <typename NextSample>
    float processFrom(NextSample&& nextSample, int numSamples);

    /** Threshold multiplier of a sensitivity 0..1: 50 at 0, 0.1 at 1. */
    static float multiplierFor(float sensitivity);

    void setSensitivity(float sensitivity);
    void setMinOnsetIntervalMs(float ms);
    void setFilterCutoffImmediate(float hz);
    void setFilterCutoff(float hz);
    void setAttackMs(float ms);
    void setReleaseMs(float ms);

    float getLevel() const noexcept { return level; }
    float getBlockMaxFlux() const noexcept { return blockMaxFlux; }
    float getMean() const noexcept { return mean; }
    float getMultiplier() const noexcept { return multiplier; }
    float getThresholdFloor() const noexcept { return thresholdFloor; }
    float getThreshold() const noexcept { return mean * multiplier + thresholdFloor; }
    bool isArmed() const noexcept { return armed; }
    float getPeak() const noexcept { return peak; }
    int getRefractoryFrames() const noexcept { return refractoryFrames; }
    int getOnsetsThisCall() const noexcept { return onsetsThisCall; }
    int getSuppressedThisCall() const noexcept { return suppressedThisCall; }
    bool hasFiredThisCall() const noexcept { return firedThisCall; }
    float getAttackCoeff() const noexcept { return attackCoeff; }
    float getReleaseCoeff() const noexcept { return releaseCoeff; }

private:
    void recomputeARCoeffs();
    void recomputeRefractory();
    void updateHPFCoeffs(float hz);
    void beginProcessCall(int numSamples);
    void endProcessCall();
    void runFFTFrame();
    void forgetSignal();
    void computeMagnitudes();
    bool spectrumIsFinite() const;
    float spectralFlux() const;
    void updateArming(float flux);
    void decide(float flux);
    void followLevel(float flux);

    // Our own transform rather than juce::dsp::FFT: where JUCE has no platform engine its
    // fallback takes a lock in every transform.
    RealFFT fft{kFftOrder};
    std::array<float, kFftSize> window{};
    std::array<float, kFftSize + 2> fftBuffer{};
    std::array<float, kNumBins> magnitudes{};
    std::array<float, kNumBins> previousMagnitudes{};
    std::array<float, kFftSize> ring{};
    int ringWrite = 0;
    int hopCounter = 0;
    bool hasPrevious = false;

    // The high-pass biquad in JUCE's transposed direct form II, with its arithmetic.
    struct HighPass
    {
        float b0 = 1.0f;
        float b1 = 0.0f;
        float b2 = 0.0f;
        float a1 = 0.0f;
        float a2 = 0.0f;
        float s1 = 0.0f;
        float s2 = 0.0f;
    };

    HighPass highPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> cutoff{1.0f};

    double sampleRate = 44100.0;
    float mean = 0.0f;
    float meanCoeff = 0.99f;
    float multiplier = 2.236f;
    float thresholdFloor = 1e-4f;
    bool armed = true;
    float peak = 0.0f;
    int refractoryLeft = 0;
    int refractoryFrames = 4;
    float minOnsetMs = 25.0f;
    int onsetsThisCall = 0;
    int suppressedThisCall = 0;
    float blockMaxFlux = 0.0f;
    float level = 0.0f;
    bool firedThisCall = false;
    float attackMs = 5.0f;
    float releaseMs = 200.0f;
    float attackCoeff = 0.0f;
    float releaseCoeff = 0.0f;
};

template <typename NextSample>
float TransientDetector::processFrom(NextSample&& nextSample, int numSamples)
{
    beginProcessCall(numSamples);

    // Runs up to the next frame: the ring position and the hop count move together, so a
    // run never wraps the ring.
    for (int done = 0; done < numSamples;)
    {
        const int run = std::min(numSamples - done, kHopSize - hopCounter);
        float* const out = ring.data() + ringWrite;
        const auto f = highPass;
        float s1 = f.s1;
        float s2 = f.s2;

        for (int i = 0; i < run; ++i)
        {
            const float x = nextSample();
            const float y = (f.b0 * x) + s1;
            s1 = (f.b1 * x) - (f.a1 * y) + s2;
            s2 = (f.b2 * x) - (f.a2 * y);
            out[i] = y;
        }

        highPass.s1 = s1;
        highPass.s2 = s2;
        ringWrite = (ringWrite + run) & (kFftSize - 1);
        hopCounter += run;
        done += run;

        if (hopCounter == kHopSize)
        {
            hopCounter = 0;
            runFFTFrame();
        }
    }

    endProcessCall();
    return level;
}
