#pragma once

#include "FloatLanes.h"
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

    static constexpr int kMaxLanes = 4;
    using Lanes = std::array<TransientDetector*, kMaxLanes>;

    /** Runs numSamples of detection input through up to four detectors at once, their
        high-pass filters side by side in SIMD lanes: nextLanes() gives the next sample of
        each lane in turn, and a lane without a detector is ignored. Each detector ends as
        its own processMono of its lane would leave it; the caller's filters that make the
        samples run in the same loop. */
    template <typename NextLanes>
    static void processLanes(const Lanes& detectors, NextLanes&& nextLanes, int numSamples);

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
    // What one frame's spectrum shows: whether it is finite, and its flux.
    struct Spectrum
    {
        bool finite;
        float flux;
    };

    void windowRing();
    Spectrum measureSpectrum();
    void updateArming(float flux);
    void decide(float flux);
    void followLevel(float flux);

    // Our own transform rather than juce::dsp::FFT: where JUCE has no platform engine its
    // fallback takes a lock in every transform.
    RealFFT fft{kFftOrder};
    std::array<float, kFftSize> window{};
    std::array<float, kFftSize> fftBuffer{};
    std::array<float, kNumBins> binRe{};
    std::array<float, kNumBins> binIm{};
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

template <typename NextLanes>
void TransientDetector::processLanes(const Lanes& detectors, NextLanes&& nextLanes, int numSamples)
{
    for (auto* detector : detectors)
        if (detector != nullptr)
            detector->beginProcessCall(numSamples);

    // Runs up to the nearest frame of any lane: a lane's ring position and hop count move
    // together, so a run never wraps its ring.
    for (int done = 0; done < numSamples;)
    {
        int run = numSamples - done;

        for (auto* detector : detectors)
            if (detector != nullptr)
                run = std::min(run, kHopSize - detector->hopCounter);

        FloatLanes b0{}, b1{}, b2{}, a1{}, a2{}, s1{}, s2{};
        std::array<float, kHopSize> unused;
        std::array<float*, kMaxLanes> out{};

        for (size_t lane = 0; lane < detectors.size(); ++lane)
        {
            const auto* detector = detectors[lane];
            out[lane] = detector != nullptr ? detectors[lane]->ring.data() + detector->ringWrite : unused.data();

            if (detector == nullptr)
                continue;

            const auto& f = detector->highPass;
            b0[lane] = f.b0;
            b1[lane] = f.b1;
            b2[lane] = f.b2;
            a1[lane] = f.a1;
            a2[lane] = f.a2;
            s1[lane] = f.s1;
            s2[lane] = f.s2;
        }

        for (int i = 0; i < run; ++i)
        {
            const FloatLanes x = nextLanes();
            const FloatLanes y = (b0 * x) + s1;
            s1 = (b1 * x) - (a1 * y) + s2;
            s2 = (b2 * x) - (a2 * y);

            for (size_t lane = 0; lane < kMaxLanes; ++lane)
                out[lane][i] = y[lane];
        }

        for (size_t lane = 0; lane < detectors.size(); ++lane)
        {
            auto* detector = detectors[lane];

            if (detector == nullptr)
                continue;

            detector->highPass.s1 = s1[lane];
            detector->highPass.s2 = s2[lane];
            detector->ringWrite = (detector->ringWrite + run) & (kFftSize - 1);
            detector->hopCounter += run;

            if (detector->hopCounter == kHopSize)
            {
                detector->hopCounter = 0;
                detector->runFFTFrame();
            }
        }

        done += run;
    }

    for (auto* detector : detectors)
        if (detector != nullptr)
            detector->endProcessCall();
}
