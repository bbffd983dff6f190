#pragma once

#include "ParameterLayout.h"
#include "RawParameter.h"
#include "StateVariableLanes.h"
#include "TransientDetector.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>

/** One band's onset source: band-limits the detection signal by the band's trigger
    frequency and size, runs the transient detector on it with the band's sensitivity and
    publishes what the detector view draws. Runs once per block on the audio thread. */
class TransientTrigger
{
public:
    /** Blocks up to this size, or the prepared size when larger, pass the band-pass. */
    static constexpr int kMinScratchSamples = 8192;

    struct ParamIDs
    {
        juce::String freq;
        juce::String size;
        juce::String sensitivity;
    };

    struct Snapshot
    {
        float level = 0.0f;
        float flux = 0.0f;
        float threshold = 0.0f;
        float rearmLevel = 0.0f;
        bool usingSidechain = false;
        bool active = false;
        int onsetCount = 0;
        int suppressedCount = 0;
    };

    /** Pass band of the detection filter. */
    struct Edges
    {
        float highPassHz = 0.0f;
        float lowPassHz = 0.0f;
    };

    static ParamIDs bandParamIDs(Band band);

    /** The pass band for a lower edge and a width 0..1: half an octave at width 0, ten
        octaves at width 1, kept within the audible range and below Nyquist. */
    static Edges edgesFor(double rate, float lowerEdgeHz, float width);

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts, const ParamIDs& ids);
    void prepareToPlay(double newSampleRate, int maxBlockSize);
    void reset();

    void updateFilter(float lowerEdgeHz, float width);

    /** Runs one block; true when an onset fired in it. An inactive trigger idles. */
    bool processBlock(const juce::AudioBuffer<float>& input, bool usingSidechain, bool active);

    /** One active trigger's part in a block that several triggers detect in together. */
    struct Job
    {
        TransientTrigger* trigger = nullptr;
        const juce::AudioBuffer<float>* input = nullptr;
        bool usingSidechain = false;
        bool fired = false; // set by processTogether: an onset fired in the block
    };

    static constexpr int kMaxJobs = TransientDetector::kMaxLanes;

    /** Runs up to kMaxJobs active triggers over blocks of one length, their filters side by
        side in SIMD lanes, so that their recursions overlap rather than queue. Each trigger
        ends as its own processBlock would leave it. */
    static void processTogether(Job* jobs, int numJobs);

    Snapshot snapshot() const;

    TransientDetector& getDetector() noexcept { return detector; }
    const TransientDetector& getDetector() const noexcept { return detector; }

    Edges getEdges() const noexcept { return {bandHighPass.getCutoffFrequency(), bandLowPass.getCutoffFrequency()}; }

private:
    // How a job's detector hears its input this block.
    struct Hearing
    {
        bool bandLimited;
        bool stereo;
    };

    void publishIdle();
    void publishDetector();
    void resetBandPass();
    Hearing beginActiveBlock(const juce::AudioBuffer<float>& input, bool isSidechain);
    static void detectTogether(Job* jobs, const Hearing* hearings, int numJobs, int numSamples);

    double sampleRate = 44100.0;
    TransientDetector detector;
    int scratchSamples = kMinScratchSamples;
    // Both channels in one register each: the high-pass, then the low-pass.
    StateVariableLanes bandHighPass;
    StateVariableLanes bandLowPass;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> freqSmoother{20.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> sizeSmoother{1.0f};
    bool idleReset = true;

    RawParameter freqParam;
    RawParameter sizeParam;
    RawParameter sensitivityParam;

    std::atomic<float> level{0.0f};
    std::atomic<float> flux{0.0f};
    std::atomic<float> threshold{0.0f};
    std::atomic<float> rearmLevel{0.0f};
    std::atomic<bool> usingSidechain{false};
    std::atomic<bool> active{false};
    std::atomic<int> onsetCount{0};
    std::atomic<int> suppressedCount{0};
};
