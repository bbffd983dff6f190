/*
 * Routes every event that can change an overlay's resolved colours to one recolour step. The
 * recolouring flag guards that step, so nested colour changes never re-enter repushWidgetColours.
 */
#include "ThemedOverlay.h"

namespace tesk::ui
{
ThemedOverlay::ThemedOverlay(BaseColourMap baseOfId) : baseOf(baseOfId) {}

void ThemedOverlay::applyTheme()
{
    recolour();
}

juce::Colour ThemedOverlay::col(int id) const
{
    return resolveOverlayColour(*this, id, baseOf);
}

void ThemedOverlay::setOwnColours(int firstId, const juce::Colour* colours, int count)
{
    {
        // Each setColour calls colourChanged; one re-colouring after the last is enough.
        const juce::ScopedValueSetter<bool> batch(recolouring, true);

        for (int i = 0; i < count; ++i)
            setColour(firstId + i, colours[i]);
    }
    // Runs after the inner scope has set recolouring back to false; inside that scope, the call
    // would return at once.
    recolour();
}

void ThemedOverlay::removeOwnColours(int firstId, int count)
{
    {
        const juce::ScopedValueSetter<bool> batch(recolouring, true);

        for (int i = 0; i < count; ++i)
            removeColour(firstId + i);
    }
    recolour();
}

void ThemedOverlay::colourChanged()
{
    recolour();
}

void ThemedOverlay::lookAndFeelChanged()
{
    recolour();
}

void ThemedOverlay::parentHierarchyChanged()
{
    // getLookAndFeel walks the parents, so a new parent can bring a different look-and-feel.
    recolour();
}

void ThemedOverlay::recolour()
{
    if (recolouring)
        return;

    const juce::ScopedValueSetter<bool> running(recolouring, true);
    repushWidgetColours();
}
} // namespace tesk::ui
