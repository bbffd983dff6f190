/*
 * Band-limits a block of input with a high-pass and low-pass pair whose edges glide after the freq
 * and size parameters, feeds the channel mean to a TransientDetector, and publishes what it found
 * in atomics that snapshot reads from another thread. processBlock runs one trigger, and
 * processTogether runs up to kMaxJobs triggers in one loop: beginActiveBlock sets each one's
 * filters and sensitivity, detectTogether packs their filters and detectors into SIMD lanes, and
 * publishDetector stores the results. prepareToPlay comes before any block. An inactive block
 * resets the detector and filters once and publishes idle values.
 */
#include "TransientTrigger.h"

#include <algorithm>
#include <cmath>

namespace
{
// Range for the band's edges in edgesFor, and for the frequency target that beginActiveBlock
// reads.
constexpr float kMinEdgeHz = 20.0f;
constexpr float kMaxEdgeHz = 20000.0f;

// At the defaults the pass band covers everything audible, so filtering would only cost.
bool coversEverything(float lowerEdgeHz, float width)
{
    // True when the lower edge is at about the 20 Hz minimum and the width is at its top, which
    // beginActiveBlock then reports as not band-limited.
    return lowerEdgeHz <= 20.5f && width >= 0.999f;
}
} // namespace

TransientTrigger::ParamIDs TransientTrigger::bandParamIDs(Band band)
{
    return {ParameterIDs::forBand(ParameterIDs::scFreq, band),
            ParameterIDs::forBand(ParameterIDs::scSize, band),
            ParameterIDs::forBand(ParameterIDs::scSensitivity, band)};
}

// At 48 kHz top is min(23760, 20000) = 20000. The high-pass edge is the lower edge held between 20
// Hz and top/√2, and the low-pass edge lies 2^(9.5·width + 0.5) above it, capped at top. So lower
// 100 Hz at width 0.5 gives 100·2^5.25 ≈ 3805 Hz, and lower 20 Hz at width 1 gives 20480, capped
// to 20000. A rate of zero or less counts as 48 kHz, and non-finite settings count as 20 Hz and
// width 1.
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
    // The pass band is never narrower than half an octave above the high-pass edge.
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
    // The detector's own high-pass sits at its 20 Hz minimum and nothing here moves it, so the
    // band limits come from bandHighPass and bandLowPass.
    detector.setFilterCutoffImmediate(20.0f);

    // The largest block that beginActiveBlock lets be band-limited.
    scratchSamples = std::max(kMinScratchSamples, maxBlockSize);
    bandHighPass.prepare(sampleRate);
    bandLowPass.prepare(sampleRate);

    const float freq = freqParam.read(DefaultConfig::Sidechain::freq);
    const float size = sizeParam.read(DefaultConfig::Sidechain::size);
    // A 20 ms glide, for example 960 samples at 48 kHz.
    const int rampSamples = static_cast<int>(std::floor(0.02 * sampleRate));
    freqSmoother.reset(rampSamples);
    sizeSmoother.reset(rampSamples);
    // Both smoothers start at the current values with no glide, so the first block already uses
    // them.
    freqSmoother.setCurrentAndTargetValue(std::max(kMinEdgeHz, freq));
    sizeSmoother.setCurrentAndTargetValue(std::clamp(size, 0.0f, 1.0f));

    updateFilter(freqSmoother.getCurrentValue(), sizeSmoother.getCurrentValue());
    resetBandPass();
    // Marks the state as fresh, so an inactive block that follows does not reset it again.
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

// Leaves rearmLevel and the onset and suppressed counts as they are.
void TransientTrigger::publishIdle()
{
    level.store(0.0f, std::memory_order_relaxed);
    flux.store(0.0f, std::memory_order_relaxed);
    threshold.store(0.0f, std::memory_order_relaxed);
    usingSidechain.store(false, std::memory_order_relaxed);
    active.store(false, std::memory_order_relaxed);
}

// Returns whether the detector fired in this block, and always false while inactive.
bool TransientTrigger::processBlock(const juce::AudioBuffer<float>& input, bool isSidechain, bool isActive)
{
    if (!isActive)
    {
        active.store(false, std::memory_order_relaxed);

        // Resets only on the first inactive block after active ones, because processTogether
        // clears idleReset.
        if (!idleReset)
        {
            detector.reset();
            resetBandPass();
            idleReset = true;
        }

        publishIdle();
        return false;
    }

    // A single trigger takes the same lane path as several triggers together.
    Job job{this, &input, isSidechain, false};
    processTogether(&job, 1);
    return job.fired;
}

// The settings of an active block: the edges glide on by the block's length and the
// sensitivity is read.
TransientTrigger::Hearing TransientTrigger::beginActiveBlock(const juce::AudioBuffer<float>& input, bool isSidechain)
{
    usingSidechain.store(isSidechain, std::memory_order_relaxed);
    const int numSamples = input.getNumSamples();

    const float freqTarget = std::clamp(freqParam.read(DefaultConfig::Sidechain::freq), kMinEdgeHz, kMaxEdgeHz);
    const float sizeTarget = std::clamp(sizeParam.read(DefaultConfig::Sidechain::size), 0.0f, 1.0f);
    freqSmoother.setTargetValue(freqTarget);
    sizeSmoother.setTargetValue(sizeTarget);
    // The glide moves by the whole block, so the filter coefficients change once per block, to the
    // value reached at the block's end.
    const float freqNow = freqSmoother.skip(numSamples);
    const float sizeNow = sizeSmoother.skip(numSamples);
    updateFilter(freqNow, sizeNow);

    // Sensitivity is not smoothed and takes effect at once.
    detector.setSensitivity(std::clamp(sensitivityParam.read(DefaultConfig::Sidechain::sensitivity), 0.0f, 1.0f));

    // Blocks larger than the size the band-pass was prepared for are analysed unfiltered,
    // and its state waits for the next block.
    return {!coversEverything(freqNow, sizeNow) && numSamples <= scratchSamples, input.getNumChannels() >= 2};
}

void TransientTrigger::processTogether(Job* jobs, int numJobs)
{
    std::array<Job*, kMaxJobs> running{};
    std::array<Hearing, kMaxJobs> hearings{};
    int numRunning = 0;
    int numSamples = 0;

    // Jobs past kMaxJobs are not looked at.
    for (int j = 0; j < std::min(numJobs, kMaxJobs); ++j)
    {
        auto& job = jobs[j];
        auto& trigger = *job.trigger;
        job.fired = false;
        // Set even for an empty input, which the next check then leaves without detection or
        // publishing.
        trigger.active.store(true, std::memory_order_relaxed);
        trigger.idleReset = false;

        if (job.input->getNumSamples() < 1 || job.input->getNumChannels() < 1)
            continue;

        // One loop runs every lane, so all running inputs must have the same length.
        jassert(numRunning == 0 || job.input->getNumSamples() == numSamples);
        numSamples = job.input->getNumSamples();
        hearings[static_cast<size_t>(numRunning)] = trigger.beginActiveBlock(*job.input, job.usingSidechain);
        running[static_cast<size_t>(numRunning++)] = &job;
    }

    if (numRunning == 0)
        return;

    // Packs the running jobs together, so running job j is lane j in detectTogether; fired is
    // written back through the running pointers.
    std::array<Job, kMaxJobs> lanesJobs{};

    for (int j = 0; j < numRunning; ++j)
        lanesJobs[static_cast<size_t>(j)] = *running[static_cast<size_t>(j)];

    detectTogether(lanesJobs.data(), hearings.data(), numRunning, numSamples);

    for (int j = 0; j < numRunning; ++j)
    {
        auto& trigger = *running[static_cast<size_t>(j)]->trigger;
        trigger.publishDetector();
        running[static_cast<size_t>(j)]->fired = trigger.detector.hasFiredThisCall();
    }
}

// Job j's channels take lanes 2j and 2j + 1 of the band-pass registers (two jobs to a
// register); its detector hears lane j of the means. A job whose input is not band-limited
// leaves its filters' state as it was, and a mono job its second channel's.
void TransientTrigger::detectTogether(Job* jobs, const Hearing* hearings, int numJobs, int numSamples)
{
    const float* left[kMaxJobs];
    const float* right[kMaxJobs];
    TransientDetector::Lanes detectors{};
    StateVariableLanes::State savedHigh[kMaxJobs];
    StateVariableLanes::State savedLow[kMaxJobs];
    MaskLanes bandLimited{};
    MaskLanes stereo{};

    for (int j = 0; j < kMaxJobs; ++j)
    {
        const auto at = static_cast<size_t>(j);
        const bool used = j < numJobs;
        // Unused lanes read job 0's input so every pointer is valid, and their null detector makes
        // processLanes ignore their samples.
        const auto& input = *jobs[used ? j : 0].input;
        left[j] = input.getReadPointer(0);
        // A mono job filters its first channel in both of its lanes.
        right[j] = input.getNumChannels() >= 2 ? input.getReadPointer(1) : left[j];
        detectors[at] = used ? &jobs[j].trigger->detector : nullptr;
        bandLimited[j] = used && hearings[j].bandLimited ? -1 : 0;
        stereo[j] = used && hearings[j].stereo ? -1 : 0;
        savedHigh[j] = used ? jobs[j].trigger->bandHighPass.state : StateVariableLanes::State{};
        savedLow[j] = used ? jobs[j].trigger->bandLowPass.state : StateVariableLanes::State{};
    }

    const auto coefficientsOf = [&](int j, bool high) {
        const auto* trigger = jobs[j < numJobs ? j : 0].trigger;
        return high ? trigger->bandHighPass.coefficients : trigger->bandLowPass.coefficients;
    };

    // Register 0 holds jobs 0 and 1 and register 1 holds jobs 2 and 3, each as left then right in
    // lanes 0 and 1 of its own state.
    StateVariableLanes::State highState[2] = {StateVariableLanes::lowHalves(savedHigh[0], savedHigh[1]),
                                              StateVariableLanes::lowHalves(savedHigh[2], savedHigh[3])};
    StateVariableLanes::State lowState[2] = {StateVariableLanes::lowHalves(savedLow[0], savedLow[1]),
                                             StateVariableLanes::lowHalves(savedLow[2], savedLow[3])};
    const StateVariableLanes::Coefficients highCoefficients[2] = {
        StateVariableLanes::lowHalves(coefficientsOf(0, true), coefficientsOf(1, true)),
        StateVariableLanes::lowHalves(coefficientsOf(2, true), coefficientsOf(3, true))};
    const StateVariableLanes::Coefficients lowCoefficients[2] = {
        StateVariableLanes::lowHalves(coefficientsOf(0, false), coefficientsOf(1, false)),
        StateVariableLanes::lowHalves(coefficientsOf(2, false), coefficientsOf(3, false))};

    // The mean of a pair of lanes (a stereo job's two channels), or its first lane alone.
    const auto meansOf = [&stereo](FloatLanes first, FloatLanes second) {
        // Shuffle indices 4 to 7 refer to the second register, so even holds the left channels of
        // jobs 0 to 3 and odd holds their right channels.
        const FloatLanes even = __builtin_shufflevector(first, second, 0, 2, 4, 6);
        const FloatLanes odd = __builtin_shufflevector(first, second, 1, 3, 5, 7);
        return lanes::select(stereo, (even + odd) * 0.5f, even);
    };

    // Every lane runs through both filters on each sample, and the bandLimited mask picks either
    // the filtered mean or the raw mean for that job's detector.
    TransientDetector::processLanes(detectors, [&, i = 0]() mutable {
        FloatLanes x[2] = {{left[0][i], right[0][i], left[1][i], right[1][i]}, {left[2][i], right[2][i], left[3][i], right[3][i]}};
        ++i;
        FloatLanes y[2];

        for (int r = 0; r < 2; ++r)
            y[r] = StateVariableLanes::lowPass(lowState[r], lowCoefficients[r],
                                               StateVariableLanes::highPass(highState[r], highCoefficients[r], x[r]));

        return lanes::select(bandLimited, meansOf(y[0], y[1]), meansOf(x[0], x[1]));
    }, numSamples);

    for (int j = 0; j < numJobs; ++j)
    {
        auto& trigger = *jobs[j].trigger;
        const auto& registerHigh = highState[j / 2];
        const auto& registerLow = lowState[j / 2];
        const bool second = j % 2 == 1;

        // Lanes 0 and 1 of the job's own state, from its pair of lanes in the register.
        const auto ownLanes = [second](FloatLanes packed, FloatLanes own) {
            // Indices 6 and 7 are lanes 2 and 3 of the job's saved state, which stay as they were.
            return second ? __builtin_shufflevector(packed, own, 2, 3, 6, 7) : __builtin_shufflevector(packed, own, 0, 1, 6, 7);
        };

        // A job that was not band-limited keeps its saved filter state, so the filtering of this
        // block is discarded for it.
        if (!hearings[j].bandLimited)
            continue;

        trigger.bandHighPass.state = {ownLanes(registerHigh.s1, savedHigh[j].s1), ownLanes(registerHigh.s2, savedHigh[j].s2)};
        trigger.bandLowPass.state = {ownLanes(registerLow.s1, savedLow[j].s1), ownLanes(registerLow.s2, savedLow[j].s2)};

        if (!hearings[j].stereo)
        {
            // Only the first channel ran through the filters.
            for (auto* state : {&trigger.bandHighPass.state, &trigger.bandLowPass.state})
            {
                const auto& saved = state == &trigger.bandHighPass.state ? savedHigh[j] : savedLow[j];
                state->s1[1] = saved.s1[1];
                state->s2[1] = saved.s2[1];
            }
        }

        // Clears denormal-sized state before the next block.
        trigger.bandHighPass.snapToZero();
        trigger.bandLowPass.snapToZero();
    }
}

void TransientTrigger::publishDetector()
{
    level.store(detector.getLevel(), std::memory_order_relaxed);
    flux.store(detector.getBlockMaxFlux(), std::memory_order_relaxed);
    threshold.store(detector.getThreshold(), std::memory_order_relaxed);
    // Matches updateArming: while disarmed, a flux below half the peak re-arms, and the value is 0
    // while armed.
    rearmLevel.store(detector.isArmed() ? 0.0f : 0.5f * detector.getPeak(), std::memory_order_relaxed);

    // The counts add up across blocks, and nothing here resets them.
    if (const int onsets = detector.getOnsetsThisCall(); onsets > 0)
        onsetCount.fetch_add(onsets, std::memory_order_relaxed);

    if (const int suppressed = detector.getSuppressedThisCall(); suppressed > 0)
        suppressedCount.fetch_add(suppressed, std::memory_order_relaxed);
}

TransientTrigger::Snapshot TransientTrigger::snapshot() const
{
    // Each field is loaded on its own with relaxed order, so a snapshot taken while the audio
    // thread publishes can mix values from two blocks.
    return {level.load(std::memory_order_relaxed),
            flux.load(std::memory_order_relaxed),
            threshold.load(std::memory_order_relaxed),
            rearmLevel.load(std::memory_order_relaxed),
            usingSidechain.load(std::memory_order_relaxed),
            active.load(std::memory_order_relaxed),
            onsetCount.load(std::memory_order_relaxed),
            suppressedCount.load(std::memory_order_relaxed)};
}
