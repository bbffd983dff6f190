/*
 * Draws one ready-made shape as a small clickable thumbnail and reports a click through its
 * handler. The mouse methods set two flags, hovered and pressed, and repaint on each change. Paint
 * reads the flags to lighten the face while hovered and to lift it onto a shadow while hovered but
 * not pressed. The curve is sampled with toSlots and valueAt, the same math the square tool reads
 * curves with.
 */
#include "ShapeChip.h"

#include "ShapeMath.h"
#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>

namespace
{
using LF = TeskShaperLookAndFeel;
}

ShapeChip::ShapeChip(const shaper::shapes::Shape& chipShape, std::function<void()> clickHandler)
    : shape(chipShape), onClick(std::move(clickHandler))
{
    setTooltip(shape.name);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

ShapeChip::~ShapeChip() = default;

void ShapeChip::setAccent(juce::Colour colour)
{
    // The strip pushes its accent to every chip, so skipping an unchanged colour spares a repaint
    // per chip.
    if (colour == accent)
        return;

    accent = colour;
    repaint();
}

void ShapeChip::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ShapeChip::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    // Leaving also clears the press, so paint never shows a pressed face on a chip the pointer has
    // left.
    pressed = false;
    repaint();
}

void ShapeChip::mouseDown(const juce::MouseEvent&)
{
    pressed = true;
    repaint();
}

void ShapeChip::mouseUp(const juce::MouseEvent& event)
{
    pressed = false;
    repaint();

    // A press dragged off the chip is a change of mind.
    if (onClick && getLocalBounds().contains(event.getPosition()))
        onClick();
}

void ShapeChip::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto face = hovered ? LF::kCanvasBg.contrasting(0.06f) : LF::kCanvasBg;
    // The body is inset 2 px only at the right and bottom, leaving room for the shadow; for an 80
    // x 40 chip it is 78 x 38 at (2, 2).
    const float bodyWidth = std::max(0.0f, bounds.getWidth() - 2.0f);
    const float bodyHeight = std::max(0.0f, bounds.getHeight() - 2.0f);
    const bool raised = hovered && !pressed;

    juce::Rectangle<float> body(bounds.getX() + 2.0f, bounds.getY() + 2.0f, bodyWidth, bodyHeight);

    if (raised)
    {
        g.setColour(LF::kShadow);
        g.fillRect(body);
        // Raised, the shadow stays at (2, 2) and the body moves to (0, 0), so a 2 px shadow shows
        // below and to the right.
        body.setPosition(bounds.getPosition());
    }

    g.setColour(face);
    g.fillRect(body);
    g.setColour(LF::kBorder);
    g.drawRect(body, 1.0f);

    const float left = body.getX() + 4.0f;
    const float top = body.getY() + 5.0f;
    const float width = std::max(0.0f, body.getWidth() - 8.0f);
    // Plot area inset 4 px at the sides and 5 px at top and bottom, clamped to zero on tiny chips.
    const float height = std::max(0.0f, body.getHeight() - 10.0f);

    // Unity gain: the level a curve at its top leaves the sound at.
    g.setColour(LF::kGrid);
    g.drawHorizontalLine(juce::roundToInt(top), left, left + width);

    // One segment per pixel, but at least 24: a 60 px plot gets 60 segments (61 points), a 10 px
    // plot gets 24.
    const int steps = (int)width < 25 ? 24 : (int)width;
    const auto slots = shaper::shapes::toSlots(shape.points);
    juce::Path curve;

    for (int i = 0; i <= steps; ++i)
    {
        const float u = (float)i / (float)steps;
        const juce::Point<float> at{left + u * width,
                                    top + height - shaper::shapes::valueAt(slots, u) * height};

        if (i == 0)
            curve.startNewSubPath(at);
        else
            curve.lineTo(at);
    }

    // Checked against the face actually painted, hovered or not, so the curve keeps a 3:1 contrast
    // on both.
    const auto ink = shaper::theme::ensureContrast(accent, face, 3.0f);
    g.setColour(ink);
    g.strokePath(curve,
                 juce::PathStrokeType(1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // The ink colour is still set, so a hovered chip gets its border redrawn in the curve's
    // colour.
    if (hovered)
        g.drawRect(body, 1.0f);
}
