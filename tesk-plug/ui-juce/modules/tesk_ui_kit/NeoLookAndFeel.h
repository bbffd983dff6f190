#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tesk::ui
{
/** The flat look of the framework's overlays: "neo" buttons with a hard, offset black
    shadow whose face lifts towards the top-left corner on hover and sinks onto the shadow
    on press, square text editors with 2 px outlines and square speech bubbles. It sets no
    colours: widgets draw with their own colour ids (or JUCE's V4 defaults).

    To attach the look to a button, its owner, in this order: sets this look-and-feel on
    it, gives it juce::MouseCursor::PointingHandCursor, and creates a ButtonPopAnimation
    for it. On destruction the owner sets the button's look-and-feel back to null, then
    destroys the animations (last first), then the buttons. */
class NeoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Where a neo button draws its face and its shadow, in the button's coordinates. */
    struct ButtonGeometry
    {
        juce::Rectangle<float> face;
        juce::Rectangle<float> shadow;
    };

    /** The geometry of a `width` x `height` button at hover amount `hover` and press
        amount `press` (each 0..1). At rest the face sits 4 px in from the top-left with
        the shadow 4 px further down and right; hovering moves the face to (0, 0); a press
        pushes it onto the shadow. Sizes never go below 0. */
    static ButtonGeometry buttonGeometry(float width, float height, float hover, float press) noexcept;

    /** When set, every font this look-and-feel makes comes from it (height, bold). */
    std::function<juce::Font(float height, bool bold)> fontProvider;

    /** fontProvider's font when it is set, else fonts::body. */
    juce::Font neoFont(float height, bool bold) const;

    /** Ignores both flags: draws with the button's animated amounts (ButtonPopAnimation).
        An opaque colour gets a shadow, a face brightened by hover and a 2 px black
        outline; a translucent one draws only while hovered, in the button's
        buttonOnColourId colour (0xFF252525 when that is not opaque). */
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** Bold neoFont; the height is the button's "tesk_fontHeight" property when that holds
        a number, else 0.42 of the button height kept within 14..19. */
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;

    /** The text centred on the face (with an ellipsis when too long), its colour going from
        textColourOffId to textColourOnId with hover, at half alpha when disabled. */
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** 2 px, in focusedOutlineColourId while the editor or a child has keyboard focus. */
    void drawTextEditorOutline(juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** The kit's typeface for the body and title families (fonts::typefaceFor), so a font
        resolved by name keeps its fallback faces while this is the default look-and-feel;
        JUCE's for every other family. */
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font&) override;

    /** A square-cornered bubble with a 2 px outline. */
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
};
} // namespace tesk::ui
