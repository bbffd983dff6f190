#include "UpdateOverlayColours.h"

namespace tesk::ui::update
{
int baseCounterpartOfUpdateColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    using Ids = UpdateOverlayColourIds;

    switch (id)
    {
        case Ids::panel: return Base::panel;
        case Ids::accent: return Base::accent;
        case Ids::title: return Base::textPrimary;
        case Ids::body: return Base::textBody;
        case Ids::muted: return Base::textMuted;
        case Ids::border: return Base::border;
        default: return Base::background;
    }
}
} // namespace tesk::ui::update
