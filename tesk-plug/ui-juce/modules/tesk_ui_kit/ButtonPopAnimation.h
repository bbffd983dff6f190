#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk::ui
{
/** Moves a button's hover and press amounts smoothly towards its state, once per display
    frame, and hands them to the look-and-feel (NeoLookAndFeel) through two button
    properties, "neoPopHover" and "neoPopPress" (doubles 0..1). Without an animation, or
    once it is destroyed, the look-and-feel draws the button's state instantly.

    One animation per button, owned by the button's owner, which destroys it before the
    button. Idle (no property write, no repaint) once both amounts have settled. */
class ButtonPopAnimation
{
public:
    explicit ButtonPopAnimation(juce::Button& button);

    /** Removes both properties from the button, then stops following the display. */
    ~ButtonPopAnimation();

    ButtonPopAnimation(const ButtonPopAnimation&) = delete;
    ButtonPopAnimation& operator=(const ButtonPopAnimation&) = delete;

    static const juce::Identifier& hoverId();
    static const juce::Identifier& pressId();

    /** The hover amount the look-and-feel draws `button` with: its "neoPopHover" property,
        else 1 while the mouse is over it or it is held down, else 0. */
    static float hoverAmount(const juce::Button& button);

    /** The press amount: its "neoPopPress" property, else 1 while held down, else 0. */
    static float pressAmount(const juce::Button& button);

    /** One frame at the present time of juce::Time::getMillisecondCounterHiRes. */
    void tick();

    /** One frame at `nowMs` on the same clock: the amounts approach their targets by the
        time since the last frame, counted as 0 when the clock went back and as at most
        50 ms after a stall. Returns true when an amount moved, in which case the
        properties were written and the button repainted. */
    bool tickAt(double nowMs);

    float currentHover() const noexcept { return hover; }
    float currentPress() const noexcept { return press; }

private:
    juce::Button& button;
    juce::VBlankAttachment vblank;
    float hover = 0.0f;
    float press = 0.0f;
    double lastTickMs;
};
} // namespace tesk::ui
