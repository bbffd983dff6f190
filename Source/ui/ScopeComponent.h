#pragma once

#include "ParameterLayout.h"
#include "dsp/ScopeHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <optional>
#include <vector>

/** The strip of recent history at the bottom of the editor: one lane per existing band,
    each showing the band's input level, its shaped output and the applied gain over the
    last seconds, one scope frame per pixel, newest at the right, with trigger marks and a
    legend. A click on a lane selects its band. Message thread only; the history is read
    without a lock. */
class ScopeComponent : public juce::Component
{
public:
    struct BandTraces
    {
        std::vector<float> input, output, gain;
    };

    struct LegendItem
    {
        const char* label;
        juce::Colour colour;
    };

    explicit ScopeComponent(const ScopeHistory& history);
    ~ScopeComponent() override;

    std::function<void(Band)> onBandClicked;

    /** Per band: whether it exists, whether it exists and is transient-triggered, whether
        its shaper is on. Repaints. */
    void refresh(const std::array<bool, 3>& active, const std::array<bool, 3>& transient,
                 const std::array<bool, 3>& enabled);

    void setSelectedBand(Band band);

    /** The band whose lane (as last painted) contains `position`. */
    std::optional<Band> bandAt(juce::Point<int> position) const;

    /** A linear level on the lanes' scale: -60 dB and below is 0, 0 dB and above is 1. */
    static float toNorm(float value);

    juce::Rectangle<int> plotBounds() const;

    /** The lanes of the last paint, empty for bands not shown. */
    const std::array<juce::Rectangle<int>, 3>& getLaneRects() const noexcept { return laneRects; }
    int getVisibleFrames() const noexcept { return visibleFrames; }
    Band getSelectedBand() const noexcept { return selectedBand; }

    /** The time the lanes span, as the label shows it ("3.9 s"); valid after a paint. */
    juce::String timeLabelText() const;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void pullFrames();
    void paintBandLane(juce::Graphics&, juce::Rectangle<int> lane, Band band, bool fullLegend);
    void paintOnsets(juce::Graphics&, juce::Rectangle<int> area, Band band);
    void paintTimeGrid(juce::Graphics&, juce::Rectangle<int> area);
    void paintTimeLabel(juce::Graphics&, juce::Rectangle<int> plot);
    float traceX0(juce::Rectangle<int> area) const;
    juce::Path traceCurve(juce::Rectangle<int> area, const std::function<float(int)>& yOf) const;
    void paintSilhouette(juce::Graphics&, juce::Rectangle<int> area, const std::vector<float>& trace,
                         juce::Colour fill, juce::Colour top, juce::Colour line);
    void paintGainLine(juce::Graphics&, juce::Rectangle<int> area, const std::vector<float>& trace, float alpha);
    void paintLegend(juce::Graphics&, juce::Rectangle<int> lane, const std::vector<LegendItem>& items);
    double secondsPerFrame() const;

    const ScopeHistory& history;
    std::vector<ScopeHistory::Frame> frames;
    std::array<BandTraces, 3> traces;
    std::vector<float> scratch;
    int visibleFrames = 0;
    std::array<bool, 3> active{false, true, false};
    std::array<bool, 3> transient{false, false, false};
    std::array<bool, 3> enabled{true, true, true};
    std::array<juce::Rectangle<int>, 3> laneRects;
    Band selectedBand = Band::Mid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ScopeComponent)
};
