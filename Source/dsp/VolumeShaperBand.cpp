#include "VolumeShaperBand.h"

#include "FastMath.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double asStoredFraction(float numerator, float denominator)
{
    return static_cast<double>(numerator / denominator);
}

// e^(-x) (1 + x) = 0.1: two cascaded one-poles with this time constant reach 90 % of a
// step after the smoothing time.
constexpr float kTwoStageNinetyPercent = 3.8897f;

constexpr float kLog2TenOverTwenty = 0.166096404744368f;

// Curve value and depth both lie in 0..1, so gainDb lies in -100..0.
inline float gainForDepth(float curveValue, float depth)
{
    const float gainDb = -100.0f * depth * depth * (1.0f - curveValue);
    const float gain = fastmath::exp2OfNonPositive(gainDb * kLog2TenOverTwenty);

    // Exactly -100 dB is silence rather than 10^-5; the cap is 0 there and huge elsewhere.
    const float cap = (gainDb + 100.0f) * 1e30f;
    return cap < gain ? cap : gain;
}

// Within this distance of unity (-80 dB of the signal) a gliding gain counts as arrived.
constexpr float kUnityTolerance = 1e-4f;
} // namespace

const std::array<double, VolumeShaperBand::kNumSyncDivisions> VolumeShaperBand::kSyncCyclesPerQuarter{
    asStoredFraction(1, 64), asStoredFraction(1, 32), asStoredFraction(1, 16), asStoredFraction(1, 8),
    asStoredFraction(1, 4),  asStoredFraction(1, 2),  asStoredFraction(1, 3),  asStoredFraction(3, 4),
    asStoredFraction(1, 1),  asStoredFraction(2, 3),  asStoredFraction(3, 2),  asStoredFraction(2, 1),
    asStoredFraction(4, 3),  asStoredFraction(3, 1),  asStoredFraction(4, 1),  asStoredFraction(8, 3),
    asStoredFraction(6, 1),  asStoredFraction(8, 1)};

void VolumeShaperBand::connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band)
{
    const auto connect = [&apvts, band](RawParameter& parameter, const char* base) {
        parameter.connect(apvts.getRawParameterValue(ParameterIDs::forBand(base, band)));
    };

    connect(enabledParam, ParameterIDs::shaperEnabled);
    connect(depthParam, ParameterIDs::shaperDepth);
    connect(rateParam, ParameterIDs::shaperRate);
    connect(rateModeParam, ParameterIDs::shaperRateMode);
    connect(triggerParam, ParameterIDs::shaperTrigger);
    connect(envModeParam, ParameterIDs::shaperEnvMode);
    connect(smoothParam, ParameterIDs::shaperSmooth);

    curve.connectAPVTS(apvts, band);
}

void VolumeShaperBand::prepareToPlay(double newSampleRate)
{
    sampleRate = newSampleRate;

    const float depth = depthParam.read(DefaultConfig::Shaper::depth);
    depthSmoother.setRampLength(static_cast<int>(std::floor(0.005 * sampleRate)));
    depthSmoother.jumpTo(depth);

    if (sampleRate > 0.0)
        updateGainCoefficient(smoothParam.read(DefaultConfig::Shaper::smoothMs));

    gainStage1 = gainStage2 = 1.0f;
    phase = 0.0;
    oneShotRunning = false;
    pendingCount = 0;
}

void VolumeShaperBand::reset()
{
    gainStage1 = gainStage2 = 1.0f;
    phase = 0.0;
    oneShotRunning = false;
    pendingCount = 0;

    publishedPhase.store(0.0f, std::memory_order_relaxed);
    publishedCurveValue.store(1.0f, std::memory_order_relaxed);
    publishedMinGain.store(1.0f, std::memory_order_relaxed);
}

void VolumeShaperBand::fireTrigger(int samplePosition)
{
    if (pendingCount < kMaxPendingTriggers)
        pendingTriggers[static_cast<size_t>(pendingCount++)] = std::max(samplePosition, 0);
}

void VolumeShaperBand::restartCycle()
{
    phase = 0.0;
    oneShotRunning = true;
    ++triggerCount;
}

// Triggers that arrive while nothing is processed still count, once for the whole queue.
void VolumeShaperBand::drainPendingTriggers()
{
    if (pendingCount > 0)
        restartCycle();

    pendingCount = 0;
    publishedTriggerCount.store(triggerCount, std::memory_order_relaxed);
}

bool VolumeShaperBand::usesTransientTrigger() const
{
    return triggerParam.choice(0) == 1;
}

double VolumeShaperBand::limitTempo(double bpm)
{
    return std::isnan(bpm) ? 120.0 : std::clamp(bpm, 0.0, kMaxTempoBpm);
}

VolumeShaperBand::RateInfo VolumeShaperBand::rateFor(int mode, float normalisedRate, double bpm)
{
    const float v = std::clamp(normalisedRate, 0.0f, 1.0f);
    const double tempo = limitTempo(bpm);
    RateInfo info;

    switch (std::clamp(mode, static_cast<int>(rateHz), static_cast<int>(rateAudio)))
    {
        case rateHz:
            info.hz = static_cast<float>(0.01 * std::pow(5000.0, static_cast<double>(v)));
            break;

        case rateSync:
        {
            const int division = std::clamp(static_cast<int>(v * 17.0f + 0.5f), 0, kNumSyncDivisions - 1);
            info.cyclesPerQuarter = kSyncCyclesPerQuarter[static_cast<size_t>(division)];
            info.hz = static_cast<float>(tempo / 60.0 * info.cyclesPerQuarter);
            info.synced = true;
            break;
        }

        case rateNote:
        {
            const int semitones = std::clamp(static_cast<int>(v * 107.0f + 0.5f), 0, 107) - 57;
            info.hz = static_cast<float>(440.0 * std::exp2(semitones / 12.0));
            info.audioRate = true;
            break;
        }

        default:
            info.hz = static_cast<float>(20.0 * std::pow(1000.0, static_cast<double>(v)));
            info.audioRate = true;
            break;
    }

    return info;
}

VolumeShaperBand::RateInfo VolumeShaperBand::resolveRate() const
{
    return rateFor(rateModeParam.choice(rateSync), rateParam.read(DefaultConfig::Shaper::rate), hostBpm);
}

double VolumeShaperBand::getCycleSeconds() const
{
    const float hz = resolveRate().hz;
    return hz > 1e-6f ? 1.0 / static_cast<double>(hz) : 0.0;
}

VolumeShaperBand::BlockParams VolumeShaperBand::resolveBlockParams() const
{
    BlockParams p;
    p.depth = std::clamp(depthParam.read(DefaultConfig::Shaper::depth), 0.0f, 1.0f);
    p.smoothMs = std::clamp(smoothParam.read(DefaultConfig::Shaper::smoothMs), 0.15f, 30.0f);

    const auto rate = resolveRate();
    const bool rateKnown = sampleRate > 0.0;
    p.phaseIncrement = rateKnown ? static_cast<double>(rate.hz) / sampleRate : 0.0;

    // At audio rates the knob spans 1 % to 100 % of one cycle, so the gain keeps its shape.
    if (rate.audioRate)
    {
        const float s = (p.smoothMs - 0.15f) / 29.85f;
        p.smoothMs = 1000.0f / std::max(0.001f, rate.hz) * 0.01f * std::pow(100.0f, std::pow(s, 0.25f));
    }

    const bool transient = triggerParam.choice(0) == 1;
    const bool envelope = envModeParam.choice(1) == 1;
    p.oneShot = transient && envelope;
    const bool transportUsable = std::isfinite(hostPpq) && rateKnown;
    p.hostLocked = rate.synced && hostPlaying && !transient && transportUsable;

    // A position so far out that its count of cycles overflows is a whole number of cycles:
    // every division is a single-precision fraction, so from 2^78 quarter notes on each
    // position is a multiple of its denominator. Its phase is 0; infinity minus infinity
    // would leave NaN in the phase, and the cycle would stand still until the host played
    // from a sane position again.
    const double cyclePosition = hostPpq * rate.cyclesPerQuarter;
    p.hostCyclePosition = transportUsable && std::isfinite(cyclePosition) ? cyclePosition : 0.0;
    p.hostCyclesPerSample = rateKnown ? limitTempo(hostBpm) / 60.0 / sampleRate * rate.cyclesPerQuarter : 0.0;
    return p;
}

float VolumeShaperBand::gainFor(float curveValue, float depth)
{
    return gainForDepth(std::clamp(curveValue, 0.0f, 1.0f), std::clamp(depth, 0.0f, 1.0f));
}

float VolumeShaperBand::gainCoefficientFor(double rate, float smoothMs)
{
    const double seconds = std::max(0.01f, smoothMs) * 0.001f;
    return 1.0f - std::exp(-1.0f / static_cast<float>(rate * seconds / kTwoStageNinetyPercent));
}

void VolumeShaperBand::updateGainCoefficient(float smoothMs)
{
    if (sampleRate <= 0.0 || (smoothMs == coeffSmoothMs && sampleRate == coeffSampleRate))
        return;

    gainCoeff = gainCoefficientFor(sampleRate, smoothMs);
    coeffSmoothMs = smoothMs;
    coeffSampleRate = sampleRate;
}

void VolumeShaperBand::publish(float curveValue, float minGain)
{
    publishedPhase.store(static_cast<float>(phase), std::memory_order_relaxed);
    publishedCurveValue.store(curveValue, std::memory_order_relaxed);
    publishedMinGain.store(minGain, std::memory_order_relaxed);
    publishedTriggerCount.store(triggerCount, std::memory_order_relaxed);
}

// True when every target is the same: the curve on a level stretch and the depth at rest.
bool VolumeShaperBand::computeTargets(const BlockParams& p, const ShaperCurve::Points& points, int firstSample, int numSamples,
                                      TargetState& state, float* targets)
{
    std::array<float, kChunkSize> positions;
    std::array<float, kChunkSize> curveValues;
    std::array<float, kChunkSize> depths;

    fillPositions(p, firstSample, numSamples, state, positions.data());
    const bool steadyDepth = depthSmoother.getNextValues(p.depth, depths.data(), numSamples);
    const bool levelCurve = curve.evaluateBlock(points, positions.data(), curveValues.data(), numSamples);
    state.curveValue = curveValues[static_cast<size_t>(numSamples - 1)];

    const auto target = [&curveValues, &depths](size_t j) {
        return gainForDepth(std::clamp(curveValues[j], 0.0f, 1.0f), std::clamp(depths[j], 0.0f, 1.0f));
    };

    if (steadyDepth && levelCurve)
    {
        std::fill_n(targets, numSamples, target(0));
        return true;
    }

    // The powers of ten in a loop of their own, which the compiler vectorises.
    for (size_t j = 0; j < static_cast<size_t>(numSamples); ++j)
        targets[j] = target(j);

    return false;
}

// The cycle position of each sample of a chunk: between two queued triggers the phase
// runs one way for the whole stretch, so each way has a loop of its own.
void VolumeShaperBand::fillPositions(const BlockParams& p, int firstSample, int numSamples, TargetState& state, float* positions)
{
    double cyclePhase = state.phase;
    int j = 0;

    while (j < numSamples)
    {
        while (state.nextTrigger < pendingCount && pendingTriggers[static_cast<size_t>(state.nextTrigger)] <= firstSample + j)
        {
            restartCycle();
            cyclePhase = 0.0;
            ++state.nextTrigger;
        }

        const int end = state.nextTrigger < pendingCount
                            ? std::clamp(pendingTriggers[static_cast<size_t>(state.nextTrigger)] - firstSample, j + 1, numSamples)
                            : numSamples;

        if (p.hostLocked)
        {
            for (; j < end; ++j)
            {
                const double u = (firstSample + j) * p.hostCyclesPerSample + p.hostCyclePosition;
                cyclePhase = u - std::floor(u);
                positions[j] = static_cast<float>(cyclePhase);
            }
        }
        else if (p.oneShot)
        {
            for (; j < end; ++j)
            {
                positions[j] = static_cast<float>(cyclePhase);
                cyclePhase = advanceOneShot(cyclePhase, p.phaseIncrement);
            }
        }
        else
        {
            // Counted from the stretch's start rather than sample after sample, so that no
            // sample waits for the one before it.
            // The count is a double: converting an int on every sample would chain the
            // samples through the conversion's register after all.
            const double start = cyclePhase;
            double count = 0.0;

            for (; j < end; ++j)
            {
                const double u = start + count * p.phaseIncrement;
                positions[j] = static_cast<float>(u >= 1.0 ? u - std::floor(u) : u);
                count += 1.0;
            }

            const double next = start + count * p.phaseIncrement;
            cyclePhase = next >= 1.0 ? next - std::floor(next) : next;
        }
    }

    state.phase = cyclePhase;
}

// A pass of the envelope runs once up to the end of the cycle and waits there.
double VolumeShaperBand::advanceOneShot(double cyclePhase, double increment)
{
    if (!oneShotRunning)
        return cyclePhase;

    cyclePhase += increment;

    if (cyclePhase < 1.0)
        return cyclePhase;

    oneShotRunning = false;
    return 1.0;
}

// Switched off, the gain glides back to unity just as it glides away from unity when the
// band is switched on, so neither switch clicks; once there the audio passes untouched.
void VolumeShaperBand::glideToUnity(juce::AudioBuffer<float>& buffer)
{
    float minGain = 1.0f;

    if (gainStage1 != 1.0f || gainStage2 != 1.0f)
    {
        auto* const* channels = buffer.getArrayOfWritePointers();
        const int numChannels = buffer.getNumChannels();
        float stage1 = gainStage1;
        float stage2 = gainStage2;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            stage1 += (1.0f - stage1) * gainCoeff;
            stage2 += (stage1 - stage2) * gainCoeff;

            for (int ch = 0; ch < numChannels; ++ch)
                channels[ch][i] *= stage2;

            minGain = std::min(minGain, stage2);
        }

        // With long smoothing times the steps can fall below the resolution of a float
        // near 1 before the tolerance is reached; a glide that no longer moves has arrived.
        const bool stalled = stage1 == gainStage1 && stage2 == gainStage2;
        const bool arrived = stalled || (std::abs(1.0f - stage1) < kUnityTolerance && std::abs(1.0f - stage2) < kUnityTolerance);
        gainStage1 = arrived ? 1.0f : stage1;
        gainStage2 = arrived ? 1.0f : stage2;
    }

    publish(1.0f, minGain);
}

void VolumeShaperBand::processBlock(juce::AudioBuffer<float>& buffer)
{
    VolumeShaperBand* band = this;
    juce::AudioBuffer<float>* bandBuffer = &buffer;
    processTogether(&band, &bandBuffer, 1);
}

// A band that shapes this block: what it works with for the whole block, and where it
// stands.
struct VolumeShaperBand::Shaping
{
    VolumeShaperBand* band;
    juce::AudioBuffer<float>* buffer;
    ShaperCurve::Points points;
    BlockParams params;
    TargetState state;
    float minGain;
};

void VolumeShaperBand::processTogether(VolumeShaperBand* const* bandsToRun, juce::AudioBuffer<float>* const* buffers, int count)
{
    std::array<Shaping, kMaxTogether> shaping;
    int numShaping = 0;
    int numSamples = 0;

    for (int k = 0; k < std::min(count, kMaxTogether); ++k)
    {
        auto& band = *bandsToRun[k];
        auto& buffer = *buffers[k];

        if (buffer.getNumSamples() < 1 || buffer.getNumChannels() < 1)
        {
            band.drainPendingTriggers();
            continue;
        }

        if (!band.enabledParam.isOn(true))
        {
            band.drainPendingTriggers();
            band.glideToUnity(buffer);
            continue;
        }

        jassert(numShaping == 0 || buffer.getNumSamples() == numSamples);
        numSamples = buffer.getNumSamples();
        shaping[static_cast<size_t>(numShaping++)] = band.beginShaping(buffer);
    }

    if (numShaping == 0)
        return;

    // Per chunk, three passes: each band's target gains (curve, depth, power of ten); the
    // bands' smoothing recursions side by side in one register, their latency overlapping;
    // and each band's multiply of its channels, vectorised.
    std::array<std::array<float, kChunkSize>, kMaxTogether> gains;
    FloatLanes stage1{1.0f, 1.0f, 1.0f, 1.0f};
    FloatLanes stage2 = stage1;
    FloatLanes coeff{};

    for (int k = 0; k < numShaping; ++k)
    {
        const auto& band = *shaping[static_cast<size_t>(k)].band;
        stage1[k] = band.gainStage1;
        stage2[k] = band.gainStage2;
        coeff[k] = band.gainCoeff;
    }

    for (int chunkStart = 0; chunkStart < numSamples; chunkStart += kChunkSize)
    {
        const int chunkLength = std::min(kChunkSize, numSamples - chunkStart);

        bool steadyTargets = true;

        for (int k = 0; k < numShaping; ++k)
        {
            auto& s = shaping[static_cast<size_t>(k)];
            steadyTargets = s.band->computeTargets(s.params, s.points, chunkStart, chunkLength, s.state,
                                                   gains[static_cast<size_t>(k)].data())
                            && steadyTargets;
        }

        // A band alone whose gain has settled on a steady target holds it: no recursion,
        // and no multiply where it is unity.
        bool steadyGain = false;

        if (numShaping == 1)
        {
            float first = stage1[0];
            float second = stage2[0];
            steadyGain = smoothAlone(gains[0].data(), chunkLength, first, second, coeff[0], steadyTargets);
            stage1[0] = first;
            stage2[0] = second;
        }
        else
        {
            smoothTogether(gains, numShaping, chunkLength, stage1, stage2, coeff);
        }

        for (int k = 0; k < numShaping; ++k)
        {
            auto& s = shaping[static_cast<size_t>(k)];
            const auto* bandGains = gains[static_cast<size_t>(k)].data();

            if (steadyGain)
            {
                s.minGain = std::min(s.minGain, bandGains[0]);

                if (bandGains[0] == 1.0f)
                    continue;
            }
            else
            {
                s.minGain = std::min(s.minGain, juce::FloatVectorOperations::findMinimum(bandGains, chunkLength));
            }

            for (int ch = 0; ch < s.buffer->getNumChannels(); ++ch)
                juce::FloatVectorOperations::multiply(s.buffer->getWritePointer(ch, chunkStart), bandGains, chunkLength);
        }
    }

    for (int k = 0; k < numShaping; ++k)
    {
        auto& s = shaping[static_cast<size_t>(k)];
        auto& band = *s.band;
        band.phase = s.state.phase;
        band.gainStage1 = stage1[k];
        band.gainStage2 = stage2[k];

        // Triggers placed beyond the block are discarded.
        band.pendingCount = 0;
        band.publish(s.state.curveValue, s.minGain);
    }
}

// A band alone keeps its recursion in plain registers, which costs fewer instructions than
// a lane of a register does. Toward a steady target the recursion stops once a step no
// longer moves it, as no later step would; true when it never moved in this chunk.
bool VolumeShaperBand::smoothAlone(float* gains, int numSamples, float& stage1, float& stage2, float coeff, bool steadyTarget)
{
    float first = stage1;
    float second = stage2;
    int j = 0;

    for (; j < numSamples; ++j)
    {
        const float nextFirst = first + (gains[j] - first) * coeff;
        const float nextSecond = second + (nextFirst - second) * coeff;

        if (steadyTarget && nextFirst == first && nextSecond == second)
            break;

        first = nextFirst;
        second = nextSecond;
        gains[j] = second;
    }

    std::fill(gains + j, gains + numSamples, second);
    stage1 = first;
    stage2 = second;
    return j == 0;
}

void VolumeShaperBand::smoothTogether(std::array<std::array<float, kChunkSize>, kMaxTogether>& gains, int numBands, int numSamples,
                                      FloatLanes& stage1, FloatLanes& stage2, FloatLanes coeff)
{
    for (int k = numBands; k < kMaxTogether; ++k)
        std::fill_n(gains[static_cast<size_t>(k)].begin(), numSamples, 1.0f);

    for (size_t j = 0; j < static_cast<size_t>(numSamples); ++j)
    {
        const FloatLanes target{gains[0][j], gains[1][j], gains[2][j], gains[3][j]};
        stage1 += (target - stage1) * coeff;
        stage2 += (stage1 - stage2) * coeff;

        for (size_t k = 0; k < static_cast<size_t>(kMaxTogether); ++k)
            gains[k][j] = stage2[k];
    }
}

VolumeShaperBand::Shaping VolumeShaperBand::beginShaping(juce::AudioBuffer<float>& buffer)
{
    Shaping s{this, &buffer, curve.capturePoints(), resolveBlockParams(), {}, 1.0f};
    updateGainCoefficient(s.params.smoothMs);

    // An envelope that has not been triggered rests at its end.
    if (s.params.oneShot && !oneShotRunning)
        phase = 1.0;

    s.state = {phase, 0, 1.0f};
    return s;
}

VolumeShaperBand::Snapshot VolumeShaperBand::snapshot() const
{
    return {publishedPhase.load(std::memory_order_relaxed),
            publishedCurveValue.load(std::memory_order_relaxed),
            publishedMinGain.load(std::memory_order_relaxed),
            publishedTriggerCount.load(std::memory_order_relaxed)};
}
