#pragma once

#include "ParameterLayout.h"
#include "SpectrumFrame.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <functional>

/** The strip above the curve canvas: the spectrum of the plug-in's output as an outline
    mirrored around a centre line, on a logarithmic axis from 20 Hz to the Nyquist
    frequency, with the band regions (the selected one tinted), the crossover lines and
    their frequencies, a badge per band and close boxes on the outer bands.

    It is also where the bands are split: click to select a band, drag a crossover line
    (pushing the other one along), close an outer band with its box, a right-click in it
    or Delete, and double-click to bring one back. These writes go to the parameters
    "crossover_low", "crossover_high", "band_low_active" and "band_high_active" without
    host gestures; the owner's undo transaction at mouse-down makes each click one step.

    It is the only reader of the processor's analyser queue, drained on its own 30 Hz
    timer: one transform per 1024 samples, shown without smoothing.

    Set up by the owner after construction: setParameterState (until then only the
    spectrum is drawn and the mouse and keys are ignored), setSampleRateProvider (48 kHz
    without one), setBackground and onBandSelected; it keeps setSelectedBand and
    setAccent current. Message thread only. */
class SpectrumAnalyzerComponent : public juce::Component, public juce::Timer
{
public:
    static constexpr int kNumPoints = SpectrumFrame::kDisplayPoints;

    /** Reads the queue `fifo` over its sample storage `buffer` of `bufferSize` floats;
        draws in `accent`. */
    SpectrumAnalyzerComponent(juce::AbstractFifo& fifo, const float* buffer, int bufferSize,
                              juce::Colour accent);
    ~SpectrumAnalyzerComponent() override;

    /** Called when a click, a double-click or a removal selects a band. */
    std::function<void(Band)> onBandSelected;

    /** The parameter state whose split parameters are shown and edited; null for none. */
    void setParameterState(juce::AudioProcessorValueTreeState* state);

    /** Where the axis learns the sample rate; empty means 48000 Hz. */
    void setSampleRateProvider(std::function<double()> provider);

    /** The selected band's accent, the colour of the spectrum and the marks. */
    void setAccent(juce::Colour colour);

    /** The colour the strip is drawn on (the owner paints it); inks keep their contrast
        against it. */
    void setBackground(juce::Colour colour);

    /** The band shown as selected; does not call onBandSelected. */
    void setSelectedBand(Band band);
    Band getSelectedBand() const noexcept { return selectedBand; }

    /** Turns an outer band off; when it was selected, Mid is selected instead. Low and
        High only, and only with a parameter state. */
    void removeBand(Band band);

    /** Selects `band` and tells onBandSelected. */
    void selectAndNotify(Band band);

    /** Where a band's close box is; empty for Mid, for a band that is off, without a
        parameter state, or when the band's region is narrower than 24 px. */
    juce::Rectangle<float> bandCloseRect(Band band) const;

    /** The axis: the Nyquist frequency, and frequency to x and back over the width. */
    float nyquist() const;
    float freqToX(float frequency) const;
    float xToFreq(float x) const;

    /** The displayed spectrum, 0..1 per point from 20 Hz to the Nyquist frequency. */
    const std::array<float, kNumPoints>& getLevels() const noexcept { return frame.getDisplay(); }

    /** The label text of a frequency: "250 Hz", "2.5 kHz", "12 kHz". */
    static juce::String frequencyText(float frequency);

    /** A band's badge in a region with `freeWidth` px to spare: its letter, then its
        number key (" [1]") and " OFF" for a disabled band as far as they fit; empty when
        not even the letter fits. */
    static juce::String badgeText(Band band, bool enabled, float freeWidth);

    /** Drains the queue; repaints when a new frame was computed. */
    void timerCallback() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    enum Target
    {
        none = 0,
        lowCrossover = 1,
        highCrossover = 2
    };

    struct Split
    {
        bool lowOn;
        bool highOn;
        float xLow;
        float xHigh;
    };

    bool readBool(const juce::String& id) const;
    float readFloat(const juce::String& id) const;
    void setBoolParam(const juce::String& id, bool value);
    void setFloatParam(const juce::String& id, float value);
    bool bandEnabled(Band band) const;
    juce::Colour selectedInk() const;

    Split currentSplit() const;
    juce::Range<float> regionOf(Band band, const Split& split) const;
    Band bandAt(float x, const Split& split) const;
    Target lineNear(float x, const Split& split) const;
    void bringBandBack(Band band, float frequency);

    void paintSpectrum(juce::Graphics& g) const;
    void paintSelection(juce::Graphics& g, const Split& split) const;
    void paintCrossovers(juce::Graphics& g, const Split& split) const;
    void paintLabels(juce::Graphics& g, const Split& split) const;
    void paintBadges(juce::Graphics& g, const Split& split) const;
    void paintCloseBoxes(juce::Graphics& g) const;

    juce::AbstractFifo& fifo;
    const float* buffer;
    int bufferSize;
    juce::Colour accent;
    juce::Colour background;
    juce::AudioProcessorValueTreeState* apvts = nullptr;
    std::function<double()> sampleRateProvider;
    Band selectedBand = Band::Mid;
    Target dragTarget = none;
    Target hoverTarget = none;
    SpectrumFrame frame;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SpectrumAnalyzerComponent)
};
