#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tesk::ui
{
/** The kit's icon button: an SVG icon (icons::make) drawn in the button's ink, centred on
    a square face. Colours come from the button's own ids:
    - juce::TextButton::buttonColourId: the face, darkened while pressed and brightened
      while hovered (enabled buttons only; a flat button shows it only then);
    - juce::TextButton::textColourOffId: the ink; a disabled button draws it at 40 % of its
      alpha. A translucent ink draws the icon translucent too.
    The icon is made once per ink and kept until the ink changes. */
class IconButton : public juce::Button
{
public:
    /** `name` is the button's name and text (what accessibility reads); `svgText` is SVG
        with "currentColor" where the ink goes and must outlive the button (a literal). */
    IconButton(const juce::String& name, const char* svgText);

    /** The SVG text the icon is made from. */
    const char* svg;

    /** True: a face only while hovered or pressed and enabled. */
    bool flat = false;

    /** The icon's edge is min(width, height) - inset, but never below 6 px. */
    float inset = 8.0f;

    /** The square the icon is drawn into, in the button's coordinates. */
    juce::Rectangle<int> iconArea() const;

    /** The ink the icon is drawn in now: textColourOffId, dimmed when disabled. */
    juce::Colour currentInk() const;

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    const juce::Drawable* iconFor(juce::Colour ink);

    juce::Colour cachedInk;
    std::unique_ptr<juce::Drawable> cachedIcon;
};
} // namespace tesk::ui
