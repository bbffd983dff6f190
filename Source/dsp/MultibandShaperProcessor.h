#pragma once

#include "ParameterLayout.h"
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
    shapers, and sums the bands back in place. It feeds the scope history and the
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
    float getLowCutoff() const noexcept { return crossoverFilters[0].getCutoffFrequency(); }
    float getHighCutoff() const noexcept { return crossoverFilters[1].getCutoffFrequency(); }

    std::array<VolumeShaperBand, kNumBands> bands;
    std::array<TransientTrigger, kNumBands> triggers;
    ScopeHistory scopeHistory;
    std::array<AnalysisFifo, kNumAnalysisFifos> analysisFifos;

    /** Note n sets bit (n & 63) of word (n >> 6); the editor takes them with exchange(0). */
    std::array<std::atomic<std::uint64_t>, 2> noteActivity{};

private:
    using Crossover = juce::dsp::LinkwitzRileyFilter<float>;
    using CrossoverTrio = std::array<Crossover, 3>;

    void runPreSplitTriggers(const Routing& routing, const juce::AudioBuffer<float>& main,
                             const juce::AudioBuffer<float>* sidechain, const NoteOn* noteOns, int numNoteOns);
    void splitTwoBands(Crossover& filter, float cutoff, const juce::AudioBuffer<float>& input,
                       juce::AudioBuffer<float>& low, juce::AudioBuffer<float>& high, int numChannels, int numSamples);
    static void splitThreeBands(CrossoverTrio& filters, float lowCut, float highCut, const juce::AudioBuffer<float>& input,
                                std::array<juce::AudioBuffer<float>, kNumBands>& outputs, int numChannels, int numSamples);
    void splitSidechain(const juce::AudioBuffer<float>& sidechain, float lowCut, float highCut, int numChannels, int numSamples);
    const juce::AudioBuffer<float>& sidechainSliceFor(Band band, const juce::AudioBuffer<float>& sidechain, bool split) const;
    void processBands(const Routing& routing, juce::AudioBuffer<float>& main, const juce::AudioBuffer<float>* sidechain,
                      int numChannels, int numSamples);
    void runBandStep(Band band, const Routing& routing, juce::AudioBuffer<float>& buffer,
                     const juce::AudioBuffer<float>* sidechain, bool sidechainSplit);
    void fireOnset(Band band, bool onset);
    float crossoverLimit() const;
    float limitCrossover(float hz) const;
    void markNoteActivity(const NoteOn* noteOns, int count);

    CrossoverTrio crossoverFilters;
    CrossoverTrio sidechainFilters;
    std::array<juce::AudioBuffer<float>, kNumBands> bandBuffers;
    std::array<juce::AudioBuffer<float>, kNumBands> sidechainBandBuffers;

    std::atomic<float>* crossoverLowParam = nullptr;
    std::atomic<float>* crossoverHighParam = nullptr;
    std::atomic<float>* bandLowActiveParam = nullptr;
    std::atomic<float>* bandHighActiveParam = nullptr;
    std::array<std::atomic<float>*, kNumBands> sourceParams{};
    std::array<std::atomic<float>*, kNumBands> splitParams{};
    std::array<std::atomic<float>*, kNumBands> midiNoteParams{};

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> lowCrossover{1.0f};
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> highCrossover{1.0f};

    double sampleRate = 44100.0;
};
