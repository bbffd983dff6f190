#include "TransientDetector.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinCutoffHz = 20.0f;
constexpr float kMaxCutoffHz = 8000.0f;
} // namespace

TransientDetector::TransientDetector() = default;

void TransientDetector::prepare(double newSampleRate, int)
{
    sampleRate = newSampleRate;

    // The symmetric Hann window.
    for (int i = 0; i < kFftSize; ++i)
        window[static_cast<size_t>(i)] = 0.5f * (1.0f - std::cos(juce::MathConstants<float>::twoPi * static_cast<float>(i) / static_cast<float>(kFftSize - 1)));

    cutoff.reset(static_cast<int>(std::floor(0.02 * sampleRate)));
    cutoff.setCurrentAndTargetValue(100.0f);

    if (sampleRate > 0.0)
    {
        recomputeARCoeffs();
        recomputeRefractory();
    }
    else
    {
        refractoryFrames = 4;
    }

    reset();
    updateHPFCoeffs(cutoff.getCurrentValue());
}

void TransientDetector::reset()
{
    forgetSignal();
    ringWrite = 0;
    hopCounter = 0;
    firedThisCall = false;
    onsetsThisCall = 0;
    suppressedThisCall = 0;
    blockMaxFlux = 0.0f;
}

// Everything the detector learnt from the signal; the frame cadence and what the current
// call has reported stay.
void TransientDetector::forgetSignal()
{
    mean = 0.0f;
    fftBuffer.fill(0.0f);
    magnitudes.fill(0.0f);
    previousMagnitudes.fill(0.0f);
    ring.fill(0.0f);
    hasPrevious = false;
    armed = true;
    peak = 0.0f;
    refractoryLeft = 0;
    level = 0.0f;
    highPass.s1 = highPass.s2 = 0.0f;
}

float TransientDetector::multiplierFor(float sensitivity)
{
    return 50.0f * std::pow(0.002f, std::clamp(sensitivity, 0.0f, 1.0f));
}

void TransientDetector::setSensitivity(float sensitivity)
{
    multiplier = multiplierFor(sensitivity);
}

void TransientDetector::setMinOnsetIntervalMs(float ms)
{
    const float clamped = std::clamp(ms, 0.0f, 1000.0f);

    if (clamped == minOnsetMs)
        return;

    minOnsetMs = clamped;
    recomputeRefractory();
}

void TransientDetector::setFilterCutoffImmediate(float hz)
{
    cutoff.setCurrentAndTargetValue(std::clamp(hz, kMinCutoffHz, kMaxCutoffHz));
    updateHPFCoeffs(cutoff.getCurrentValue());
}

void TransientDetector::setFilterCutoff(float hz)
{
    cutoff.setTargetValue(std::clamp(hz, kMinCutoffHz, kMaxCutoffHz));
}

void TransientDetector::setAttackMs(float ms)
{
    attackMs = std::clamp(ms, 1.0f, 50.0f);
    recomputeARCoeffs();
}

void TransientDetector::setReleaseMs(float ms)
{
    releaseMs = std::clamp(ms, 10.0f, 2000.0f);
    recomputeARCoeffs();
}

void TransientDetector::recomputeARCoeffs()
{
    if (sampleRate <= 0.0)
        return;

    const float frameRate = static_cast<float>(sampleRate / kHopSize);
    attackCoeff = std::exp(-1.0f / (frameRate * attackMs * 0.001f));
    releaseCoeff = std::exp(-1.0f / (frameRate * releaseMs * 0.001f));
}

void TransientDetector::recomputeRefractory()
{
    if (sampleRate <= 0.0)
    {
        refractoryFrames = 4;
        return;
    }

    const double frames = std::ceil(minOnsetMs * 0.001 * sampleRate / kHopSize);
    refractoryFrames = std::max(4, static_cast<int>(frames));
}

void TransientDetector::updateHPFCoeffs(float hz)
{
    if (sampleRate <= 0.0)
        return;

    // At very low sample rates the ceiling would lie beyond Nyquist, where the filter blows up.
    const float ceiling = std::min(kMaxCutoffHz, static_cast<float>(sampleRate * 0.49));
    const float clamped = std::max(kMinCutoffHz, std::min(hz, ceiling));

    // Normalised by a0 as JUCE's coefficients are, so the filter is JUCE's to the bit.
    const auto values = juce::dsp::IIR::ArrayCoefficients<float>::makeHighPass(sampleRate, clamped);
    const float a0Inverse = 1.0f / values[3];
    highPass.b0 = values[0] * a0Inverse;
    highPass.b1 = values[1] * a0Inverse;
    highPass.b2 = values[2] * a0Inverse;
    highPass.a1 = values[4] * a0Inverse;
    highPass.a2 = values[5] * a0Inverse;
}

void TransientDetector::beginProcessCall(int numSamples)
{
    firedThisCall = false;
    onsetsThisCall = 0;
    suppressedThisCall = 0;
    blockMaxFlux = 0.0f;

    if (cutoff.isSmoothing())
    {
        cutoff.skip(numSamples);
        updateHPFCoeffs(cutoff.getCurrentValue());
    }
}

void TransientDetector::endProcessCall()
{
    for (auto* state : {&highPass.s1, &highPass.s2})
        if (!(*state < -1.0e-8f || *state > 1.0e-8f))
            *state = 0.0f;
}

float TransientDetector::processStereo(const float* left, const float* right, int numSamples)
{
    processLanes({this, nullptr, nullptr, nullptr}, [left, right, i = 0]() mutable {
        const float x = (left[i] + right[i]) * 0.5f;
        ++i;
        return FloatLanes{x, 0.0f, 0.0f, 0.0f};
    }, numSamples);

    return level;
}

float TransientDetector::processMono(const float* samples, int numSamples)
{
    processLanes({this, nullptr, nullptr, nullptr}, [samples, i = 0]() mutable { return FloatLanes{samples[i++], 0.0f, 0.0f, 0.0f}; },
                 numSamples);
    return level;
}

// The window over the ring, oldest sample first (the ring's write position holds it), in
// one pass.
void TransientDetector::windowRing()
{
    const int split = kFftSize - ringWrite;

    for (int i = 0; i < split; ++i)
        fftBuffer[static_cast<size_t>(i)] = ring[static_cast<size_t>(ringWrite + i)] * window[static_cast<size_t>(i)];

    for (int i = split; i < kFftSize; ++i)
        fftBuffer[static_cast<size_t>(i)] = ring[static_cast<size_t>(i - split)] * window[static_cast<size_t>(i)];
}

// The magnitudes, and in the same pass their sum (which shows whether the spectrum is
// finite) and the flux against the previous frame's, summed four lanes at a time.
TransientDetector::Spectrum TransientDetector::measureSpectrum()
{
    windowRing();
    fft.performRealForward(fftBuffer.data(), binRe.data(), binIm.data());

    // The ends of the spectrum are real.
    magnitudes[0] = std::abs(binRe[0]);
    magnitudes[kNumBins - 1] = std::abs(binRe[kNumBins - 1]);

    FloatLanes total{};
    FloatLanes rise{};
    const FloatLanes zero{};
    int k = 1;

    for (; k + 4 < kNumBins; k += 4)
    {
        const auto re = lanes::load(binRe.data() + k);
        const auto im = lanes::load(binIm.data() + k);
        FloatLanes magnitude;

        for (int lane = 0; lane < 4; ++lane)
            magnitude[lane] = std::sqrt(re[lane] * re[lane] + im[lane] * im[lane]);

        lanes::store(magnitude, magnitudes.data() + k);
        const auto difference = magnitude - lanes::load(previousMagnitudes.data() + k);
        total += magnitude;
        rise += difference > zero ? difference : zero;
    }

    float totalSum = (total[0] + total[1]) + (total[2] + total[3]);
    float riseSum = (rise[0] + rise[1]) + (rise[2] + rise[3]);

    const auto add = [&](size_t i) {
        totalSum += magnitudes[i];
        riseSum += std::max(0.0f, magnitudes[i] - previousMagnitudes[i]);
    };

    for (; k < kNumBins - 1; ++k)
    {
        const auto i = static_cast<size_t>(k);
        magnitudes[i] = std::sqrt(binRe[i] * binRe[i] + binIm[i] * binIm[i]);
        add(i);
    }

    add(0);
    add(kNumBins - 1);
    return {std::isfinite(totalSum), riseSum / static_cast<float>(kNumBins)};
}

void TransientDetector::runFFTFrame()
{
    const auto spectrum = measureSpectrum();

    // An absurd input sample (from about 1e20 up) overflows the spectrum. Such a frame
    // tells nothing about onsets, and it and the high-pass filter's ringing would hold the
    // running mean at infinity for good: the detector starts afresh instead.
    if (!spectrum.finite)
    {
        forgetSignal();
        return;
    }

    // The first frame after a reset only gives the next one something to compare with.
    if (!hasPrevious)
    {
        previousMagnitudes = magnitudes;
        hasPrevious = true;
        return;
    }

    const float flux = spectrum.flux;
    blockMaxFlux = std::max(blockMaxFlux, flux);
    previousMagnitudes = magnitudes;

    mean = meanCoeff * mean + (1.0f - meanCoeff) * flux;

    updateArming(flux);
    decide(flux);
    followLevel(flux);
}

void TransientDetector::updateArming(float flux)
{
    if (armed)
    {
        if (refractoryLeft > 0)
            --refractoryLeft;

        return;
    }

    // While disarmed the peak tracks the transient's loudest frame during the refractory
    // time, then stays; a clear fall below it or a clearly stronger hit re-arms.
    if (refractoryLeft > 0)
    {
        peak = std::max(peak, flux);
        --refractoryLeft;
    }

    if (0.5f * peak > flux || flux > 2.0f * peak)
    {
        armed = true;
        peak = 0.0f;
    }
}

void TransientDetector::decide(float flux)
{
    if (flux <= getThreshold())
        return;

    if (armed && refractoryLeft == 0)
    {
        armed = false;
        peak = flux;
        refractoryLeft = refractoryFrames;
        ++onsetsThisCall;
        firedThisCall = true;
    }
    else
    {
        ++suppressedThisCall;
    }
}

void TransientDetector::followLevel(float flux)
{
    const float f = level + 1e-25f;

    if (flux > f)
        level = f * attackCoeff + flux * (1.0f - attackCoeff);
    else
        level = f * releaseCoeff;
}
