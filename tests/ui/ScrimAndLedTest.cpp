/*
 * Tests EnableScrim and TriggerLed by calling their mouse handlers, timer callbacks and decay
 * steps directly, then checking levels, card bounds and painted pixels. No message loop runs, so
 * each timer tick is driven by hand until isTimerRunning turns false. Tests that paint or read
 * colour roles hold a ScopedTheme, so any role they change is put back when the test ends.
 */
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/EnableScrim.h"
#include "ui/TriggerLed.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;
} // namespace

TEST(EnableScrim, HoverFadesInAtSixtyHertzAndSettles)
{
    EnableScrim scrim;
    scrim.setSize(200, 120);
    EXPECT_EQ(scrim.getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    scrim.mouseEnter(tesk::uitest::mouseEvent(scrim, {10, 10}));
    ASSERT_TRUE(scrim.isTimerRunning());
    // 16 ms per tick gives the roughly 60 Hz fade rate named in the test.
    EXPECT_EQ(scrim.getTimerInterval(), 16);

    // The cap of 100 stops the loop if the timer never stops itself. The test's message puts the
    // remaining distance at 0.75^n after n ticks: 0.75^18 ≈ 0.0056 and 0.75^19 ≈ 0.0042, so the
    // fade stops on tick 19 and the amount lands at exactly 1.
    int steps = 0;
    while (scrim.isTimerRunning() && steps < 100)
    {
        scrim.timerCallback();
        ++steps;
    }

    EXPECT_EQ(steps, 19) << "0.75^19 is the first distance under 0.005";
    EXPECT_EQ(scrim.getHoverAmount(), 1.0f);

    scrim.mouseExit(tesk::uitest::mouseEvent(scrim, {10, 10}));
    // One tick from 1 toward 0 closes a quarter of the gap, which leaves 0.75.
    scrim.timerCallback();
    EXPECT_FLOAT_EQ(scrim.getHoverAmount(), 0.75f);
}

TEST(EnableScrim, OnlyAMouseUpInsideClicks)
{
    EnableScrim scrim;
    scrim.setSize(200, 120);
    int clicks = 0;
    scrim.onClick = [&] { ++clicks; };

    // A 200×120 component covers x 0..199 and y 0..119, so both corners and the centre count as
    // inside.
    for (const auto& [x, y] : {std::pair{0, 0}, {199, 119}, {100, 60}})
        scrim.mouseUp(tesk::uitest::mouseEvent(scrim, {(float)x, (float)y}));
    EXPECT_EQ(clicks, 3);

    for (const auto& [x, y] : {std::pair{200, 60}, {100, 120}, {-1, 60}})
        scrim.mouseUp(tesk::uitest::mouseEvent(scrim, {(float)x, (float)y}));
    EXPECT_EQ(clicks, 3) << "right and bottom edges are outside";
}

TEST(EnableScrim, TheCardFitsItsLinesAndShrinksInASmallScrim)
{
    EnableScrim scrim;
    scrim.setMessage("SIDECHAIN\nCLICK TO\nENABLE");
    // The expected line height is the 11 pt bold font height plus 1 px of spacing.
    const auto lineHeight = LF::font(11.0f, true).getHeight() + 1.0f;

    scrim.setSize(300, 200);
    const auto card = scrim.cardBounds();
    EXPECT_FLOAT_EQ(card.getHeight(), 3.0f * lineHeight + 12.0f - 2.0f);
    // Half of 200 is 100, and the card's centre sits 1 px above it.
    EXPECT_NEAR(card.getCentreY() + 1.0f, 100.0f, 0.01f) << "the box is centred";

    scrim.setSize(40, 30);
    // When the scrim is too small for the card, the card fills the scrim less 2 px on each axis,
    // anchored at the origin.
    EXPECT_EQ(scrim.cardBounds(), juce::Rectangle<float>(0, 0, 38, 28));

    // An empty message still keeps the height of one line and an 18 px wide card.
    scrim.setMessage({});
    scrim.setSize(300, 200);
    EXPECT_FLOAT_EQ(scrim.cardBounds().getWidth(), 18.0f);
    EXPECT_FLOAT_EQ(scrim.cardBounds().getHeight(), lineHeight + 12.0f - 2.0f);
}

TEST(EnableScrim, TheMessageShowsRestingAndLifted)
{
    ScopedTheme theme;
    EnableScrim scrim;
    scrim.setSize(220, 100);
    scrim.setMessage("TRANSIENT TRIGGER OFF\nCLICK TO ENABLE");
    // A dark accent on the dark background is lifted to 4.5:1 for the text.
    scrim.setAccent(juce::Colour(0xff1a237eu));

    const auto card = scrim.cardBounds().toNearestInt();
    const auto rest = tesk::uitest::snapshot(scrim, "enable-scrim-rest", 1.0f, juce::Colours::white);
    // At rest, the card is painted in background ink; the area checked is shifted 2 px and inset
    // so that only the card body is read.
    EXPECT_TRUE(tesk::uitest::showsInk(rest, LF::kBackground, card.translated(2, 2).reduced(4)));

    scrim.mouseEnter(tesk::uitest::mouseEvent(scrim, {10, 10}));
    while (scrim.isTimerRunning())
        scrim.timerCallback();

    for (const auto scale : {1.0f, 2.0f})
    {
        // The lifted card is checked at 1x and 2x; toImageArea scales the card area into pixels of
        // the snapshot.
        const auto lifted = tesk::uitest::snapshot(
            scrim, "enable-scrim-hover-" + juce::String(scale, 0) + "x", scale, juce::Colours::white);
        EXPECT_TRUE(tesk::uitest::showsInk(lifted, LF::kBackground,
                                           tesk::uitest::toImageArea(card.reduced(4), scale)));
        // The pixel just past the card's bottom-right corner lies in its shadow.
        EXPECT_EQ(
            lifted.getPixelAt((int)((card.getRight() + 1) * scale), (int)((card.getBottom() + 1) * scale)),
            LF::kShadow)
            << "the lifted card casts its shadow";
    }
}

TEST(TriggerLed, PulseLightsAndEightDecaysDarken)
{
    TriggerLed led;
    led.pulse();

    // Seven decays after a pulse leave 0.09, and the eighth drops the level straight to 0 rather
    // than to a smaller fraction. Further decays hold it at 0.
    for (int tick = 0; tick < 7; ++tick)
        led.decay();
    EXPECT_NEAR(led.getLevel(), 0.09f, 1e-5f);

    led.decay();
    EXPECT_EQ(led.getLevel(), 0.0f);
    led.decay();
    EXPECT_EQ(led.getLevel(), 0.0f);

    led.pulse();
    led.extinguish();
    EXPECT_EQ(led.getLevel(), 0.0f);
}

TEST(TriggerLed, LightsInItsAccentOnlyWhileListening)
{
    ScopedTheme theme;
    TriggerLed led;
    led.setSize(14, 14);
    led.setAccent(juce::Colour(0xff00cc44u));
    led.pulse();

    // (7, 7) is the centre of the 14×14 LED. It shows the accent only while it is listening and
    // lit; otherwise it shows canvas background.
    const auto centre = [&] { return tesk::uitest::paintToImage(led).getPixelAt(7, 7); };

    EXPECT_EQ(centre(), LF::kCanvasBg) << "not listening";
    led.setListening(true);
    EXPECT_EQ(centre(), juce::Colour(0xff00cc44u));
    led.extinguish();
    EXPECT_EQ(centre(), LF::kCanvasBg);
    tesk::uitest::snapshot(led, "trigger-led", 4.0f);
}
