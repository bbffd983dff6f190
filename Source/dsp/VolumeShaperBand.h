#pragma once

#include "ConvergenceTrackingSmoother.h"
#include "ParameterLayout.h"
#include "RawParameter.h"
#include "FloatLanes.h"
#include "ShaperCurve.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Shapes one band's gain with its curve. The cycle runs at a free, tempo-synced, note or
    audio rate, follows the host's transport, or is restarted by queued triggers; the
    gain follows the curve by the band's depth through a two-stage smoother. All calls but
    connectAPVTS and snapshot come from the audio thread. */
class VolumeShaperBand
{
public:
    static constexpr int kMaxPendingTriggers = 16;
    static constexpr int kNumSyncDivisions = 18;

    /** The fastest tempo the band follows; no host plays faster, and beyond it a broken
        tempo (say 1e40) would overflow the rate. */
    static constexpr double kMaxTempoBpm = 1000.0;

    /** Cycles per quarter note of each tempo division, as single-precision fractions. */
    static const std::array<double, kNumSyncDivisions> kSyncCyclesPerQuarter;

    enum RateMode
    {
        rateHz = 0,
        rateSync = 1,
        rateNote = 2,
        rateAudio = 3
    };

    struct Snapshot
    {
        float phase = 0.0f;
        float curveValue = 1.0f;
        float minGain = 1.0f;
        int triggerCount = 0;
    };

    struct RateInfo
    {
        float hz = 0.0f;
        double cyclesPerQuarter = 1.0;
        bool synced = false;
        bool audioRate = false;
    };

    struct BlockParams
    {
        float depth = 0.0f;
        double phaseIncrement = 0.0;
        float smoothMs = 0.0f;
        bool oneShot = false;
        bool hostLocked = false;
        double hostCyclePosition = 0.0;
        double hostCyclesPerSample = 0.0;
    };

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts, Band band);
    void prepareToPlay(double newSampleRate);
    void reset();

    /** Queues a restart at a sample position of the coming block; a full queue drops it. */
    void fireTrigger(int samplePosition);

    bool usesTransientTrigger() const;
    RateInfo resolveRate() const;
    double getCycleSeconds() const;
    BlockParams resolveBlockParams() const;

    void processBlock(juce::AudioBuffer<float>& buffer);

    static constexpr int kMaxTogether = 4;

    /** Shapes up to kMaxTogether bands' buffers of one length at once: their gain
        smoothing recursions run side by side in one SIMD register. Each band ends as its
        own processBlock would leave it. */
    static void processTogether(VolumeShaperBand* const* bands, juce::AudioBuffer<float>* const* buffers, int count);

    Snapshot snapshot() const;

    /** The gain a curve value gives at a depth: depth 1 at curve value 0 is silence. */
    static float gainFor(float curveValue, float depth);

    /** One-pole coefficient such that two cascaded stages reach 90 % of a step after the
        smoothing time. */
    static float gainCoefficientFor(double rate, float smoothMs);

    static RateInfo rateFor(int mode, float normalisedRate, double bpm);

    /** A host tempo the band can use: within 0..kMaxTempoBpm, 120 when it is not a number. */
    static double limitTempo(double bpm);

    ShaperCurve curve;

    // Written by the processor from the host's play head before every block.
    bool hostPlaying = false;
    double hostPpq = 0.0;
    double hostBpm = 120.0;

private:
    static constexpr int kChunkSize = 256;

    // What the target pass carries from one chunk to the next.
    struct TargetState
    {
        double phase;
        int nextTrigger;
        float curveValue;
    };

    struct Shaping;

    Shaping beginShaping(juce::AudioBuffer<float>& buffer);
    static bool smoothAlone(float* gains, int numSamples, float& stage1, float& stage2, float coeff, bool steadyTarget);
    static void smoothTogether(std::array<std::array<float, kChunkSize>, kMaxTogether>& gains, int numBands, int numSamples,
                               FloatLanes& stage1, FloatLanes& stage2, FloatLanes coeff);
    bool computeTargets(const BlockParams& p, const ShaperCurve::Points& points, int firstSample, int numSamples,
                        TargetState& state, float* targets);
    void fillPositions(const BlockParams& p, int firstSample, int numSamples, TargetState& state, float* positions);
    double advanceOneShot(double cyclePhase, double increment);
    void updateGainCoefficient(float smoothMs);
    void glideToUnity(juce::AudioBuffer<float>& buffer);
    void drainPendingTriggers();
    void restartCycle();
    void publish(float curveValue, float minGain);

    double sampleRate = 44100.0;

    RawParameter enabledParam;
    RawParameter depthParam;
    RawParameter rateParam;
    RawParameter rateModeParam;
    RawParameter triggerParam;
    RawParameter envModeParam;
    RawParameter smoothParam;

    // In double: in single precision a slow cycle at a high sample rate runs off pace or
    // stops, as the increment falls below the resolution of the phase.
    double phase = 0.0;
    std::array<int, kMaxPendingTriggers> pendingTriggers{};
    int pendingCount = 0;
    int triggerCount = 0;
    bool oneShotRunning = false;

    ConvergenceTrackingSmoother<float> depthSmoother;
    float gainCoeff = 1.0f;
    float coeffSmoothMs = -1.0f;
    double coeffSampleRate = 0.0;
    float gainStage1 = 1.0f;
    float gainStage2 = 1.0f;

    std::atomic<float> publishedPhase{0.0f};
    std::atomic<float> publishedCurveValue{1.0f};
    std::atomic<float> publishedMinGain{1.0f};
    std::atomic<int> publishedTriggerCount{0};
};
