#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A click-to-arm cover: a dimmed veil with a small outlined card of text that lifts while
    the mouse is over it. A click anywhere on it calls onClick. Message thread only. */
class EnableScrim : public juce::Component, public juce::Timer
{
public:
    EnableScrim();
    ~EnableScrim() override;

    /** Called on a mouse-up inside the scrim. */
    std::function<void()> onClick;

    /** The card's text, lines separated by "\n"; "CLICK TO ENABLE" at first. */
    void setMessage(const juce::String& text);

    /** The card's outline and text colour; white at first. */
    void setAccent(juce::Colour colour);

    /** The hover amount 0..1 that fades the veil and lifts the card. */
    float getHoverAmount() const noexcept { return hover; }

    /** Where the card is drawn, before the 2 px press offset of an unhovered card: the
        text's box centred in the scrim and kept inside it, 2 px smaller than the box or
        than the scrim, whichever is smaller. */
    juce::Rectangle<float> cardBounds() const;

    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;

    /** One 60 Hz step of the hover fade; the timer stops once it arrives. */
    void timerCallback() override;

private:
    juce::Font cardFont() const;

    float hover = 0.0f;
    float hoverTarget = 0.0f;
    juce::String message{"CLICK TO ENABLE"};
    juce::Colour accent{juce::Colours::white};
};
