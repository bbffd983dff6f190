#pragma once

#include "OverlayColours.h"

/** Base of the framework's overlays (update card, preset browser, preset bar): resolves
    the overlay's colours through its family's fallback chain and runs its re-colouring
    step whenever a colour it reads may have changed. */
namespace tesk::ui
{
class ThemedOverlay : public juce::Component
{
public:
    /** Re-reads the colours and pushes them into the child widgets. A host calls it after
        it changed the colours of its look-and-feel. */
    void applyTheme();

    /** The overlay's colour for `id` (see resolveOverlayColour) with this family's map. */
    juce::Colour col(int id) const;

protected:
    /** `baseOf` maps this family's ids to the base ids they fall back to. */
    explicit ThemedOverlay(BaseColourMap baseOf);

    /** Reads the overlay's roles through col() and writes the results into its child
        widgets (their colour ids, text colours, fonts). It runs from applyTheme, from the
        palette calls below, and when the overlay's colours, look-and-feel or parents
        change. It must not set colours on the overlay itself. A derived class also calls
        applyTheme() at the end of its own constructor, when its widgets exist. */
    virtual void repushWidgetColours() = 0;

    /** Sets `colours[i]` as the overlay's own colour for `firstId + i` (a pushed palette,
        which wins over everything its look-and-feel holds), then re-colours once. */
    void setOwnColours(int firstId, const juce::Colour* colours, int count);

    /** Removes the overlay's own colours `firstId` to `firstId + count - 1`, then re-colours once. */
    void removeOwnColours(int firstId, int count);

    void colourChanged() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

private:
    void recolour();

    BaseColourMap baseOf;
    bool recolouring = false;
};
} // namespace tesk::ui
