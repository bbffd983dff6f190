/*
 * Edits one band's gain curve, which is stored as per-slot x, y and curvature parameters, and
 * draws it. setBand looks up the band's slot parameters, and every read goes through readPoint;
 * the active points are the slots before the first spare at (1, 1). Mouse handlers turn a press
 * into a point drag, a curvature drag, a double-click add or remove, or an Alt-click square step,
 * and they write the parameters directly. Painting draws the engine's evaluated curve with the
 * points on top. A gesture opened at mouse-down is closed by endAnyGesture.
 */
#include "CurveEditor.h"

#include "ShapeMath.h"
#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

// This is the gap in pixels between the component's edges and the plot, on every side.
constexpr float kInset = 12.0f;
// A press within 10 px of a point picks it, and the nearest point wins.
constexpr float kHitRadius = 10.0f;
// A slot whose x and y are both at or above this mark is unused; readSlot's 1.0 for a missing
// parameter also meets it.
constexpr float kSpareThreshold = 0.9999f;
// Normalised differences at or below this count as no change and are not written.
constexpr float kGestureEpsilon = 1e-7f;
// 150 px of vertical drag moves the curvature by one full unit.
constexpr float kCurvaturePerPixel = 1.0f / 150.0f;
constexpr int kDefaultGridDivisions = 4;
// This point fills every slot after the active points, which ends the curve.
constexpr CurveEditor::Point kSparePoint{1.0f, 1.0f, 0.0f};

float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

float readSlot(const juce::RangedAudioParameter* parameter)
{
    // A missing parameter reads as 1, so its slot counts as a spare.
    return parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : 1.0f;
}

void writeSlot(juce::RangedAudioParameter* parameter, float value)
{
    if (parameter != nullptr)
        parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void beginGesture(juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->beginChangeGesture();
}

void endGesture(juce::RangedAudioParameter* parameter)
{
    if (parameter != nullptr)
        parameter->endChangeGesture();
}

juce::Colour bandAccent(Band band)
{
    switch (band)
    {
        case Band::Low:
            return LF::kAccentLow;
        case Band::High:
            return LF::kAccentHigh;
        case Band::Mid:
            break;
    }

    // Mid, and any value the switch does not list, uses the mid accent.
    return LF::kAccentMid;
}
} // namespace

// The atomic band index is read once; later changes come through setBand.
CurveEditor::CurveEditor(TeskShaperProcessor& processor)
    : CurveEditor(processor.apvts, processor.undoManager, processor.engine,
                  static_cast<Band>(processor.selectedBand.load()))
{
}

CurveEditor::CurveEditor(juce::AudioProcessorValueTreeState& parameters, juce::UndoManager& undo,
                         const MultibandShaperProcessor& shaperEngine, Band initialBand)
    : state(parameters), undoManager(undo), engine(shaperEngine)
{
    setBand(initialBand);
}

CurveEditor::~CurveEditor()
{
    // Ends a gesture that a drag still holds open when the editor goes away mid-drag.
    endAnyGesture();
}

void CurveEditor::setBand(Band newBand)
{
    // Gestures must end on the old band's parameters before the slot pointers are replaced; after
    // that they would end on the new band's parameters instead.
    endAnyGesture();
    band = newBand;

    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto slot = (size_t)i;
        xParams[slot] = state.getParameter(ParameterIDs::forPoint(ParameterIDs::pointXPrefix, i, band));
        yParams[slot] = state.getParameter(ParameterIDs::forPoint(ParameterIDs::pointYPrefix, i, band));
        cParams[slot] = state.getParameter(ParameterIDs::forPoint(ParameterIDs::pointCPrefix, i, band));
    }

    dragPoint = -1;
    dragSegment = -1;
    repaint();
}

void CurveEditor::setPlayhead(float phase, float value)
{
    playheadPhase = phase;
    playheadValue = value;
}

void CurveEditor::applyPoints(const std::vector<shaper::shapes::Point>& points)
{
    if (points.empty())
        return;

    struct Change
    {
        juce::RangedAudioParameter* parameter;
        float target;
    };

    std::vector<Change> changes;

    const auto consider = [&changes](juce::RangedAudioParameter* parameter, float value)
    {
        if (parameter == nullptr)
            return;

        const float target = parameter->convertTo0to1(value);

        // Values are compared in the parameter's 0..1 range, so only slots that really move get a
        // gesture and a write.
        if (std::abs(parameter->getValue() - target) > kGestureEpsilon)
            changes.push_back({parameter, target});
    };

    for (size_t i = 0; i < (size_t)kNumCurvePoints; ++i)
    {
        // Slots beyond the list become spares, which shortens the curve.
        const auto point = i < points.size() ? points[i] : kSparePoint;
        consider(xParams[i], clamp01(point.x));
        consider(yParams[i], clamp01(point.y));
        consider(cParams[i], std::clamp(point.c, -1.0f, 1.0f));
    }

    // The host sees one gesture per changed parameter, all open while the curve changes.
    for (const auto& change : changes)
        change.parameter->beginChangeGesture();

    for (const auto& change : changes)
        change.parameter->setValueNotifyingHost(change.target);

    for (const auto& change : changes)
        change.parameter->endChangeGesture();

    // Any drag index refers to the old curve, so it is dropped.
    dragPoint = -1;
    dragSegment = -1;
    repaint();
}

std::vector<shaper::shapes::Point> CurveEditor::currentPoints() const
{
    std::vector<shaper::shapes::Point> points;
    const int count = activePointCount();

    for (int i = 0; i < count; ++i)
        points.push_back(readPoint(i));

    return points;
}

int CurveEditor::activePointCount() const
{
    for (int i = 0; i < kNumCurvePoints; ++i)
    {
        const auto point = readPoint(i);

        // The first spare ends the list even if later slots hold real points: with slot 2 at (1,
        // 1), the count is 2.
        if (point.x >= kSpareThreshold && point.y >= kSpareThreshold)
            return i;
    }

    return kNumCurvePoints;
}

CurveEditor::Point CurveEditor::readPoint(int index) const
{
    const auto slot = (size_t)index;
    return {readSlot(xParams[slot]), readSlot(yParams[slot]), readSlot(cParams[slot])};
}

void CurveEditor::writePoint(int index, const Point& point)
{
    const auto slot = (size_t)index;
    writeSlot(xParams[slot], point.x);
    writeSlot(yParams[slot], point.y);
    writeSlot(cParams[slot], point.c);
}

void CurveEditor::beginPointGesture(int index)
{
    beginGesture(xParams[(size_t)index]);
    beginGesture(yParams[(size_t)index]);
}

void CurveEditor::endPointGesture(int index)
{
    endGesture(xParams[(size_t)index]);
    endGesture(yParams[(size_t)index]);
}

void CurveEditor::endAnyGesture()
{
    if (dragPoint >= 0)
        endPointGesture(dragPoint);

    if (dragSegment >= 0)
        endGesture(cParams[(size_t)dragSegment]);

    dragPoint = -1;
    dragSegment = -1;
}

int CurveEditor::hitTestPoint(juce::Point<float> position) const
{
    const int count = activePointCount();
    int best = -1;
    // Starting at kHitRadius makes anything 10 px or farther a miss, which returns -1.
    float bestDistance = kHitRadius;

    for (int i = 0; i < count; ++i)
    {
        const auto point = readPoint(i);
        const float distance = position.getDistanceFrom(toScreen(point.x, point.y));

        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }

    return best;
}

int CurveEditor::segmentAt(float normalisedX) const
{
    // With zero or one active point this is 0, so segment 0 is returned.
    const int last = std::max(activePointCount(), 1) - 1;

    // Points are in x order; a position past the last point falls to the last index.
    for (int i = 0; i < last; ++i)
        if (readPoint(i).x <= normalisedX && normalisedX <= readPoint(i + 1).x)
            return i;

    return last;
}

void CurveEditor::addPointAt(float normalisedX, float normalisedY)
{
    // When every slot is already used, there is no room for a new point.
    if (activePointCount() >= kNumCurvePoints)
        return;

    auto points = currentPoints();
    // Inserting before the first point with a larger x keeps the x order, and the new point starts
    // straight (c = 0).
    const auto after = std::find_if(points.begin(), points.end(),
                                    [normalisedX](const Point& point) { return point.x > normalisedX; });
    points.insert(after, {normalisedX, normalisedY, 0.0f});
    writeCurve(points);
}

void CurveEditor::removePoint(int index)
{
    const int count = activePointCount();

    // The first point anchors the cycle and a curve needs two points.
    if (index <= 0 || index >= count || count < 3)
        return;

    auto points = currentPoints();
    points.erase(points.begin() + index);
    writeCurve(points);
}

void CurveEditor::writeCurve(const std::vector<Point>& points)
{
    // Every slot is rewritten, spares included, without host gestures; any undo grouping comes
    // from the caller's transaction.
    for (int i = 0; i < kNumCurvePoints; ++i)
        writePoint(i, (size_t)i < points.size() ? points[(size_t)i] : kSparePoint);

    repaint();
}

void CurveEditor::applySquareAt(float normalisedX, float normalisedY)
{
    const auto result =
        shaper::shapes::withSquare(currentPoints(), gridDivisions(), normalisedX, normalisedY);

    if (result.empty())
        return;

    undoManager.beginNewTransaction("Square");
    applyPoints(result);

    // The parameter state records the writes only when it is flushed. The editor's own
    // mouse listener runs after this handler and begins an unnamed transaction, which
    // would take the step's name unless the writes are recorded now.
    state.copyState();
}

int CurveEditor::gridDivisions() const
{
    const auto* grid = state.getParameter(ParameterIDs::curveGrid);

    if (grid == nullptr)
        return kDefaultGridDivisions;

    const auto& choices = ParameterIDs::kCurveGridDivisions;
    // The normalised value is scaled by 7 and rounded; an index past the end of
    // kCurveGridDivisions picks its last entry.
    const auto index = std::clamp((int)std::lroundf(grid->getValue() * 7.0f), 0, (int)choices.size() - 1);
    return choices[(size_t)index];
}

juce::Rectangle<float> CurveEditor::plotArea() const
{
    const auto bounds = getLocalBounds().toFloat();
    // Width and height never go below 0, even on a component smaller than twice the inset.
    return {bounds.getX() + kInset, bounds.getY() + kInset, std::max(0.0f, bounds.getWidth() - 2.0f * kInset),
            std::max(0.0f, bounds.getHeight() - 2.0f * kInset)};
}

juce::Point<float> CurveEditor::toScreen(float x, float y) const
{
    const auto plot = plotArea();
    // Screen y grows downwards, so y = 0 sits at the plot's bottom and y = 1 at its top.
    return {plot.getX() + x * plot.getWidth(), plot.getBottom() - y * plot.getHeight()};
}

// A plot squeezed to nothing (a canvas of 24 px or less) still maps into 0..1: dividing by
// its zero size would hand NaN to the parameters, and from there to the host's project.
float CurveEditor::toNormX(float screenX) const
{
    const auto plot = plotArea();
    return clamp01((screenX - plot.getX()) / std::max(plot.getWidth(), 1.0f));
}

float CurveEditor::toNormY(float screenY) const
{
    const auto plot = plotArea();
    return clamp01((plot.getBottom() - screenY) / std::max(plot.getHeight(), 1.0f));
}

void CurveEditor::mouseDown(const juce::MouseEvent& event)
{
    // Clears any drag state left from before, so an Alt-click leaves nothing to drag.
    dragPoint = -1;
    dragSegment = -1;

    if (event.mods.isAltDown())
    {
        // Alt-click returns before any gesture begins; applySquareAt opens its own undo step.
        applySquareAt(toNormX(event.position.x), toNormY(event.position.y));
        return;
    }

    const int hit = hitTestPoint(event.position);

    if (hit >= 0)
    {
        dragPoint = hit;
        // Only x and y get a gesture, because a point drag keeps its curvature.
        beginPointGesture(hit);
        return;
    }

    // A press off every point bends the segment under it; its starting curvature and y are kept so
    // the drag is relative.
    const int segment = segmentAt(toNormX(event.position.x));
    dragSegment = segment;
    dragStartCurvature = readSlot(cParams[(size_t)segment]);
    dragStartY = event.getPosition().y;
    beginGesture(cParams[(size_t)segment]);
}

void CurveEditor::mouseDrag(const juce::MouseEvent& event)
{
    if (dragPoint >= 0)
    {
        const int i = dragPoint;
        const int count = activePointCount();
        // The neighbours bound the new x, with 0 before the first point and 1 after the last.
        const float previous = i == 0 ? 0.0f : readPoint(i - 1).x;
        const float next = i < count - 1 ? readPoint(i + 1).x : 1.0f;
        const float nx = toNormX(event.position.x);

        // The first point stays at the start of the cycle; the others keep their order.
        float x = nx < previous ? previous : std::min(next, nx);
        // Example: with neighbours at 0.2 and 0.5, a pointer at 0.7 puts the point at 0.5 and one
        // at 0.1 puts it at 0.2; the first point is then forced to 0.
        if (i == 0)
            x = 0.0f;

        writePoint(i, {x, toNormY(event.position.y), readPoint(i).c});
        repaint();
        return;
    }

    if (dragSegment >= 0)
    {
        const int s = dragSegment;
        const float startLevel = readPoint(s).y;
        // The last slot has no next point, so its segment is treated as ending at level 1.
        const float endLevel = s + 1 < kNumCurvePoints ? readPoint(s + 1).y : 1.0f;

        // Dragging down bends the segment down, whichever way it runs.
        const float direction = startLevel <= endLevel ? -1.0f : 1.0f;
        // Example: a start curvature of 0, a rising segment and 75 px of downward drag give 0 + 75
        // / 150 * -1 = -0.5.
        const auto travel = (float)(event.getPosition().y - dragStartY);
        const float curvature =
            std::clamp(dragStartCurvature + travel * kCurvaturePerPixel * direction, -1.0f, 1.0f);

        writeSlot(cParams[(size_t)s], curvature);
        repaint();
    }
}

void CurveEditor::mouseUp(const juce::MouseEvent&)
{
    // Closes whichever gesture mouseDown opened; if none is open, it only clears the drag indices.
    endAnyGesture();
    repaint();
}

void CurveEditor::mouseDoubleClick(const juce::MouseEvent& event)
{
    const int hit = hitTestPoint(event.position);

    // A hit point is removed, within removePoint's limits; a miss adds a point at the pointer.
    if (hit >= 0)
        removePoint(hit);
    else
        addPointAt(toNormX(event.position.x), toNormY(event.position.y));
}

void CurveEditor::paint(juce::Graphics& g)
{
    g.fillAll(LF::kCanvasBg);

    const auto accent = bandAccent(band);
    // The curve line and the point outlines use the band accent, adjusted by ensureContrast to a
    // ratio of 3 against the canvas.
    const auto ink = shaper::theme::ensureContrast(accent, LF::kCanvasBg, 3.0f);
    const auto plot = plotArea();

    // Paint order matters: the grid first, then the filled curve, the playhead, and the points on
    // top.
    paintGrid(g, plot);
    paintCurve(g, plot, accent, ink);
    paintPlayhead(g, plot);
    paintPoints(g, ink);
}

void CurveEditor::paintGrid(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    g.setColour(LF::kGrid);

    const int divisions = gridDivisions();

    // divisions cells need divisions - 1 inner lines; the outer lines come from the rectangle
    // drawn below.
    for (int i = 1; i < divisions; ++i)
    {
        const float x = plot.getX() + (float)i * plot.getWidth() / (float)divisions;
        g.drawLine(x, plot.getY(), x, plot.getBottom(), 1.0f);
    }

    // Three fixed horizontal lines sit at quarter heights, whatever the grid setting.
    for (int k = 1; k <= 3; ++k)
    {
        const float y = plot.getY() + plot.getHeight() * (float)k / 4.0f;
        g.drawLine(plot.getX(), y, plot.getRight(), y, 1.0f);
    }

    g.drawRect(plot, 1.0f);
}

void CurveEditor::paintCurve(juce::Graphics& g, juce::Rectangle<float> plot, juce::Colour accent,
                             juce::Colour ink) const
{
    // Drawn through the engine's own evaluation, so the picture is what the band plays.
    const auto& curve = engine.bands[(size_t)std::clamp((int)band, 0, kNumBands - 1)].curve;
    // The curve is sampled at least 64 times, or once per plot pixel when the plot is wider.
    const int samples = std::max(64, (int)plot.getWidth());

    juce::Path path;

    for (int i = 0; i <= samples; ++i)
    {
        const float position = (float)i / (float)samples;
        const float value = curve.evaluate(position);
        const juce::Point<float> at{plot.getX() + position * plot.getWidth(),
                                    plot.getBottom() - value * plot.getHeight()};

        if (i == 0)
            path.startNewSubPath(at);
        else
            path.lineTo(at);
    }

    // A copy of the line, closed along the bottom edge, gives the light fill under the curve.
    auto area = path;
    area.lineTo(plot.getRight(), plot.getBottom());
    area.lineTo(plot.getX(), plot.getBottom());
    area.closeSubPath();
    g.setColour(accent.withAlpha(0.12f));
    g.fillPath(area);

    g.setColour(ink);
    g.strokePath(path,
                 juce::PathStrokeType(2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void CurveEditor::paintPlayhead(juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // Phase and value are used as given; values outside 0..1 draw outside the plot.
    const float x = plot.getX() + playheadPhase * plot.getWidth();

    g.setColour(LF::kPlayhead.withAlpha(0.35f));
    g.drawLine(x, plot.getY(), x, plot.getBottom(), 1.0f);

    constexpr float diameter = 6.0f;
    const float y = plot.getBottom() - playheadValue * plot.getHeight();
    g.setColour(LF::kInk);
    g.fillEllipse(juce::Rectangle<float>(diameter, diameter).withCentre({x, y}));
}

void CurveEditor::paintPoints(juce::Graphics& g, juce::Colour ink) const
{
    constexpr float diameter = 10.0f;
    const auto face = shaper::theme::ensureContrast(LF::kSurface, LF::kCanvasBg, 3.0f);
    const int count = activePointCount();

    for (int i = 0; i < count; ++i)
    {
        const auto point = readPoint(i);
        const auto dot = juce::Rectangle<float>(diameter, diameter).withCentre(toScreen(point.x, point.y));

        g.setColour(face);
        g.fillEllipse(dot);
        // The dragged point is outlined in kInk.
        g.setColour(i == dragPoint ? LF::kInk : ink);
        g.drawEllipse(dot, 2.0f);
    }
}
