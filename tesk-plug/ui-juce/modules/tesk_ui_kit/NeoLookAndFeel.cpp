/*
 * Draws neo buttons, square text editors and bubbles through JUCE's LookAndFeel_V4 hooks.
 * buttonGeometry turns a button's size and its ButtonPopAnimation hover and press amounts into
 * face and shadow rectangles. Both drawButtonBackground and drawButtonText use them, so the label
 * moves with the face. Fonts come from neoFont, and typefaces come from fonts::typefaceFor before
 * JUCE's own.
 */
#include "NeoLookAndFeel.h"

#include "ButtonPopAnimation.h"
#include "Fonts.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui
{
namespace
{
const juce::Identifier fontHeightProperty{"tesk_fontHeight"};

juce::Rectangle<int> roundedToInts(juce::Rectangle<float> area)
{
    return {(int)std::lround(area.getX()), (int)std::lround(area.getY()), (int)std::lround(area.getWidth()),
            (int)std::lround(area.getHeight())};
}
} // namespace

NeoLookAndFeel::ButtonGeometry NeoLookAndFeel::buttonGeometry(float width, float height, float hover,
                                                              float press) noexcept
{
    // Lift goes from 2 at rest to 0 at full hover, and inset grows by 3 per unit of press. Offset
    // reaches 4 at full press whatever the hover. For a 100 x 40 button at rest, lift, inset and
    // offset are all 2, so the face is (4, 4, 92, 32) and the shadow is (8, 8, 92, 32). Fully
    // hovered, the face is (0, 0, 96, 36); fully hovered and pressed, it is (7, 7, 90, 30), inside
    // the shadow.
    const auto lift = 2.0f * (1.0f - hover);
    const auto inset = 3.0f * press + lift;
    const auto offset = lift + press * (4.0f - lift);

    // Taking 4 px off makes the shadow, which starts at 8 and is innerWidth - 4 wide, end exactly
    // on the button's right and bottom edges.
    const auto innerWidth = std::max(0.0f, width - 4.0f);
    const auto innerHeight = std::max(0.0f, height - 4.0f);

    return {
        {inset + offset, inset + offset, std::max(0.0f, innerWidth - 2.0f * inset),
         std::max(0.0f, innerHeight - 2.0f * inset)},
        {8.0f, 8.0f, std::max(0.0f, innerWidth - 4.0f), std::max(0.0f, innerHeight - 4.0f)},
    };
}

juce::Font NeoLookAndFeel::neoFont(float height, bool bold) const
{
    return fontProvider ? fontProvider(height, bold) : fonts::body(height, bold);
}

void NeoLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                          const juce::Colour& backgroundColour, bool, bool)
{
    const auto hover = ButtonPopAnimation::hoverAmount(button);
    const auto press = ButtonPopAnimation::pressAmount(button);
    const auto geometry = buttonGeometry((float)button.getWidth(), (float)button.getHeight(), hover, press);

    if (backgroundColour.isOpaque())
    {
        // The shadow fades as the face is pressed onto it, and the face brightens by up to 0.08
        // only while it is hovered and not pressed.
        g.setColour(juce::Colours::black.withAlpha(1.0f - press));
        g.fillRect(geometry.shadow);
        g.setColour(backgroundColour.brighter(0.08f * hover * (1.0f - press)));
        g.fillRect(geometry.face);
        g.setColour(juce::Colours::black);
        g.drawRect(geometry.face, 2.0f);
        return;
    }

    // A see-through button shows nothing until hovered, then fades its face in.
    if (hover < 0.01f)
        return;

    auto face = button.findColour(juce::TextButton::buttonOnColourId);

    if (!face.isOpaque())
        face = juce::Colour(0xff252525u);

    // Shadow and face both take hover as alpha, so they fade in together, and no outline is drawn.
    g.setColour(juce::Colours::black.withAlpha((1.0f - press) * hover));
    g.fillRect(geometry.shadow);
    g.setColour(face.withAlpha(hover));
    g.fillRect(geometry.face);
}

juce::Font NeoLookAndFeel::getTextButtonFont(juce::TextButton& button, int buttonHeight)
{
    const auto& forced = button.getProperties()[fontHeightProperty];

    // A missing property reads as a void var and a text one as a string, so both fall through to
    // the size rule. A 40 px button gets 16.8, a 20 px one gets 14, and a 60 px one gets 19.
    if (forced.isInt() || forced.isInt64() || forced.isDouble())
        return neoFont((float)(double)forced, true);

    return neoFont(std::clamp(0.42f * (float)buttonHeight, 14.0f, 19.0f), true);
}

void NeoLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto hover = ButtonPopAnimation::hoverAmount(button);
    const auto press = ButtonPopAnimation::pressAmount(button);

    auto colour = button.findColour(juce::TextButton::textColourOffId)
                      .interpolatedWith(button.findColour(juce::TextButton::textColourOnId), hover);

    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.5f);

    // The text is laid out in the face's rectangle, so it lifts and sinks with the face.
    const auto face = buttonGeometry((float)button.getWidth(), (float)button.getHeight(), hover, press).face;

    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(colour);
    g.drawText(button.getButtonText(), roundedToInts(face), juce::Justification::centred, true);
}

void NeoLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height,
                                              juce::TextEditor& editor)
{
    g.setColour(editor.findColour(juce::TextEditor::backgroundColourId));
    g.fillRect(0, 0, width, height);
}

void NeoLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto id = editor.hasKeyboardFocus(true) ? juce::TextEditor::focusedOutlineColourId
                                                  : juce::TextEditor::outlineColourId;
    g.setColour(editor.findColour(id));
    g.drawRect(0, 0, width, height, 2);
}

juce::Typeface::Ptr NeoLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    if (auto typeface = fonts::typefaceFor(font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

void NeoLookAndFeel::drawBubble(juce::Graphics& g, juce::BubbleComponent& bubble,
                                const juce::Point<float>& tip, const juce::Rectangle<float>& body)
{
    // Rectangle::getUnion keeps just the tip's square when the body is empty.
    const auto maximumArea = body.getUnion({tip.x, tip.y, 2.0f, 2.0f});
    // The arrow's base is a fifth of the body's smaller side, at most 15, so a 100 x 40 body gets
    // 8.
    const auto arrowBase = std::min({0.2f * body.getWidth(), 0.2f * body.getHeight(), 15.0f});

    juce::Path bubblePath;
    // A corner size of 0 gives square corners, and reducing the body by 1 keeps the 2 px stroke,
    // centred on the path, inside the body.
    bubblePath.addBubble(body.reduced(1.0f), maximumArea, tip, 0.0f, arrowBase);

    g.setColour(bubble.findColour(juce::BubbleComponent::backgroundColourId));
    g.fillPath(bubblePath);
    g.setColour(bubble.findColour(juce::BubbleComponent::outlineColourId));
    g.strokePath(bubblePath, juce::PathStrokeType(2.0f));
}
} // namespace tesk::ui
