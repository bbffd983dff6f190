#pragma once

#include "dsp/MultibandShaperProcessor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

/** The spectrum of an analysis stream, for the detector view and the canvas's analyser: it
    transforms every complete block of 1024 samples (Hann window, no overlap) and keeps 256
    levels on a logarithmic axis from 20 Hz to the Nyquist frequency. Bound to one of the
    engine's analysis queues it drains that queue itself, as its only reader; unbound it
    takes the samples its owner collects. Message thread only. */
class SpectrumFrame
{
public:
    static constexpr int kFftOrder = 10;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kDisplayPoints = 256;

    SpectrumFrame();

    /** The queue to drain; null leaves the frame idle. */
    void bind(MultibandShaperProcessor::AnalysisFifo* queue) noexcept { source = queue; }
    MultibandShaperProcessor::AnalysisFifo* getSource() const noexcept { return source; }

    /** One tick: drains every sample ready and analyses each 1024 collected. True when
        at least one new frame was analysed. */
    bool advance(double sampleRate);

    /** Appends samples and analyses each 1024 completed. True when at least one new frame
        was analysed. */
    bool collect(const float* samples, int count, double sampleRate);

    /** Transforms the collected block into `display`. A rate of 0 counts as 48 kHz. */
    void analyse(double sampleRate);

    /** Throws away what the queue holds, leaving the picture as it is. */
    void discardReady();

    /** Levels 0..1, from 20 Hz up to the Nyquist frequency, spaced logarithmically. */
    const std::array<float, kDisplayPoints>& getDisplay() const noexcept { return display; }

    /** Ticks since the last analysed frame. */
    int getTicksSinceAnalysis() const noexcept { return ticksSinceAnalysis; }

private:
    MultibandShaperProcessor::AnalysisFifo* source = nullptr;
    juce::dsp::FFT fft{kFftOrder};
    juce::dsp::WindowingFunction<float> window{(size_t)kFftSize, juce::dsp::WindowingFunction<float>::hann,
                                               true, 0.0f};
    std::array<float, kFftSize> buffer{};
    std::array<float, 2 * kFftSize> fftData{};
    std::array<float, kDisplayPoints> display{};
    int fill = 0;
    int ticksSinceAnalysis = 0;
};
