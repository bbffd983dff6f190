/*
 * Tests NeoLookAndFeel's raised buttons and its text editor. Hover and press amounts are written
 * straight into a button's properties under ButtonPopAnimation's ids, so buttonGeometry and the
 * painted pixels can be checked at exact rest states without running an animation. NeoButton
 * attaches the look and the standard colours the way an owning component would, and near absorbs
 * small rounding from blending. Pixel probes at known coordinates then check the face, the black
 * outline, the offset shadow and the text. They cover opaque, translucent, disabled and overlong
 * buttons at 1x and 2x.
 */
#include "UiTestSupport.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

namespace
{
using tesk::ui::ButtonPopAnimation;
using tesk::ui::NeoLookAndFeel;

// A white backdrop makes shadow and outline pixels stand out and lets blended alpha be worked out
// per channel.
const juce::Colour backdrop{0xffffffffu};
const juce::Colour face{0xff3060c0u};

// One rest state: the amounts passed to buttonGeometry and the face it must return.
struct Rest
{
    const char* name;
    float hover, press;
    // The expected face of a 100 x 40 button; the shadow stays at (8, 8, 92, 32) in all four
    // states.
    juce::Rectangle<float> face;
};

// The four rest states of a 100 x 40 button.
const Rest rests[] = {
    {"idle", 0.0f, 0.0f, {4, 4, 92, 32}},
    {"hovered", 1.0f, 0.0f, {0, 0, 96, 36}},
    {"pressed", 1.0f, 1.0f, {7, 7, 90, 30}},
    {"pressed-pointer-gone", 0.0f, 1.0f, {9, 9, 86, 26}},
};

// Sets the values the look reads in place of a running animation; every test calls this before
// painting.
void setAmounts(juce::Button& button, float hover, float press)
{
    button.getProperties().set(ButtonPopAnimation::hoverId(), hover);
    button.getProperties().set(ButtonPopAnimation::pressId(), press);
}

/** A neo text button as an owner attaches it. */
struct NeoButton : juce::TextButton
{
    // The colour argument defaults to the opaque face colour; the translucent tests pass
    // transparent black instead.
    NeoButton(NeoLookAndFeel& look, const juce::String& text, juce::Colour colour = face)
        : juce::TextButton(text)
    {
        setLookAndFeel(&look);
        setColour(buttonColourId, colour);
        setColour(textColourOffId, juce::Colours::white);
        setColour(textColourOnId, juce::Colour(0xffffe135u));
        setSize(100, 40);
    }

    // Detaches the look so that it is never destroyed while this button still refers to it.
    ~NeoButton() override { setLookAndFeel(nullptr); }
};

// Each ARGB channel may differ by up to tolerance (3 by default), which absorbs blending and
// brighter() rounding.
bool near(juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance &&
           std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}
} // namespace

TEST(NeoLookAndFeel, FaceAndShadowOfTheRestStates)
{
    for (const auto& rest : rests)
    {
        // At 100 x 40 the shadow rectangle is identical in every state; only the face moves and
        // resizes.
        const auto geometry = NeoLookAndFeel::buttonGeometry(100, 40, rest.hover, rest.press);
        EXPECT_EQ(geometry.face, rest.face) << rest.name;
        EXPECT_EQ(geometry.shadow, juce::Rectangle<float>(8, 8, 92, 32)) << rest.name;
    }

    // At 8 px and below the shadow vanishes, and the face never takes a negative size whatever the
    // amounts.
    for (const float size : {8.0f, 6.0f, 1.0f, 0.0f})
        for (const auto& rest : rests)
        {
            const auto geometry = NeoLookAndFeel::buttonGeometry(size, size, rest.hover, rest.press);
            EXPECT_TRUE(geometry.shadow.isEmpty()) << size;
            EXPECT_GE(geometry.face.getWidth(), 0.0f);
            EXPECT_GE(geometry.face.getHeight(), 0.0f);
        }

    // A hovered 8 x 8 face is 4 px smaller than its bounds at the origin, just as a 100 x 40
    // button gets a 96 x 36 face.
    EXPECT_EQ(NeoLookAndFeel::buttonGeometry(8, 8, 1, 0).face, juce::Rectangle<float>(0, 0, 4, 4));
    // pressed-pointer-gone takes 14 px off a 100 px width (86); 6 - 14 would go negative, so the
    // width is clamped to 0.
    EXPECT_EQ(NeoLookAndFeel::buttonGeometry(6, 6, 0, 1).face.getWidth(), 0.0f);
}

TEST(NeoLookAndFeel, OpaqueButtonsDrawFaceOutlineAndAShadowThatFadesOnPress)
{
    NeoLookAndFeel look;
    NeoButton button(look, {});
    const auto black = juce::Colours::black;

    setAmounts(button, 0, 0);
    auto image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    EXPECT_EQ(image.getPixelAt(2, 2), backdrop) << "idle face starts 4 px in";
    EXPECT_EQ(image.getPixelAt(4, 4), black) << "outline";
    EXPECT_TRUE(near(image.getPixelAt(20, 20), face));
    // (98, 38) lies inside the shadow (8..100, 8..40) but outside the idle face (4..96, 4..36).
    EXPECT_EQ(image.getPixelAt(98, 38), black) << "shadow";

    setAmounts(button, 1, 0);
    image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    // The hovered face is (0, 0, 96, 36), so its outline covers pixel (0, 0).
    EXPECT_EQ(image.getPixelAt(0, 0), black) << "hovered face reaches the corner";
    // A full hover brightens the face colour by 0.08.
    EXPECT_TRUE(near(image.getPixelAt(20, 20), face.brighter(0.08f)));
    EXPECT_EQ(image.getPixelAt(98, 38), black);

    setAmounts(button, 0, 1);
    image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    // This matches the pressed-pointer-gone face (9, 9, 86, 26): pixel (7, 7) is still backdrop,
    // and (9, 9) is the outline.
    EXPECT_EQ(image.getPixelAt(7, 7), backdrop) << "the face sank to 9 px";
    EXPECT_EQ(image.getPixelAt(9, 9), black);
    // The shadow's alpha falls with the press amount and reaches zero at a full press.
    EXPECT_EQ(image.getPixelAt(98, 38), backdrop) << "a full press hides the shadow";
}

TEST(NeoLookAndFeel, TranslucentButtonsShowOnlyWhileHovered)
{
    NeoLookAndFeel look;
    NeoButton button(look, {}, juce::Colours::transparentBlack);
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffff0000u));

    // At a hover this small, the transparent button leaves every pixel exactly at the backdrop,
    // with zero tolerance.
    setAmounts(button, 0.009f, 0);
    EXPECT_EQ(tesk::uitest::countDifferingPixels(tesk::uitest::paintToImage(button, 1.0f, backdrop), backdrop,
                                                 {}, 0),
              0);

    // Black shadow at alpha 0.5 over white gives about 0x80 per channel, and the red on-colour at
    // alpha 0.5 gives about 0xff8080.
    setAmounts(button, 0.5f, 0);
    auto image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    EXPECT_TRUE(near(image.getPixelAt(98, 38), juce::Colour(0xff808080u))) << "shadow at alpha (1 - p) h";
    // Half hovered, the face spans (2, 2) to (96, 36); the shadow starts at (8, 8).
    EXPECT_TRUE(near(image.getPixelAt(5, 5), juce::Colour(0xffff8080u))) << "on-colour face at alpha h";
    EXPECT_TRUE(near(image.getPixelAt(2, 2), juce::Colour(0xffff8080u))) << "no outline";
    EXPECT_TRUE(near(image.getPixelAt(1, 1), backdrop));

    // An on-colour with alpha 0x40 is not used as the face; at full hover the pixel comes out
    // 0xff252525 instead.
    button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0x40ff0000u));
    setAmounts(button, 1, 0);
    image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    EXPECT_TRUE(near(image.getPixelAt(20, 20), juce::Colour(0xff252525u)))
        << "a translucent on-colour is replaced";
}

TEST(NeoLookAndFeel, WithoutAnAnimationTheButtonStateDrawsInstantly)
{
    NeoLookAndFeel look;
    NeoButton button(look, {});

    // With no animation attached, the amounts follow the button state directly: both 0 at rest,
    // hover 1 when over, and both 1 when down.
    EXPECT_EQ(ButtonPopAnimation::hoverAmount(button), 0.0f);
    button.setState(juce::Button::buttonOver);
    EXPECT_EQ(ButtonPopAnimation::hoverAmount(button), 1.0f);
    EXPECT_EQ(ButtonPopAnimation::pressAmount(button), 0.0f);
    button.setState(juce::Button::buttonDown);
    EXPECT_EQ(ButtonPopAnimation::hoverAmount(button), 1.0f);
    EXPECT_EQ(ButtonPopAnimation::pressAmount(button), 1.0f);

    // The highlighted and down flags JUCE passes are ignored: the amounts decide.
    const auto image = tesk::uitest::paintToImage(button, 1.0f, backdrop);
    // (7, 7) is the outline corner of the fully pressed, hovered face (7, 7, 90, 30).
    EXPECT_EQ(image.getPixelAt(7, 7), juce::Colours::black) << "the face of a press under the pointer";
}

TEST(NeoLookAndFeel, TextHeightFollowsTheButtonUnlessAnOwnerForcesIt)
{
    NeoLookAndFeel look;
    NeoButton button(look, "Save");

    struct Case
    {
        int buttonHeight;
        juce::var forced;
        float expected;
    };
    // With no forced height, 20 and 30 give 14, 40 gives 16.8 and 60 or 100 give 19, which fits
    // 0.42 x height clamped to 14..19. Numeric forced values win, while a string or a bool is
    // ignored.
    const Case cases[] = {
        {20, {}, 14.0f}, {30, {}, 14.0f},   {40, {}, 16.8f},
        {60, {}, 19.0f}, {100, {}, 19.0f},  {40, 22, 22.0f},
        {40, 9.5, 9.5f}, {40, "30", 16.8f}, {60, juce::var(true), 19.0f},
    };

    for (const auto& c : cases)
    {
        if (c.forced.isVoid())
            button.getProperties().remove("tesk_fontHeight");
        else
            button.getProperties().set("tesk_fontHeight", c.forced);

        const auto font = look.getTextButtonFont(button, c.buttonHeight);
        EXPECT_NEAR(font.getHeight(), c.expected, 1e-4f) << c.buttonHeight << " " << c.forced.toString();
        EXPECT_TRUE(font.isBold());
    }

    // The provider is handed the computed height (16.8 at 40 px) and doubles it here, giving 33.6.
    look.fontProvider = [](float height, bool bold)
    { return juce::Font("Provided", height * 2.0f, bold ? 1 : 0); };
    button.getProperties().remove("tesk_fontHeight");
    const auto provided = look.getTextButtonFont(button, 40);
    EXPECT_EQ(provided.getTypefaceName(), "Provided");
    EXPECT_NEAR(provided.getHeight(), 33.6f, 1e-4f);
}

TEST(NeoLookAndFeel, ButtonTextShowsInEveryStateAtBothScales)
{
    NeoLookAndFeel look;

    juce::Component strip;
    strip.setSize(460, 100);
    // Declared after strip, so the buttons are deleted first and leave strip as they go.
    juce::OwnedArray<NeoButton> buttons;

    // The top row holds the four rest states, 110 px apart.
    for (int i = 0; i < 4; ++i)
    {
        auto* button = buttons.add(new NeoButton(look, "Save"));
        setAmounts(*button, rests[i].hover, rests[i].press);
        button->setTopLeftPosition(10 + 110 * i, 5);
        strip.addAndMakeVisible(button);
    }

    auto* disabled = buttons.add(new NeoButton(look, "Off"));
    disabled->setEnabled(false);
    disabled->setTopLeftPosition(10, 55);
    strip.addAndMakeVisible(disabled);

    auto* ghost = buttons.add(new NeoButton(look, "Ghost", juce::Colours::transparentBlack));
    ghost->setColour(juce::TextButton::buttonOnColourId, face);
    ghost->setColour(juce::TextButton::textColourOffId, juce::Colours::black);
    setAmounts(*ghost, 1, 0);
    ghost->setTopLeftPosition(120, 55);
    strip.addAndMakeVisible(ghost);

    auto* longText = buttons.add(new NeoButton(look, "A label far too long for it"));
    longText->setTopLeftPosition(230, 55);
    strip.addAndMakeVisible(longText);

    for (const auto scale : {1.0f, 2.0f})
    {
        const auto image =
            tesk::uitest::snapshot(strip, "kit-neo-buttons-" + juce::String(scale, 0) + "x", scale, backdrop);

        for (auto* button : buttons)
        {
            const auto hover = ButtonPopAnimation::hoverAmount(*button);
            const auto press = ButtonPopAnimation::pressAmount(*button);
            // Recomputes each button's face from its amounts, shrinks it by 3 px and moves it into
            // strip coordinates. The pixel sampled just inside it becomes the reference, so
            // showsInk counts only text that differs from the face.
            const auto textArea = NeoLookAndFeel::buttonGeometry(100, 40, hover, press)
                                      .face.reduced(3)
                                      .toNearestInt()
                                      .translated(button->getX(), button->getY());
            // The snapshot is rendered at scale, so strip coordinates are multiplied before
            // sampling.
            const auto faceColour =
                image.getPixelAt((int)((textArea.getX() + 1) * scale), (int)((textArea.getY() + 1) * scale));

            EXPECT_TRUE(tesk::uitest::showsInk(image, faceColour, tesk::uitest::toImageArea(textArea, scale)))
                << button->getButtonText() << " at " << scale << "x";
        }
    }
}

TEST(NeoLookAndFeel, TextEditorsFillTheirBackgroundAndDrawATwoPixelOutline)
{
    NeoLookAndFeel look;
    juce::TextEditor editor;
    editor.setLookAndFeel(&look);
    editor.setColour(juce::TextEditor::backgroundColourId, juce::Colour(0xff202020u));
    editor.setColour(juce::TextEditor::outlineColourId, juce::Colour(0xffff0000u));
    editor.setColour(juce::TextEditor::focusedOutlineColourId, juce::Colour(0xff00ff00u));
    editor.setColour(juce::TextEditor::textColourId, juce::Colours::white);
    editor.setSize(160, 30);
    editor.setText("Drum loop");

    const auto image = tesk::uitest::snapshot(editor, "kit-text-editor", 1.0f, backdrop);

    // (0, 0) and (1, 15) lie in the 2 px border drawn in the outline colour, and (2, 2) is the
    // first background pixel inside it.
    EXPECT_EQ(image.getPixelAt(0, 0), juce::Colour(0xffff0000u));
    EXPECT_EQ(image.getPixelAt(1, 15), juce::Colour(0xffff0000u));
    EXPECT_EQ(image.getPixelAt(2, 2), juce::Colour(0xff202020u));
    // The text must leave ink that differs from the background inside the 2 px outline.
    EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xff202020u), {2, 2, 156, 26}));
    // Detach before the local look is destroyed.
    editor.setLookAndFeel(nullptr);
}
