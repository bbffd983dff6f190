#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tesk::ui
{
/** An optional mixin for a host's look-and-feel: when the look-and-feel an overlay uses
    derives from it, the overlay takes its fonts from here instead of the kit's faces. */
class OverlayFontMethods
{
public:
    virtual ~OverlayFontMethods() = default;

    /** Titles; by default fonts::title. */
    virtual juce::Font getOverlayTitleFont(float height);

    /** All other text; by default fonts::body. */
    virtual juce::Font getOverlayFont(float height, bool bold);
};

/** The title font of an overlay: its look-and-feel's getOverlayTitleFont when that
    look-and-feel implements OverlayFontMethods, else fonts::title. */
juce::Font overlayTitleFont(const juce::Component& overlay, float height);

/** The text font of an overlay: its look-and-feel's getOverlayFont when that
    look-and-feel implements OverlayFontMethods, else fonts::body. */
juce::Font overlayFont(const juce::Component& overlay, float height, bool bold);
} // namespace tesk::ui
