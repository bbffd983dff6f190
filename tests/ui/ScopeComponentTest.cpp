/*
 * Tests ScopeComponent over a ScopeHistory: the level-to-height scale, lane layout and time label
 * by number of active bands, click selection of lanes, off-band desaturation, the silhouette
 * threshold, trigger marks, the time grid and a view too narrow to plot. feed() writes
 * constant-level blocks for every band into a history. The Scope fixture prepares that history at
 * 48 kHz and sizes the view. Each paint refreshes the view's band flags first. Most checks compare
 * painted pixels with the canvas colour or with another painting.
 */
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/ScopeComponent.h"
#include "ui/ShaperTheme.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

constexpr std::array<bool, 3> onlyMid{false, true, false};
constexpr std::array<bool, 3> allThree{true, true, true};
constexpr std::array<bool, 3> none{false, false, false};

/** `frames` scope frames in which every band's input and output sit at `level`, at
    `gain`, with a trigger in the last block when `trigger` is set. */
void feed(ScopeHistory& history, float level, float gain, int frames, bool trigger = false)
{
    // One block holds 16 frames, so each pass adds 16 and `frames` is rounded up to a multiple of
    // 16: 1000 becomes 63 passes, or 1008 frames.
    juce::AudioBuffer<float> block(2, 16 * history.getFrameLength());
    block.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill(block.getWritePointer(ch), level, block.getNumSamples());

    for (int done = 0; done < frames; done += 16)
    {
        history.beginBlock(block.getNumSamples());
        for (const auto band : kAllBands)
        {
            history.captureBandInput(band, block);
            history.captureBandOutput(band, block, gain);
            // The trigger is set only in the last pass, where done + 16 ≥ frames. With 512 frames
            // that is the pass starting at frame 496.
            history.captureBandTrigger(band, 0.0f, 0.0f, trigger && done + 16 >= frames);
        }
        history.commit(nullptr);
    }
}

/** A scope at the editor's size over a history prepared at 48 kHz. */
struct Scope
{
    explicit Scope(int width = 996, int height = 100)
    {
        history.prepare(48000.0, 512);
        view.setSize(width, height);
    }

    // refresh takes (active, transient, enabled), an order different from this function's
    // parameters.
    juce::Image paint(const std::array<bool, 3>& active, const std::array<bool, 3>& enabled = {true, true, true},
                      const std::array<bool, 3>& transient = none)
    {
        view.refresh(active, transient, enabled);
        return tesk::uitest::paintToImage(view);
    }

    ScopedTheme theme;
    ScopeHistory history;
    // `history` is declared before `view`, which holds a reference to it.
    ScopeComponent view{history};
};

float saturationAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getSaturation();
}
} // namespace

TEST(ScopeComponent, DisplayScale)
{
    // The cases match a linear decibel scale from 0.001 (−60 dB) at 0 to 1.0 (0 dB) at 1, with
    // ≈0.0316 (−30 dB) at half. Values above 1 are clamped, and NaN or negative values give 0.
    const std::pair<float, float> cases[] = {
        {0.0f, 0.0f},     {-0.5f, 0.0f}, {std::nanf(""), 0.0f}, {0.0005f, 0.0f}, {0.001f, 0.0f},
        {0.0316228f, 0.5f}, {1.0f, 1.0f}, {4.0f, 1.0f},
    };

    for (const auto& [linear, shown] : cases)
        EXPECT_NEAR(ScopeComponent::toNorm(linear), shown, 1e-4f) << linear;
}

TEST(ScopeComponent, LanesAndTimeLabelForOneAndThreeBands)
{
    struct Case
    {
        std::array<bool, 3> active;
        std::array<juce::Rectangle<int>, 3> lanes;
        int frames;
        const char* label;
    };

    // The editor's scope is 996 x 100: a plot of 984 x 88 at (4, 4).
    const Case cases[] = {
        {onlyMid, {juce::Rectangle<int>(), {4, 4, 984, 88}, {}}, 984, "3.9 s"},
        {allThree, {juce::Rectangle<int>(4, 4, 328, 88), {332, 4, 328, 88}, {660, 4, 328, 88}}, 328, "1.3 s"},
        {{true, true, false}, {juce::Rectangle<int>(4, 4, 492, 88), {496, 4, 492, 88}, {}}, 492, "2.0 s"},
    };

    for (const auto& c : cases)
    {
        Scope scope;
        const auto image = scope.paint(c.active);
        EXPECT_EQ(scope.view.getLaneRects(), c.lanes);
        // One frame per pixel of lane width. For example, 984 frames × 192 samples / 48000 = 3.94
        // s, shown as "3.9 s", and 328 frames give 1.31 s.
        EXPECT_EQ(scope.view.getVisibleFrames(), c.frames);
        EXPECT_EQ(scope.view.timeLabelText(), c.label);

        // The label box ends at the plot's right edge, x 988.
        const auto labelBox = juce::Rectangle<int>(988 - 40, 7, 40, 13);
        EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, labelBox)) << c.label;
    }
}

TEST(ScopeComponent, ClickSelectsTheLaneUnderThePointerOnly)
{
    Scope scope;
    scope.paint(allThree);

    EXPECT_EQ(scope.view.getMouseCursor(), juce::MouseCursor::NormalCursor);
    tesk::uitest::click(scope.view, juce::Point<float>(500, 50));
    scope.view.mouseMove(tesk::uitest::mouseEvent(scope.view, {500, 50}));
    // Until onBandClicked is set, clicks do nothing and the cursor stays normal.
    EXPECT_EQ(scope.view.getMouseCursor(), juce::MouseCursor::NormalCursor) << "no callback, no hand";

    std::vector<Band> clicked;
    scope.view.onBandClicked = [&](Band band) { clicked.push_back(band); };

    // The first three points fall inside the Low, Mid and High lanes; (987, 91) is just inside
    // High's 660–988 by 4–92. The last three lie on the border outside the plot.
    for (const auto& [x, y] : {std::pair{10, 50}, {500, 50}, {987, 91}, {2, 50}, {500, 1}, {993, 50}})
        tesk::uitest::click(scope.view, juce::Point<float>((float)x, (float)y));
    EXPECT_EQ(clicked, (std::vector<Band>{Band::Low, Band::Mid, Band::High})) << "the border selects nothing";

    scope.view.mouseMove(tesk::uitest::mouseEvent(scope.view, {700, 50}));
    EXPECT_EQ(scope.view.getMouseCursor(), juce::MouseCursor::PointingHandCursor);
    scope.view.mouseMove(tesk::uitest::mouseEvent(scope.view, {1, 1}));
    EXPECT_EQ(scope.view.getMouseCursor(), juce::MouseCursor::NormalCursor);
}

TEST(ScopeComponent, ABandThatIsOffIsDesaturatedAndLabelledOff)
{
    // Low levels at unity gain keep the lanes' top rows clear for the legends.
    Scope scope;
    feed(scope.history, 0.01f, 1.0f, 1000);

    const auto on = scope.paint(allThree);
    // The second argument is `enabled`, so High is off here.
    const auto off = scope.paint(allThree, {true, true, false});
    tesk::uitest::writePng(off, "scope-high-off");

    // The High lane's legend swatch, then the space right of its "HIGH" label.
    const int laneX = 660;
    const int swatchX = laneX + 11;
    // The swatch sits 11 px into the lane at row 13: saturated when on, grey when off.
    EXPECT_GT(saturationAt(on, swatchX, 13), 0.5f);
    EXPECT_LT(saturationAt(off, swatchX, 13), 0.2f);

    const auto highWidth = (int)std::ceil(LF::font(9.0f, true).getStringWidthFloat("HIGH"));
    // This area starts 3 px past the "HIGH" label, which begins 17 px into the lane. Only "OFF"
    // can draw there.
    const juce::Rectangle<int> afterLabel{laneX + 17 + highWidth + 3, 8, 20, 11};
    EXPECT_FALSE(tesk::uitest::showsInk(on, LF::kCanvasBg, afterLabel));
    EXPECT_TRUE(tesk::uitest::showsInk(off, LF::kCanvasBg, afterLabel)) << "\"HIGH OFF\"";
}

TEST(ScopeComponent, SilhouettesOnlyAboveMinusSixtyDecibels)
{
    // The lower part of the Mid lane, clear of the legend, the grid's centre line and the
    // gain line at unity.
    const juce::Rectangle<int> lower{300, 60, 400, 20};

    // 0.0009 is below the 0.001 floor and must paint like an unfed scope; 0.05 must change more
    // than 1000 pixels.
    for (const auto& [level, drawn] : {std::pair{0.0009f, false}, {0.05f, true}})
    {
        Scope silent;
        Scope scope;
        feed(scope.history, level, 1.0f, 1000);
        const auto differences = tesk::uitest::countDifferences(scope.paint(onlyMid), silent.paint(onlyMid), lower, 8);
        EXPECT_EQ(differences > 1000, drawn) << level;
    }
}

TEST(ScopeComponent, TriggersMarkTheirFramesOnlyWhenTheBandIsTransient)
{
    Scope scope;
    feed(scope.history, 0.0f, 1.0f, 512, true);
    // After the trigger block, 480 more frames push its mark 480 px left of the newest frame.
    feed(scope.history, 0.0f, 1.0f, 480);

    // The mark sits 480 frames (pixels) left of the newest frame, less the frame's own.
    const juce::Rectangle<int> aroundMark{988 - 500, 4, 40, 84};
    const auto free = scope.paint(onlyMid);
    const auto transient = scope.paint(onlyMid, {true, true, true}, {false, true, false});
    tesk::uitest::writePng(transient, "scope-onset");

    // The mark must change at least 80 pixels, and every changed pixel in the plot must lie inside
    // aroundMark.
    EXPECT_GE(tesk::uitest::countDifferences(transient, free, aroundMark, 20), 80) << "a mark the lane's height";
    EXPECT_EQ(tesk::uitest::countDifferences(transient, free, {4, 4, 984, 84}, 20),
              tesk::uitest::countDifferences(transient, free, aroundMark, 20))
        << "nothing else changes";
}

TEST(ScopeComponent, TimeGridEverySecondFromTheNewestFrame)
{
    // An unselected lane has no tint over the canvas.
    Scope scope;
    scope.view.setSelectedBand(Band::Low);
    const auto image = scope.paint(onlyMid);

    // 192-sample frames at 48 kHz: 250 px per second, counted back from x = 988.
    for (const int x : {738, 488, 238})
        EXPECT_GT(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, {x, 30, 1, 10}, 4), 8) << x;
    for (const int x : {737, 739, 600})
        EXPECT_EQ(tesk::uitest::countDifferingPixels(image, LF::kCanvasBg, {x, 30, 1, 10}, 4), 0) << x;
}

TEST(ScopeComponent, TooNarrowForTwoFramesPaintsOnlyThePanel)
{
    // A 16 px width leaves no lanes and no band to hit, yet the canvas and its shadow at the
    // corner are still painted.
    Scope scope(16, 60);
    const auto image = scope.paint(allThree);

    EXPECT_EQ(scope.view.getLaneRects(), (std::array<juce::Rectangle<int>, 3>{}));
    EXPECT_FALSE(scope.view.bandAt({8, 30}).has_value());
    EXPECT_EQ(image.getPixelAt(5, 30), LF::kCanvasBg);
    EXPECT_EQ(image.getPixelAt(14, 58), LF::kShadow);
}
