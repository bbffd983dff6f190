/*
 * Tests BandControlRow against a FedProcessor. Each case sets parameters through fed, finds the
 * row's controls by component ID, and drives them with clicks, setValue or raw mouse events. It
 * then reads back the parameters, GestureLog counts, the undo history or rendered snapshots. The
 * Row fixture binds one row to Mid at 996 by 132 in the editor's look-and-feel. row.tick() is what
 * moves the trigger lamp and the drawn state, so tests call it after feeding the processor and
 * before checking either.
 */
#include "FedProcessor.h"
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/BandControlRow.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;
using IDs = BandControlRow::ControlIDs;
using shapertest::FedProcessor;
using shapertest::GestureLog;

namespace ids = ParameterIDs;

// The row at its design size, bound to Mid, in the editor's look.
struct Row : testing::Test
{
    Row()
    {
        row.setLookAndFeel(&look);
        row.setSize(996, 132);
        row.setBand(Band::Mid);
        row.setAccent(LF::kAccentMid, shaper::theme::ensureContrast(LF::kAccentMid, LF::kBackground, 3.0f));
    }

    // The look is detached in the body, before any member is destroyed.
    ~Row() override { row.setLookAndFeel(nullptr); }

    // Looks the child up by component ID and casts it to the type asked for; the ID must name a
    // child of that type, which jassert checks in debug builds.
    template <class Control> Control& control(const char* id)
    {
        auto* found = dynamic_cast<Control*>(row.findChildWithID(id));
        jassert(found != nullptr);
        return *found;
    }

    ChoiceButtons& choices(const char* id) { return control<ChoiceButtons>(id); }

    /** What a knob's text box shows. */
    static juce::String shownText(juce::Slider& knob)
    {
        // The knob's text box is its first Label child; a knob without one gives an empty string.
        for (auto* child : knob.getChildren())
            if (auto* box = dynamic_cast<juce::Label*>(child))
                return box->getText();
        return {};
    }

    ScopedTheme theme;
    FedProcessor fed;
    TeskShaperLookAndFeel look;
    // Members are built in declaration order, so fed.processor exists before row and gestures are
    // given it.
    BandControlRow row{fed.processor};
    GestureLog gestures{fed.processor};
};
} // namespace

TEST_F(Row, LaysOutItsControlsAtTheDesignSize)
{
    // Expected bounds of each child at the design size, keyed by control ID; a failure prints the
    // ID.
    const std::pair<const char*, juce::Rectangle<int>> placed[]{
        {IDs::enable, {6, 49, 34, 34}},           {IDs::depth, {52, 33, 76, 80}},
        {IDs::rate, {134, 33, 76, 80}},           {IDs::smooth, {216, 33, 76, 80}},
        {IDs::rateMode, {376, 23, 176, 26}},      {IDs::trigger, {376, 53, 176, 26}},
        {IDs::envMode, {376, 83, 176, 26}},       {IDs::envModeLabel, {298, 83, 72, 26}},
        {IDs::grid, {920, 33, 76, 80}},           {IDs::scrim, {576, 3, 322, 124}},
        {IDs::split, {786, 3, 112, 22}},          {IDs::lamp, {764, 8, 12, 12}},
        {IDs::detectionLabel, {580, 3, 178, 22}}, {IDs::source, {576, 25, 322, 22}},
        {IDs::detector, {576, 47, 322, 80}},      {IDs::noteLabel, {584, 50, 40, 24}},
        {IDs::noteBox, {630, 50, 110, 24}},
    };
    for (const auto& [id, bounds] : placed)
        EXPECT_EQ(row.findChildWithID(id)->getBounds(), bounds) << id;

    // The MIDI source has no split choice: the lamp and the title move to the right end.
    fed.set(ids::scSource, Band::Mid, 2);
    EXPECT_FALSE(choices(IDs::split).isVisible());
    // The lamp moves from x 764 to 876 and the title widens from 178 to 290: both change by 112,
    // the split choice's width.
    EXPECT_EQ(row.findChildWithID(IDs::lamp)->getBounds(), juce::Rectangle<int>(876, 8, 12, 12));
    EXPECT_EQ(row.findChildWithID(IDs::detectionLabel)->getBounds(), juce::Rectangle<int>(580, 3, 290, 22));
}

TEST_F(Row, RateAndSmoothTextsFollowTheModeTriggerAndEnvelope)
{
    // free writes trigger 0; retrigger and envelope both write trigger 1, with envelope mode 0 and
    // 1 respectively (see setUp).
    enum Trigger
    {
        free,
        retrigger,
        envelope
    };
    struct Case
    {
        int mode;
        Trigger trigger;
        double value;
        const char* text;
    };
    // Mode 0 maps v to 0.01 * 5000^v Hz, so 0.5 gives 0.707 Hz, and as an envelope the same value
    // shows as one period, 1.41 s. Mode 3 runs from 20 Hz to 20 kHz, clamps 1.5 to the top, and as
    // an envelope shows 50 ms down to 0.05 ms. Mode 2 spans 107 semitones from C0, so 57/107 is
    // A4, and mode 1 has 17 steps. Retrigger keeps the frequency text, and modes 1 and 2 keep
    // their text under envelope.
    const Case rates[]{
        {0, free, 0, "0.01 Hz"},
        {0, free, 0.5, "0.71 Hz"},
        {0, free, 1, "50.00 Hz"},
        {1, free, 0, "16 bars"},
        {1, free, 8.0 / 17, "1/4"},
        {1, free, 0.5, "1/4."},
        {1, free, 1, "1/32"},
        {2, free, 0, "C0  16.35 Hz"},
        {2, free, 57.0 / 107, "A4  440 Hz"},
        {2, free, 1, "B8  7.90 kHz"},
        {3, free, 0, "20.00 Hz"},
        {3, free, 0.5, "632 Hz"},
        {3, free, 1, "20.00 kHz"},
        {3, free, 1.5, "20.00 kHz"},
        {0, retrigger, 0, "0.01 Hz"},
        {0, envelope, 0, "100.00 s"},
        {0, envelope, 0.5, "1.41 s"},
        {0, envelope, 1, "20 ms"},
        {3, envelope, 0, "50 ms"},
        {3, envelope, 0.5, "1.58 ms"},
        {3, envelope, 1, "0.05 ms"},
        {1, envelope, 8.0 / 17, "1/4"},
        {2, envelope, 57.0 / 107, "A4  440 Hz"},
    };
    // Modes 0 and 1 show smoothing in milliseconds, with two decimals below 10 and one from 10 up;
    // modes 2 and 3 show it as a share of a cycle.
    const Case smooths[]{
        {0, free, 1.5, "1.50 ms"}, {0, free, 9.99, "9.99 ms"},  {0, free, 10, "10.0 ms"},
        {1, free, 30, "30.0 ms"},  {3, free, 0.15, "1.0% cyc"}, {3, free, 1.5, "8.4% cyc"},
        {3, free, 5, "19% cyc"},   {2, free, 30, "100% cyc"},
    };

    auto& rate = control<juce::Slider>(IDs::rate);
    auto& smooth = control<juce::Slider>(IDs::smooth);
    // Each case rewrites mode, trigger and envelope mode, so nothing carries over from the case
    // before.
    const auto setUp = [&](const Case& c)
    {
        fed.set(ids::shaperRateMode, Band::Mid, (float)c.mode);
        fed.set(ids::shaperTrigger, Band::Mid, c.trigger == free ? 0.0f : 1.0f);
        fed.set(ids::shaperEnvMode, Band::Mid, c.trigger == retrigger ? 0.0f : 1.0f);
    };

    for (const auto& c : rates)
    {
        setUp(c);
        EXPECT_EQ(rate.getTextFromValue(c.value), c.text)
            << "mode " << c.mode << ", trigger " << c.trigger << ", rate " << c.value;
    }
    for (const auto& c : smooths)
    {
        setUp(c);
        EXPECT_EQ(smooth.getTextFromValue(c.value), c.text) << "mode " << c.mode << ", smooth " << c.value;
    }

    // Mid's depth as the row first shows it; 874 relies on the same 0.4.
    EXPECT_EQ(shownText(control<juce::Slider>(IDs::depth)), "0.40");

    // The text boxes follow the parameters at once.
    fed.set(ids::shaperTrigger, Band::Mid, 0);
    fed.set(ids::shaperRateMode, Band::Mid, 2);
    fed.set(ids::shaperRate, Band::Mid, 57.0f / 107.0f);
    EXPECT_EQ(shownText(rate), "A4  440 Hz");
    fed.set(ids::shaperSmooth, Band::Mid, 5);
    EXPECT_EQ(shownText(smooth), "19% cyc");
    fed.set(ids::shaperRateMode, Band::Mid, 0);
    // The smooth value is unchanged but now reads in milliseconds, so the box follows the rate
    // mode as well.
    EXPECT_EQ(shownText(smooth), "5.00 ms");
    fed.set(ids::shaperTrigger, Band::Mid, 1);
    EXPECT_EQ(shownText(rate), "1.07 s") << "one pass of 0.01 * 5000^(57/107) Hz";
}

TEST_F(Row, TheRateKnobSnapsToDivisionsInSyncAndToNotesInNoteMode)
{
    // Each tuple holds a mode, the expected interval and the rate stored after setValue(0.4321).
    // In sync mode 0.4321 * 17 = 7.35 snaps to 7/17, and in note mode 0.4321 * 107 = 46.2 snaps to
    // 46/107; modes 0 and 3 store the value as given.
    const std::tuple<int, double, float> cases[]{
        {0, 0.0, 0.4321f}, {1, 1.0 / 17, 7.0f / 17}, {2, 1.0 / 107, 46.0f / 107}, {3, 0.0, 0.4321f}};
    auto& rate = control<juce::Slider>(IDs::rate);

    for (const auto& [mode, interval, written] : cases)
    {
        fed.set(ids::shaperRateMode, Band::Mid, (float)mode);
        // Moving the rate to 0.9 first makes the setValue below a change from the slider's current
        // value.
        fed.set(ids::shaperRate, Band::Mid, 0.9f);
        EXPECT_NEAR(rate.getInterval(), interval, 1e-12) << "mode " << mode;
        rate.setValue(0.4321, juce::sendNotificationSync);
        EXPECT_NEAR(fed.get(ids::shaperRate, Band::Mid), written, 1e-6f) << "mode " << mode;
    }
}

TEST_F(Row, PickingASourceByHandArmsTheBandButAutomationDoesNot)
{
    auto& trigger = choices(IDs::trigger);
    auto& scrim = *row.findChildWithID(IDs::scrim);
    auto& envMode = choices(IDs::envMode);
    ASSERT_EQ(trigger.getSelectedIndex(), 0);
    EXPECT_TRUE(scrim.isVisible());
    EXPECT_FALSE(envMode.isEnabled());
    // While the trigger is free, the envelope-mode choice is disabled and its label is dimmed to
    // 0.4.
    EXPECT_FLOAT_EQ(row.findChildWithID(IDs::envModeLabel)->getAlpha(), 0.4f);

    // A source set from outside leaves the trigger free and the scrim shown.
    fed.set(ids::scSource, Band::Mid, 1); // automation
    EXPECT_EQ(trigger.getSelectedIndex(), 0);
    EXPECT_TRUE(scrim.isVisible());

    // A click on the source choice arms the band: the trigger becomes 1 and the scrim hides.
    tesk::uitest::click(*choices(IDs::source).getButton(2)); // MIDI, by hand
    EXPECT_EQ(fed.get(ids::shaperTrigger, Band::Mid), 1.0f);
    EXPECT_FALSE(scrim.isVisible());
    EXPECT_TRUE(envMode.isEnabled());
    EXPECT_FLOAT_EQ(row.findChildWithID(IDs::envModeLabel)->getAlpha(), 1.0f);
    EXPECT_EQ(control<juce::Label>(IDs::detectionLabel).getText(), "MIDI TRIGGER");
    EXPECT_TRUE(control<juce::ComboBox>(IDs::noteBox).isVisible());
    EXPECT_TRUE(control<juce::Label>(IDs::noteLabel).isVisible());
    EXPECT_FALSE(choices(IDs::split).isVisible());

    fed.set(ids::scSource, Band::Mid, 0);
    EXPECT_EQ(control<juce::Label>(IDs::detectionLabel).getText(), "TRANSIENT DETECTION");
    EXPECT_FALSE(control<juce::ComboBox>(IDs::noteBox).isVisible());
    EXPECT_TRUE(choices(IDs::split).isVisible());
    // Every gesture the clicks began has also ended.
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(Row, ClickingTheScrimArmsTheBandAsOneUndoStep)
{
    auto& undo = fed.processor.undoManager;
    // Flushing the state and clearing the history first keeps the set-up's own changes out of the
    // undo stack.
    fed.processor.apvts.copyState();
    undo.clearUndoHistory();

    // As the editor does it: a transaction at mouse-down, the state flushed at mouse-up.
    undo.beginNewTransaction();
    tesk::uitest::click(*row.findChildWithID(IDs::scrim));
    fed.processor.apvts.copyState();

    EXPECT_EQ(fed.get(ids::shaperTrigger, Band::Mid), 1.0f);
    EXPECT_FALSE(row.findChildWithID(IDs::scrim)->isVisible());
    EXPECT_EQ(gestures.begins(ids::forBand(ids::shaperTrigger, Band::Mid)), 1);

    ASSERT_TRUE(undo.undo());
    EXPECT_EQ(fed.get(ids::shaperTrigger, Band::Mid), 0.0f);
    // One undo takes back the whole click, so it was a single step.
    EXPECT_FALSE(undo.canUndo());
    EXPECT_TRUE(row.findChildWithID(IDs::scrim)->isVisible());
}

TEST_F(Row, TheNoteBoxListsAllThenEveryNoteOnceForEveryBand)
{
    auto& box = control<juce::ComboBox>(IDs::noteBox);
    // ALL plus the 128 MIDI notes; item IDs run one above the index, so ALL is 1 and the last note
    // is 129.
    ASSERT_EQ(box.getNumItems(), 129);
    EXPECT_EQ(box.getItemText(0), "ALL");
    EXPECT_EQ(box.getItemId(0), 1);
    // Index 61 is note 60, shown as C4; index 128 is note 127, shown as G9.
    EXPECT_EQ(box.getItemText(61), "C4");
    EXPECT_EQ(box.getItemText(128), "G9");
    EXPECT_EQ(box.getItemId(128), 129);

    fed.set(ids::bandLowActive, 1);
    // The parameter holds the item index: 61 shows C4, and choosing ALL below writes 0.
    fed.set(ids::scMidiNote, Band::Low, 61);
    row.setBand(Band::Low);
    // The switch leaves the list at 129 items rather than adding a second set.
    EXPECT_EQ(box.getNumItems(), 129);
    EXPECT_EQ(box.getText(), "C4");

    box.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(fed.get(ids::scMidiNote, Band::Low), 0.0f);
    EXPECT_EQ(fed.get(ids::scMidiNote, Band::Mid), 0.0f);
    fed.set(ids::scMidiNote, Band::Mid, 70);
    EXPECT_EQ(box.getText(), "ALL") << "Mid's note no longer drives the box";
}

TEST_F(Row, ABandSwitchMovesEveryControlAndDetachesTheOldBand)
{
    fed.set(ids::bandLowActive, 1);
    fed.set(ids::shaperDepth, Band::Low, 0.75f);
    fed.set(ids::shaperRateMode, Band::Low, 3);
    fed.set(ids::scSource, Band::Low, 1);
    fed.set(ids::scSplit, Band::Low, 1);
    fed.set(ids::shaperEnabled, Band::Low, 0);

    // After the switch every control reads Low's values, set above.
    row.setBand(Band::Low);
    EXPECT_EQ(row.getBand(), Band::Low);
    EXPECT_EQ(shownText(control<juce::Slider>(IDs::depth)), "0.75");
    EXPECT_EQ(choices(IDs::rateMode).getSelectedIndex(), 3);
    EXPECT_EQ(choices(IDs::source).getSelectedIndex(), 1);
    EXPECT_EQ(choices(IDs::split).getSelectedIndex(), 1);
    EXPECT_FALSE(control<juce::ToggleButton>(IDs::enable).getToggleState());
    EXPECT_EQ(row.getDetectorView().getBand(), Band::Low);
    EXPECT_EQ(control<juce::Slider>(IDs::rate).getInterval(), 0.0) << "audio rate: continuous";

    control<juce::Slider>(IDs::depth).setValue(0.2, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(fed.get(ids::shaperDepth, Band::Low), 0.2f);
    // The depth knob now writes Low only; Mid keeps 0.4.
    EXPECT_FLOAT_EQ(fed.get(ids::shaperDepth, Band::Mid), 0.4f);

    tesk::uitest::click(*choices(IDs::rateMode).getButton(0));
    EXPECT_EQ(fed.get(ids::shaperRateMode, Band::Low), 0.0f);
    // Mid's rate mode stays at 1.
    EXPECT_EQ(fed.get(ids::shaperRateMode, Band::Mid), 1.0f);
}

TEST_F(Row, ABandSwitchDuringAKnobDragWaitsSoTheDragsGestureCloses)
{
    auto& depth = control<juce::Slider>(IDs::depth);
    const auto centre = depth.getLocalBounds().getCentre().toFloat();
    // Builds left-button mouse events on the depth knob at a given point.
    const auto event = [&](juce::Point<float> at)
    { return tesk::uitest::mouseEvent(depth, at, juce::ModifierKeys::leftButtonModifier, 1, centre); };

    depth.mouseDown(event(centre));
    // The switch is held while the button is down: the band stays Mid and Low waits as pending.
    row.setBand(Band::Low);
    EXPECT_EQ(row.getBand(), Band::Mid);
    EXPECT_EQ(row.getPendingBand(), Band::Low);

    depth.mouseDrag(event(centre.translated(0, -40)));
    EXPECT_GT(fed.get(ids::shaperDepth, Band::Mid), 0.4f) << "the drag edits the band it started on";
    // Mouse-up ends Mid's gesture and only then applies the pending switch.
    depth.mouseUp(event(centre.translated(0, -40)));

    EXPECT_EQ(row.getBand(), Band::Low);
    EXPECT_FALSE(row.getPendingBand().has_value());
    EXPECT_EQ(shownText(depth), "0.40") << "Low's depth";
    EXPECT_EQ(gestures.begins(ids::forBand(ids::shaperDepth, Band::Mid)), 1);
    EXPECT_TRUE(gestures.balanced()) << "without waiting, Mid's depth gesture would stay open for good";
}

TEST_F(Row, ClosingTheEditorMidKnobDragEndsTheGesture)
{
    {
        // A row of its own, so destroying it mid-drag leaves the fixture's row untouched.
        BandControlRow doomed(fed.processor);
        doomed.setSize(996, 132);
        doomed.setBand(Band::Mid);
        auto& smooth = *dynamic_cast<juce::Slider*>(doomed.findChildWithID(IDs::smooth));
        smooth.mouseDown(tesk::uitest::mouseEvent(smooth, smooth.getLocalBounds().getCentre().toFloat()));
        doomed.setBand(Band::High); // waits for a mouse-up that never comes
        EXPECT_EQ(gestures.begins(ids::forBand(ids::shaperSmooth, Band::Mid)), 1);
    }
    // Destroying the row ended the gesture that the press began.
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(Row, TheLampFlashesOnceForNewTriggersButNotForABandSwitch)
{
    auto& lamp = control<TriggerLed>(IDs::lamp);
    fed.set(ids::bandLowActive, 1);
    fed.set(ids::scSource, Band::Low, 2);
    fed.set(ids::shaperTrigger, Band::Low, 1);
    fed.feed(1, FedProcessor::noteOns({60}));
    // Low already has one trigger before the row shows it.
    ASSERT_EQ(fed.processor.engine.bands[0].snapshot().triggerCount, 1);

    row.setBand(Band::Low);
    row.tick();
    EXPECT_EQ(lamp.getLevel(), 0.0f) << "the count the band already had is not news";
    EXPECT_TRUE(lamp.isListening());

    fed.feed(1, FedProcessor::noteOns({60}));
    fed.feed(1, FedProcessor::noteOns({62}));
    row.tick();
    // Two new triggers since the last tick light the lamp once at full level; the next tick lowers
    // it to 0.87.
    EXPECT_EQ(lamp.getLevel(), 1.0f);
    row.tick();
    EXPECT_NEAR(lamp.getLevel(), 0.87f, 1e-6f) << "two triggers between ticks: one flash";

    // With the trigger free again, the lamp stops listening.
    fed.set(ids::shaperTrigger, Band::Low, 0);
    row.tick();
    EXPECT_FALSE(lamp.isListening());
}

TEST_F(Row, TheGridKnobIsBoundOnceAndReportsChanges)
{
    int changes = 0;
    row.onChange = [&] { ++changes; };
    auto& grid = control<juce::Slider>(IDs::grid);

    // curveGrid belongs to no band: one change calls onChange once, and 5 shows as 16.
    fed.set(ids::curveGrid, 5);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(shownText(grid), "16");

    row.setBand(Band::High);
    // After a band switch the same knob still writes curveGrid, so it was not rebound; 7 shows as
    // 32.
    grid.setValue(7, juce::sendNotificationSync);
    EXPECT_EQ(fed.get(ids::curveGrid), 7.0f);
    EXPECT_EQ(shownText(grid), "32");
}

TEST_F(Row, ShowsItsTextsInEachState)
{
    // ink compares against the row's background and canvasInk against the canvas colour; each maps
    // the area to the snapshot's 2x pixels.
    const auto ink = [&](const juce::Image& image, juce::Rectangle<int> area)
    { return tesk::uitest::showsInk(image, LF::kBackground, tesk::uitest::toImageArea(area, 2.0f)); };
    const auto canvasInk = [&](const juce::Image& image, juce::Rectangle<int> area)
    { return tesk::uitest::showsInk(image, LF::kCanvasBg, tesk::uitest::toImageArea(area, 2.0f)); };

    fed.feed(6);
    row.tick();
    const auto free = tesk::uitest::snapshot(row, "band-row-free", 2.0f, LF::kBackground);
    // Caption strips above each knob, beside the first two choices and below the enable button.
    for (const auto& area : {juce::Rectangle<int>{52, 19, 76, 14},
                             {134, 19, 76, 14},
                             {216, 19, 76, 14},
                             {298, 23, 72, 26},
                             {298, 53, 72, 26},
                             {920, 19, 76, 14},
                             {6, 87, 34, 11}})
        EXPECT_TRUE(ink(free, area)) << "caption at " << area.toString();
    EXPECT_TRUE(ink(free, {52, 97, 76, 16})) << "the depth value";
    EXPECT_TRUE(ink(free, {620, 40, 230, 50})) << "the scrim's message";

    // Arming the band hides the scrim over the detection panel.
    fed.set(ids::shaperTrigger, Band::Mid, 1);
    for (int tick = 0; tick < 10; ++tick)
    {
        fed.feed(3);
        row.tick();
    }
    const auto transient = tesk::uitest::snapshot(row, "band-row-transient-audio", 2.0f, LF::kBackground);
    EXPECT_TRUE(canvasInk(transient, {580, 3, 150, 22})) << "TRANSIENT DETECTION";
    EXPECT_TRUE(canvasInk(transient, {576, 25, 107, 22})) << "the source choice";

    // Switching to MIDI by hand brings up the note label and the note box checked below.
    tesk::uitest::click(*choices(IDs::source).getButton(2));
    fed.set(ids::scMidiNote, Band::Mid, 61);
    fed.feed(1, FedProcessor::noteOns({64}));
    row.tick();
    const auto midi = tesk::uitest::snapshot(row, "band-row-midi", 2.0f, LF::kBackground);
    EXPECT_TRUE(canvasInk(midi, {580, 3, 100, 22})) << "MIDI TRIGGER";
    EXPECT_TRUE(canvasInk(midi, {584, 50, 40, 24})) << "NOTE";
    EXPECT_TRUE(canvasInk(midi, {630, 50, 110, 24})) << "the note box";
}
