#pragma once

#include "LucideIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace shaper
{
/** A small button that shows one outline icon in its textColourOffId, on the editor's
    button face in buttonColourId. A ghost button shows its face only while hovered or
    pressed. Message thread only. */
class IconButton : public juce::Button
{
public:
    IconButton(const juce::String& name, lucide::Icon icon);
    ~IconButton() override;

    /** Asks the look-and-feel for a flat face (the "neoFlat" property). */
    void setFlat(bool shouldBeFlat);
    void setGhost(bool shouldBeGhost);

    /** How much smaller than the face the glyph's square is, in pixels. */
    void setGlyphInset(float inset);

    bool isGhost() const noexcept { return ghost; }

    /** The glyph `paintButton` fills: a square of side max(6, min(w, h) - inset) centred in
        `area`, with the icon fitted into it. */
    static juce::Path glyphPath(lucide::Icon icon, juce::Rectangle<float> area, float inset);

    void paintButton(juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Rectangle<float> faceArea(bool highlighted, bool down) const;

    lucide::Icon icon;
    float glyphInset = 8.0f;
    bool ghost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IconButton)
};
} // namespace shaper
