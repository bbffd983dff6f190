/*
 * Covers its whole area with a near-opaque veil of the background colour and a centred, outlined
 * card showing the message, and reports a click through onClick. mouseEnter and mouseExit only set
 * a hover target and start a 60 Hz timer; timerCallback eases hover towards that target, repaints,
 * and stops once it arrives. paint reads hover to thin the veil, strengthen the outline and, past
 * half, lift the card with a shadow. Both cardBounds and paint split the message into lines, so
 * the card grows with the widest line and with the line count.
 */
#include "EnableScrim.h"

#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

EnableScrim::EnableScrim()
{
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Clicks are taken by the scrim itself and not passed to any children.
    setInterceptsMouseClicks(true, false);
}

EnableScrim::~EnableScrim() = default;

void EnableScrim::setMessage(const juce::String& text)
{
    message = text;
    repaint();
}

void EnableScrim::setAccent(juce::Colour colour)
{
    accent = colour;
    repaint();
}

juce::Font EnableScrim::cardFont() const
{
    return TeskShaperLookAndFeel::font(11.0f, true);
}

juce::Rectangle<float> EnableScrim::cardBounds() const
{
    const auto bounds = getLocalBounds().toFloat();
    const auto font = cardFont();
    const auto lines = juce::StringArray::fromLines(message);

    float textWidth = 0.0f;
    for (const auto& line : lines)
        textWidth = std::max(textWidth, std::ceil(font.getStringWidthFloat(line)));

    // 10 px of padding each side of the widest line, so an 80 px line gives a 100 px box.
    const auto boxWidth = textWidth + 20.0f;
    // Keeps at least one line's height even if fromLines yields none; two lines of font height h
    // give 2 * (h + 1) + 12.
    const auto boxHeight = (float)std::max(1, lines.size()) * (font.getHeight() + 1.0f) + 12.0f;

    // Centred, but never left of or above the scrim's origin when the scrim is too small.
    const auto x = std::max(bounds.getX(),
                            std::min(bounds.getCentreX() - boxWidth * 0.5f, bounds.getRight() - boxWidth));
    const auto y = std::max(bounds.getY(),
                            std::min(bounds.getCentreY() - boxHeight * 0.5f, bounds.getBottom() - boxHeight));

    // Clamping to the scrim and then taking 2 px off keeps the 2 px shift inside. A 60 px scrim
    // with a 100 px box gives x = max(0, min(-20, -40)) = 0 and width 58, so the shifted card ends
    // at 60.
    return {x, y, std::max(0.0f, std::min(bounds.getWidth(), boxWidth) - 2.0f),
            std::max(0.0f, std::min(bounds.getHeight(), boxHeight) - 2.0f)};
}

void EnableScrim::mouseEnter(const juce::MouseEvent&)
{
    hoverTarget = 1.0f;
    startTimerHz(60);
}

void EnableScrim::mouseExit(const juce::MouseEvent&)
{
    hoverTarget = 0.0f;
    startTimerHz(60);
}

void EnableScrim::mouseUp(const juce::MouseEvent& event)
{
    // A press dragged off the scrim and released outside does not count as a click.
    if (onClick && getLocalBounds().contains(event.getPosition()))
        onClick();
}

void EnableScrim::timerCallback()
{
    // Each tick closes a quarter of the remaining gap, so going from 0 to 1 takes about 19 ticks
    // (0.75^19 < 0.005), roughly 0.3 s at 60 Hz.
    hover += (hoverTarget - hover) * 0.25f;

    // Snapping lands hover exactly on 0 or 1, which is what lets the timer stop.
    if (std::abs(hoverTarget - hover) < 0.005f)
    {
        hover = hoverTarget;
        stopTimer();
    }

    repaint();
}

void EnableScrim::paint(juce::Graphics& g)
{
    using LF = TeskShaperLookAndFeel;

    // Veil alpha runs linearly from 0.96 at rest to 0.86 when fully hovered; hover 0.5 gives 0.91.
    g.setColour(LF::kBackground.withAlpha(0.96f + (0.86f - 0.96f) * hover));
    g.fillRect(getLocalBounds().toFloat());

    auto card = cardBounds();

    // The lift is an on/off switch at half hover, not faded: below half the card sits 2 px
    // down-right with no shadow.
    if (hover > 0.5f)
    {
        g.setColour(LF::kShadow);
        g.fillRect(card.translated(2.0f, 2.0f));
    }
    else
    {
        card = card.translated(2.0f, 2.0f);
    }

    g.setColour(LF::kBackground.withAlpha(1.0f));
    g.fillRect(card);
    g.setColour(accent.withAlpha(0.55f + 0.45f * hover));
    g.drawRect(card, 2.0f);

    const auto lineCount = std::max(1, juce::StringArray::fromLines(message).size());
    // The text box is the card inset 9 px left and right and 5 px top and bottom, rounded to whole
    // pixels and never negative.
    const juce::Rectangle<int> textArea{(int)std::lround(card.getX() + 9.0f),
                                        (int)std::lround(card.getY() + 5.0f),
                                        std::max(0, (int)std::lround(card.getWidth() - 18.0f)),
                                        std::max(0, (int)std::lround(card.getHeight() - 10.0f))};

    g.setColour(shaper::theme::ensureContrast(accent.withAlpha(1.0f), LF::kBackground, 4.5f));
    g.setFont(cardFont());
    // Allowing as many lines as the message has lets each message line keep its own row.
    g.drawFittedText(message, textArea, juce::Justification::centred, lineCount);
}
