/*
 * Exercises DetectorFilterView on a FedProcessor: the fixture lays the view out at 322 x 80 on the
 * Mid band and logs parameter gestures, so each test can check that begins and ends pair up. Tests
 * set the band's frequency, size and sensitivity parameters and read the pass band, drags and hit
 * tests back in pixels through freqToX. Others feed audio and call tick() to drive the analysis
 * queues, the spectrum and the flux display. Painted images are compared with the canvas
 * background through meanInk and single-pixel probes.
 */
#include "FedProcessor.h"
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/DetectorFilterView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using LF = TeskShaperLookAndFeel;
using Drag = DetectorFilterView::Drag;
using shapertest::FedProcessor;
using shapertest::GestureLog;

// IDs of the Mid band's detector frequency, size and sensitivity parameters, which the fixture's
// view edits since it starts on Mid.
const auto freqMid = ParameterIDs::forBand(ParameterIDs::scFreq, Band::Mid);
const auto sizeMid = ParameterIDs::forBand(ParameterIDs::scSize, Band::Mid);
const auto sensMid = ParameterIDs::forBand(ParameterIDs::scSensitivity, Band::Mid);

// The view as the band row lays it out at the design size: 322 x 80, a plot of 276 px.
struct DetectorView : testing::Test
{
    // At this width the hit tests below place the sensitivity gutter at x 277 to 321.
    DetectorView() { view.setSize(322, 80); }

    // Left-button events; clicks sets the click count, 2 for the presses of a double click.
    juce::MouseEvent at(float x, float y, int clicks = 1)
    {
        return tesk::uitest::mouseEvent(view, {x, y}, juce::ModifierKeys::leftButtonModifier, clicks);
    }

    /** Presses at (x, y), drags to (toX, toY) and releases there. */
    void dragFrom(float x, float y, float toX, float toY)
    {
        view.mouseDown(at(x, y));
        view.mouseDrag(at(toX, toY));
        view.mouseUp(at(toX, toY));
    }

    // Pixel x of the pass band's lower and upper edges, so cases can press exactly on them
    // whatever the parameters hold.
    float xLo() const { return view.freqToX(view.passBand().lo); }
    float xHi() const { return view.freqToX(view.passBand().hi); }

    // Declaration order matters: fed is built before the view and the gesture log that take its
    // processor, and is destroyed after them.
    ScopedTheme theme;
    FedProcessor fed;
    DetectorFilterView view{fed.processor};
    GestureLog gestures{fed.processor};
};

/** How far `area` of the image is from the bare canvas on average, 0..255. */
double meanInk(const juce::Image& image, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    double sum = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto colour = pixels.getPixelColour(x, y);
            // Each pixel contributes its largest channel difference from the canvas background, so
            // bare canvas scores 0 and the result stays within 0..255.
            sum += std::max({std::abs(colour.getRed() - LF::kCanvasBg.getRed()),
                             std::abs(colour.getGreen() - LF::kCanvasBg.getGreen()),
                             std::abs(colour.getBlue() - LF::kCanvasBg.getBlue())});
        }

    // max(1, ...) keeps an empty area from dividing by zero; such an area yields 0.
    return sum / std::max(1, area.getWidth() * area.getHeight());
}
} // namespace

// Lets GoogleTest print a Drag by name in failure messages. The names are indexed by the
// enumerator's value, so they must follow the enum's order from 0.
void PrintTo(Drag drag, std::ostream* out)
{
    static const char* const names[]{"none", "lowEdge", "highEdge", "passBand", "sensitivity"};
    *out << names[(int)drag];
}

TEST_F(DetectorView, PassBandFollowsTheParametersWithinTheRateAndCountsNonFiniteValuesAsDefaults)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        double rate;
        float freq, size;
        float lo, hi;
    };
    // Read from the cases, the band spans 0.5 + 9.5 x size octaves above freq, so size 0 gives
    // 1000 to 1414.21 Hz. The top is capped at the lower of 20 kHz and 0.99 of Nyquist, which is
    // 10914.75 Hz at 22050 Hz. freq is held to at least 20 Hz and size to 0..1, so -1 acts as 0.
    // NaN and infinities fall back to 20 Hz and size 1, and a rate of 0 counts as 48 kHz.
    const Case cases[]{
        {48000, 1000, 0, 1000, 1414.21f},      // half an octave at size 0
        {48000, 1000, 1, 1000, 20000},         // ten octaves, capped at 20 kHz
        {48000, 30000, 0.5f, 14142.1f, 20000}, // the lower edge stays half an octave under the ceiling
        {48000, 5, -1, 20, 28.2843f},
        {48000, nan, nan, 20, 20000},
        {48000, inf, 0, 20, 28.2843f},
        {48000, 1000, -inf, 1000, 20000},
        {22050, 20, 1, 20, 10914.75f}, // 0.99 of the Nyquist frequency
        {0, 100, 1, 100, 20000},       // not prepared: 48 kHz
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, freq " << c.freq << ", size " << c.size);
        // passBand() reflects the rate set here with no further call on the view.
        fed.processor.setRateAndBufferSizeDetails(c.rate, 512);
        fed.setRaw(freqMid, c.freq);
        fed.setRaw(sizeMid, c.size);
        EXPECT_NEAR(view.passBand().lo, c.lo, c.lo * 1e-4f);
        EXPECT_NEAR(view.passBand().hi, c.hi, c.hi * 1e-4f);
    }

    // Painted from the same numbers: with non-finite values the band covers the whole plot.
    fed.processor.setRateAndBufferSizeDetails(48000, 512);
    fed.setRaw(freqMid, nan);
    fed.setRaw(sizeMid, nan);
    view.setAccent(juce::Colour(0xffff2d78u), {});
    // With NaN inputs, the fill must show at x 20, 140 and 260 alike on row 30.
    const auto image = tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg);
    for (const int x : {20, 140, 260})
        EXPECT_NE(image.getPixelAt(x, 30), LF::kCanvasBg) << "x " << x;
}

TEST_F(DetectorView, DragsMoveTheEdgesAndTheBandEachInsideOneGestureOnItsParameter)
{
    struct Case
    {
        const char* name;
        Drag grab;
        float toFrequency; // where the grabbed edge is let go
        float freq, size;  // what the band then holds
    };
    // All cases start from freq 1000 and size 0. A lower-edge drag writes only freq and keeps
    // size, so the whole band moves; it stops at 20 Hz and at 14142.1 Hz, half an octave under the
    // 20 kHz cap. An upper-edge drag writes only size: 4000 Hz is two octaves up, giving (2 - 0.5)
    // / 9.5. Past 20 kHz the size saturates at 1, and below the lower edge at 0.
    const Case cases[]{
        {"lower edge", Drag::lowEdge, 2000, 2000, 0},
        {"lower edge to the top", Drag::lowEdge, 19000, 14142.1f, 0},
        {"lower edge below 20 Hz", Drag::lowEdge, 10, 20, 0},
        {"upper edge two octaves up", Drag::highEdge, 4000, 1000, 1.5f / 9.5f},
        {"upper edge past 20 kHz", Drag::highEdge, 30000, 1000, 1},
        {"upper edge below the lower", Drag::highEdge, 500, 1000, 0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fed.set(freqMid, 1000);
        fed.set(sizeMid, 0);
        gestures.events.clear();

        const float from = c.grab == Drag::lowEdge ? xLo() : xHi();
        // For frequencies above 24 kHz the drag ends at x 400, outside the 322 px view.
        const float to = c.toFrequency > 24000 ? 400.0f : view.freqToX(c.toFrequency);
        // Truncating from to int must still hit the intended edge; as an ASSERT, a miss stops the
        // case before the drag.
        ASSERT_EQ(view.hitTest(juce::Point<int>((int)from, 40)), c.grab);
        // Grabbed 2 px off the edge: the grab offset keeps the edge under the same spot.
        dragFrom(from + 2, 40, to + 2, 40);

        EXPECT_NEAR(fed.get(freqMid), c.freq, c.freq * 2e-3f);
        EXPECT_NEAR(fed.get(sizeMid), c.size, 2e-3f);
        // Exactly one begin and one end, both on the parameter the grabbed edge writes.
        const auto id = c.grab == Drag::highEdge ? sizeMid : freqMid;
        EXPECT_EQ(gestures.events, (std::vector<GestureLog::Event>{{id, true}, {id, false}}));
    }

    // Dragging inside the band moves the whole band and keeps its width.
    fed.set(freqMid, 1000);
    fed.set(sizeMid, 0.3f);
    const float width = xHi() - xLo();
    const float middle = (xLo() + xHi()) / 2;
    ASSERT_EQ(view.hitTest(juce::Point<int>((int)middle, 40)), Drag::passBand);
    // Moving 30 px left shifts the lower edge by the same 30 px and keeps the pixel width, with
    // size left untouched.
    dragFrom(middle, 40, middle - 30, 40);
    EXPECT_NEAR(xLo(), view.freqToX(1000) - 30, 0.05f);
    EXPECT_NEAR(xHi() - xLo(), width, 0.05f);
    EXPECT_FLOAT_EQ(fed.get(sizeMid), 0.3f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(DetectorView, TheThresholdMarkFollowsThePointerOverTheWholeMeter)
{
    // The meter of an 80 px view runs from y 12 (+40 dB) to y 78 (-26 dB).
    struct Case
    {
        float y;
        float sensitivity;
    };
    // y 0 above the meter and y 79 below it clamp to 0 and 1. 66 dB over 66 px makes each pixel 1
    // dB, so y 45 is +7 dB and reads about 0.5.
    const Case cases[]{{12, 0}, {0, 0}, {45, 0.4998f}, {78, 1}, {79, 1}, {30, 0.2219f}, {60, 0.7777f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "y " << c.y);
        view.mouseDown(at(300, c.y)); // a press alone moves the mark to the pointer
        EXPECT_EQ(view.getDrag(), Drag::sensitivity);
        EXPECT_NEAR(fed.get(sensMid), c.sensitivity, 2e-4f);

        // The painted mark sits where the pointer is, within the meter.
        const auto image = tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg);
        const auto markColour = shaper::theme::ensureContrast(LF::kScopeDetect, LF::kCanvasBg, 3.0f);
        int markRow = -1;
        // Scans column 282 from the top for the first pixel exactly in the mark's colour; markRow
        // stays -1 if none is found.
        for (int y = 0; y < 80 && markRow < 0; ++y)
            if (image.getPixelAt(282, y) == markColour)
                markRow = y;
        const float expectedY = std::clamp(c.y, 12.0f, 78.0f);
        // The painted row is checked only for cases strictly between the ends. It is expected one
        // pixel above the clamped pointer y, give or take one.
        if (c.sensitivity > 0 && c.sensitivity < 1)
            EXPECT_NEAR((float)markRow, expectedY - 1, 1.0f);

        view.mouseUp(at(300, c.y));
    }

    // Each press opened its own sensitivity gesture, one per case, and its mouseUp closed it.
    EXPECT_EQ(gestures.begins(sensMid), (int)std::size(cases));
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(DetectorView, HitTestingPrefersTheGutterThenTheLowerEdge)
{
    fed.set(freqMid, 1000);
    fed.set(sizeMid, 0.3f);
    const int lo = (int)std::lround(xLo());
    const int hi = (int)std::lround(xHi());

    // These cases use freq 1000 and size 0.3. A press 6 px right of the lower edge takes it, but 8
    // px left does not. The band's interior reaches up to y 0, and the upper edge is still grabbed
    // at y 79. x 277 to 321 is the sensitivity gutter, while x 322 or y 80, outside the view, hit
    // nothing.
    const std::pair<juce::Point<int>, Drag> cases[]{
        {{lo, 40}, Drag::lowEdge},      {{lo + 6, 40}, Drag::lowEdge},
        {{lo - 8, 40}, Drag::none},     {{(lo + hi) / 2, 0}, Drag::passBand},
        {{hi - 5, 79}, Drag::highEdge}, {{hi + 9, 40}, Drag::none},
        {{277, 40}, Drag::sensitivity}, {{321, 79}, Drag::sensitivity},
        {{322, 40}, Drag::none},        {{100, 80}, Drag::none},
    };
    for (const auto& [point, expected] : cases)
        EXPECT_EQ(view.hitTest(point), expected) << point.toString();

    // Edges 4 px apart: the lower one wins wherever both are in reach.
    view.setSize(146, 80);
    // With size 0 the edges lie at most 6 px apart. At the upper edge's own x the lower edge still
    // wins, and only 7 px right of the lower edge, beyond its reach, does the upper edge take
    // over.
    fed.set(sizeMid, 0);
    const int narrowLo = (int)std::lround(xLo());
    const int narrowHi = (int)std::lround(xHi());
    ASSERT_LE(narrowHi - narrowLo, 6);
    EXPECT_EQ(view.hitTest(juce::Point<int>(narrowHi, 40)), Drag::lowEdge);
    EXPECT_EQ(view.hitTest(juce::Point<int>(narrowLo + 7, 40)), Drag::highEdge);

    fed.set(ParameterIDs::forBand(ParameterIDs::scSource, Band::Mid), 2);
    EXPECT_EQ(view.hitTest(juce::Point<int>(narrowLo, 40)), Drag::none) << "the MIDI picker has no edges";
}

TEST_F(DetectorView, DoubleClickResetsThePassBandWithoutNestingGestures)
{
    fed.set(freqMid, 1000);
    fed.set(sizeMid, 0.2f);
    gestures.events.clear();
    const float x = xLo();

    // What JUCE delivers for a double click: down, up, down, double-click, up.
    view.mouseDown(at(x, 40));
    view.mouseUp(at(x, 40));
    view.mouseDown(at(x, 40, 2));
    view.mouseDoubleClick(at(x, 40, 2));
    view.mouseUp(at(x, 40, 2));

    // The reset puts the pass band back to 20 Hz and size 1, the full range.
    EXPECT_FLOAT_EQ(fed.get(freqMid), 20);
    EXPECT_FLOAT_EQ(fed.get(sizeMid), 1);
    EXPECT_TRUE(gestures.balanced()) << "the second press's drag gesture is closed before the reset's";
    const std::vector<GestureLog::Event> reset{
        {freqMid, true}, {sizeMid, true}, {sizeMid, false}, {freqMid, false}};
    ASSERT_GE(gestures.events.size(), reset.size());
    // Compares the last four logged events with the reset's nesting.
    EXPECT_TRUE(std::equal(reset.begin(), reset.end(), gestures.events.end() - (long)reset.size()));

    // A band switch that waited for the second press's drag is shown before the reset.
    fed.set(ParameterIDs::forBand(ParameterIDs::scFreq, Band::Low), 500);
    view.mouseDown(at(xLo() + 2, 40, 2));
    // The switch is held while this press's drag is open and is applied by the double-click before
    // resetting, so Low's frequency goes to 20.
    view.setBand(Band::Low);
    EXPECT_EQ(view.getBand(), Band::Mid);
    view.mouseDoubleClick(at(xLo() + 2, 40, 2));
    EXPECT_EQ(view.getBand(), Band::Low);
    EXPECT_FLOAT_EQ(fed.get(ParameterIDs::forBand(ParameterIDs::scFreq, Band::Low)), 20);
    EXPECT_TRUE(gestures.balanced());

    // In the gutter a double click does nothing beyond its presses' own drags.
    fed.set(freqMid, 1000);
    view.setBand(Band::Mid);
    // x 300 is in the sensitivity gutter: the presses move the threshold, but the double-click
    // leaves the frequency at 1000.
    view.mouseDown(at(300, 40, 2));
    view.mouseDoubleClick(at(300, 40, 2));
    view.mouseUp(at(300, 40, 2));
    EXPECT_FLOAT_EQ(fed.get(freqMid), 1000);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(DetectorView, ABandSwitchDuringADragWaitsForMouseUp)
{
    fed.set(freqMid, 1000);
    fed.set(ParameterIDs::forBand(ParameterIDs::scFreq, Band::Low), 300);

    view.mouseDown(at(xLo(), 40));
    // While the lower edge is held, the requested band waits in getPendingBand and the drag still
    // writes Mid's frequency. mouseUp switches to Low and clears it, after which the pass band
    // shows Low's 300 Hz.
    view.setBand(Band::Low);
    EXPECT_EQ(view.getBand(), Band::Mid);
    EXPECT_EQ(view.getPendingBand(), Band::Low);

    view.mouseDrag(at(view.freqToX(2000), 40));
    EXPECT_NEAR(fed.get(freqMid), 2000, 4);
    EXPECT_FLOAT_EQ(fed.get(ParameterIDs::forBand(ParameterIDs::scFreq, Band::Low)), 300);

    view.mouseUp(at(view.freqToX(2000), 40));
    EXPECT_EQ(view.getBand(), Band::Low);
    EXPECT_FALSE(view.getPendingBand().has_value());
    EXPECT_NEAR(view.passBand().lo, 300, 0.01f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(DetectorView, ClosingTheEditorMidDragEndsTheGesture)
{
    {
        // Destroying the view while its press holds a sensitivity gesture must close that gesture;
        // the fixture's log outlives this view and sees the end.
        DetectorFilterView doomed(fed.processor);
        doomed.setSize(322, 80);
        doomed.mouseDown(tesk::uitest::mouseEvent(doomed, {300, 40}));
        EXPECT_EQ(gestures.begins(sensMid), 1);
    }
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(DetectorView, ReadoutsNameTheEdgesWhileHoveredOrDragged)
{
    // Below 1000 Hz the text is rounded to whole hertz, so 999.6 reads "1000 Hz". From 1000 Hz on
    // it is kHz with three significant digits: 1.00, 9.99, 10.0, 12.3.
    const std::pair<float, const char*> texts[]{{20, "20 Hz"},       {999.4f, "999 Hz"}, {999.6f, "1000 Hz"},
                                                {1000, "1.00 kHz"},  {9994, "9.99 kHz"}, {10000, "10.0 kHz"},
                                                {12345, "12.3 kHz"}, {20000, "20.0 kHz"}};
    for (const auto& [hz, text] : texts)
        EXPECT_EQ(DetectorFilterView::freqText(hz), text) << hz;

    fed.set(freqMid, 1000);
    fed.set(sizeMid, 0.3f);
    const auto plain = tesk::uitest::paintToImage(view, 2.0f, LF::kCanvasBg);

    // Hovering on the lower edge sets the hover state and the left-right resize cursor.
    view.mouseMove(at(xLo(), 40));
    EXPECT_EQ(view.getHover(), Drag::lowEdge);
    EXPECT_EQ(view.getMouseCursor(), juce::MouseCursor::LeftRightResizeCursor);
    const auto hovered = tesk::uitest::snapshot(view, "detector-view-readouts", 2.0f, LF::kCanvasBg);

    // Each readout is a box of canvas under the edge, at the plot's foot, with text on it.
    for (const float x : {xLo(), xHi()})
    {
        // A 24 x 10 px box centred on each edge at y 68 to 77, mapped into the 2x image. The
        // hovered snapshot must show ink there and differ from the unhovered paint.
        const auto box = tesk::uitest::toImageArea(juce::Rectangle<int>((int)x - 12, 68, 24, 10), 2.0f);
        EXPECT_TRUE(tesk::uitest::showsInk(hovered, LF::kCanvasBg, box)) << x;
        EXPECT_NE(meanInk(hovered, box), meanInk(plain, box)) << "no readout without hover, at " << x;
    }

    view.mouseMove(at(xLo() - 30, 40));
    EXPECT_EQ(view.getHover(), Drag::none);
    EXPECT_EQ(view.getMouseCursor(), juce::MouseCursor::NormalCursor);
}

TEST_F(DetectorView, DrainsAllEightQueuesAndASwitchStartsTheShownOneAfresh)
{
    // With the Low and High bands and Mid's split on, the fed blocks reach every analysis queue,
    // as the assertion checks, so one tick can be seen to empty them all.
    fed.set(ParameterIDs::bandLowActive, 1);
    fed.set(ParameterIDs::bandHighActive, 1);
    fed.set(ParameterIDs::forBand(ParameterIDs::scSplit, Band::Mid), 1);
    fed.feed(4);

    auto& queues = fed.processor.engine.analysisFifos;
    for (auto& queue : queues)
        ASSERT_GT(queue.fifo.getNumReady(), 0);

    view.tick();
    for (size_t i = 0; i < queues.size(); ++i)
        EXPECT_EQ(queues[i].fifo.getNumReady(), 0) << "queue " << i;

    // Low shows the main input before the split (its own split is Pre): only that queue is
    // emptied by the switch.
    fed.feed(1);
    // Switching to Low drains kMainInputFifo only, and queue 0 keeps the block just fed. Switching
    // back to Mid drains queue 1 and changes the source label.
    view.setBand(Band::Low);
    EXPECT_EQ(queues[MultibandShaperProcessor::kMainInputFifo].fifo.getNumReady(), 0);
    EXPECT_GT(queues[0].fifo.getNumReady(), 0);
    EXPECT_EQ(view.sourceLabel(), "AUDIO");
    view.setBand(Band::Mid);
    EXPECT_EQ(view.sourceLabel(), "AUDIO (THIS BAND ONLY)");
    EXPECT_EQ(queues[1].fifo.getNumReady(), 0);
}

TEST_F(DetectorView, TheSpectrumGoesFaintAfterSixteenTicksWithoutData)
{
    view.setAccent(juce::Colour(0xff1a73ffu), {});
    fed.set(sizeMid, 0); // a pass band of 20 to 28 Hz, out of the way
    fed.feed(4);
    view.tick();
    // A tick right after fresh data resets getTicksSinceAnalysis to 0.
    ASSERT_EQ(view.activeFrame().getTicksSinceAnalysis(), 0);

    const juce::Rectangle<int> spectrum(20, 20, 250, 60);
    const auto ink = [&] { return meanInk(tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg), spectrum); };
    const auto fresh = ink();
    ASSERT_GT(fresh, 5.0);

    // Fifteen more ticks without data leave the paint unchanged. The sixteenth drops the
    // spectrum's ink below 30 per cent of the fresh level.
    for (int tick = 1; tick < 16; ++tick)
        view.tick();
    EXPECT_EQ(ink(), fresh) << "15 ticks: still fresh";

    view.tick();
    const auto faint = ink();
    EXPECT_LT(faint, fresh * 0.3) << "16 ticks: faint";

    // New data and a tick reset the count and bring back more than twice the faint ink.
    fed.feed(2);
    view.tick();
    EXPECT_EQ(view.activeFrame().getTicksSinceAnalysis(), 0);
    EXPECT_GT(ink(), faint * 2) << "fresh data brings it back";
}

TEST_F(DetectorView, TheGutterShowsTheLiveFluxOnlyWhileTheDetectorRuns)
{
    view.setAccent(juce::Colour(0xff00cc44u), {});
    // With the Mid shaper's trigger on, 30 fed ticks must produce some displayed flux.
    fed.set(ParameterIDs::shaperTrigger, Band::Mid, 1);

    float strongest = 0;
    for (int tick = 0; tick < 30; ++tick)
    {
        fed.feed(3);
        view.tick();
        strongest = std::max(strongest, view.getDisplayFlux());
    }
    EXPECT_GT(strongest, 0.0f);

    // The bar rises from the meter's foot in the accent (green here); nothing else is green.
    const auto barFoot = [&]
    {
        // Pixel (299, 77) lies in the gutter at the meter's foot; green leading red by over 60
        // means the accent bar covers it.
        const auto pixel = tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg).getPixelAt(299, 77);
        return pixel.getGreen() - pixel.getRed() > 60;
    };
    tesk::uitest::snapshot(view, "detector-view-flux", 2.0f, LF::kCanvasBg);
    EXPECT_TRUE(barFoot());

    // With the trigger off, a single fed tick must bring the displayed flux to exactly 0 and clear
    // the bar.
    fed.set(ParameterIDs::shaperTrigger, Band::Mid, 0);
    fed.feed(1);
    view.tick();
    EXPECT_EQ(view.getDisplayFlux(), 0.0f) << "an idle detector drops the held level at once";
    EXPECT_FALSE(barFoot());
}

TEST_F(DetectorView, ShowsItsTextsAndDimsWhatLiesOutsideTheBand)
{
    view.setAccent(juce::Colour(0xffff2d78u), {});
    fed.set(ParameterIDs::crossoverLow, 250);
    fed.set(sizeMid, 0); // a pass band of 20 to 28 Hz, out of the way
    fed.feed(4);
    view.tick();

    // Painted before Low is switched on, as the reference for the dimming check.
    const auto midAlone = tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg);
    fed.set(ParameterIDs::bandLowActive, 1);
    const auto image = tesk::uitest::snapshot(view, "detector-view-mid-with-low", 2.0f, LF::kCanvasBg);
    const auto area = [](juce::Rectangle<int> r) { return tesk::uitest::toImageArea(r, 2.0f); };
    // Ink in these boxes of the 2x image shows the SENS heading over the gutter and the source tag
    // near the plot's top right.
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({282, 3, 35, 8}))) << "SENS";
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({250, 4, 20, 7}))) << "the AUDIO tag";

    // With Low on, the Mid band's view dims what lies left of the low crossover.
    const auto withLow = tesk::uitest::paintToImage(view, 1.0f, LF::kCanvasBg);
    const int crossoverX = (int)view.freqToX(250);
    // below runs from x 16 to 2 px short of the 250 Hz crossover, and above starts 3 px past it,
    // leaving the crossover's own pixels out. Ink below must fall to about half of Mid alone,
    // within 10 per cent of that level, while above stays exactly the same.
    const juce::Rectangle<int> below(16, 20, crossoverX - 18, 50);
    const juce::Rectangle<int> above(crossoverX + 3, 20, 60, 50);
    EXPECT_NEAR(meanInk(withLow, below), meanInk(midAlone, below) * 0.5, meanInk(midAlone, below) * 0.1);
    EXPECT_DOUBLE_EQ(meanInk(withLow, above), meanInk(midAlone, above));
}
