#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <vector>

/** The canvas that draws one band's gain curve over a grid, with the band's playhead,
    and edits it with the mouse: drag a point, drag empty space up or down to bend the
    segment there, double-click to add or remove a point, Alt-click to stamp a flat step
    into one grid cell.

    Every edit writes the band's curve-point parameters at once, so it is heard, reaches
    the host as automation and lands in the processor's undo history. Drags and double-
    clicks land in whatever undo transaction the owner began at mouse-down; the square
    tool opens its own, named "Square". The owner sets the bounds (the plot is inset by
    12 px) and feeds the playhead, then repaints, 30 times a second.
    Message thread only. */
class CurveEditor : public juce::Component
{
public:
    /** One slot of the curve: the same record as a shape's breakpoint. */
    using Point = shaper::shapes::Point;

    /** Shows the processor's selected band. */
    explicit CurveEditor(TeskShaperProcessor& processor);

    /** Edits the curve points of `state`, names the square tool's steps in `undoManager`
        and draws the curves of `engine`; shows `band`. A parameter the state lacks reads
        as 1 and is never written; without "curve_grid" the grid has 4 cells. */
    CurveEditor(juce::AudioProcessorValueTreeState& state, juce::UndoManager& undoManager,
                const MultibandShaperProcessor& engine, Band band);
    ~CurveEditor() override;

    /** Shows and edits `band` from now on; a drag in progress ends. */
    void setBand(Band band);
    Band getBand() const noexcept { return band; }

    /** The playhead's cycle position and the curve's value there, both 0..1. Does not
        repaint: the owner repaints after feeding it. */
    void setPlayhead(float phase, float value);

    /** Replaces the band's curve by `points` (clamped into range; slots behind them
        become spares at (1, 1, 0)). Only the parameters that change are written, each as
        one host gesture: all begin, all are set, all end. An empty list does nothing. */
    void applyPoints(const std::vector<shaper::shapes::Point>& points);

    /** The active points in slot order. */
    std::vector<shaper::shapes::Point> currentPoints() const;

    /** The number of active points: the index of the first slot whose x and y are both at
        least 0.9999, or 32 when there is none. */
    int activePointCount() const;

    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    using ParameterSlots = std::array<juce::RangedAudioParameter*, kNumCurvePoints>;

    Point readPoint(int index) const;
    void writePoint(int index, const Point& point);
    void beginPointGesture(int index);
    void endPointGesture(int index);
    void endAnyGesture();
    int hitTestPoint(juce::Point<float> position) const;
    int segmentAt(float normalisedX) const;
    void addPointAt(float normalisedX, float normalisedY);
    void removePoint(int index);
    void writeCurve(const std::vector<Point>& points);
    void applySquareAt(float normalisedX, float normalisedY);
    int gridDivisions() const;

    juce::Rectangle<float> plotArea() const;
    juce::Point<float> toScreen(float x, float y) const;
    float toNormX(float screenX) const;
    float toNormY(float screenY) const;

    void paintGrid(juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintCurve(juce::Graphics& g, juce::Rectangle<float> plot, juce::Colour accent,
                    juce::Colour ink) const;
    void paintPlayhead(juce::Graphics& g, juce::Rectangle<float> plot) const;
    void paintPoints(juce::Graphics& g, juce::Colour ink) const;

    juce::AudioProcessorValueTreeState& state;
    juce::UndoManager& undoManager;
    const MultibandShaperProcessor& engine;
    Band band = Band::Mid;
    ParameterSlots xParams{};
    ParameterSlots yParams{};
    ParameterSlots cParams{};
    float playheadPhase = 0.0f;
    float playheadValue = 1.0f;
    int dragPoint = -1;
    int dragSegment = -1;
    float dragStartCurvature = 0.0f;
    int dragStartY = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CurveEditor)
};
