#pragma once

#include "CrossoverTrio.h"
#include "LinkwitzRileyLanes.h"
#include "ParameterLayout.h"
#include "RawParameter.h"
#include "ScopeHistory.h"
#include "TransientTrigger.h"
#include "VolumeShaperBand.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>

/** The audio engine. Per block it routes each band's trigger source, collects MIDI
    note-ons, runs the detectors that listen before the split, splits the main signal at
    two gliding Linkwitz-Riley crossovers, runs the post-split detectors and the band
    shapers, and sums the bands back in place. When an outer band is switched on or off it
    crossfades from the old band layout to the new one. It feeds the scope history and the
    analysis queues that the editor drains. Nothing here locks or, once the buffers have
    reached the prepared block size, allocates. */
class MultibandShaperProcessor
{
public:
    static constexpr int kAnalysisCapacity = 4096;
    static constexpr int kNumAnalysisFifos = 8;
    static constexpr int kMainInputFifo = 6;
    static constexpr int kSidechainFifo = 7;
    static constexpr int kMaxNoteOns = 16;

    /** A single-writer, single-reader queue of samples for the editor. */
    struct AnalysisFifo
    {
        juce::AbstractFifo fifo{kAnalysisCapacity};
        std::array<float, kAnalysisCapacity> buffer{};

        /** Writes what fits and drops the rest; never waits for the reader. */
        void push(const float* samples, int count);
    };

    struct Routing
    {
        std::array<int, kNumBands> source{};
        std::array<int, kNumBands> postSplit{};
        std::array<bool, kNumBands> usesTrigger{};
        std::array<bool, kNumBands> isMidi{};
        std::array<int, kNumBands> midiNote{};
        std::array<bool, kNumBands> useSidechain{};
        std::array<float, kNumBands> minOnsetMs{};
        bool anySidechainPost = false;
        bool anyMidi = false;
    };

    struct NoteOn
    {
        int samplePosition = 0;
        int note = 0;
    };

    enum DetectSource
    {
        sourceAudioInput = 0,
        sourceExternalSidechain = 1,
        sourceMidi = 2
    };

    void connectAPVTS(juce::AudioProcessorValueTreeState& apvts);
    void prepareToPlay(double newSampleRate, int maxBlockSize);
    void reset();

    bool isBandActive(Band band) const;

    /** Detector refractory time from a band's cycle: an eighth of the cycle, 25..250 ms. */
    static float minOnsetIntervalFor(double cycleSeconds);

    Routing resolveRouting(bool sidechainUsable) const;

    /** Collects up to `capacity` note-ons (velocity above 0) in buffer order. */
    static int collectNoteOns(const juce::MidiBuffer& midi, int numSamples, NoteOn* out, int capacity);

    void processBlock(juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain, const juce::MidiBuffer* midi);

    /** The crossover frequencies the filters ran at in the last split block. */
    float getLowCutoff() const noexcept { return lowCutoff; }
    float getHighCutoff() const noexcept { return highCutoff; }

    std::array<VolumeShaperBand, kNumBands> bands;
    std::array<TransientTrigger, kNumBands> triggers;
    ScopeHistory scopeHistory;
    std::array<AnalysisFifo, kNumAnalysisFifos> analysisFifos;

    /** Note n sets bit (n & 63) of word (n >> 6); the editor takes them with exchange(0). */
    std::array<std::atomic<std::uint64_t>, 2> noteActivity{};

private:
    using Crossover = LinkwitzRileyLanes;

    // How long a switch of the band layout crossfades, and how much of the latest input
    // warms up the filters of the layout that takes over.
    static constexpr double kLayoutFadeSeconds = 0.005;
    static constexpr double kWarmUpSeconds = 0.05;
    static constexpr int kMaxWarmUpSamples = 16384;

    /** Which bands exist: Mid always, Low and High by their switches. */
    enum class Layout
    {
        midOnly = 0,
        lowAndMid = 1,
        midAndHigh = 2,
        allBands = 3
    };

    static bool hasBand(Layout layout, Band band);
    Layout layoutFromParameters() const;
    bool isCrossfadingLayouts() const noexcept { return fadePosition < fadeLength; }

    // Output channels per band, in Band order.
    using BandOutputs = std::array<float* const*, kNumBands>;

    // The triggers that detect in one block, each with its band.
    struct TriggerJobs
    {
        std::array<TransientTrigger::Job, kNumBands> jobs{};
        std::array<Band, kNumBands> bandsOfJobs{};
        int count = 0;

        void add(Band band, TransientTrigger& trigger, const juce::AudioBuffer<float>& input, bool usingSidechain);
    };

    // Each band's buffer in this block, or none where the band does not run.
    using BandBuffers = std::array<juce::AudioBuffer<float>*, kNumBands>;

    void detectTogether(TriggerJobs& jobs);
    void runPreSplitTriggers(const Routing& routing, const juce::AudioBuffer<float>& main,
                             const juce::AudioBuffer<float>* sidechain, const NoteOn* noteOns, int numNoteOns);
    void runPostSplitTriggers(const Routing& routing, const BandBuffers& buffers, const juce::AudioBuffer<float>* sidechain,
                              bool sidechainSplit);
    static void splitTwoBands(Crossover& filter, float cutoff, const juce::AudioBuffer<float>& input, float* const* low,
                              float* const* high, int numChannels, int numSamples);
    CrossoverTrio::Split prepareSidechainSlices(const juce::AudioBuffer<float>& sidechain, int numChannels, int numSamples);
    void finishSidechainSlices(int splitChannels, int numChannels, int numSamples);
    void splitSidechain(const juce::AudioBuffer<float>& sidechain, int numChannels, int numSamples);
    int sliceOffset(Band band, bool newSlices, int numChannels) const;
    void splitForLayout(Layout bandsLayout, const juce::AudioBuffer<float>& input, bool newSlices, int numChannels,
                        int numSamples, const juce::AudioBuffer<float>* sidechainToo = nullptr);
    void runLayout(const Routing& routing, juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                   bool sidechainSplit, bool sidechainWithMain, int numChannels, int numSamples);
    void crossfadeLayouts(const Routing& routing, juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                          bool sidechainSplit, int numChannels, int numSamples);
    void sumBands(Layout bandsLayout, juce::AudioBuffer<float>& destination, bool newSlices, int numChannels,
                  int numSamples) const;
    void rememberInput(const juce::AudioBuffer<float>& input, int numChannels, int numSamples);
    void warmUpFilters(Layout from, Layout to, int numChannels, float lowCut, float highCut);
    const juce::AudioBuffer<float>& sidechainSliceFor(Band band, const juce::AudioBuffer<float>& sidechain, bool split) const;
    void processBands(const Routing& routing, juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                      int numChannels, int numSamples);
    void shapeBands(const BandBuffers& buffers, const juce::AudioBuffer<float>* sidechain, bool sidechainSplit);
    void fireOnset(Band band, bool onset);
    float crossoverLimit() const;
    float limitCrossover(float hz) const;
    void markNoteActivity(const NoteOn* noteOns, int count);

    // The three-way split: the low crossover, the high crossover on its high output, and
    // the high crossover's all-pass on its low output. Low and Mid alone split at the low
    // crossover; Mid and High alone at highSplitFilter, so that a crossfade between that
    // layout and all three bands has both high crossovers at hand.
    CrossoverTrio crossoverFilters;
    Crossover highSplitFilter;
    // Stands in for a low crossover that is in use when the filters behind it warm up.
    Crossover warmUpFilter;
    CrossoverTrio sidechainFilters;

    // During a crossfade a band that exists in both layouts holds its slice of the old
    // layout in its first channels and its slice of the new one in the channels after.
    std::array<juce::AudioBuffer<float>, kNumBands> bandBuffers;
    std::array<juce::AudioBuffer<float>, kNumBands> sidechainBandBuffers;
    juce::AudioBuffer<float> fadeBuffer;

    // The last input samples, from which the filters of a layout that takes over warm up.
    juce::AudioBuffer<float> inputHistory;
    int historyWrite = 0;
    int historyFilled = 0;

    RawParameter crossoverLowParam;
    RawParameter crossoverHighParam;
    RawParameter bandLowActiveParam;
    RawParameter bandHighActiveParam;
    std::array<RawParameter, kNumBands> sourceParams;
    std::array<RawParameter, kNumBands> splitParams;
    std::array<RawParameter, kNumBands> midiNoteParams;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> lowCrossover{1.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highCrossover{1.0f};
    float lowCutoff = 0.0f;
    float highCutoff = 0.0f;

    // The layout that runs, and while a switch is crossfaded, the one it fades out from.
    Layout layout = Layout::midOnly;
    Layout fadeFrom = Layout::midOnly;
    int fadeLength = 1;
    int fadePosition = 1;

    double sampleRate = 44100.0;
};
