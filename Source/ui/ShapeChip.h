#pragma once

#include "ShapeLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** A clickable thumbnail of one ready-made shape, its name as the tooltip. It lifts while
    hovered and sinks while pressed; a release inside the chip clicks it.
    Message thread only. */
class ShapeChip : public juce::Component, public juce::SettableTooltipClient
{
public:
    /** `shape` must outlive the chip (the entries of shaper::shapes::groups() do). */
    ShapeChip(const shaper::shapes::Shape& shape, std::function<void()> onClick);
    ~ShapeChip() override;

    /** The colour of the thumbnail's curve; repaints only when it changes. */
    void setAccent(juce::Colour colour);

    const shaper::shapes::Shape& getShape() const noexcept { return shape; }

    void mouseEnter(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;

private:
    const shaper::shapes::Shape& shape;
    std::function<void()> onClick;
    juce::Colour accent{0xffff2d78u};
    bool hovered = false;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShapeChip)
};
