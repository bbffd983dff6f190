/*
 * A round indicator lamp whose brightness is set to full by pulse and stepped down by decay. paint
 * fills it in the accent at that level, but only while listening. Clicks pass through it.
 */
#include "TriggerLed.h"

#include "TeskShaperLookAndFeel.h"

#include <algorithm>

TriggerLed::TriggerLed()
{
    setInterceptsMouseClicks(false, false);
}

TriggerLed::~TriggerLed() = default;

void TriggerLed::setListening(bool shouldListen)
{
    if (shouldListen == listening)
        return;

    listening = shouldListen;
    repaint();
}

void TriggerLed::setAccent(juce::Colour colour)
{
    accent = colour;
    repaint();
}

void TriggerLed::pulse()
{
    level = 1.0f;
    repaint();
}

void TriggerLed::extinguish()
{
    if (level <= 0.0f)
        return;

    level = 0.0f;
    repaint();
}

void TriggerLed::decay()
{
    if (level <= 0.0f)
        return;

    // Starting from 1, the seventh tick leaves 0.09 and the eighth clamps to 0, so a flash lasts
    // eight ticks.
    level = std::max(0.0f, level - 0.13f);
    repaint();
}

void TriggerLed::paint(juce::Graphics& g)
{
    const auto lamp = getLocalBounds().toFloat().reduced(2.0f);

    g.setColour(TeskShaperLookAndFeel::kCanvasBg);
    g.fillEllipse(lamp);

    if (listening && level > 0.0f)
    {
        g.setColour(accent.withAlpha(level));
        g.fillEllipse(lamp);
    }

    g.setColour(TeskShaperLookAndFeel::kBorder);
    g.drawEllipse(lamp, 1.5f);
}
