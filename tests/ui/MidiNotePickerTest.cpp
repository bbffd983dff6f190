/*
 * Tests the Mid band's MIDI note picker in DetectorFilterView: key hit-testing and layout, click
 * selection with host gestures, hover, the glow of incoming notes, the wrapper-dependent notice
 * and the painted captions. The NotePicker fixture builds a real FedProcessor, a view over it and
 * a GestureLog on the same processor. ScopedWrapperType sets the wrapper type globally for the
 * processors built in its scope, so an Audio Unit painting can be compared with a VST3 one. Most
 * pixel checks paint at scale 2, so view coordinates are doubled to reach image pixels.
 */
#include "FedProcessor.h"
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/DetectorFilterView.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using LF = TeskShaperLookAndFeel;
using Wrapper = juce::AudioProcessor::WrapperType;
using shapertest::FedProcessor;
using shapertest::GestureLog;

// This is the parameter clicks write and readMidiNote reads: 0 means any note, otherwise it holds
// note + 1.
const auto noteMid = ParameterIDs::forBand(ParameterIDs::scMidiNote, Band::Mid);
const juce::Colour accentMid{0xffff2d78u};

/** The wrapper type the next processors are built with, set as JUCE's plug-in clients set
    it: the host type's record, and the type a new AudioProcessor takes as its wrapperType. */
struct ScopedWrapperType
{
    explicit ScopedWrapperType(Wrapper type)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        // Both globals are set, so a processor constructed inside this scope takes `type` as its
        // wrapperType.
        juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    }

    ~ScopedWrapperType()
    {
        // Resetting the next-plugin type and restoring the host record keeps later tests building
        // processors as before.
        juce::AudioProcessor::setTypeOfNextNewPlugin(Wrapper::wrapperType_Undefined);
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = saved;
    }

    // The default member initializer runs before the constructor body overwrites the global, so
    // `saved` holds the value in force when the scope began.
    const Wrapper saved = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
};

// The Mid band triggered by MIDI, in a 320 x 80 view: keyboard (8, 32, 304, 33).
struct NotePicker : testing::Test
{
    NotePicker()
    {
        // A MIDI-triggered band: the engine listens to note-ons only for these.
        fed.set(ParameterIDs::scSource, Band::Mid, 2);
        // shaperTrigger is set to 1 alongside the MIDI source.
        fed.set(ParameterIDs::shaperTrigger, Band::Mid, 1);
        // At 320 × 80 the keyboard comes out at (8, 32, 304, 33), which the hit-test cases depend
        // on.
        view->setSize(320, 80);
        view->setAccent(accentMid, {});
    }

    juce::MouseEvent at(juce::Point<float> point, int clicks = 1)
    {
        // The left button is held, and the click count is passed through so a double click can be
        // sent with clicks 2.
        return tesk::uitest::mouseEvent(*view, point, juce::ModifierKeys::leftButtonModifier, clicks);
    }

    /** A point on the key that no other key covers: low on a white key, mid-height on a black one. */
    juce::Point<float> onKey(int note) const
    {
        const auto key = view->keyRect(note, view->keyboardArea());
        // Black keys are detected by being shorter than the keyboard's full 33 px height.
        const bool black = key.getHeight() < (float)view->keyboardArea().getHeight();
        // A white key is sampled at 85% of its height, below any black key overlapping it.
        return {key.getCentreX(), black ? key.getCentreY() : key.getY() + 0.85f * key.getHeight()};
    }

    void click(int note, int clicks = 1)
    {
        view->mouseDown(at(onKey(note), clicks));
        view->mouseUp(at(onKey(note), clicks));
    }

    // Members are destroyed in reverse order, so the listener is removed and the view goes before
    // the processor they both reference.
    ScopedTheme theme;
    FedProcessor fed;
    std::unique_ptr<DetectorFilterView> view = std::make_unique<DetectorFilterView>(fed.processor);
    GestureLog gestures{fed.processor};
};
} // namespace

TEST_F(NotePicker, KeysAreFoundBlackFirstWithinTheKeyboard)
{
    // The picker area sits 8 px right and 3 px down from the bounds' origin at 156 × 24, and it
    // keeps that offset when the bounds are moved.
    EXPECT_EQ(DetectorFilterView::midiPickerArea({0, 0, 320, 80}), juce::Rectangle<int>(8, 3, 156, 24));
    EXPECT_EQ(DetectorFilterView::midiPickerArea({576, 47, 322, 80}), juce::Rectangle<int>(584, 50, 156, 24));
    EXPECT_EQ(view->keyboardArea(), juce::Rectangle<int>(8, 32, 304, 33));

    // Black keys are found before white ones: (11, 40) hits note 1, while (11, 52), below the
    // black key, hits note 0. The edges x 7 and 312 and y 31 and 65 fall outside (−1).
    const std::pair<juce::Point<int>, int> cases[]{
        {{8, 32}, 0},  {{10, 40}, 0},    {{11, 40}, 1},    {{13, 51}, 1},    {{11, 52}, 0},
        {{14, 40}, 2}, {{308, 40}, 126}, {{310, 40}, 127}, {{311, 64}, 127}, {{100, 64}, 38},
        {{7, 40}, -1}, {{312, 40}, -1},  {{100, 65}, -1},  {{100, 31}, -1},
    };
    for (const auto& [point, note] : cases)
        EXPECT_EQ(view->keyAt(point), note) << point.toString();

    int white = 0, black = 0;
    for (int note = 0; note < 128; ++note)
        (view->keyRect(note, view->keyboardArea()).getHeight() < 33.0f ? black : white)++;
    EXPECT_EQ(white, 75);
    EXPECT_EQ(black, 53);
}

TEST_F(NotePicker, AClickPicksAKeyAndASecondClickReturnsToAllNotesEachAsOneGesture)
{
    click(64);
    // Picking note 64 stores 65, because the parameter holds note + 1.
    EXPECT_EQ(fed.get(noteMid), 65.0f);
    EXPECT_EQ(view->readMidiNote(), 64);

    click(61);
    EXPECT_EQ(view->readMidiNote(), 61) << "a black key";

    click(61);
    EXPECT_EQ(fed.get(noteMid), 0.0f) << "the selected key returns the band to any note";
    EXPECT_EQ(view->readMidiNote(), -1);

    // Three clicks give three gestures, each begun and ended.
    EXPECT_EQ(gestures.begins(noteMid), 3);
    EXPECT_TRUE(gestures.balanced());

    // A double click acts once: its second press does not undo the first.
    click(60, 1);
    view->mouseDown(at(onKey(60), 2));
    view->mouseDoubleClick(at(onKey(60), 2));
    view->mouseUp(at(onKey(60), 2));
    EXPECT_EQ(view->readMidiNote(), 60);
    // Only the first click of the double click begins a gesture: 3 + 1 = 4.
    EXPECT_EQ(gestures.begins(noteMid), 4);

    // Outside the keys nothing is written.
    view->mouseDown(at({100, 10}));
    EXPECT_EQ(gestures.begins(noteMid), 4);
}

TEST_F(NotePicker, TheHoveredKeyFollowsTheMouse)
{
    view->mouseMove(at(onKey(63)));
    EXPECT_EQ(view->getHoverKey(), 63);
    EXPECT_EQ(view->getMouseCursor(), juce::MouseCursor::PointingHandCursor);

    view->mouseMove(at({100, 10}));
    EXPECT_EQ(view->getHoverKey(), -1);
    EXPECT_EQ(view->getMouseCursor(), juce::MouseCursor::NormalCursor);

    view->mouseMove(at(onKey(63)));
    // mouseExit clears the hover even when the pointer left from a key.
    view->mouseExit(at({400, 10}));
    EXPECT_EQ(view->getHoverKey(), -1);
}

TEST_F(NotePicker, IncomingNotesLightTheirKeysAndNameTheHighest)
{
    // The right pill: "NO MIDI RECEIVED" reaches left of x 270, "IN  E2" does not.
    const auto longPill = tesk::uitest::toImageArea({230, 50, 40, 12}, 2.0f);
    EXPECT_TRUE(tesk::uitest::showsInk(tesk::uitest::paintToImage(*view, 2.0f), LF::kCanvasBg, longPill));

    // Two note-ons arrive in one block, 40 then 36. view->tick() collects them from the engine.
    fed.feed(1, FedProcessor::noteOns({40, 36}));
    view->tick();

    EXPECT_EQ(view->getGlow(36), 1.0f);
    EXPECT_EQ(view->getGlow(40), 1.0f);
    EXPECT_EQ(view->getGlow(38), 0.0f);
    EXPECT_EQ(view->getLastNote(), 40) << "the highest note of the tick";
    // The engine's note record reads zero after the view has taken the notes.
    EXPECT_EQ(fed.processor.engine.noteActivity[0].load(), 0u) << "the view takes the notes it shows";

    // Any note triggers: the glowing keys take the accent.
    const auto image = tesk::uitest::snapshot(*view, "note-picker-incoming", 2.0f);
    // The lit key must be within 40 of the accent, summed over red and blue.
    const auto lit = image.getPixelAt((int)(onKey(36).x * 2), (int)(onKey(36).y * 2));
    EXPECT_LT(std::abs(lit.getRed() - accentMid.getRed()) + std::abs(lit.getBlue() - accentMid.getBlue()), 40)
        << lit.toDisplayString(true);
    const auto rightPill = tesk::uitest::toImageArea({270, 50, 38, 12}, 2.0f);
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, rightPill)) << "IN  E2";
    // Once a note is named, the pill no longer reaches the long pill's area.
    EXPECT_FALSE(tesk::uitest::showsInk(image, LF::kCanvasBg, longPill));

    view->tick();
    // The glow falls from 1.0 to 0.78 after one more tick and to 0 after 21.
    EXPECT_NEAR(view->getGlow(40), 0.78f, 1e-6f);
    EXPECT_EQ(view->getLastNote(), 40) << "kept until another note arrives";
    for (int tick = 0; tick < 20; ++tick)
        view->tick();
    EXPECT_EQ(view->getGlow(40), 0.0f);
}

TEST_F(NotePicker, OnlyTheEffectEditionUnderAnAudioUnitWrapperCannotReceiveMidi)
{
    struct Case
    {
        bool midiEdition;
        Wrapper wrapper;
        bool cannotReceive;
    };
    // Only the effect edition under AudioUnit or AudioUnitv3 cannot receive MIDI. The MIDI edition
    // under either can, and so can every other wrapper, including Undefined.
    const Case cases[]{
        {false, Wrapper::wrapperType_AudioUnit, true},   {false, Wrapper::wrapperType_AudioUnitv3, true},
        {false, Wrapper::wrapperType_VST3, false},       {false, Wrapper::wrapperType_LV2, false},
        {false, Wrapper::wrapperType_Standalone, false}, {false, Wrapper::wrapperType_Undefined, false},
        {true, Wrapper::wrapperType_AudioUnit, false},   {true, Wrapper::wrapperType_AudioUnitv3, false},
        {true, Wrapper::wrapperType_VST3, false},
    };
    for (const auto& c : cases)
    {
        // This is called statically with the edition and wrapper alone; no processor or view is
        // built.
        const auto notice = DetectorFilterView::midiNoticeFor(c.midiEdition, c.wrapper);
        SCOPED_TRACE(testing::Message() << (c.midiEdition ? "MIDI edition" : "effect edition") << ", wrapper "
                                        << (int)c.wrapper);
        EXPECT_EQ(notice.cannotReceiveMidi, c.cannotReceive);
        EXPECT_EQ(notice.headline,
                  c.cannotReceive ? "THIS AUDIO UNIT CANNOT RECEIVE MIDI" : "ANY NOTE-ON RESTARTS THIS BAND");
        EXPECT_EQ(notice.detail,
                  c.cannotReceive
                      ? "USE TESK SHAPER MIDI IN AN INSTRUMENT SLOT (AUDIO VIA SIDECHAIN), OR THE VST3"
                      : "ROUTE A MIDI TRACK TO THIS PLUGIN");
    }
}

TEST(NotePickerWrappers, TheEffectEditionAsAnAudioUnitDimsTheKeysAndWarnsInTheAccent)
{
    ScopedTheme theme;
    const auto paintFor = [](Wrapper type, const juce::String& name)
    {
        // Each call scopes its own wrapper type and processor, so the type is set before
        // construction and restored before the next call.
        ScopedWrapperType wrapper(type);
        FedProcessor fed;
        EXPECT_EQ(fed.processor.wrapperType, type);
        // Unlike the fixture, this sets no shaperTrigger.
        fed.set(ParameterIDs::scSource, Band::Mid, 2);
        DetectorFilterView view(fed.processor);
        view.setSize(320, 80);
        view.setAccent(accentMid, {});
        return tesk::uitest::snapshot(view, name, 1.0f);
    };

    const auto audioUnit = paintFor(Wrapper::wrapperType_AudioUnit, "note-picker-audio-unit");
    const auto vst3 = paintFor(Wrapper::wrapperType_VST3, "note-picker-vst3");

    // A white key's face, clear of the pills: full strength, or at 35 % over the canvas.
    const juce::Point<int> whiteKey(131, 56);
    EXPECT_EQ(vst3.getPixelAt(whiteKey.x, whiteKey.y), LF::kPanelRaised);
    // The dimmed face is the canvas blended 35% toward the raised panel, compared on green within
    // 2.
    const auto dimmed = LF::kCanvasBg.interpolatedWith(LF::kPanelRaised, 0.35f);
    EXPECT_NEAR(audioUnit.getPixelAt(whiteKey.x, whiteKey.y).getGreen(), dimmed.getGreen(), 2);

    // The caption right of the picker area: pink warning ink only under the Audio Unit.
    const juce::Rectangle<int> caption(176, 0, 136, 30);
    // A pixel whose red exceeds its green by more than 80 counts as accent-coloured ink.
    const auto pinkPixels = [&](const juce::Image& image)
    {
        int count = 0;
        for (int y = caption.getY(); y < caption.getBottom(); ++y)
            for (int x = caption.getX(); x < caption.getRight(); ++x)
                count += image.getPixelAt(x, y).getRed() - image.getPixelAt(x, y).getGreen() > 80 ? 1 : 0;
        return count;
    };
    EXPECT_GT(pinkPixels(audioUnit), 20);
    EXPECT_EQ(pinkPixels(vst3), 0);
    // VST3 has no pink in the caption, but the caption still carries ink.
    EXPECT_TRUE(tesk::uitest::showsInk(vst3, LF::kCanvasBg, caption)) << "the normal caption shows too";
}

TEST_F(NotePicker, ShowsItsCaptionPillsAndOctaveLabels)
{
    fed.set(noteMid, 61); // C4
    const auto image = tesk::uitest::snapshot(*view, "note-picker-only-c4", 2.0f);
    const auto area = [](juce::Rectangle<int> r) { return tesk::uitest::toImageArea(r, 2.0f); };

    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({176, 0, 136, 15})))
        << "caption, first line";
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({176, 15, 136, 15})))
        << "caption, second line";
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({8, 67, 12, 11}))) << "C-1";
    EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kCanvasBg, area({291, 67, 12, 11}))) << "C9";

    // "ONLY C4" in the accent, on its pill at the keyboard's foot.
    int accentInk = 0;
    // Image rows 100–123 and columns 24–99 are view (12–50, 50–62) at scale 2.
    for (int y = 2 * 50; y < 2 * 62; ++y)
        for (int x = 2 * 12; x < 2 * 50; ++x)
            accentInk += image.getPixelAt(x, y).getRed() - image.getPixelAt(x, y).getGreen() > 80 ? 1 : 0;
    EXPECT_GT(accentInk, 10);

    // The selected key wears the accent.
    const auto key = image.getPixelAt((int)(onKey(60).x * 2), (int)(onKey(60).y * 2) - 20);
    EXPECT_EQ(key, accentMid);
    // Hovering the selected key names it and what a click does ("C4  → ALL"), in ink: the
    // pill grows and loses the accent.
    view->mouseMove(at(onKey(60)));
    const auto hovered = tesk::uitest::snapshot(*view, "note-picker-hover-selected", 2.0f);
    int hoveredAccentInk = 0;
    for (int y = 2 * 50; y < 2 * 62; ++y)
        for (int x = 2 * 12; x < 2 * 50; ++x)
            hoveredAccentInk +=
                hovered.getPixelAt(x, y).getRed() - hovered.getPixelAt(x, y).getGreen() > 80 ? 1 : 0;
    // With the selected key hovered, the pill shows no accent ink, yet ink appears across the
    // wider (12, 50, 50, 12) area.
    EXPECT_EQ(hoveredAccentInk, 0);
    EXPECT_TRUE(tesk::uitest::showsInk(hovered, LF::kCanvasBg, area({12, 50, 50, 12})));
}
