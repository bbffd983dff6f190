#include "TransientTrigger.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kMinEdgeHz = 20.0f;
constexpr float kMaxEdgeHz = 20000.0f;

// At the defaults the pass band covers everything audible, so filtering would only cost.
bool coversEverything(float lowerEdgeHz, float width)
{
    return lowerEdgeHz <= 20.5f && width >= 0.999f;
}
} // namespace

TransientTrigger::ParamIDs TransientTrigger::bandParamIDs(Band band)
{
    return {ParameterIDs::forBand(ParameterIDs::scFreq, band),
            ParameterIDs::forBand(ParameterIDs::scSize, band),
            ParameterIDs::forBand(ParameterIDs::scSensitivity, band)};
}

TransientTrigger::Edges TransientTrigger::edgesFor(double rate, float lowerEdgeHz, float width)
{
    const double usableRate = rate > 0.0 ? rate : 48000.0;
    const float top = std::min(static_cast<float>(0.99 * usableRate / 2.0), kMaxEdgeHz);
    const float lower = std::isfinite(lowerEdgeHz) ? lowerEdgeHz : kMinEdgeHz;
    const float span = std::isfinite(width) ? width : 1.0f;

    Edges edges;
    edges.highPassHz = std::max(kMinEdgeHz, std::min(lower, top / juce::MathConstants<float>::sqrt2));

    const float lowPass = edges.highPassHz * std::exp2(std::clamp(span, 0.0f, 1.0f) * 9.5f + 0.5f);
    const float narrowest = juce::MathConstants<float>::sqrt2 * edges.highPassHz;
    edges.lowPassHz = lowPass < narrowest ? narrowest : std::min(lowPass, top);
    return edges;
}

void TransientTrigger::connectAPVTS(juce::AudioProcessorValueTreeState& apvts, const ParamIDs& ids)
{
    freqParam.connect(apvts.getRawParameterValue(ids.freq));
    sizeParam.connect(apvts.getRawParameterValue(ids.size));
    sensitivityParam.connect(apvts.getRawParameterValue(ids.sensitivity));
}

void TransientTrigger::prepareToPlay(double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    detector.prepare(sampleRate, maxBlockSize);
    detector.reset();
    detector.setFilterCutoffImmediate(20.0f);

    scratchSamples = std::max(kMinScratchSamples, maxBlockSize);
    bandHighPass.prepare(sampleRate);
    bandLowPass.prepare(sampleRate);

    const float freq = freqParam.read(DefaultConfig::Sidechain::freq);
    const float size = sizeParam.read(DefaultConfig::Sidechain::size);
    const int rampSamples = static_cast<int>(std::floor(0.02 * sampleRate));
    freqSmoother.reset(rampSamples);
    sizeSmoother.reset(rampSamples);
    freqSmoother.setCurrentAndTargetValue(std::max(kMinEdgeHz, freq));
    sizeSmoother.setCurrentAndTargetValue(std::clamp(size, 0.0f, 1.0f));

    updateFilter(freqSmoother.getCurrentValue(), sizeSmoother.getCurrentValue());
    resetBandPass();
    idleReset = true;
}

void TransientTrigger::resetBandPass()
{
    bandHighPass.reset();
    bandLowPass.reset();
}

void TransientTrigger::reset()
{
    detector.reset();
    resetBandPass();
    idleReset = true;
    publishIdle();
}

void TransientTrigger::updateFilter(float lowerEdgeHz, float width)
{
    const auto edges = edgesFor(sampleRate, lowerEdgeHz, width);
    bandHighPass.setCutoffFrequency(edges.highPassHz);
    bandLowPass.setCutoffFrequency(edges.lowPassHz);
}

void TransientTrigger::publishIdle()
{
    level.store(0.0f, std::memory_order_relaxed);
    flux.store(0.0f, std::memory_order_relaxed);
    threshold.store(0.0f, std::memory_order_relaxed);
    usingSidechain.store(false, std::memory_order_relaxed);
    active.store(false, std::memory_order_relaxed);
}

// The band-pass runs in the detector's own loop, both channels side by side, and the
// detector hears the mean of the filtered channels.
void TransientTrigger::detectBandLimited(const juce::AudioBuffer<float>& input, int numSamples)
{
    const float* left = input.getReadPointer(0);
    const float* right = input.getNumChannels() >= 2 ? input.getReadPointer(1) : nullptr;
    auto highPassState = bandHighPass.state;
    auto lowPassState = bandLowPass.state;
    const auto highPassCoefficients = bandHighPass.coefficients;
    const auto lowPassCoefficients = bandLowPass.coefficients;

    const auto bandPass = [&](FloatLanes x) {
        return StateVariableLanes::lowPass(lowPassState, lowPassCoefficients,
                                           StateVariableLanes::highPass(highPassState, highPassCoefficients, x));
    };

    if (right != nullptr)
        detector.processFrom([&, i = 0]() mutable {
            const auto y = bandPass(FloatLanes{left[i], right[i], 0.0f, 0.0f});
            ++i;
            return (y[0] + y[1]) * 0.5f;
        }, numSamples);
    else
        detector.processFrom([&, i = 0]() mutable { return bandPass(FloatLanes{left[i++], 0.0f, 0.0f, 0.0f})[0]; }, numSamples);

    bandHighPass.state = highPassState;
    bandLowPass.state = lowPassState;
    bandHighPass.snapToZero();
    bandLowPass.snapToZero();
}

void TransientTrigger::detectUnfiltered(const juce::AudioBuffer<float>& input, int numSamples)
{
    if (input.getNumChannels() >= 2)
        detector.processStereo(input.getReadPointer(0), input.getReadPointer(1), numSamples);
    else
        detector.processMono(input.getReadPointer(0), numSamples);
}

bool TransientTrigger::processBlock(const juce::AudioBuffer<float>& input, bool isSidechain, bool isActive)
{
    active.store(isActive, std::memory_order_relaxed);

    if (!isActive)
    {
        if (!idleReset)
        {
            detector.reset();
            resetBandPass();
            idleReset = true;
        }

        publishIdle();
        return false;
    }

    idleReset = false;
    const int numSamples = input.getNumSamples();

    if (numSamples < 1 || input.getNumChannels() < 1)
        return false;

    usingSidechain.store(isSidechain, std::memory_order_relaxed);

    const float freqTarget = std::clamp(freqParam.read(DefaultConfig::Sidechain::freq), kMinEdgeHz, kMaxEdgeHz);
    const float sizeTarget = std::clamp(sizeParam.read(DefaultConfig::Sidechain::size), 0.0f, 1.0f);
    freqSmoother.setTargetValue(freqTarget);
    sizeSmoother.setTargetValue(sizeTarget);
    const float freqNow = freqSmoother.skip(numSamples);
    const float sizeNow = sizeSmoother.skip(numSamples);
    updateFilter(freqNow, sizeNow);

    detector.setSensitivity(std::clamp(sensitivityParam.read(DefaultConfig::Sidechain::sensitivity), 0.0f, 1.0f));

    // Blocks larger than the size the band-pass was prepared for are analysed unfiltered,
    // and its state waits for the next block.
    if (coversEverything(freqNow, sizeNow) || numSamples > scratchSamples)
        detectUnfiltered(input, numSamples);
    else
        detectBandLimited(input, numSamples);

    publishDetector();
    return detector.hasFiredThisCall();
}

void TransientTrigger::publishDetector()
{
    level.store(detector.getLevel(), std::memory_order_relaxed);
    flux.store(detector.getBlockMaxFlux(), std::memory_order_relaxed);
    threshold.store(detector.getThreshold(), std::memory_order_relaxed);
    rearmLevel.store(detector.isArmed() ? 0.0f : 0.5f * detector.getPeak(), std::memory_order_relaxed);

    if (const int onsets = detector.getOnsetsThisCall(); onsets > 0)
        onsetCount.fetch_add(onsets, std::memory_order_relaxed);

    if (const int suppressed = detector.getSuppressedThisCall(); suppressed > 0)
        suppressedCount.fetch_add(suppressed, std::memory_order_relaxed);
}

TransientTrigger::Snapshot TransientTrigger::snapshot() const
{
    return {level.load(std::memory_order_relaxed),
            flux.load(std::memory_order_relaxed),
            threshold.load(std::memory_order_relaxed),
            rearmLevel.load(std::memory_order_relaxed),
            usingSidechain.load(std::memory_order_relaxed),
            active.load(std::memory_order_relaxed),
            onsetCount.load(std::memory_order_relaxed),
            suppressedCount.load(std::memory_order_relaxed)};
}
