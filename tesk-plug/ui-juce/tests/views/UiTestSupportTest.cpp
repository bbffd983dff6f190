/*
 * Checks the shared UI test helpers. A label painted at 1x and 2x gives images of the scaled size,
 * and showsInk sees its text but not its empty face. Snapshots are written to the snapshot folder
 * under their name, and mouseEvent builds events with the given target, position, modifiers and
 * click count.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

// The probe the view tests rely on: painted text must count as ink, an empty face must not.
TEST(UiTestSupport, TextCountsAsInkAndAnEmptyLabelDoesNot)
{
    juce::Label label;
    label.setSize(120, 30);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::black);
    label.setColour(juce::Label::textColourId, juce::Colours::white);

    const auto empty = tesk::uitest::paintToImage(label);
    EXPECT_FALSE(tesk::uitest::showsInk(empty, juce::Colours::black));

    label.setText("Ink", juce::dontSendNotification);

    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image = tesk::uitest::snapshot(label, "support-label-" + juce::String(scale, 0), scale);
        // Painting at 2x doubles the image: 240 px wide.
        EXPECT_EQ(image.getWidth(), (int)(120 * scale));
        EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colours::black));
        // "Ink" is short enough to leave columns 60 to 120 plain, mapped through toImageArea at
        // each scale.
        EXPECT_FALSE(tesk::uitest::showsInk(image, juce::Colours::black,
                                            tesk::uitest::toImageArea({60, 0, 60, 30}, scale)))
            << "left-justified text reaches into the right half";
    }

    // juce::String(2.0f, 0) reads "2", so the 2x snapshot lands as support-label-2.png.
    EXPECT_TRUE(tesk::uitest::snapshotFolder().getChildFile("support-label-2.png").existsAsFile());
}

TEST(UiTestSupport, MouseEventsCarryPositionModifiersAndClicks)
{
    juce::Component target;
    target.setSize(50, 50);

    const auto event = tesk::uitest::mouseEvent(target, {10.0f, 20.0f}, juce::ModifierKeys::ctrlModifier, 2);

    EXPECT_EQ(event.eventComponent, &target);
    EXPECT_EQ(event.position, juce::Point<float>(10.0f, 20.0f));
    EXPECT_TRUE(event.mods.isCtrlDown());
    EXPECT_EQ(event.getNumberOfClicks(), 2);
}
