/*
 * Tests IconButton, which draws an SVG icon over a face colour. The icon's currentColor is filled
 * with the button's text colour, and the face comes from buttonColourId. paintButton is called
 * straight into an image of the button's size, so no window is needed. Each test starts from a 30
 * by 30 Fixture with a dark face and white ink. The tests cover where the icon sits for a given
 * inset, how a disabled or translucent ink blends, that a new ink redraws the icon, and which face
 * each state and flat mode paints.
 */
#include "UiTestSupport.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <gtest/gtest.h>

namespace
{
using tesk::ui::IconButton;

// A solid square filling the whole viewBox, so every pixel of the icon area takes the ink.
const char* const squareIcon = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24">)"
                               R"(<rect x="0" y="0" width="24" height="24" fill="currentColor"/></svg>)";

const juce::Colour face{0xff203040u};

juce::Image paintButton(IconButton& button, bool highlighted = false, bool down = false)
{
    juce::Image image(juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g(image);
    button.paintButton(g, highlighted, down);
    return image;
}

/** Equal within the rounding of blending. */
bool near(juce::Colour a, juce::Colour b)
{
    // A difference of up to 2 per channel absorbs the rounding of alpha blending.
    return std::abs(a.getRed() - b.getRed()) <= 2 && std::abs(a.getGreen() - b.getGreen()) <= 2 &&
           std::abs(a.getBlue() - b.getBlue()) <= 2 && std::abs(a.getAlpha() - b.getAlpha()) <= 2;
}

struct Fixture
{
    Fixture()
    {
        button.setSize(30, 30);
        button.setColour(juce::TextButton::buttonColourId, face);
        button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    }

    IconButton button{"Square", squareIcon};
};
} // namespace

TEST(IconButton, IconIsCentredAndSizedFromTheInset)
{
    struct Case
    {
        int width, height;
        float inset;
        juce::Rectangle<int> icon;
    };

    // For 30 by 30 with inset 16 the icon is 14 square at 8, which is (30 - 14) / 2. With inset 8
    // it is 22 square at 4. For 60 by 30 the side follows the height and the icon is centred
    // horizontally at 23. The 10 by 10 case expects 6 and not 2, so a small button does not lose
    // the whole inset.
    for (const auto c : {Case{30, 30, 16.0f, {8, 8, 14, 14}}, Case{30, 30, 8.0f, {4, 4, 22, 22}},
                         Case{60, 30, 16.0f, {23, 8, 14, 14}}, Case{10, 10, 8.0f, {2, 2, 6, 6}}})
    {
        Fixture f;
        f.button.setSize(c.width, c.height);
        f.button.inset = c.inset;
        EXPECT_EQ(f.button.iconArea(), c.icon) << c.width << "x" << c.height << " inset " << c.inset;

        const auto image = paintButton(f.button);
        EXPECT_EQ(image.getPixelAt(c.icon.getCentreX(), c.icon.getCentreY()), juce::Colours::white);
        // The pixel just left of the icon must show the plain face, which proves the icon's edge.
        EXPECT_EQ(image.getPixelAt(c.icon.getX() - 1, c.icon.getCentreY()), face);
    }
}

TEST(IconButton, ADisabledIconIsDrawnAtFortyPercent)
{
    Fixture f;
    f.button.inset = 16.0f;
    const auto centre = f.button.iconArea().getCentre();

    EXPECT_EQ(paintButton(f.button).getPixelAt(centre.x, centre.y), juce::Colours::white);

    f.button.setEnabled(false);
    const auto dimmed = paintButton(f.button).getPixelAt(centre.x, centre.y);
    // At 40% alpha, white ink over the face gives the face blended 40% of the way to white.
    EXPECT_TRUE(near(dimmed, face.interpolatedWith(juce::Colours::white, 0.4f))) << dimmed.toDisplayString(true);
    // currentInk reports the dimmed colour itself, not the blended pixel.
    EXPECT_EQ(f.button.currentInk(), juce::Colours::white.withAlpha(0.4f));

    // A translucent ink stays translucent when enabled too.
    f.button.setEnabled(true);
    // The enabled ink's own alpha of 0.5 is kept, so the pixel lands halfway between the face and
    // white.
    f.button.setColour(juce::TextButton::textColourOffId, juce::Colours::white.withAlpha(0.5f));
    EXPECT_TRUE(near(paintButton(f.button).getPixelAt(centre.x, centre.y),
                     face.interpolatedWith(juce::Colours::white, 0.5f)));
}

TEST(IconButton, ANewInkRemakesTheIcon)
{
    Fixture f;
    const auto centre = f.button.iconArea().getCentre();
    // The first paint builds the icon with white ink. The loop then checks that each new ink is
    // used and not the earlier one.
    paintButton(f.button);

    for (const auto ink : {juce::Colour(0xffff0000u), juce::Colour(0xff00ff00u)})
    {
        f.button.setColour(juce::TextButton::textColourOffId, ink);
        EXPECT_EQ(paintButton(f.button).getPixelAt(centre.x, centre.y), ink);
    }
}

TEST(IconButton, FaceByStateAndFlatness)
{
    struct Case
    {
        const char* name;
        bool flat, enabled, highlighted, down;
        juce::Colour corner;
    };

    // Pixel (1, 1) is a corner of the face, outside the icon. A disabled button paints the plain
    // face whatever its highlight or down state. A flat button paints nothing when idle or
    // disabled, and paints the face only when hovered or pressed. Being down alone is enough to
    // darken it, as "flat pressed" shows.
    const Case cases[] = {
        {"idle", false, true, false, false, face},
        {"hovered", false, true, true, false, face.brighter(0.1f)},
        {"pressed", false, true, true, true, face.darker(0.15f)},
        {"disabled keeps a plain face", false, false, true, true, face},
        {"flat idle", true, true, false, false, juce::Colours::transparentBlack},
        {"flat hovered", true, true, true, false, face.brighter(0.1f)},
        {"flat pressed", true, true, false, true, face.darker(0.15f)},
        {"flat disabled", true, false, true, true, juce::Colours::transparentBlack},
    };

    for (const auto& c : cases)
    {
        Fixture f;
        f.button.flat = c.flat;
        f.button.setEnabled(c.enabled);
        EXPECT_EQ(paintButton(f.button, c.highlighted, c.down).getPixelAt(1, 1), c.corner) << c.name;
    }
}
