#pragma once

#include "ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

/** A fixed-rate history of scope frames of 1/250 s: per band the input and output peaks,
    the applied gain and the detector's level, threshold and trigger flag, plus the
    sidechain's peak. The audio thread writes; any thread reads the newest frames without
    a lock. */
class ScopeHistory
{
public:
    static constexpr int kRingSize = 2048;
    static constexpr int kMaxBlockFrames = 1024;
    static constexpr double kFramesPerSecond = 250.0;

    struct BandFrame
    {
        float inputPeak = 0.0f;
        float outputPeak = 0.0f;
        float gain = 1.0f;
        float detectorLevel = 0.0f;
        float detectorThreshold = 0.0f;
        bool triggered = false;
    };

    struct Frame
    {
        std::array<BandFrame, kNumBands> bands{};
        float sidechainPeak = 0.0f;
    };

    ScopeHistory();

    void prepare(double newSampleRate, int blockSize);
    void reset();

    void beginBlock(int numSamples);
    void captureBandTrigger(Band band, float level, float threshold, bool triggered);
    void captureBandInput(Band band, const juce::AudioBuffer<float>& buffer);
    void captureBandOutput(Band band, const juce::AudioBuffer<float>& buffer, float gain);
    void commit(const juce::AudioBuffer<float>* sidechain);

    /** Copies the newest frames, oldest first; returns how many. */
    int read(Frame* dest, int maxFrames) const;

    int getFrameLength() const noexcept { return frameLength; }
    int getCarrySamples() const noexcept { return carrySamples; }

private:
    // One slot more than the history holds: the writer fills the spare slot while a reader
    // may copy all the others, so even a read of the whole history never meets the writer.
    static constexpr int kRingSlots = kRingSize + 1;

    using BlockPeaks = std::array<float, kMaxBlockFrames>;
    template <typename T>
    using Ring = std::array<T, kRingSlots>;

    void frameBounds(int frame, int& start, int& end) const;
    static float peakOver(const juce::AudioBuffer<float>& buffer, int start, int end);
    void splitIntoFrames(const juce::AudioBuffer<float>& buffer, float* peaks, float& carryPeak);
    void push(const Frame& frame);
    static size_t bandIndex(Band band);

    double sampleRate = 44100.0;
    int frameLength = 176;
    int carrySamples = 0;
    int blockSamples = 0;
    int blockFrames = 0;
    bool captureEnabled = false;

    std::array<BlockPeaks, kNumBands> inputPeaks{};
    std::array<BlockPeaks, kNumBands> outputPeaks{};
    BlockPeaks sidechainPeaks{};
    std::array<float, kNumBands> blockGain{};
    std::array<bool, kNumBands> outputCaptured{};
    std::array<float, kNumBands> blockLevel{};
    std::array<float, kNumBands> blockThreshold{};

    std::array<float, kNumBands> inputCarryPeak{};
    std::array<float, kNumBands> outputCarryPeak{};
    float sidechainCarryPeak = 0.0f;

    std::array<bool, kNumBands> blockTriggered{};

    std::array<Ring<float>, kNumBands> ringInputPeak{};
    std::array<Ring<float>, kNumBands> ringOutputPeak{};
    std::array<Ring<float>, kNumBands> ringGain{};
    std::array<Ring<float>, kNumBands> ringLevel{};
    std::array<Ring<float>, kNumBands> ringThreshold{};
    std::array<Ring<std::uint8_t>, kNumBands> ringTriggered{};
    Ring<float> ringSidechainPeak{};

    std::atomic<int> writeIndex{0};
};
