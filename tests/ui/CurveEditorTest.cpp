/*
 * Exercises CurveEditor against a real processor: the fixture builds one with
 * canvastest::makeProcessor, puts a 424 x 224 editor on its Mid band and drives it with
 * left-button mouse events placed through screen(). Results are read back either from the editor
 * (currentPoints, activePointCount) or from the processor's stored slots with spares padded in.
 * HostLog and the undo manager show how writes are grouped into gestures and undo steps. One test
 * builds the editor on a layout lacking most parameters, and the last paints the editor and probes
 * its pixels.
 */
#include "CanvasTestSupport.h"
#include "EngineTestSupport.h"
#include "ScopedTheme.h"

#include "ui/CurveEditor.h"
#include "ui/ShapeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using canvastest::expectSamePoints;
using canvastest::padded;
using Point = shaper::shapes::Point;
using LF = TeskShaperLookAndFeel;

// The Mid band's curve as a fresh processor reports it, each point as x, y and curvature c. The
// first test checks it, and later cases build expectations from its points, such as point 1 at
// (0.02, 0) with c -1.
const std::vector<Point> defaultCurve{
    {0.0f, 0.9904829f, 0.0f}, {0.02f, 0.0f, -1.0f}, {0.5322649f, 1.0f, 0.0f}};

// The editor is 424 x 224: a plot of 400 x 200 at (12, 12), so a curve position (x, y) sits
// at (12 + 400 x, 212 - 200 y).
constexpr int kWidth = 424;
constexpr int kHeight = 224;

// Maps a curve position to the editor's pixel position with y flipped; for example (0.25, 0.5)
// lands at (112, 112) and (0.02, 0) at (20, 212).
juce::Point<float> screen(float x, float y)
{
    return {12.0f + 400.0f * x, 212.0f - 200.0f * y};
}

struct CurveEditorTest : testing::Test
{
    CurveEditorTest() { editor.setSize(kWidth, kHeight); }

    // Sets a case's starting curve. applyPoints writes it, and flush lets the processor catch up
    // before slots() reads it. Clearing the history keeps these writes out of any undo the case
    // then checks.
    void setCurve(const std::vector<Point>& points)
    {
        editor.applyPoints(points);
        canvastest::flush(*processor);
        processor->undoManager.clearUndoHistory();
    }

    // Reads every stored slot of the Mid band, unused spares included, which is why expectations
    // against it go through padded().
    std::vector<Point> slots() { return canvastest::slotsOf(*processor, Band::Mid); }

    // Every event carries the left-button flag on top of any modifiers asked for, such as Alt.
    juce::MouseEvent at(juce::Point<float> position, juce::ModifierKeys keys = {})
    {
        return tesk::uitest::mouseEvent(editor, position,
                                        keys.withFlags(juce::ModifierKeys::leftButtonModifier));
    }

    // A press, a single drag event straight to the target, and a release at the target.
    void drag(juce::Point<float> from, juce::Point<float> to)
    {
        editor.mouseDown(at(from));
        editor.mouseDrag(at(to));
        editor.mouseUp(at(to));
    }

    // Declared before the editor so that it is built first. Members are initialised in declaration
    // order, and the editor is constructed from *processor.
    std::unique_ptr<TeskShaperProcessor> processor = canvastest::makeProcessor();
    CurveEditor editor{*processor};
};
} // namespace

TEST_F(CurveEditorTest, ShowsTheSelectedBandAndReadsTheDefaultCurve)
{
    // A second editor constructed after selectedBand changes takes that band, while the fixture's
    // editor, built earlier, shows Mid.
    processor->selectedBand = (int)Band::High;
    CurveEditor high(*processor);
    EXPECT_EQ(high.getBand(), Band::High);

    EXPECT_EQ(editor.getBand(), Band::Mid);
    EXPECT_EQ(editor.activePointCount(), 3);
    expectSamePoints(editor.currentPoints(), defaultCurve);
}

TEST_F(CurveEditorTest, DoubleClickAddsAPointInXOrderWithSparesBehindAsOneUndoStep)
{
    struct Case
    {
        Point added;
        std::vector<Point> expected;
    };

    const Case cases[] = {
        {{0.3f, 0.5f, 0.0f}, {defaultCurve[0], defaultCurve[1], {0.3f, 0.5f, 0.0f}, defaultCurve[2]}},
        // Beside a point with the same x, the new one goes after it.
        {{0.02f, 0.9f, 0.0f}, {defaultCurve[0], defaultCurve[1], {0.02f, 0.9f, 0.0f}, defaultCurve[2]}},
        {{0.8f, 0.25f, 0.0f}, {defaultCurve[0], defaultCurve[1], defaultCurve[2], {0.8f, 0.25f, 0.0f}}},
    };

    for (const auto& c : cases)
    {
        setCurve(defaultCurve);

        // Opening a transaction first groups the double-click's writes. Because setCurve cleared
        // the history, canUndo being false after a single undo proves the insertion was one step.
        processor->undoManager.beginNewTransaction();
        editor.mouseDoubleClick(at(screen(c.added.x, c.added.y)));
        canvastest::flush(*processor);

        const auto context = "adding at x " + std::to_string(c.added.x);
        expectSamePoints(slots(), padded(c.expected), context);
        EXPECT_EQ(editor.activePointCount(), 4) << context;

        EXPECT_TRUE(processor->undoManager.undo());
        expectSamePoints(slots(), padded(defaultCurve), context + ", undone");
        EXPECT_FALSE(processor->undoManager.canUndo()) << context << ": one step";
    }
}

TEST_F(CurveEditorTest, DoubleClickKeepsTheCurveWithinItsLimits)
{
    std::vector<Point> thirtyOne, thirtyTwo;
    // Points at x 0, 0.02, ..., 0.6 go into thirtyOne, and the 32nd, at x 0.62, goes into
    // thirtyTwo. The insert below puts the first 31 in front of it, so thirtyTwo holds all 32.
    for (int i = 0; i < 32; ++i)
        (i < 31 ? thirtyOne : thirtyTwo).push_back({(float)i * 0.02f, 0.2f, 0.0f});
    thirtyTwo.insert(thirtyTwo.begin(), thirtyOne.begin(), thirtyOne.end());

    const std::vector<Point> twoPoints{{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}};

    struct Case
    {
        const char* what;
        std::vector<Point> curve;
        juce::Point<float> position;
        std::vector<Point> expected;
    };

    // A click at x 0.9 lies past every point of thirtyOne, so the new point is expected last.
    auto thirtyTwoAfterAdding = thirtyOne;
    thirtyTwoAfterAdding.push_back({0.9f, 0.9f, 0.0f});

    // A double-click on an existing point removes it, except point 0 and except when only two
    // points are left. A double-click on empty space adds a point until 32 slots are used; after
    // that it changes nothing.
    const Case cases[] = {
        {"point 0 is never removed", defaultCurve, screen(0.0f, 0.9904829f), defaultCurve},
        {"point 1 of three is removed",
         defaultCurve,
         screen(0.02f, 0.0f),
         {defaultCurve[0], defaultCurve[2]}},
        {"two points stay", twoPoints, screen(0.5f, 1.0f), twoPoints},
        {"the 32nd point fills the last slot", thirtyOne, screen(0.9f, 0.9f), thirtyTwoAfterAdding},
        {"no 33rd point", thirtyTwo, screen(0.9f, 0.9f), thirtyTwo},
    };

    for (const auto& c : cases)
    {
        setCurve(c.curve);
        editor.mouseDoubleClick(at(c.position));
        expectSamePoints(slots(), padded(c.expected), c.what);
    }
}

TEST_F(CurveEditorTest, DraggingAPointKeepsItBetweenItsNeighboursAsOneGesturePerCoordinate)
{
    canvastest::HostLog log(*processor);

    // Point 1 is dragged to x 0.9 but stops at point 2's x, 0.5322649, while y follows to 0.4 and
    // c keeps -1. The log shows one begin and one end for each of x and y.
    drag(screen(0.02f, 0.0f), screen(0.9f, 0.4f));
    expectSamePoints(editor.currentPoints(), {defaultCurve[0], {0.5322649f, 0.4f, -1.0f}, defaultCurve[2]},
                     "past the next point");
    EXPECT_EQ(log.count("begin"), 2) << "x and y of the point";
    EXPECT_EQ(log.count("end"), 2);

    // Dragged to x -0.2, the point stops at point 0's x of 0.
    drag(screen(0.5322649f, 0.4f), screen(-0.2f, 0.7f));
    expectSamePoints(editor.currentPoints(), {defaultCurve[0], {0.0f, 0.7f, -1.0f}, defaultCurve[2]},
                     "before the previous point");

    // The first point moves only up and down.
    drag(screen(0.0f, 0.9904829f), screen(0.3f, 0.5f));
    EXPECT_EQ(editor.currentPoints()[0].x, 0.0f);
    EXPECT_NEAR(editor.currentPoints()[0].y, 0.5f, 1e-6f);
}

TEST_F(CurveEditorTest, ChangingTheBandEndsADragAndEditsTheNewBand)
{
    canvastest::HostLog log(*processor);

    editor.mouseDown(at(screen(0.02f, 0.0f)));
    // Switching bands while point 1 is held closes the x and y gestures the press opened. The
    // following drag then writes nothing to Mid, and applyPoints goes to Low, leaving Mid at its
    // default.
    editor.setBand(Band::Low);
    EXPECT_EQ(log.count("begin"), 2);
    EXPECT_EQ(log.count("end"), 2) << "the gestures of the drag are closed";

    editor.mouseDrag(at(screen(0.3f, 0.3f)));
    expectSamePoints(slots(), padded(defaultCurve), "the drag went with the band");

    editor.applyPoints({{0.0f, 0.2f, 0.0f}, {0.999f, 0.8f, 0.0f}});
    expectSamePoints(canvastest::slotsOf(*processor, Band::Low),
                     padded({{0.0f, 0.2f, 0.0f}, {0.999f, 0.8f, 0.0f}}));
    expectSamePoints(slots(), padded(defaultCurve));
}

TEST_F(CurveEditorTest, APointIsGrabbedOnlyStrictlyWithinTenPixelsTheLowerIndexOnATie)
{
    // Point 1 at (112, 112), point 2 at (124, 112).
    const std::vector<Point> curve{
        {0.0f, 0.0f, 0.0f}, {0.25f, 0.5f, 0.0f}, {0.28f, 0.5f, 0.0f}, {0.9f, 0.1f, 0.0f}};

    struct Case
    {
        juce::Point<float> offset;
        int grabbed; // -1: a segment drag starts instead
    };

    // With point 1 at (112, 112) and point 2 at (124, 112), an offset of 9.9 px grabs point 1,
    // while exactly 10 px, straight or as (-6, -8), grabs nothing. At (6, 0) both points are 6 px
    // away and the lower index, 1, wins. At (21.9, 0) point 2 is 9.9 px away and is taken.
    const Case cases[] = {{{-9.9f, 0.0f}, 1}, {{-10.0f, 0.0f}, -1}, {{-6.0f, -8.0f}, -1},
                          {{0.0f, 9.9f}, 1},  {{6.0f, 0.0f}, 1},    {{21.9f, 0.0f}, 2}};

    for (const auto& c : cases)
    {
        setCurve(curve);
        const auto press = screen(0.25f, 0.5f) + c.offset;

        // Dragging straight down shows what was grabbed: a point follows the mouse, a
        // segment bends instead.
        editor.mouseDown(at(press));
        editor.mouseDrag(at(press + juce::Point<float>(0.0f, 40.0f)));
        editor.mouseUp(at(press + juce::Point<float>(0.0f, 40.0f)));

        const auto points = editor.currentPoints();
        const auto context = "offset " + c.offset.toString().toStdString();

        // Only the grabbed point's y may leave 0.5; any change of c on segments 0 to 2 marks a
        // segment drag.
        for (int i = 1; i <= 2; ++i)
            EXPECT_EQ(points[(size_t)i].y != 0.5f, i == c.grabbed) << context << ", point " << i;

        const bool bent = points[0].c != 0.0f || points[1].c != 0.0f || points[2].c != 0.0f;
        EXPECT_EQ(bent, c.grabbed < 0) << context;
    }
}

TEST_F(CurveEditorTest, ASegmentDragBendsItDownWhenDraggedDownWhicheverWayItRuns)
{
    // Segment 0 rises, segment 1 falls, segment 2 is level.
    const std::vector<Point> curve{
        {0.0f, 0.0f, 0.0f}, {0.4f, 1.0f, 0.0f}, {0.7f, 0.0f, 0.0f}, {0.999f, 0.0f, 0.0f}};

    struct Case
    {
        float x;        // where the segment is grabbed
        float start;    // its curvature before
        int pixelsDown; // negative: up
        int segment;
        float expected;
    };

    // Read from the cases, each 150 px of vertical drag changes c by 1, clamped to [-1, 1]: 75 px
    // gives 0.5, and 300 px still gives -1. Dragging down lowers c on the rising and the level
    // segments and raises it on the falling one. From a start of 0.5, 30 px down gives 0.3.
    const Case cases[] = {
        {0.2f, 0.0f, 150, 0, -1.0f}, {0.2f, 0.0f, 300, 0, -1.0f}, {0.2f, 0.0f, -75, 0, 0.5f},
        {0.2f, 0.5f, 30, 0, 0.3f},   {0.55f, 0.0f, 75, 1, 0.5f},  {0.55f, 0.0f, -150, 1, -1.0f},
        {0.85f, 0.0f, 75, 2, -0.5f},
    };

    for (const auto& c : cases)
    {
        auto bent = curve;
        bent[(size_t)c.segment].c = c.start;
        setCurve(bent);

        // y 60 is away from every point, so the press lands on the segment under the chosen x. The
        // expected values depend only on the vertical part of the drag, not on its 25 px sideways
        // part.
        const juce::Point<float> press{screen(c.x, 0.0f).x, 60.0f};
        drag(press, press + juce::Point<float>(25.0f, (float)c.pixelsDown));

        EXPECT_NEAR(editor.currentPoints()[(size_t)c.segment].c, c.expected, 1e-6f)
            << "segment " << c.segment << " dragged " << c.pixelsDown << " px from " << c.start;
    }
}

TEST_F(CurveEditorTest, ApplyPointsOpensAllGesturesThenSetsThenClosesAndSkipsUnchangedParameters)
{
    canvastest::HostLog log(*processor);
    const std::vector<Point> saw{{0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}};

    editor.applyPoints(saw);
    expectSamePoints(slots(), padded(saw));

    // From the default curve: y of point 0, x and c of point 1, and x of point 2, which
    // becomes a spare.
    const int changed = log.count("set");
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(log.count("begin"), changed);
    EXPECT_EQ(log.count("end"), changed);

    // The log must hold every begin first, then every set, then every end. With four changed
    // parameters, entries 0-3 begin, 4-7 set and 8-11 end. rfind with position 0 is a starts-with
    // test.
    for (int i = 0; i < changed; ++i)
    {
        EXPECT_EQ(log.events[(size_t)i].rfind("begin", 0), 0u);
        EXPECT_EQ(log.events[(size_t)(changed + i)].rfind("set", 0), 0u);
        EXPECT_EQ(log.events[(size_t)(2 * changed + i)].rfind("end", 0), 0u);
    }

    log.events.clear();
    // Writing back the curve's own points changes no value, and an empty list must not write
    // either, so neither may log a begin, set or end.
    editor.applyPoints(editor.currentPoints());
    editor.applyPoints({});
    EXPECT_TRUE(log.events.empty()) << "the curve's own points and an empty list write nothing";
}

TEST_F(CurveEditorTest, AltClickStampsASquareAsOneStepNamedSquareUnderTheEditorsListener)
{
    // The editor begins an unnamed transaction from its mouse listener after the canvas
    // has handled the press; the step must keep its name all the same.
    canvastest::EditorLikeHost host(*processor, editor);
    canvastest::DesktopWindow window(host);

    window.click(screen(0.3f, 0.8f), juce::ModifierKeys::altModifier);

    EXPECT_EQ(processor->undoManager.getUndoDescription(), "Square");
    // The expected points come from shaper::shapes::withSquare on the default curve, so the stamp
    // and that helper must agree; one undo then restores the default.
    expectSamePoints(editor.currentPoints(), shaper::shapes::withSquare(defaultCurve, 4, 0.3f, 0.8f));
    EXPECT_EQ(editor.activePointCount(), 7);

    EXPECT_TRUE(processor->undoManager.undo());
    expectSamePoints(slots(), padded(defaultCurve));
}

TEST_F(CurveEditorTest, AltClickUsesTheGridParameter)
{
    auto* grid = processor->apvts.getParameter(ParameterIDs::curveGrid);
    grid->setValueNotifyingHost(grid->convertTo0to1(0.0f)); // "1": one cell

    editor.mouseDown(at(screen(0.4f, 0.25f), juce::ModifierKeys::altModifier));
    // With one cell, the stamp spans the whole width, leaving only two points at y 0.25, at x 0
    // and x 1.
    expectSamePoints(editor.currentPoints(), {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}});

    // A drag after the Alt-press changes nothing.
    editor.mouseDrag(at(screen(0.6f, 0.9f)));
    editor.mouseUp(at(screen(0.6f, 0.9f)));
    expectSamePoints(editor.currentPoints(), {{0.0f, 0.25f, 0.0f}, {1.0f, 0.25f, 0.0f}});
}

TEST_F(CurveEditorTest, APlotSqueezedToNothingNeverWritesNaN)
{
    // The plot is the editor minus 24 px of margins (424 gives 400). A 24 px editor therefore
    // leaves a plot 0 px wide, and a 20 px editor one of -4 px. Each kind of interaction and a
    // paint run against both, and no slot may end up NaN or infinite.
    for (const int size : {24, 20})
    {
        setCurve(defaultCurve);
        editor.setSize(size, size);
        const juce::Point<float> corner{12.0f, 12.0f};

        editor.mouseDown(at(corner));
        editor.mouseDrag(at(corner));
        editor.mouseUp(at(corner));
        editor.mouseDoubleClick(at(corner + juce::Point<float>(0.0f, 30.0f)));
        editor.mouseDown(at(corner, juce::ModifierKeys::altModifier));
        editor.mouseUp(at(corner, juce::ModifierKeys::altModifier));
        tesk::uitest::paintToImage(editor);

        for (const auto& point : slots())
            EXPECT_TRUE(std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.c))
                << "canvas " << size << " px";
    }
}

namespace
{
/** Only some of the Mid band's curve parameters, and no grid. */
juce::AudioProcessorValueTreeState::ParameterLayout partialLayout()
{
    // Declares Mid-band parameters for slots 0 to 2 only, with c present just for slot 0 and no
    // grid parameter. Each uses version 1 of its ID and a range from low to 1.
    juce::AudioProcessorValueTreeState::ParameterLayout parameters;
    const auto add = [&parameters](const char* prefix, int index, float low, float value)
    {
        const auto id = ParameterIDs::forPoint(prefix, index, Band::Mid);
        parameters.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{id, 1}, id, juce::NormalisableRange<float>(low, 1.0f), value));
    };

    add(ParameterIDs::pointXPrefix, 0, 0.0f, 0.0f);
    add(ParameterIDs::pointYPrefix, 0, 0.0f, 0.5f);
    add(ParameterIDs::pointCPrefix, 0, -1.0f, 0.0f);
    add(ParameterIDs::pointXPrefix, 1, 0.0f, 0.6f);
    add(ParameterIDs::pointYPrefix, 1, 0.0f, 0.2f);
    add(ParameterIDs::pointXPrefix, 2, 0.0f, 0.8f);
    add(ParameterIDs::pointYPrefix, 2, 0.0f, 0.9f);
    return parameters;
}
} // namespace

TEST(CurveEditorMissingParameters, AMissingParameterReadsAsOneAndAMissingGridAsFourCells)
{
    // This editor is built from a bare parameter host, its own undo manager and an engine, rather
    // than from a processor.
    enginetest::ParameterHost partial(partialLayout());
    juce::UndoManager undo;
    MultibandShaperProcessor engine;
    CurveEditor editor(partial.apvts, undo, engine, Band::Mid);
    editor.setSize(kWidth, kHeight);

    // Slot 3 has no parameters at all: (1, 1, 1) reads as the first spare.
    EXPECT_EQ(editor.activePointCount(), 3);
    // The missing c of slots 1 and 2 reads as 1. Slot 3, missing entirely, reads as (1, 1, 1) and
    // counts as a spare, so three points are active.
    expectSamePoints(editor.currentPoints(), {{0.0f, 0.5f, 0.0f}, {0.6f, 0.2f, 1.0f}, {0.8f, 0.9f, 1.0f}});

    // With four cells, x 0.4 lies in [0.25, 0.5]: the step starts at 0.25 in slot 1.
    editor.mouseDown(tesk::uitest::mouseEvent(editor, screen(0.4f, 0.7f), juce::ModifierKeys::altModifier));
    const auto points = editor.currentPoints();
    ASSERT_EQ(points.size(), 3u);
    EXPECT_FLOAT_EQ(points[1].x, 0.25f);
}

TEST_F(CurveEditorTest, PaintsTheEnginesCurveGridPlayheadAndPoints)
{
    ScopedTheme theme;
    setCurve({{0.0f, 1.0f, 0.0f}, {0.499f, 1.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}); // Gate
    // The playhead goes to x 0.6, where the Gate curve sits at its floor, so its dot is looked for
    // at (0.6, 0).
    editor.setPlayhead(0.6f, 0.0f);

    const auto image = tesk::uitest::snapshot(editor, "curve-editor-gate");
    const auto ink = shaper::theme::ensureContrast(LF::kAccentMid, LF::kCanvasBg, 3.0f);
    // True when at least one pixel of the 3 x 3 box around the position is within 30 of the
    // colour; all nine must differ for a false.
    const auto near = [&](juce::Point<int> at, juce::Colour colour)
    {
        return tesk::uitest::countDifferingPixels(image, colour,
                                                  juce::Rectangle<int>(at.x - 1, at.y - 1, 3, 3), 30) < 9;
    };

    // The curve: at the top over the first half, at the bottom over the second.
    EXPECT_TRUE(near(screen(0.25f, 1.0f).toInt(), ink));
    EXPECT_TRUE(near(screen(0.7f, 0.0f).toInt(), ink));
    EXPECT_FALSE(near(screen(0.2f, 0.6f).toInt(), ink));

    // The playhead's dot sits on the curve at 0.6, a point's face at (0.5, 0).
    EXPECT_TRUE(near(screen(0.6f, 0.0f).toInt() + juce::Point<int>(0, -1), LF::kInk));
    EXPECT_TRUE(near(screen(0.5f, 0.0f).toInt() + juce::Point<int>(1, -2),
                     shaper::theme::ensureContrast(LF::kSurface, LF::kCanvasBg, 3.0f)));

    // Grid "4" draws lines at the quarters; grid "1" draws none.
    const juce::Rectangle<int> quarterLine(311, 70, 3, 20);
    // quarterLine covers x 311 to 313 around the grid line at x 0.75 (screen x 312) and y 70 to
    // 89. The Gate curve never passes there, so any ink in it is grid.
    EXPECT_GT(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, quarterLine, 8), 10);

    auto* grid = processor->apvts.getParameter(ParameterIDs::curveGrid);
    // Grid value 0 is the single-cell setting, which paints no inner lines.
    grid->setValueNotifyingHost(grid->convertTo0to1(0.0f));
    const auto oneCell = tesk::uitest::paintToImage(editor);
    EXPECT_EQ(tesk::uitest::countDifferingPixels(oneCell, LF::kCanvasBg, quarterLine, 8), 0);
}
