/*
 * Tests for TeskShaperLookAndFeel that check its colour roles, fonts, cursors and painting. Most
 * tests draw one look-and-feel call into an image and then compare pixels or look for ink. Tests
 * that change the static LF:: colour roles hold a ScopedTheme and set the roles before building
 * the look. The look's colour table takes the roles at construction and again only when
 * applyThemeColours runs. The drawn helper gives each paint call a fresh image on a known
 * backdrop, FaceButton gives a button whose colours are easy to tell apart by pixel, and Gallery
 * is a sheet of widgets that the snapshot test renders at 1x and 2x.
 */
#include "ScopedTheme.h"
#include "UiTestSupport.h"

#include "ui/TeskShaperLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

// Fixed colours with clearly separate channels, so a sampled pixel shows which layer painted it;
// red's green channel is zero, which the text-alpha test relies on.
const juce::Colour white{0xffffffffu};
const juce::Colour red{0xffcc0000u};
const juce::Colour green{0xff00aa00u};
const juce::Colour blue{0xff0000ffu};

/** Paints one look-and-feel call onto an image of the given size filled with `backdrop`. */
template <typename Draw> juce::Image drawn(int width, int height, Draw&& draw, juce::Colour backdrop = white)
{
    // The last argument clears the image, and the backdrop fill then gives every pixel the draw
    // call leaves alone a known colour.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(backdrop);
    draw(g);
    return image;
}

// A TextButton sized for the tests and coloured red when off, green when toggled on, with white
// text both ways.
struct FaceButton : juce::TextButton
{
    FaceButton(int width, int height, const juce::String& text = {}) : juce::TextButton(text)
    {
        setSize(width, height);
        setColour(buttonColourId, red);
        setColour(buttonOnColourId, green);
        setColour(textColourOffId, white);
        setColour(textColourOnId, white);
    }
};

/** A sheet of the look's widgets for the snapshots. */
struct Gallery : juce::Component
{
    // The look is held by reference and installed on the sheet, so every child uses it unless it
    // sets its own.
    explicit Gallery(LF& look) : lookAndFeel(look)
    {
        setLookAndFeel(&look);
        setSize(520, 230);

        const char* names[] = {"REST", "HOVER", "DOWN", "OFF", "FLAT", "ON"};
        // Even-indexed buttons are 26 px high and odd ones 32 px, so the snapshot covers both the
        // 10 px and the 12 px bold button fonts.
        for (int i = 0; i < 6; ++i)
        {
            auto* button = buttons.add(new juce::TextButton(names[i]));
            button->setColour(juce::TextButton::buttonColourId, LF::kPopout);
            button->setColour(juce::TextButton::buttonOnColourId, LF::kAccent);
            button->setColour(juce::TextButton::textColourOffId, LF::kPopoutInk);
            button->setColour(juce::TextButton::textColourOnId, shaper::theme::readableInk(LF::kAccent));
            button->setBounds(10 + 82 * i, 10, 74, i % 2 == 0 ? 26 : 32);
            addAndMakeVisible(button);
        }
        // Each later button shows one state: hover, pressed, disabled, flat via the neoFlat
        // property, and toggled on; index 0 stays at rest.
        buttons[1]->setState(juce::Button::buttonOver);
        buttons[2]->setState(juce::Button::buttonDown);
        buttons[3]->setEnabled(false);
        buttons[4]->getProperties().set("neoFlat", true);
        buttons[5]->setToggleState(true, juce::dontSendNotification);

        // One toggle off and one on, side by side, so both power glyphs appear in the snapshot.
        for (int i = 0; i < 2; ++i)
        {
            auto* toggle = toggles.add(new juce::ToggleButton("Power"));
            toggle->setToggleState(i == 1, juce::dontSendNotification);
            toggle->setBounds(10 + 40 * i, 60, 32, 32);
            addAndMakeVisible(toggle);
        }

        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange(0.0, 1.0);
        knob.setValue(0.7);
        knob.setBounds(100, 52, 48, 48);
        addAndMakeVisible(knob);

        label.setText("Depth", juce::dontSendNotification);
        label.setBounds(160, 60, 80, 20);
        addAndMakeVisible(label);

        combo.addItemList({"Retrigger", "Envelope"}, 1);
        combo.setSelectedId(1, juce::dontSendNotification);
        combo.setBounds(250, 60, 120, 24);
        addAndMakeVisible(combo);
    }

    // Clears the look before the members are destroyed, so no component still points at the look
    // when the gallery goes away.
    ~Gallery() override { setLookAndFeel(nullptr); }

    // Popup-menu items are not child components, so they are painted straight onto the sheet over
    // a kPanel block at x 10 to 230, y 110 to 222.
    void paint(juce::Graphics& g) override
    {
        g.fillAll(LF::kBackground);
        const auto item = [&](int row, bool highlighted, bool active, bool ticked, bool sub, const char* text,
                              const char* shortcut)
        {
            // Row r sits at y = 110 + 22 r, so row 0 is at 110 and row 4 at 198.
            lookAndFeel.drawPopupMenuItem(g, {10, 110 + 22 * row, 220, 22}, false, active, highlighted,
                                          ticked, sub, text, shortcut, nullptr, nullptr);
        };
        g.setColour(LF::kPanel);
        g.fillRect(10, 110, 220, 112);
        item(0, false, true, true, false, "Ticked item", "Ctrl+Z");
        item(1, true, true, false, true, "Highlighted", {});
        item(2, false, false, false, false, "Disabled item", {});
        // The separator takes the row 3 slot at y 176 but only 10 px of height, drawn through the
        // direct call because it needs isSeparator set.
        lookAndFeel.drawPopupMenuItem(g, {10, 176, 220, 10}, true, true, false, false, false, {}, {}, nullptr,
                                      nullptr);
        item(4, false, true, false, false, "After the separator", {});
    }

    // Kept so paint can call the menu-item drawing directly; it refers to the look passed in,
    // which must outlive the gallery.
    LF& lookAndFeel;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::Slider knob;
    juce::Label label;
    juce::ComboBox combo;
};
} // namespace

// Runs without a ScopedTheme, so it reads each role as it stands in the process, in the order
// roles() returns them.
TEST(TeskShaperLookAndFeel, RolesStartAtTheirInitialValues)
{
    const juce::uint32 initial[] = {0xff141414, 0xfff8f5f0, 0xff000000, 0xffff006e, 0xffff006e, 0xffededed,
                                    0xff888888, 0xff0a0a0a, 0xff222222, 0xff1e1e1e, 0xff252525, 0xff383838,
                                    0xff444444, 0xffcccccc, 0xff7a0034, 0xffff6666, 0xff000000, 0xff32323a,
                                    0xfff5f5f7, 0xffededed, 0xffededed, 0xff4a4a4a, 0xffffb020, 0xff1a73ff,
                                    0xffff2d78, 0xff00cc44};

    // The loop is bounded by roles().size(), and each failure message names the role's index.
    for (size_t i = 0; i < ScopedTheme::roles().size(); ++i)
        EXPECT_EQ(ScopedTheme::roles()[i]->getARGB(), initial[i]) << "role " << i;
}

TEST(TeskShaperLookAndFeel, ApplyThemeColoursWritesTheRolesIntoJuceAndOverlayIds)
{
    // The two roles are changed before LF is built, so the check below shows the constructor
    // copying the current role values into its colour table.
    ScopedTheme theme;
    LF::kAccent = juce::Colour(0xff123456u);
    LF::kPanel = juce::Colour(0xff654321u);
    LF look;

    const std::pair<int, const juce::Colour*> table[] = {
        {juce::ResizableWindow::backgroundColourId, &LF::kBackground},
        {juce::Slider::thumbColourId, &LF::kAccentInk},
        {juce::Slider::trackColourId, &LF::kTrack},
        {juce::Slider::rotarySliderFillColourId, &LF::kAccentInk},
        {juce::Slider::rotarySliderOutlineColourId, &LF::kTrack},
        {juce::Slider::textBoxTextColourId, &LF::kTextMuted},
        {juce::Label::textColourId, &LF::kTextPrimary},
        {juce::ComboBox::backgroundColourId, &LF::kPanel},
        {juce::ComboBox::textColourId, &LF::kTextPrimary},
        {juce::ComboBox::outlineColourId, &LF::kBorder},
        {juce::ComboBox::arrowColourId, &LF::kTextMuted},
        {juce::PopupMenu::backgroundColourId, &LF::kPanel},
        {juce::PopupMenu::textColourId, &LF::kTextPrimary},
        {juce::PopupMenu::highlightedBackgroundColourId, &LF::kAccent},
        {juce::ToggleButton::textColourId, &LF::kTextPrimary},
        {juce::ToggleButton::tickColourId, &LF::kAccentInk},
        {juce::ToggleButton::tickDisabledColourId, &LF::kTrack},
        {0x6BC10000, &LF::kBackground},
        {0x6BC10001, &LF::kPanel},
        {0x6BC10002, &LF::kPanelRaised},
        {0x6BC10003, &LF::kPanelBorder},
        {0x6BC10004, &LF::kAccent},
        {0x6BC10005, &LF::kAccentDim},
        {0x6BC10006, &LF::kTextPrimary},
        {0x6BC10007, &LF::kTextBody},
        {0x6BC10008, &LF::kTextMuted},
        {0x6BC10009, &LF::kBorder},
        {0x6BC1000A, &LF::kError},
        {0x6BC1000B, &LF::kCanvasBg},
    };

    // ASSERT stops at the first id the look does not specify, before findColour can quietly fall
    // back to a default for it.
    for (const auto& [id, role] : table)
    {
        ASSERT_TRUE(look.isColourSpecified(id)) << juce::String::toHexString(id);
        EXPECT_EQ(look.findColour(id), *role) << juce::String::toHexString(id);
    }

    // The slider text box background and outline are written as fully transparent, with ARGB 0.
    EXPECT_EQ(look.findColour(juce::Slider::textBoxBackgroundColourId).getARGB(), 0u);
    EXPECT_EQ(look.findColour(juce::Slider::textBoxOutlineColourId).getARGB(), 0u);

    // Changing a role after construction leaves the table as it was until applyThemeColours runs;
    // after that both the custom id and the JUCE popup highlight id show the new accent.
    LF::kAccent = blue;
    EXPECT_NE(look.findColour(0x6BC10004), blue) << "the table changes only when applied";
    look.applyThemeColours();
    EXPECT_EQ(look.findColour(0x6BC10004), blue);
    EXPECT_EQ(look.findColour(juce::PopupMenu::highlightedBackgroundColourId), blue);
}

TEST(TeskShaperLookAndFeel, PresetBrowserPaletteTakesTheRolesAndTheGivenAccent)
{
    const auto accent = juce::Colour(0xff00ccffu);
    // The palette takes the given accent in three places (fields 4, 11 and 13) rather than
    // LF::kAccent, and the static roles everywhere else.
    const auto palette = LF::presetBrowserPalette(accent).toArray();
    const juce::Colour expected[] = {
        LF::kBackground, LF::kPanel,     LF::kPanelRaised, LF::kPanelBorder, accent,     LF::kTextPrimary,
        LF::kTextBody,   LF::kTextMuted, LF::kBorder,      LF::kCanvasBg,    LF::kError, accent,
        LF::kPopout,     accent};

    for (size_t i = 0; i < palette.size(); ++i)
        EXPECT_EQ(palette[i], expected[i]) << "field " << i;
}

TEST(TeskShaperLookAndFeel, FontsFlatFlagAndCursor)
{
    LF look;
    juce::TextButton button;
    // Button font size switches on height: 26 px gives 10 px text and 27 px gives 12 px bold, so
    // 26 is the last height that gets the small font.
    EXPECT_EQ(look.getTextButtonFont(button, 26).getHeight(), 10.0f);
    EXPECT_EQ(look.getTextButtonFont(button, 27).getHeight(), 12.0f);
    EXPECT_TRUE(look.getTextButtonFont(button, 27).isBold());
    EXPECT_EQ(look.getPopupMenuFont().getHeight(), 12.0f);
    EXPECT_FALSE(look.getPopupMenuFont().isBold());

    juce::ComboBox combo;
    EXPECT_EQ(look.getComboBoxFont(combo).getHeight(), 11.0f);
    EXPECT_TRUE(look.getComboBoxFont(combo).isBold());

    juce::Label label;
    label.setFont(juce::Font(24.0f, juce::Font::italic));
    // The label carries a 24 px italic font, yet the look returns 10 px bold, showing it ignores
    // the label's own font.
    EXPECT_EQ(look.getLabelFont(label).getHeight(), 10.0f) << "whatever the label carries";
    EXPECT_TRUE(look.getLabelFont(label).isBold());
    EXPECT_EQ(LF::font(12.0f, false).getTypefaceName(), tesk::ui::fonts::bodyTypefaceName());

    EXPECT_FALSE(LF::isFlat(button));
    button.getProperties().set("neoFlat", true);
    EXPECT_TRUE(LF::isFlat(button));

    // An enabled button gets the pointing hand and a disabled one the normal cursor. A cursor set
    // on the component itself takes precedence, and non-buttons such as labels get the normal
    // cursor.
    EXPECT_EQ(look.getMouseCursorFor(button), juce::MouseCursor::PointingHandCursor);
    button.setEnabled(false);
    EXPECT_EQ(look.getMouseCursorFor(button), juce::MouseCursor::NormalCursor);
    button.setEnabled(true);
    button.setMouseCursor(juce::MouseCursor::CrosshairCursor);
    EXPECT_EQ(look.getMouseCursorFor(button), juce::MouseCursor::CrosshairCursor);
    EXPECT_EQ(look.getMouseCursorFor(label), juce::MouseCursor::NormalCursor);
}

TEST(TeskShaperLookAndFeel, ButtonFacesRestLiftSinkAndFlatten)
{
    ScopedTheme theme;
    // The shadow is blue and the border black, so shadow, outline and red face can each be told
    // apart by pixel.
    LF::kShadow = blue;
    LF::kBorder = juce::Colours::black;
    LF look;

    // 26 px high: offset 2 (2.6 clamped), outline 1; the face is 98 x 24.
    FaceButton button(100, 26);
    const auto paint = [&](bool highlighted, bool down)
    {
        return drawn(100, 26,
                     [&](juce::Graphics& g)
                     { look.drawButtonBackground(g, button, red, highlighted, down); });
    };

    // At rest the face is offset 2 px down-right: column 1 stays white, (2,2) is outline, and the
    // red face runs from x 3 to 98 with outline again at x 99.
    auto image = paint(false, false);
    EXPECT_EQ(image.getPixelAt(1, 10), white) << "resting: the face sits 2 px down-right";
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(3, 10), red);
    EXPECT_EQ(image.getPixelAt(98, 10), red);
    EXPECT_EQ(image.getPixelAt(99, 10), juce::Colours::black);

    // On hover the face moves to the top-left corner and brightens by 0.1; the shadow it leaves
    // shows as blue from x 98 out to (99,25).
    image = paint(true, false);
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colours::black) << "lifted to the corner";
    EXPECT_EQ(image.getPixelAt(1, 10), red.brighter(0.1f));
    EXPECT_EQ(image.getPixelAt(98, 10), blue) << "over its shadow";
    EXPECT_EQ(image.getPixelAt(99, 25), blue);

    // A pressed button keeps the resting offset and darkens by 0.15, sampled at the face centre.
    image = paint(true, true);
    EXPECT_EQ(image.getPixelAt(1, 10), white) << "down stays in place";
    EXPECT_EQ(image.getPixelAt(50, 10), red.darker(0.15f));

    // Disabled with hover requested, the face stays at rest but is still brightened, so
    // red.brighter(0.1) appears at x 98.
    button.setEnabled(false);
    image = paint(true, false);
    EXPECT_EQ(image.getPixelAt(1, 10), white) << "a disabled button never lifts";
    EXPECT_EQ(image.getPixelAt(98, 10), red.brighter(0.1f));
    button.setEnabled(true);

    // When toggled on, the fill comes from the button's buttonOnColourId (green) even though red
    // is passed in.
    button.setToggleState(true, juce::dontSendNotification);
    EXPECT_EQ(paint(false, false).getPixelAt(50, 10), green);
    button.setToggleState(false, juce::dontSendNotification);

    // A flat button drops the offset and outline and fills the full 100 x 26 bounds, corners
    // included.
    button.getProperties().set("neoFlat", true);
    image = paint(false, false);
    EXPECT_EQ(image.getPixelAt(0, 0), red) << "flat fills its bounds";
    EXPECT_EQ(image.getPixelAt(99, 25), red);
    button.getProperties().remove("neoFlat");

    // 27 px high: a 2 px outline.
    FaceButton tall(100, 27);
    // At 27 px the outline is 2 px: the face starts at x 2, so x 2 and 3 are black and red begins
    // at x 4.
    image = drawn(100, 27, [&](juce::Graphics& g) { look.drawButtonBackground(g, tall, red, false, false); });
    EXPECT_EQ(image.getPixelAt(3, 10), juce::Colours::black);
    EXPECT_EQ(image.getPixelAt(4, 10), red);
}

TEST(TeskShaperLookAndFeel, ButtonTextFitsTheFaceOrTheFlatBounds)
{
    LF look;
    FaceButton button(100, 26, "SAVE");

    // The same text check runs on the offset face and on the flat bounds, inside a 6 px inset that
    // both layouts keep clear.
    for (const bool flat : {false, true})
    {
        button.getProperties().set("neoFlat", flat);
        const auto image = drawn(100, 26,
                                 [&](juce::Graphics& g)
                                 {
                                     look.drawButtonBackground(g, button, red, false, false);
                                     look.drawButtonText(g, button, false, false);
                                 });
        EXPECT_TRUE(tesk::uitest::showsInk(image, red, {6, 6, 88, 16})) << "flat " << flat;
    }

    // White text on red: the brightest green of the text shows its alpha.
    const auto brightestGreen = [&]
    {
        const auto image = drawn(100, 26,
                                 [&](juce::Graphics& g)
                                 {
                                     look.drawButtonBackground(g, button, red, false, false);
                                     look.drawButtonText(g, button, false, false);
                                 });
        int brightest = 0;
        for (int y = 0; y < 26; ++y)
            for (int x = 0; x < 100; ++x)
                brightest = std::max(brightest, (int)image.getPixelAt(x, y).getGreen());
        return brightest;
    };

    EXPECT_GT(brightestGreen(), 230);
    button.setEnabled(false);
    // 40 % of 255 is 102, with a tolerance of 12 for anti-aliasing.
    EXPECT_NEAR(brightestGreen(), 0.4 * 255, 12) << "disabled text at 40 % alpha";
}

TEST(TeskShaperLookAndFeel, TheToggleIsAPowerGlyphWithoutText)
{
    LF look;
    juce::ToggleButton withText("Enable band");
    juce::ToggleButton without;

    // Both toggles are set up the same way (40 x 24, red tick colour, on), so any difference
    // between their images could only come from the text.
    for (auto* toggle : {&withText, &without})
    {
        toggle->setSize(40, 24);
        toggle->setColour(juce::ToggleButton::tickColourId, red);
        toggle->setToggleState(true, juce::dontSendNotification);
    }

    const auto paint = [&](juce::ToggleButton& toggle)
    {
        return drawn(toggle.getWidth(), toggle.getHeight(),
                     [&](juce::Graphics& g) { look.drawToggleButton(g, toggle, false, false); });
    };

    const auto on = paint(withText);
    EXPECT_TRUE(tesk::uitest::showsInk(on, white));
    // Equal ink counts, then an exact pixel-by-pixel match, show that the button text is never
    // drawn, only the glyph.
    EXPECT_EQ(tesk::uitest::countDifferingPixels(on, white, {}, 0),
              tesk::uitest::countDifferingPixels(paint(without), white, {}, 0));

    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(on.getPixelAt(x, y), paint(without).getPixelAt(x, y))
                << "text drawn at " << x << "," << y;

    withText.setToggleState(false, juce::dontSendNotification);
    // The centre pixel (20,12) changes when the toggle is off, so the on glyph adds something
    // there that the off glyph lacks.
    EXPECT_NE(paint(withText).getPixelAt(20, 12), on.getPixelAt(20, 12)) << "the off glyph has no glow";

    // An 8 x 30 toggle leaves every pixel at the backdrop, so below some size nothing is drawn.
    withText.setSize(8, 30);
    EXPECT_EQ(tesk::uitest::countDifferingPixels(paint(withText), white, {}, 0), 0) << "too small to draw";
}

TEST(TeskShaperLookAndFeel, PopupItemsRaiseInkOnTheAccentAndFadeWhenDisabled)
{
    ScopedTheme theme;
    LF::kAccent = juce::Colour(0xffff006eu);
    LF look;

    const juce::Rectangle<int> area{0, 0, 200, 24};
    const auto panel = LF::kPanel;
    // An ink colour close to the accent, passed as the text colour, to check that highlighted text
    // stays readable on the accent fill.
    const auto nearAccent = juce::Colour(0xffff1a80u);
    const auto item = [&](bool active, bool highlighted, bool ticked, const juce::Colour* ink)
    {
        // The image is filled with kPanel first, so any pixel the item does not paint reads as
        // panel.
        return drawn(
            200, 24,
            [&](juce::Graphics& g)
            {
                look.drawPopupMenuItem(g, area, false, active, highlighted, ticked, false, "Load curve", {},
                                       nullptr, ink);
            },
            panel);
    };

    const auto highlighted = item(true, true, false, &nearAccent);
    // On a highlighted item the accent fill reaches (100,1) but not (0,0), so the fill is inset by
    // 1 px.
    EXPECT_EQ(highlighted.getPixelAt(100, 1), LF::kAccent);
    EXPECT_EQ(highlighted.getPixelAt(0, 0), panel) << "the fill is inset by 1";
    EXPECT_TRUE(tesk::uitest::showsInk(highlighted, LF::kAccent, {20, 2, 170, 20}))
        << "an accent-coloured ink is pushed to 4.5:1";

    const auto plain = item(true, false, false, nullptr);
    const auto disabled = item(false, true, false, nullptr);
    EXPECT_EQ(disabled.getPixelAt(100, 1), panel) << "a disabled item is never filled";
    EXPECT_TRUE(tesk::uitest::showsInk(disabled, panel, {20, 2, 170, 20}));
    // With a 90 threshold only strong ink counts; a disabled item must have fewer than half the
    // plain item's strong pixels.
    EXPECT_LT(tesk::uitest::countDifferingPixels(disabled, panel, {20, 2, 170, 20}, 90),
              tesk::uitest::countDifferingPixels(plain, panel, {20, 2, 170, 20}, 90) / 2)
        << "drawn at 45 % alpha";

    const auto ticked = item(true, false, true, nullptr);
    const juce::Rectangle<int> tickColumn{8, 4, 16, 16};
    // The 16 px tick column at x 8 to 24 is empty on a plain item and has ink on a ticked one.
    EXPECT_EQ(tesk::uitest::countDifferingPixels(plain, panel, tickColumn, 0), 0);
    EXPECT_TRUE(tesk::uitest::showsInk(ticked, panel, tickColumn));

    const auto separator = drawn(
        200, 24,
        [&](juce::Graphics& g)
        { look.drawPopupMenuItem(g, area, true, true, false, false, false, {}, {}, nullptr, nullptr); },
        panel);
    // The separator is a kGrid line at mid-height (y 12) that does not reach x 3; the row above
    // it, y 11, stays panel.
    EXPECT_EQ(separator.getPixelAt(100, 12), LF::kGrid);
    EXPECT_EQ(separator.getPixelAt(3, 12), panel);
    EXPECT_EQ(separator.getPixelAt(100, 11), panel);
}

TEST(TeskShaperLookAndFeel, RotaryKnobPointsAtItsValue)
{
    ScopedTheme theme;
    // The knob face is white and its border black, so pointer and face can be told apart from the
    // blue backdrop and the arcs.
    LF::kSurface = white;
    LF::kBorder = juce::Colours::black;
    LF look;
    juce::Slider slider;
    slider.setColour(juce::Slider::rotarySliderOutlineColourId, green);
    slider.setColour(juce::Slider::rotarySliderFillColourId, red);

    // Halfway through a symmetric sweep the pointer stands straight up.
    const auto image = drawn(60, 60,
                             [&](juce::Graphics& g)
                             {
                                 g.fillAll(blue);
                                 // Proportion 0.5 of a sweep from -2.4 to 2.4 rad gives angle 0,
                                 // so the pointer points straight up.
                                 look.drawRotarySlider(g, 0, 0, 60, 60, 0.5f, -2.4f, 2.4f, slider);
                             });
    // 0.6 x 27 = 16.2, truncated to 16, so the samples at y 30 ± 8 (22 and 38) land on the pointer
    // and on the face.
    const int knob = (int)(0.6f * 27.0f);
    // 45 degrees either side of twelve o'clock, on the arcs' radius (0.82 x 27).
    const int nearSide = (int)std::floor(30.0f - 0.82f * 27.0f * 0.7071f);
    const int farSide = (int)std::floor(30.0f + 0.82f * 27.0f * 0.7071f);

    EXPECT_EQ(image.getPixelAt(30, 30 - knob / 2), juce::Colours::black) << "pointer above the centre";
    EXPECT_EQ(image.getPixelAt(30, 30 + knob / 2), white) << "knob face below it";
    EXPECT_EQ(image.getPixelAt(nearSide, nearSide), red) << "value arc up to the pointer";
    EXPECT_EQ(image.getPixelAt(farSide, nearSide), green) << "outline arc beyond it";
}

TEST(TeskShaperLookAndFeel, WidgetSnapshotsShowTheirText)
{
    LF look;
    Gallery gallery(look);

    // juce::String(scale, 0) prints the scale with no decimals, giving snapshot names ending 1x
    // and 2x.
    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image =
            tesk::uitest::snapshot(gallery, "editor-look-" + juce::String(scale, 0) + "x", scale);

        for (auto* button : gallery.buttons)
        {
            // The face colour is sampled at the top-left corner of the bounds inset by 6 px,
            // scaled. The ink search uses the same inset area, which works for every button state
            // in the gallery.
            const auto face = button->getBoundsInParent().reduced(6);
            const auto faceColour =
                image.getPixelAt((int)((face.getX()) * scale), (int)((face.getY()) * scale));
            EXPECT_TRUE(tesk::uitest::showsInk(image, faceColour, tesk::uitest::toImageArea(face, scale)))
                << button->getButtonText();
        }

        // Areas are given in component coordinates and scaled to image pixels by toImageArea, so
        // the checks hold at both scales.
        EXPECT_TRUE(tesk::uitest::showsInk(image, LF::kBackground,
                                           tesk::uitest::toImageArea({160, 60, 80, 20}, scale)))
            << "label";
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kPanel, tesk::uitest::toImageArea({254, 64, 80, 16}, scale)))
            << "combo box";
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kPanel, tesk::uitest::toImageArea({30, 200, 150, 18}, scale)))
            << "menu item after the separator";
    }
}

TEST(TeskShaperLookAndFeel, TextInScriptsTheBodyFamilyLacksShows)
{
    LF look;
    const auto hebrew = juce::String::fromUTF8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d");
    const auto arabic = juce::String::fromUTF8("\xd9\x85\xd8\xb1\xd8\xad\xd8\xa8\xd8\xa7");
    const auto chinese = juce::String::fromUTF8("\xe4\xb8\xad\xe6\x96\x87");
    // U+E000 lies in the Unicode Private Use Area; the test expects it to be drawn as a box.
    const auto noFont = juce::String::charToString(0xE000);

    juce::Component sheet;
    sheet.setLookAndFeel(&look);
    sheet.setSize(200, 120);

    juce::Label label("label", hebrew);
    label.setBounds(0, 0, 100, 24);
    juce::TextButton button(arabic);
    // The button is flat so its fill covers the whole bounds, and the face colour can be sampled
    // at (102,2).
    button.getProperties().set("neoFlat", true);
    button.setBounds(100, 0, 100, 24);
    juce::ComboBox combo;
    combo.addItem(chinese, 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    combo.setBounds(0, 30, 100, 24);
    for (auto* child : std::initializer_list<juce::Component*>{&label, &button, &combo})
        sheet.addAndMakeVisible(child);

    for (const auto scale : {1.0f, 2.0f})
    {
        // A popup item is not a child of the sheet, so it is drawn afterwards straight into the
        // image, with the same scale transform the sheet used.
        auto image = tesk::uitest::paintToImage(sheet, scale, LF::kBackground);
        {
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(scale));
            g.setColour(LF::kPanel);
            g.fillRect(0, 60, 200, 22);
            look.drawPopupMenuItem(g, {0, 60, 200, 22}, false, true, false, false, false,
                                   noFont + " " + hebrew, {}, nullptr, nullptr);
        }
        tesk::uitest::writePng(image, "editor-look-scripts-" + juce::String(scale, 0) + "x");

        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kBackground, tesk::uitest::toImageArea({4, 2, 92, 20}, scale)))
            << "label at " << scale;
        const auto buttonFace = image.getPixelAt((int)(102 * scale), (int)(2 * scale));
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, buttonFace, tesk::uitest::toImageArea({104, 2, 92, 20}, scale)))
            << "button at " << scale;
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kPanel, tesk::uitest::toImageArea({4, 34, 70, 16}, scale)))
            << "combo box at " << scale;
        // The private-use character comes first in the item text, so its box is looked for in the
        // narrow area at x 20 to 32, ahead of the rest of the text.
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kPanel, tesk::uitest::toImageArea({20, 62, 12, 18}, scale)))
            << "the box of a character no font has, at " << scale;
        EXPECT_TRUE(
            tesk::uitest::showsInk(image, LF::kPanel, tesk::uitest::toImageArea({34, 62, 160, 18}, scale)))
            << "menu item at " << scale;
    }

    // Clears the look before the children, which are declared after the sheet, are destroyed.
    sheet.setLookAndFeel(nullptr);
}

TEST(TeskShaperLookAndFeel, FontsResolvedByNameKeepTheFallbackFaces)
{
    LF look;
    // Both a font from LF::font and a font built by family name and style come back as the same
    // bundled body typeface for that weight.
    EXPECT_EQ(look.getTypefaceForFont(LF::font(12.0f, true)), tesk::ui::fonts::bodyTypeface(true));
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(tesk::ui::fonts::bodyFamily(), "Regular", 12.0f)),
              tesk::ui::fonts::bodyTypeface(false));

    // A family the look does not bundle still resolves by name to a real typeface.
    const auto other = look.getTypefaceForFont(juce::Font("DejaVu Serif", "Book", 12.0f));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getName(), "DejaVu Serif");
}
