/*
 * Drives the plugin editor through EditorHarness and checks its behaviour end to end. It covers
 * the opening and saved window size, the aspect-locked constrainer and the scaled content panel,
 * and the keyboard shortcuts for bands and undo. It also covers band selection shared by the views
 * and the processor, the preset and theme overlays, and the update prompt. Each test builds its
 * own harness; constructing it with false leaves the editor closed so settings or processor state
 * can be prepared before openEditor reads them. Tests act through simulated clicks, drags and key
 * presses, then call tick or runMessages so timer refreshes and deferred deletions happen before
 * the checks.
 */
#include "EditorHarness.h"

#include "SettingsIO.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;
using tesk::uitest::clickAt;

// Builds a shortcut with JUCE's command modifier, which is Cmd on macOS and Ctrl elsewhere, so the
// same key tables cover both platforms; shift adds Shift for the Ctrl+Shift+Z redo form, and the
// trailing 0 means no text character.
const juce::KeyPress ctrl(int key, bool shift = false)
{
    return juce::KeyPress(key, juce::ModifierKeys(juce::ModifierKeys::commandModifier |
                                                   (shift ? juce::ModifierKeys::shiftModifier : 0)),
                          0);
}

// Reads the theme back from the settings store rather than the in-memory current theme, so tests
// can tell a theme that was merely applied apart from one that was saved.
shaper::theme::ThemeConfig savedTheme()
{
    return shaper::SettingsIO::loadThemeConfig();
}

/** A preset in the shared library whose state has the High band on and selected. */
void saveBrightPreset(EditorHarness& harness)
{
    // Turns High on and selects it so the captured state records both, then restores High off and
    // Mid selected, so loading the preset later visibly changes the editor.
    harness.setParameter(ParameterIDs::bandHighActive, 1.0f);
    harness.processor.selectedBand = (int)Band::High;
    tesk::db::PresetDocument document;
    // The preset is named "Bright"; tests later read this name and its author back through
    // presetHost.loadedName and loadedAuthor.
    document.meta = {"tesk-shaper", "2026.09.170", "Bright", "Tess", "", {}};
    document.data = harness.processor.presetHost.captureState();
    // A fatal assertion inside a void helper returns only from the helper, so the calling test
    // continues even if the save failed.
    ASSERT_TRUE(harness.processor.sharedPresets->library.save(document, {}).success);
    harness.setParameter(ParameterIDs::bandHighActive, 0.0f);
    harness.processor.selectedBand = (int)Band::Mid;
}

// Linear search by name over the built-in theme presets.
const shaper::theme::ThemePreset& preset(const char* name)
{
    for (const auto& p : shaper::theme::themePresets())
        if (juce::String(p.name) == name)
            return p;
    // An unknown name falls back to the first preset instead of failing, so a misspelt name
    // silently tests the first theme.
    return shaper::theme::themePresets().front();
}
} // namespace

//==============================================================================
TEST(TeskShaperEditor, OpensAtTheSavedWidthWithinTheLimits)
{
    // saved is empty when nothing is written to settings before the editor opens.
    struct Case
    {
        std::optional<int> saved;
        int width, height;
    };

    // Expected sizes keep the 1020x662 design aspect, for example 816*662/1020 = 529.6, which
    // rounds to 530, and 1500 gives 973.5, which rounds to 974. Widths outside 816..2040 (815,
    // 2041, -5) are rejected and the editor opens at the design size.
    const Case cases[] = {
        {{}, 1020, 662},      {815, 1020, 662},   {816, 816, 530},  {1500, 1500, 974},
        {2040, 2040, 1324}, {2041, 1020, 662}, {-5, 1020, 662},
    };

    for (const auto& c : cases)
    {
        // A fresh harness per case, built without an editor, so the saved width is in place before
        // openEditor reads it.
        EditorHarness harness(false);
        if (c.saved.has_value())
            shaper::SettingsIO::saveEditorWidth(*c.saved);

        harness.openEditor();
        // The saved value labels a failure; value_or(0) stands in for the case with nothing saved.
        EXPECT_EQ(harness.editor().getWidth(), c.width) << c.saved.value_or(0);
        EXPECT_EQ(harness.editor().getHeight(), c.height) << c.saved.value_or(0);
    }
}

// Closing with persistence on writes the current width, here 1224.
TEST(TeskShaperEditor, SavesItsWidthOnCloseOnlyWhenPersisting)
{
    EditorHarness harness;
    harness.editor().setSize(1224, 794);
    harness.closeEditor();
    EXPECT_EQ(shaper::SettingsIO::loadEditorWidth(), 1224);

    // persistEditorSize is a static flag, so it is switched back on before the test ends to keep
    // later tests in the same process persisting.
    TeskShaperEditor::persistEditorSize = false;
    shaper::SettingsIO::saveEditorWidth(900);
    harness.openEditor();
    // With persistence off, the editor opens at the design width and ignores the 900 written just
    // before.
    EXPECT_EQ(harness.editor().getWidth(), 1020) << "the saved width is not read";
    harness.editor().setSize(1100, 714);
    harness.closeEditor();
    TeskShaperEditor::persistEditorSize = true;
    EXPECT_EQ(shaper::SettingsIO::loadEditorWidth(), 900) << "nor written";
}

TEST(TeskShaperEditor, TheConstrainerKeepsTheAspectAndTheLimits)
{
    EditorHarness harness;
    auto* constrainer = harness.editor().getConstrainer();
    ASSERT_NE(constrainer, nullptr);
    // 1020 / 662 = 1.540785498489426, the design aspect.
    EXPECT_DOUBLE_EQ(constrainer->getFixedAspectRatio(), 1.540785498489426);

    // Three requests are checked: one too large, one too small, and one far off the aspect.
    for (const auto asked : {juce::Rectangle<int>(0, 0, 3000, 3000), {0, 0, 300, 200}, {0, 0, 1400, 600}})
    {
        auto bounds = asked;
        // The arguments after the empty limits rectangle mean stretching from the bottom-right
        // corner only, as the resize corner does.
        constrainer->checkBounds(bounds, harness.editor().getBounds(), {}, false, false, true, true);
        EXPECT_GE(bounds.getWidth(), 816);
        EXPECT_LE(bounds.getWidth(), 2040);
        // The tolerance allows for height being rounded to whole pixels.
        EXPECT_NEAR((double)bounds.getWidth() / bounds.getHeight(), 1.5408, 0.005);
    }

    auto* corner = harness.editor().getResizeCorner();
    ASSERT_NE(corner, nullptr);
    // A 16x16 corner in the bottom-right of the 1020x662 design size: 1020-16 = 1004 and 662-16 =
    // 646.
    EXPECT_EQ(corner->getBounds(), juce::Rectangle<int>(1004, 646, 16, 16));
    EXPECT_TRUE(corner->isAlwaysOnTop());
}

TEST(TeskShaperEditor, LaysTheContentOutOnceAtTheDesignSize)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    // Design-size bounds of each named view inside the content panel.
    const std::pair<const char*, juce::Rectangle<int>> places[] = {
        {"header", {12, 0, 996, 44}},   {"spectrum", {16, 52, 984, 62}}, {"curve", {16, 115, 984, 227}},
        {"shapes", {12, 360, 996, 38}}, {"bands", {12, 408, 996, 132}},  {"scope", {12, 550, 996, 100}},
    };

    for (const auto& [name, bounds] : places)
    {
        auto* view = editor.getContentView(name);
        ASSERT_NE(view, nullptr) << name;
        EXPECT_EQ(view->getBounds(), bounds) << name;
        EXPECT_EQ(view->getParentComponent(), &editor.getContentPanel()) << name;
    }
    // The canvas card spans y 48..350, enclosing both the spectrum (52..114) and the curve
    // (115..342).
    EXPECT_EQ(editor.getCanvasCard(), juce::Rectangle<int>(12, 48, 996, 302));

    // At double size the panel keeps its 1020x662 design bounds and is drawn through a 2x
    // transform, so child bounds stay in design coordinates.
    editor.setSize(2040, 1324);
    EXPECT_EQ(editor.getContentPanel().getBounds(), juce::Rectangle<int>(0, 0, 1020, 662));
    EXPECT_EQ(editor.getContentView("scope")->getBounds(), juce::Rectangle<int>(12, 550, 996, 100));
    EXPECT_TRUE(editor.getContentPanel().getTransform() == juce::AffineTransform::scale(2.0f));
}

TEST(TeskShaperEditor, TwiceTheSizeIsTheDesignSizeScaled)
{
    EditorHarness harness;
    // Three transient bands plus one second of processed audio give every view something to draw.
    harness.useThreeTransientBands();
    harness.process(1.0);
    harness.tick();

    // Reference image: the design-size editor painted at 2x scale.
    const auto scaledPaint = tesk::uitest::paintToImage(harness.editor(), 2.0f);
    harness.editor().setSize(2040, 1324);
    harness.tick();
    const auto large = tesk::uitest::paintToImage(harness.editor());

    ASSERT_EQ(large.getBounds(), scaledPaint.getBounds());
    // Anti-aliased edges and text land on slightly different pixels.
    EXPECT_LT(tesk::uitest::countDifferences(large, scaledPaint, {}, 60), large.getWidth() * large.getHeight() / 200);
}

TEST(TeskShaperEditor, AWindowOffTheAspectKeepsTheContentAtTheTopLeft)
{
    // As a host that ignores the aspect ratio sizes it (the resize corner stays bottom-right).
    for (const auto& [width, height, spare] : {std::tuple{1300, 662, juce::Rectangle<int>(1020, 0, 280, 640)},
                                               {1020, 800, juce::Rectangle<int>(0, 662, 1000, 138)}})
    {
        EditorHarness harness;
        harness.editor().setSize(width, height);
        EXPECT_TRUE(harness.editor().getContentPanel().getTransform() == juce::AffineTransform::scale(1.0f));

        const auto image = tesk::uitest::snapshot(harness.editor(), "editor-off-aspect-" + juce::String(width));
        // Tolerance 0 with an expected count of 0 means the spare area holds nothing but
        // background colour.
        EXPECT_EQ(tesk::uitest::countDifferingPixels(image, LF::kBackground, spare, 0), 0) << width;
        EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kBackground, {0, 0, 200, 44})) << "the header at the top-left";
        // The corner follows the actual window size, not the scaled content.
        EXPECT_EQ(harness.editor().getResizeCorner()->getBounds(), juce::Rectangle<int>(width - 16, height - 16, 16, 16));
    }
}

//==============================================================================
TEST(TeskShaperEditor, ZeroTogglesTheShaperAsANamedUndoStep)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    // Mid is the band selected when the editor opens, so '0' acts on Mid's shaper.
    const auto id = ParameterIDs::forBand(ParameterIDs::shaperEnabled, Band::Mid);
    ASSERT_EQ(harness.parameter(id), 1.0f);

    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('0')));
    EXPECT_EQ(harness.parameter(id), 0.0f);
    // The undo step is named after the band it toggled.
    EXPECT_EQ(harness.processor.undoManager.getUndoDescription(), "Toggle Mid shaper");

    EXPECT_TRUE(tesk::uitest::pressKey(editor, ctrl('Z')));
    EXPECT_EQ(harness.parameter(id), 1.0f);

    // Both redo shortcuts, Ctrl+Y and Ctrl+Shift+Z, are checked, each undone again so the next
    // round starts from the same state.
    for (const auto& redo : {ctrl('Y'), ctrl('Z', true)})
    {
        EXPECT_TRUE(tesk::uitest::pressKey(editor, redo));
        EXPECT_EQ(harness.parameter(id), 0.0f);
        EXPECT_TRUE(tesk::uitest::pressKey(editor, ctrl('Z')));
        EXPECT_EQ(harness.parameter(id), 1.0f);
    }

    // The key is still consumed with an empty history, so the host never receives it.
    EXPECT_TRUE(tesk::uitest::pressKey(editor, ctrl('Z'))) << "nothing left to undo, still used";
}

TEST(TeskShaperEditor, DigitsSelectOnlyActiveBandsAndAreAlwaysUsed)
{
    EditorHarness harness;
    auto& editor = harness.editor();

    // Digits 1 to 3 map to Low, Mid and High. An inactive band is skipped, but the key is still
    // reported as handled.
    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('3')));
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid) << "High is off";

    harness.setParameter(ParameterIDs::bandHighActive, 1.0f);
    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('3')));
    EXPECT_EQ(editor.getSelectedBand(), Band::High);
    // Selection is written through to the processor's atomic as well as the editor.
    EXPECT_EQ(harness.processor.selectedBand.load(), (int)Band::High);

    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('1')));
    EXPECT_EQ(editor.getSelectedBand(), Band::High) << "Low is off";
    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('2')));
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid);

    // Modified digits, a digit with no band ('4') and Ctrl+X are left unhandled so the host can
    // use them.
    for (const auto& key : {ctrl('3'), ctrl('0'), juce::KeyPress('3', juce::ModifierKeys::altModifier, 0),
                            juce::KeyPress('3', juce::ModifierKeys::shiftModifier, 0), juce::KeyPress('4'),
                            ctrl('X')})
        EXPECT_FALSE(editor.keyPressed(key)) << key.getTextDescription();
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid);
    // Ctrl+0 must not toggle the shaper the way a plain '0' does.
    EXPECT_EQ(harness.parameter(ParameterIDs::forBand(ParameterIDs::shaperEnabled, Band::Mid)), 1.0f);
}

/** Counts a parameter's host gestures, as a host sees them. */
struct GestureCount : juce::AudioProcessorParameter::Listener
{
    // Registers on construction and unregisters on destruction, so counting is scoped to the
    // test's lifetime.
    explicit GestureCount(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~GestureCount() override { parameter.removeListener(this); }
    void parameterValueChanged(int, float) override {}
    // Counts each begin and end of a host gesture; value changes are ignored.
    void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended) += 1; }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

juce::Component& depthKnob(TeskShaperEditor& editor)
{
    // Looks the knob up by component ID in the band row, which shows the selected band's controls.
    auto* knob = editor.getBandRow().findChildWithID(BandControlRow::ControlIDs::depth);
    EXPECT_NE(knob, nullptr);
    return *knob;
}

TEST(TeskShaperEditor, BandKeysWaitUntilTheKnobDragEnds)
{
    EditorHarness harness;
    // Low is switched on so that '1' is a valid selection, which makes its refusal mid-drag
    // meaningful.
    harness.setParameter(ParameterIDs::bandLowActive, 1.0f);
    auto& editor = harness.editor();
    auto* midDepth = harness.processor.apvts.getParameter(ParameterIDs::forBand(ParameterIDs::shaperDepth, Band::Mid));
    GestureCount gestures(*midDepth);
    const auto knob = harness.pointOf(depthKnob(editor));

    tesk::uitest::pressAt(editor, knob);
    tesk::uitest::dragTo(editor, knob.translated(0, -20));
    // The key is consumed but the selection stays, because re-binding the row would move the knob
    // to another band while its drag is still open.
    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('1')));
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid) << "no re-bind in the middle of a drag";
    tesk::uitest::dragTo(editor, knob.translated(0, -40));
    tesk::uitest::releaseAt(editor, knob.translated(0, -40));

    EXPECT_EQ(gestures.begun, 1);
    EXPECT_EQ(gestures.ended, 1) << "the drag's host gesture closed on the parameter it opened on";
    // Dragging upward raises depth from its initial 0.4 (the value Initialise restores).
    EXPECT_GT(midDepth->getValue(), 0.4f);

    // After release, the same key selects Low.
    EXPECT_TRUE(tesk::uitest::pressKey(editor, juce::KeyPress('1')));
    EXPECT_EQ(editor.getSelectedBand(), Band::Low);
}

TEST(TeskShaperEditor, OneKnobDragIsOneUndoStep)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    auto* depth = harness.processor.apvts.getParameter(ParameterIDs::forBand(ParameterIDs::shaperDepth, Band::Mid));
    const auto start = depth->getValue();
    const auto knob = harness.pointOf(depthKnob(editor));

    tesk::uitest::pressAt(editor, knob);
    // Six 8-pixel steps up to -48 before release, all inside one mouse gesture.
    for (int step = 1; step <= 6; ++step)
        tesk::uitest::dragTo(editor, knob.translated(0, -8.0f * (float)step));
    tesk::uitest::releaseAt(editor, knob.translated(0, -48));
    const auto dragged = depth->getValue();
    ASSERT_GT(dragged, start + 0.05f);

    // tick lets the header refresh the enabled state of its undo and redo buttons.
    harness.tick();
    EXPECT_TRUE(editor.getHeader().getUndoButton().isEnabled());
    EXPECT_FALSE(editor.getHeader().getRedoButton().isEnabled());

    clickAt(editor, harness.pointOf(editor.getHeader().getUndoButton()));
    // The value returns exactly to where it started, so all six drag steps form one transaction.
    EXPECT_FLOAT_EQ(depth->getValue(), start) << "one step undoes the whole drag";
    harness.tick();
    EXPECT_FALSE(editor.getHeader().getUndoButton().isEnabled());
    EXPECT_TRUE(editor.getHeader().getRedoButton().isEnabled());

    clickAt(editor, harness.pointOf(editor.getHeader().getUndoButton()));
    // With nothing left to undo, the dimmed button changes nothing.
    EXPECT_FLOAT_EQ(depth->getValue(), start) << "a dimmed icon does nothing";

    clickAt(editor, harness.pointOf(editor.getHeader().getRedoButton()));
    EXPECT_FLOAT_EQ(depth->getValue(), dragged);
}

//==============================================================================
TEST(TeskShaperEditor, ViewsFollowTheSelectedBand)
{
    EditorHarness harness;
    harness.useThreeTransientBands();
    harness.tick();
    auto& editor = harness.editor();

    tesk::uitest::snapshot(editor, "editor-three-bands");
    // Lane index 2 of the scope is the High band's lane.
    clickAt(editor, harness.pointOf(editor.getScope(), editor.getScope().getLaneRects()[2].toFloat().getCentre()));

    EXPECT_EQ(editor.getSelectedBand(), Band::High);
    EXPECT_EQ(harness.processor.selectedBand.load(), (int)Band::High);
    EXPECT_EQ(editor.getScope().getSelectedBand(), Band::High);
    EXPECT_EQ(editor.getSpectrum().getSelectedBand(), Band::High);
    EXPECT_EQ(editor.getCurveEditor().getBand(), Band::High);
    EXPECT_EQ(editor.getHeader().getEditingLabel().getText(), "EDITING: HIGH");
    // The header's band colour is High's accent, adjusted to reach a 4.5:1 contrast against the
    // background.
    EXPECT_EQ(editor.getHeader().getBandInk(), shaper::theme::ensureContrast(LF::kAccentHigh, LF::kBackground, 4.5f));

    // Automation switches the shown band off: Mid within one tick.
    harness.setParameter(ParameterIDs::bandHighActive, 0.0f);
    // Automation turns the shown band off; the next tick moves every view and the processor to
    // Mid.
    harness.tick();
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid);
    EXPECT_EQ(editor.getScope().getSelectedBand(), Band::Mid);
    EXPECT_EQ(editor.getCurveEditor().getBand(), Band::Mid);
    EXPECT_EQ(harness.processor.selectedBand.load(), (int)Band::Mid);

    // A click in the spectrum's Low region selects Low everywhere.
    auto& spectrum = editor.getSpectrum();
    // A click at the x of 60 Hz in the spectrum lands in the Low band's region.
    clickAt(editor, harness.pointOf(spectrum, juce::Point<float>(spectrum.freqToX(60.0f), 40.0f)));
    EXPECT_EQ(editor.getSelectedBand(), Band::Low);
    EXPECT_EQ(editor.getCurveEditor().getBand(), Band::Low);
    EXPECT_EQ(editor.getScope().getSelectedBand(), Band::Low);
}

TEST(TeskShaperEditor, CanvasEditsAreNamedUndoSteps)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    auto& undo = harness.processor.undoManager;
    // Serialised parameter state, compared at the end to show that two undos restore everything.
    const auto before = harness.processor.apvts.copyState().createXml()->toString();

    // The fade chip of the first group: the strip names its step, the editor's mouse-up records it.
    auto* fade = editor.getShapeStrip().getChip(1);
    ASSERT_NE(fade, nullptr);
    clickAt(editor, harness.pointOf(*fade));
    EXPECT_EQ(undo.getUndoDescription(), "Shape: Fade");

    // An Alt-click stamps a square; the editor's own transaction at mouse-down must not rename it.
    auto& curve = editor.getCurveEditor();
    // Left button with Alt stamps a square at 30% across and half-way down the curve.
    clickAt(editor, harness.pointOf(curve, juce::Point<float>(curve.getWidth() * 0.3f, curve.getHeight() * 0.5f)),
            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier));
    EXPECT_EQ(undo.getUndoDescription(), "Square");

    // Each undo steps back one named edit, first to the fade, then to the original state.
    EXPECT_TRUE(tesk::uitest::pressKey(editor, ctrl('Z')));
    EXPECT_EQ(undo.getUndoDescription(), "Shape: Fade");
    EXPECT_TRUE(tesk::uitest::pressKey(editor, ctrl('Z')));
    EXPECT_EQ(harness.processor.apvts.copyState().createXml()->toString(), before);
}

TEST(TeskShaperEditor, TheCurveFollowsThePlayheadOfTheShownBand)
{
    EditorHarness harness;
    harness.process(0.3);
    harness.tick();

    // bands[1] is the Mid band, the one shown when the editor opens.
    const auto snapshot = harness.processor.engine.bands[1].snapshot();
    EXPECT_GT(snapshot.phase, 0.0f) << "the band has run";
    const auto image = tesk::uitest::paintToImage(harness.editor().getCurveEditor());
    // Another 0.1 s of audio advances the phase; after the tick, more than 20 pixels of the curve
    // must have changed.
    harness.process(0.1);
    harness.tick();
    EXPECT_GT(tesk::uitest::countDifferences(tesk::uitest::paintToImage(harness.editor().getCurveEditor()), image), 20)
        << "the playhead moved with the timer";
}

TEST(TeskShaperEditor, OpensOnTheProcessorsBandUnlessItIsOff)
{
    // An active Low band is shown as saved; an inactive one falls back to Mid, and the processor's
    // selection is corrected to match.
    for (const auto& [active, shown] : {std::pair{true, Band::Low}, {false, Band::Mid}})
    {
        EditorHarness harness(false);
        harness.setParameter(ParameterIDs::bandLowActive, active ? 1.0f : 0.0f);
        harness.processor.selectedBand = (int)Band::Low;
        harness.openEditor();
        EXPECT_EQ(harness.editor().getSelectedBand(), shown);
        EXPECT_EQ(harness.processor.selectedBand.load(), (int)shown);
    }
}

TEST(TeskShaperEditor, ShowsTheHostsLoadedPresetAndInitializeClearsIt)
{
    EditorHarness harness(false);
    auto& host = harness.processor.presetHost;
    // A path with no row in the library, so the bar has to rely on what the host remembers.
    host.loadedPath = "/gone/Pump.tkshaperpreset";
    host.loadedName = "Pump";
    host.loadedAuthor = "Tess";
    harness.openEditor();
    auto& editor = harness.editor();

    // No library row for the path: the bar shows what the host remembers.
    const auto& shown = editor.getHeader().getPresetBar().presetModel().loaded;
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->name, "Pump");
    EXPECT_EQ(shown->author, "Tess");
    EXPECT_EQ(shown->path, "/gone/Pump.tkshaperpreset");

    harness.setParameter(ParameterIDs::bandHighActive, 1.0f);
    harness.setParameter(ParameterIDs::forBand(ParameterIDs::shaperDepth, Band::Mid), 0.9f);
    // Select High so that Initialise also has to move the selection back.
    tesk::uitest::pressKey(editor, juce::KeyPress('3'));

    clickAt(editor, harness.pointOf(editor.getHeader().getInitialiseButton()));
    // Initialise restores defaults: Mid depth 0.4, High off, Mid selected. It also clears the
    // host's loaded preset and the bar's shown preset.
    EXPECT_FLOAT_EQ(harness.parameter(ParameterIDs::forBand(ParameterIDs::shaperDepth, Band::Mid)), 0.4f);
    EXPECT_EQ(harness.parameter(ParameterIDs::bandHighActive), 0.0f);
    EXPECT_EQ(editor.getSelectedBand(), Band::Mid);
    EXPECT_TRUE(host.loadedName.empty());
    EXPECT_TRUE(host.loadedPath.empty());
    EXPECT_TRUE(host.loadedAuthor.empty());
    EXPECT_FALSE(editor.getHeader().getPresetBar().presetModel().loaded.has_value());
}

TEST(TeskShaperEditor, APresetStepLandsInTheEditor)
{
    EditorHarness harness;
    auto& editor = harness.editor();

    saveBrightPreset(harness);
    // tick lets the preset bar pick up the newly saved library entry.
    harness.tick();

    // With a single preset in the library, stepping forward lands on "Bright".
    clickAt(editor, harness.pointOf(editor.getHeader().getPresetBar().nextButton()));

    EXPECT_EQ(harness.processor.presetHost.loadedName, "Bright");
    EXPECT_EQ(harness.processor.presetHost.loadedAuthor, "Tess");
    EXPECT_FALSE(harness.processor.presetHost.loadedPath.empty());
    EXPECT_EQ(editor.getSelectedBand(), Band::High) << "re-selected from the loaded state";
    EXPECT_EQ(editor.getHeader().getEditingLabel().getText(), "EDITING: HIGH");
}

TEST(TeskShaperEditor, OffersAnAvailableUpdateOnItsTimer)
{
    EditorHarness harness(false);
    // The harness's scripted update service reports a newer version.
    harness.updates.offerNewerVersion("https://example.com/tesk-shaper.tar.gz");
    harness.openEditor();
    auto& prompt = harness.editor().getUpdatePrompt();
    // The prompt covers the whole editor, not just the scaled content panel.
    EXPECT_EQ(prompt.getBounds(), harness.editor().getLocalBounds());

    // Polls for up to 500 rounds of 2 ms while the background check answers; each tick lets the
    // editor's timer show the prompt.
    for (int i = 0; i < 500 && !prompt.isVisible(); ++i)
    {
        juce::Thread::sleep(2);
        harness.tick();
    }
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_EQ(prompt.offeredVersionText(), "2099.01.1");
    tesk::uitest::snapshot(harness.editor(), "editor-update-prompt");

    // Escape dismisses it, and later ticks do not bring it back for this editor.
    tesk::uitest::pressKey(prompt.card(), juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_FALSE(prompt.isVisible());
    harness.tick();
    EXPECT_FALSE(prompt.isVisible()) << "offered once per editor";
}

TEST(TeskShaperEditor, OpensThePresetLibraryOncePerProcess)
{
    EditorHarness harness;
    // Opening the editor tried to open the shared preset library and succeeded.
    EXPECT_TRUE(harness.processor.sharedPresets->libraryOpenAttempted);
    EXPECT_FALSE(harness.processor.sharedPresets->libraryOpenFailed);
}

//==============================================================================
TEST(TeskShaperEditor, ThemesPanelFromTheSettingsIcon)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    // The settings icon opens the theme panel as an unscaled overlay child of the editor itself.
    clickAt(editor, harness.pointOf(editor.getHeader().getSettingsButton()));

    auto* panel = editor.getThemePanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getBounds(), editor.getLocalBounds());
    EXPECT_EQ(panel->getParentComponent(), &editor);

    auto& chips = panel->getChips();
    const auto paper = std::find_if(chips.begin(), chips.end(), [](auto* chip) { return chip->getName() == "Paper"; });
    ASSERT_NE(paper, chips.end());
    // The first chip is selected and Reset is disabled while the theme is unchanged.
    EXPECT_TRUE(chips[0]->isSelected());
    EXPECT_FALSE(panel->getResetButton().isEnabled());

    // Clicking Paper applies it at once: the look-and-feel statics and colour IDs switch to the
    // light palette.
    clickAt(editor, (*paper)->getBounds().getCentre().toFloat());
    EXPECT_TRUE((*paper)->isSelected());
    EXPECT_TRUE(panel->getResetButton().isEnabled());
    EXPECT_FALSE(shaper::theme::currentThemeConfig().dark);
    EXPECT_EQ(shaper::theme::currentThemeConfig().mid, preset("Paper").mid);
    EXPECT_EQ(LF::kBackground, juce::Colour(0xffefede8u)) << "the editor turned light at once";
    EXPECT_EQ(editor.getShaperLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId), LF::kBackground);
    // The panel restyles its own buttons with the theme it just applied.
    EXPECT_EQ(panel->getDoneButton().findColour(juce::TextButton::buttonColourId), LF::kAccent)
        << "the panel's own buttons take the theme it just applied";
    EXPECT_EQ(panel->getDarkButton().findColour(juce::TextButton::buttonColourId), LF::kPanel);

    editor.setSize(1224, 794);
    // Overlays track the editor's local bounds rather than the design-size content panel.
    EXPECT_EQ(panel->getBounds(), editor.getLocalBounds()) << "the overlays are not scaled";
    harness.tick();
    tesk::uitest::snapshot(editor, "editor-themes-panel");
}

TEST(TeskShaperEditor, EveryWayOfClosingTheThemesPanelSavesTheTheme)
{
    enum class Close
    {
        done,
        escape,
        backdrop,
        settingsIcon,
        download
    };

    // Each way of closing is tried in its own harness, with the update offer scripted so DOWNLOAD
    // has something to offer.
    for (const auto way : {Close::done, Close::escape, Close::backdrop, Close::settingsIcon, Close::download})
    {
        EditorHarness harness(false);
        harness.updates.offerNewerVersion("https://example.com/tesk-shaper.tar.gz");
        harness.openEditor();
        auto& editor = harness.editor();
        editor.toggleThemePanel();
        auto* panel = editor.getThemePanel();
        ASSERT_NE(panel, nullptr);
        // SafePointer clears itself when the panel is deleted, which lets the test watch the
        // deferred deletion.
        const juce::Component::SafePointer<ShaperThemePanel> alive(panel);
        tesk::uitest::click(panel->getLightButton());
        // Choosing Light is not saved while the panel stays open.
        ASSERT_TRUE(savedTheme().dark) << "nothing saved while the panel is open";

        // A colour picker open while the panel goes, or one that came and went.
        panel->openPickerFor(2);
        if (way != Close::settingsIcon)
            panel->closePicker();
        // Flush messages so anything the picker posted is handled before the panel closes.
        harness.runMessages();

        switch (way)
        {
            case Close::done: clickAt(editor, panel->getDoneButton().getBounds().getCentre().toFloat()); break;
            case Close::escape: EXPECT_TRUE(tesk::uitest::pressKey(*panel, juce::KeyPress(juce::KeyPress::escapeKey))); break;
            // (20, 300) lies on the backdrop outside the panel's card.
            case Close::backdrop: clickAt(editor, {20, 300}); break;
            case Close::settingsIcon: editor.toggleThemePanel(); break;
            case Close::download:
            {
                // Wait for the scripted check, then DOWNLOAD closes the panel for the update prompt.
                for (int i = 0; i < 500 && !panel->getDownloadButton().isEnabled(); ++i)
                {
                    juce::Thread::sleep(2);
                    panel->timerCallback();
                }
                clickAt(editor, panel->getDownloadButton().getBounds().getCentre().toFloat());
                break;
            }
        }

        // Every way leaves no panel and a saved light theme; only DOWNLOAD also shows the update
        // prompt.
        EXPECT_EQ(editor.getThemePanel(), nullptr) << (int)way;
        EXPECT_FALSE(savedTheme().dark) << (int)way;
        EXPECT_EQ(editor.getUpdatePrompt().isVisible(), way == Close::download) << "DOWNLOAD offers the update again";
        // The panel leaves the editor's children at once but is deleted only after the message
        // loop runs, so no callback returns into a deleted object.
        EXPECT_FALSE(editor.getChildren().contains(alive.getComponent())) << "off the window at once";
        harness.runMessages();
        EXPECT_EQ(alive.getComponent(), nullptr) << "deleted once its callback has returned";
    }
}

TEST(TeskShaperEditor, ClosingTheWindowWithThePanelOpenKeepsTheTheme)
{
    EditorHarness harness;
    harness.editor().toggleThemePanel();
    tesk::uitest::click(harness.editor().getThemePanel()->getLightButton());
    // Closing the editor with the panel still open saves the theme, and the next editor opens in
    // it.
    harness.closeEditor();

    EXPECT_FALSE(savedTheme().dark);
    harness.openEditor();
    EXPECT_FALSE(shaper::theme::currentThemeConfig().dark) << "the next editor opens in the edited theme";
}

TEST(TeskShaperEditor, TheDefaultStateFromTheThemesPanel)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    editor.toggleThemePanel();
    auto* panel = editor.getThemePanel();
    // Calling the panel's timer directly refreshes the default-state label without waiting for it.
    panel->timerCallback();
    EXPECT_EQ(panel->getDefaultLabel().getText(), "New instances use the factory setup");
    EXPECT_FALSE(panel->getClearDefaultButton().isEnabled());

    // Set Default writes the default state file; Clear Default removes it, and the label follows
    // each change.
    clickAt(editor, panel->getSetDefaultButton().getBounds().getCentre().toFloat());
    EXPECT_TRUE(shaper::SettingsIO::defaultStateFile().existsAsFile());
    EXPECT_EQ(panel->getDefaultLabel().getText(), "New instances load your saved default");

    clickAt(editor, panel->getClearDefaultButton().getBounds().getCentre().toFloat());
    EXPECT_FALSE(shaper::SettingsIO::defaultStateFile().existsAsFile());
    EXPECT_EQ(panel->getDefaultLabel().getText(), "New instances use the factory setup");
}

TEST(TeskShaperEditor, TheUpdateLineOffline)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    editor.toggleThemePanel();
    auto* panel = editor.getThemePanel();

    // Polls the panel's timer until the default update check reports that it could not connect,
    // for up to 500 rounds of 2 ms.
    for (int i = 0; i < 500 && panel->getUpdateLabel().getText() != "Could not reach the update server"; ++i)
    {
        juce::Thread::sleep(2);
        panel->timerCallback();
    }
    EXPECT_EQ(panel->getUpdateLabel().getText(), "Could not reach the update server");
    // After the failure, Check is enabled again for a retry.
    EXPECT_TRUE(panel->getCheckButton().isEnabled());
}

TEST(TeskShaperEditor, AFailedStartOfTheUpdateCheckLeavesTheEditorWorking)
{
    struct NoThreadClient : tesk::ui::update::GorveltUpdateClient
    {
        NoThreadClient() : GorveltUpdateClient({"https://updates.invalid", "tesk-shaper", "2026.09.170"}, {}) {}
        // Throws the error a failed thread start raises, so the check cannot begin.
        void checkOnce() override { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }
    };

    EditorHarness harness(false);
    harness.processor.sharedUpdateClient->client = std::make_unique<NoThreadClient>();
    // Opening the editor must absorb that error and still produce an editor.
    EXPECT_NO_THROW(harness.openEditor());
    EXPECT_TRUE(harness.hasEditor());
}

TEST(TeskShaperEditor, PresetBrowserOpeningClosesAndSavesTheThemesPanel)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    editor.toggleThemePanel();
    tesk::uitest::click(editor.getThemePanel()->getLightButton());
    // Opening the preset browser closes the theme panel, which saves the light theme just as other
    // ways of closing do.
    editor.togglePresetPanel();
    EXPECT_EQ(editor.getThemePanel(), nullptr);
    EXPECT_FALSE(savedTheme().dark);
    EXPECT_NE(editor.getPresetBrowser(), nullptr);
}

TEST(TeskShaperEditor, PresetBrowserFromTheBarLoadsIntoTheEditor)
{
    EditorHarness harness;
    saveBrightPreset(harness);
    auto& editor = harness.editor();
    auto& bar = editor.getHeader().getPresetBar();

    // Clicking the preset name area in the bar opens the browser as a full-editor overlay.
    clickAt(editor, harness.pointOf(bar, bar.nameArea().toFloat().getCentre()));
    auto* browser = editor.getPresetBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->getBounds(), editor.getLocalBounds());
    // The browser takes the selected band's accent, which is Mid's here.
    EXPECT_EQ(browser->findColour(tesk::ui::presets::PresetBrowser::ColourIds::accent), LF::kAccentMid);

    // A second click on the name leaves the open browser in place instead of toggling it closed.
    bar.onNameClicked();
    EXPECT_EQ(editor.getPresetBrowser(), browser) << "the name does not close an open browser";

    harness.tick();
    tesk::uitest::snapshot(editor, "editor-preset-browser");
    ASSERT_EQ(browser->getNumRows(), 1);
    browser->list.selectRow(0);
    // Loading the selected row applies its state, which re-selects High and changes the browser's
    // accent to match.
    browser->loadSelected();

    EXPECT_EQ(harness.processor.presetHost.loadedName, "Bright");
    EXPECT_EQ(editor.getSelectedBand(), Band::High) << "re-selected from the loaded state";
    ASSERT_TRUE(bar.presetModel().loaded.has_value());
    EXPECT_EQ(bar.presetModel().loaded->name, "Bright");
    EXPECT_EQ(browser->findColour(tesk::ui::presets::PresetBrowser::ColourIds::accent), LF::kAccentHigh)
        << "the browser follows the band's colours";
}

// A shared preset's author of 300 KiB, saved by UPDATE as the default author, once made
// the settings file larger than its reader takes, and every setting was lost.
TEST(TeskShaperEditor, AHugeAuthorThroughUpdateLeavesTheSettingsReadable)
{
    EditorHarness harness;
    shaper::theme::ThemeConfig light;
    light.dark = false;
    ASSERT_TRUE(shaper::SettingsIO::saveThemeConfig(light));
    ASSERT_TRUE(shaper::SettingsIO::saveDismissedUpdate("2026.10.1"));
    ASSERT_TRUE(shaper::SettingsIO::saveEditorWidth(1224));

    tesk::db::PresetDocument document;
    // An author of 300 KiB, far beyond the author limit.
    document.meta = {"tesk-shaper", "2026.09.170", "Shared", std::string(300 * 1024, 'm'), "", {}};
    document.data = harness.processor.presetHost.captureState();
    ASSERT_TRUE(harness.processor.sharedPresets->library.save(document, {}).success);

    auto& editor = harness.editor();
    editor.togglePresetPanel();
    auto* browser = editor.getPresetBrowser();
    ASSERT_NE(browser, nullptr);
    harness.tick();
    ASSERT_EQ(browser->getNumRows(), 1);
    browser->list.selectRow(0);
    // Editing limits the author field to kMaxAuthorChars characters.
    browser->beginEdit();
    auto& card = browser->saveCard;
    const auto limited = juce::String::repeatedString("m", (int)tesk::db::kMaxAuthorChars);
    EXPECT_EQ(card.authorField.getText(), limited);
    tesk::uitest::snapshot(editor, "editor-preset-huge-author");

    // Saving stores the author as the default for later saves; the card hides only on success, so
    // its error explains a failure.
    tesk::uitest::click(card.saveButton);
    ASSERT_FALSE(card.isVisible()) << card.currentError();

    // The settings read back whole.
    EXPECT_EQ(shaper::SettingsIO::loadPresetAuthor(), limited);
    EXPECT_FALSE(shaper::SettingsIO::loadThemeConfig().dark);
    EXPECT_EQ(shaper::SettingsIO::loadDismissedUpdate(), "2026.10.1");
    EXPECT_EQ(shaper::SettingsIO::loadEditorWidth(), 1224);
    EXPECT_LT(shaper::SettingsIO::settingsFile().getSize(), 2048);

    // The next SAVE card starts with that author, and with no longer one that an older
    // version saved.
    browser->beginSave();
    EXPECT_EQ(card.authorField.getText(), limited);
    browser->close();
    // An over-long author written straight into settings is cut to the limit when the next save
    // card opens.
    ASSERT_TRUE(shaper::SettingsIO::savePresetAuthor(juce::String::repeatedString("a", 200 * 1024)));
    browser->beginSave();
    EXPECT_EQ(card.authorField.getText(), juce::String::repeatedString("a", (int)tesk::db::kMaxAuthorChars));
    browser->close();
}

TEST(TeskShaperEditor, EveryWayOfClosingThePresetBrowser)
{
    using Browser = tesk::ui::presets::PresetBrowser;
    // Each entry names a way of closing the browser and performs it; the names label failures.
    const std::pair<const char*, std::function<void(EditorHarness&, Browser&)>> ways[] = {
        {"CLOSE", [](EditorHarness& h, Browser& b) { clickAt(h.editor(), h.pointOf(b.closeButton)); }},
        {"Escape", [](EditorHarness&, Browser& b) { tesk::uitest::pressKey(b.searchBox, juce::KeyPress(juce::KeyPress::escapeKey)); }},
        {"backdrop", [](EditorHarness& h, Browser&) { clickAt(h.editor(), {3, 3}); }},
    };

    for (const auto& [name, close] : ways)
    {
        EditorHarness harness;
        auto& editor = harness.editor();
        editor.togglePresetPanel();
        const juce::Component::SafePointer<Browser> alive(editor.getPresetBrowser());
        ASSERT_NE(alive.getComponent(), nullptr);

        close(harness, *alive);
        // The browser is gone from the editor at once and deleted only after the message loop
        // runs.
        EXPECT_EQ(editor.getPresetBrowser(), nullptr) << name;
        harness.runMessages();
        EXPECT_EQ(alive.getComponent(), nullptr) << name << ": deleted once its callback has returned";
    }
}

TEST(TeskShaperEditor, TheSaveIconOpensTheBrowsersSaveCard)
{
    EditorHarness harness;
    auto& editor = harness.editor();
    // The bar's save icon opens the browser directly on its save card.
    clickAt(editor, harness.pointOf(editor.getHeader().getPresetBar().saveButton()));

    auto* browser = editor.getPresetBrowser();
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(browser->saveCard.isVisible());
}

TEST(TeskShaperEditor, TheUpdateOfferWaitsWhileThePresetBrowserIsOpen)
{
    EditorHarness harness(false);
    harness.updates.offerNewerVersion("https://example.com/tesk-shaper.tar.gz");
    harness.openEditor();
    auto& editor = harness.editor();
    editor.togglePresetPanel();

    // Long enough for the scripted check to answer.
    for (int i = 0; i < 100; ++i)
    {
        juce::Thread::sleep(2);
        harness.tick();
    }
    EXPECT_FALSE(editor.getUpdatePrompt().isVisible());

    // Closing the browser lets the held offer appear on the next tick.
    editor.togglePresetPanel();
    harness.tick();
    EXPECT_TRUE(editor.getUpdatePrompt().isVisible());
}

//==============================================================================
TEST(TeskShaperEditor, Snapshots)
{
    // A dark and a light theme, each at the design size and at double size.
    for (const auto* theme : {"Tesk", "Daylight"})
    {
        EditorHarness harness;
        harness.editor().applyTheme(preset(theme).toConfig());
        harness.useThreeTransientBands();
        harness.process(4.0);
        harness.tick();

        for (const auto& [width, height] : {std::pair{1020, 662}, {2040, 1324}})
        {
            harness.editor().setSize(width, height);
            const auto image = tesk::uitest::snapshot(harness.editor(), juce::String("editor-") + theme + "-" +
                                                                           juce::String(width) + "x" + juce::String(height));
            EXPECT_EQ(image.getWidth(), width);

            // Design-to-image scale, used to map the header's design rectangle onto the snapshot.
            const auto scale = (float)width / 1020.0f;
            EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kBackground, tesk::uitest::toImageArea({12, 0, 250, 44}, scale)))
                << "header texts";
        }
    }
}
