#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A small round lamp that flashes in the accent when its band is retriggered and fades
    out over the following ticks. It ignores the mouse. Message thread only. */
class TriggerLed : public juce::Component
{
public:
    TriggerLed();
    ~TriggerLed() override;

    /** Whether the lamp may light; the level decays either way. */
    void setListening(bool shouldListen);
    void setAccent(juce::Colour colour);

    /** Full brightness. */
    void pulse();

    /** Dark at once. */
    void extinguish();

    /** One 30 Hz tick of the fade: 0.13 less brightness, down to 0. */
    void decay();

    float getLevel() const noexcept { return level; }
    bool isListening() const noexcept { return listening; }

    void paint(juce::Graphics&) override;

private:
    bool listening = false;
    float level = 0.0f;
    juce::Colour accent{juce::Colours::white};
};
