/*
 * Tests ButtonPopAnimation, which eases a button's hover and press amounts towards the targets its
 * state sets and stores them as properties on the button, where hoverAmount reads them back. Each
 * test drives tickAt with explicit millisecond readings instead of a timer, so frame lengths are
 * exact. The tests check how long a stalled frame counts as, that a settled animation stops
 * writing, that a clock stepping back moves nothing, and that destruction removes its own
 * properties.
 */
#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using tesk::ui::ButtonPopAnimation;

// Returns -1 when the property is missing or not a double, so a missing value fails EXPECT_NEAR
// instead of passing as 0.
double propertyOf(const juce::Button& button, const juce::Identifier& id)
{
    const auto* value = button.getProperties().getVarPointer(id);
    return value != nullptr && value->isDouble() ? (double)*value : -1.0;
}
} // namespace

// The down state drives both amounts from 0 towards 1. A 1000 ms gap counts as one 50 ms frame, so
// hover covers 1 - e^-0.9 of the way and press 1 - e^-2.0.
TEST(ButtonPopAnimation, AStalledFrameCountsAsFiftyMilliseconds)
{
    juce::TextButton button;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    ButtonPopAnimation animation(button);

    button.setState(juce::Button::buttonDown);
    ASSERT_TRUE(animation.tickAt(start + 1000.0));

    const auto hover = 1.0 - std::exp(-0.9);
    const auto press = 1.0 - std::exp(-2.0);
    EXPECT_NEAR(animation.currentHover(), hover, 1e-5);
    EXPECT_NEAR(animation.currentPress(), press, 1e-5);
    EXPECT_NEAR(propertyOf(button, ButtonPopAnimation::hoverId()), hover, 1e-5);
    EXPECT_NEAR(propertyOf(button, ButtonPopAnimation::pressId()), press, 1e-5);
    EXPECT_NEAR(ButtonPopAnimation::hoverAmount(button), hover, 1e-5)
        << "the look-and-feel reads the property";
}

TEST(ButtonPopAnimation, ApproachesSnapsAndThenStaysStill)
{
    juce::TextButton button;
    ButtonPopAnimation animation(button);
    auto now = juce::Time::getMillisecondCounterHiRes();

    // At rest nothing changes, so tickAt returns false and creates no property.
    EXPECT_FALSE(animation.tickAt(now += 16)) << "at rest nothing moves";
    EXPECT_FALSE(button.getProperties().contains(ButtonPopAnimation::hoverId()));

    button.setState(juce::Button::buttonOver);
    int frames = 0;
    // The limit of 100 frames stops the loop if the animation never settles. Hover's remaining
    // distance after n frames is e^(-0.9n): about 0.011 after five frames and about 0.0045 after
    // six. The sixth frame therefore snaps to 1 and still returns true, and the seventh returns
    // false.
    while (animation.tickAt(now += 50) && frames < 100)
        ++frames;

    EXPECT_EQ(frames, 6) << "the sixth 50 ms frame lands within 0.005 and snaps";
    EXPECT_EQ(animation.currentHover(), 1.0f);
    EXPECT_EQ(animation.currentPress(), 0.0f);

    // Settled: the frame writes nothing, so a value put there by anyone else survives.
    button.getProperties().set(ButtonPopAnimation::hoverId(), 0.25);
    EXPECT_FALSE(animation.tickAt(now += 16));
    EXPECT_EQ(propertyOf(button, ButtonPopAnimation::hoverId()), 0.25);

    // Leaving hover gives a new target, so the very next 16 ms frame moves again.
    button.setState(juce::Button::buttonNormal);
    EXPECT_TRUE(animation.tickAt(now += 16));
    EXPECT_LT(animation.currentHover(), 1.0f);
}

TEST(ButtonPopAnimation, AClockStepBackwardsMovesNothing)
{
    juce::TextButton button;
    ButtonPopAnimation animation(button);
    auto now = juce::Time::getMillisecondCounterHiRes() + 100;

    button.setState(juce::Button::buttonOver);
    ASSERT_TRUE(animation.tickAt(now));
    const auto hover = animation.currentHover();

    // A reading 500 ms earlier than the last one moves nothing. The next reading, 16 ms after it,
    // moves again, so the earlier reading becomes the new base.
    EXPECT_FALSE(animation.tickAt(now - 500));
    EXPECT_EQ(animation.currentHover(), hover);
    EXPECT_TRUE(animation.tickAt(now - 484)) << "time runs on from the earlier reading";
}

// An unrelated property set before the animation must survive. Once the animation's own properties
// are gone, hoverAmount falls back to 1.
TEST(ButtonPopAnimation, DestroyingItLeavesNoPropertyBehind)
{
    juce::TextButton button;
    button.getProperties().set("tesk_fontHeight", 12);

    {
        ButtonPopAnimation animation(button);
        button.setState(juce::Button::buttonOver);
        // A single 20 ms frame from rest leaves hover short of 1, which shows the property holds
        // the animated value.
        animation.tickAt(juce::Time::getMillisecondCounterHiRes() + 20);
        ASSERT_TRUE(button.getProperties().contains(ButtonPopAnimation::pressId()));
        EXPECT_LT(ButtonPopAnimation::hoverAmount(button), 1.0f);
    }

    EXPECT_FALSE(button.getProperties().contains(ButtonPopAnimation::hoverId()));
    EXPECT_FALSE(button.getProperties().contains(ButtonPopAnimation::pressId()));
    EXPECT_TRUE(button.getProperties().contains("tesk_fontHeight"));
    EXPECT_EQ(ButtonPopAnimation::hoverAmount(button), 1.0f) << "back to the instant state";
}
