/*
 * Tests ChoiceButtons, a row or column of flat toggle buttons bound to a choice parameter, through
 * a fixture that attaches it to the Mid band's detect source. The fixture logs onChange and
 * onUserChoice calls in order and counts the gestures the parameter starts. With these, tests can
 * tell a user click (one gesture, change then user) from automation (change only) and from setters
 * that call nothing back. The pixel tests snapshot the group with the plugin's look-and-feel to
 * check the border strips, the separators and the label ink.
 */
#include "EngineTestSupport.h"
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/ChoiceButtons.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
using LF = TeskShaperLookAndFeel;

// The Mid band's detect source: "Audio Input", "External Sidechain", "MIDI".
const juce::String detectSource = ParameterIDs::forBand(ParameterIDs::scSource, Band::Mid);

/** Counts the gestures the host would see. */
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged(int, float) override {}
    // Counts only gesture starts, so begun is the number of begin notifications.
    void parameterGestureChanged(int, bool starting) override { begun += starting ? 1 : 0; }
    int begun = 0;
};

struct Fixture : testing::Test
{
    Fixture()
    {
        // Sized before attaching; the bounds test relies on 100x24.
        group.setSize(100, 24);
        group.attachTo(host.apvts, detectSource);
        group.onChange = [this] { calls.push_back("change"); };
        group.onUserChoice = [this] { calls.push_back("user"); };
        // Added after attaching, so nothing done by attachTo itself is counted.
        parameter().addListener(&gestures);
    }

    // gestures is destroyed before host and its parameter, so the listener has to come off here.
    ~Fixture() override { parameter().removeListener(&gestures); }

    juce::AudioParameterChoice& parameter()
    {
        // The detect source is a choice parameter, so the cast gives a valid pointer.
        return *dynamic_cast<juce::AudioParameterChoice*>(host.apvts.getParameter(detectSource));
    }

    // Writes the way host automation does: the index is converted to 0..1 and no gesture is
    // started.
    void automateTo(int index) { parameter().setValueNotifyingHost(parameter().convertTo0to1((float)index)); }

    std::vector<bool> toggles() const
    {
        std::vector<bool> states;
        for (int i = 0; i < group.getNumButtons(); ++i)
            states.push_back(group.getButton(i)->getToggleState());
        return states;
    }

    enginetest::ParameterHost host;
    // Declared after host, so the state exists by the time the constructor attaches to it.
    ChoiceButtons group{ChoiceButtons::Layout::horizontal};
    GestureCounter gestures;
    std::vector<std::string> calls;
};

using ChoiceButtonsTest = Fixture;
} // namespace

TEST_F(ChoiceButtonsTest, OneFlatButtonPerChoiceSharingTheWidth)
{
    ASSERT_EQ(group.getNumButtons(), 3);
    EXPECT_EQ(group.getButton(0)->getButtonText(), "Audio Input");
    EXPECT_EQ(group.getButton(1)->getButtonText(), "External Sidechain");
    EXPECT_EQ(group.getButton(2)->getButtonText(), "MIDI");
    EXPECT_TRUE(LF::isFlat(*group.getButton(0)));
    EXPECT_EQ(group.getSelectedIndex(), 0);
    EXPECT_EQ(toggles(), (std::vector<bool>{true, false, false}));

    // 100 px split three ways: 33, 33, and the last button takes the leftover 34.
    EXPECT_EQ(group.getButton(0)->getBounds(), juce::Rectangle<int>(0, 0, 33, 24));
    EXPECT_EQ(group.getButton(1)->getBounds(), juce::Rectangle<int>(33, 0, 33, 24));
    EXPECT_EQ(group.getButton(2)->getBounds(), juce::Rectangle<int>(66, 0, 34, 24));

    ChoiceButtons stacked(ChoiceButtons::Layout::vertical);
    stacked.setSize(40, 50);
    stacked.attachTo(host.apvts, detectSource);
    // 50 px stacked gives 16, 17, 17; here the spare pixels go to the later buttons.
    EXPECT_EQ(stacked.getButton(0)->getBounds(), juce::Rectangle<int>(0, 0, 40, 16));
    EXPECT_EQ(stacked.getButton(1)->getBounds(), juce::Rectangle<int>(0, 16, 40, 17));
    EXPECT_EQ(stacked.getButton(2)->getBounds(), juce::Rectangle<int>(0, 33, 40, 17));
}

TEST_F(ChoiceButtonsTest, AClickWritesOneGestureAndCallsChangeThenUserChoice)
{
    // The parameter is written once within one gesture; its echo adds no second change call.
    tesk::uitest::click(*group.getButton(2));

    EXPECT_EQ(calls, (std::vector<std::string>{"change", "user"}))
        << "the echo of its own write adds nothing";
    EXPECT_EQ(parameter().getIndex(), 2);
    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(toggles(), (std::vector<bool>{false, false, true}));

    calls.clear();
    // Clicking the selected button again starts no gesture and calls nothing.
    tesk::uitest::click(*group.getButton(2));
    EXPECT_TRUE(calls.empty()) << "clicking the selected button does nothing";
    EXPECT_EQ(gestures.begun, 1);
}

TEST_F(ChoiceButtonsTest, AutomationMovesTheSelectionWithoutAUserChoice)
{
    automateTo(2);

    EXPECT_EQ(group.getSelectedIndex(), 2);
    EXPECT_EQ(toggles(), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(calls, (std::vector<std::string>{"change"}));

    calls.clear();
    // Writing the same index again changes nothing, so no call is made.
    automateTo(2);
    EXPECT_TRUE(calls.empty());
}

TEST_F(ChoiceButtonsTest, IndicesAreClampedAndOnlySendNotificationCallsBack)
{
    // Out-of-range indices are clamped to 0..2 and still written to the parameter. Neither
    // notification type has called back by the time of the checks.
    group.setSelectedIndex(5, juce::dontSendNotification);
    EXPECT_EQ(group.getSelectedIndex(), 2);
    EXPECT_EQ(parameter().getIndex(), 2);
    EXPECT_TRUE(calls.empty());

    group.setSelectedIndex(-1, juce::sendNotificationAsync);
    EXPECT_EQ(group.getSelectedIndex(), 0);
    EXPECT_EQ(parameter().getIndex(), 0);
    EXPECT_TRUE(calls.empty());

    // A raw parameter value is clamped too, 7.4 to the last index, 2.
    group.setSelectedFromParameter(7.4f);
    EXPECT_EQ(group.getSelectedIndex(), 2);
}

TEST_F(ChoiceButtonsTest, AnUnknownParameterLeavesTheGroupEmpty)
{
    // With an unknown id there are no buttons, the index stays -1, setters are ignored and the
    // parameter is left alone.
    group.attachTo(host.apvts, "no_such_parameter");

    EXPECT_EQ(group.getNumButtons(), 0);
    EXPECT_EQ(group.getSelectedIndex(), -1);
    group.setSelectedIndex(1, juce::sendNotification);
    EXPECT_EQ(group.getSelectedIndex(), -1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(parameter().getIndex(), 0);
}

TEST_F(ChoiceButtonsTest, OutlineStripsFollowTheConnectedEdgesAndSeparatorsStay)
{
    ScopedTheme theme;
    // A pure red border, so that border pixels can be found by exact colour.
    LF::kBorder = juce::Colour(0xffff0000u);
    LF look;
    group.setLookAndFeel(&look);
    group.applyTheme();
    const auto border = LF::kBorder;

    struct Case
    {
        int edges;
        bool top, bottom, left, right;
    };
    // As read from these cases, bit 1 hides the left strip, bit 2 the right, and bits 4 and 8 the
    // top and bottom.
    const Case cases[] = {
        {0, true, true, true, true}, {3, true, true, false, false}, {14, false, false, true, false}};

    for (const auto& c : cases)
    {
        group.setConnectedGroupEdges(c.edges);
        const auto image =
            tesk::uitest::snapshot(group, "choice-buttons-edges-" + juce::String(c.edges), 2.0f);
        // Snapshot at 2x, so logical pixel (x, y) is read at (2x, 2y).
        const auto at = [&](int x, int y) { return image.getPixelAt(x * 2, y * 2) == border; };

        EXPECT_EQ(at(50, 0), c.top) << c.edges;
        EXPECT_EQ(at(50, 23), c.bottom) << c.edges;
        EXPECT_EQ(at(0, 12), c.left) << c.edges;
        EXPECT_EQ(at(99, 12), c.right) << c.edges;
        // The separators on both sides of x 33 and x 66 stay whatever edges are connected.
        EXPECT_TRUE(at(32, 12) && at(33, 12) && at(65, 12) && at(66, 12)) << "separators, edges " << c.edges;
    }

    // The look-and-feel is a local, so the group detaches from it before it goes out of scope.
    group.setLookAndFeel(nullptr);
}

TEST_F(ChoiceButtonsTest, LabelsShowOnTheCanvasAndOnTheAccent)
{
    ScopedTheme theme;
    LF look;
    group.setLookAndFeel(&look);
    group.setSize(300, 26);
    group.setAccent(juce::Colour(0xffffe135u));

    // The selected button's on colour is the accent; the others use the canvas background.
    EXPECT_EQ(group.getButton(0)->findColour(juce::TextButton::buttonOnColourId), juce::Colour(0xffffe135u));
    EXPECT_EQ(group.getButton(1)->findColour(juce::TextButton::buttonColourId), LF::kCanvasBg);

    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image =
            tesk::uitest::snapshot(group, "choice-buttons-" + juce::String(scale, 0) + "x", scale);

        for (int i = 0; i < 3; ++i)
        {
            const auto face = i == 0 ? juce::Colour(0xffffe135u) : LF::kCanvasBg;
            const auto area = group.getButton(i)->getBounds().reduced(4);
            // The logical button area is scaled to image pixels before the ink check.
            EXPECT_TRUE(tesk::uitest::showsInk(image, face, tesk::uitest::toImageArea(area, scale)))
                << group.getButton(i)->getButtonText() << " at " << scale << "x";
        }
    }

    group.setLookAndFeel(nullptr);
}
