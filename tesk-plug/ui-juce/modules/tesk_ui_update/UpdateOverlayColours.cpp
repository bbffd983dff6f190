/*
 * Maps each update-card colour id to the base overlay id it falls back to, by its position in a
 * seven-entry table that follows the order of the id enum.
 */
#include "UpdateOverlayColours.h"

namespace tesk::ui::update
{
int baseCounterpartOfUpdateColour(int id) noexcept
{
    using Base = tesk::ui::OverlayColourIds;
    static constexpr int bases[UpdateOverlayColourIds::count] = {
        Base::background, Base::panel,     Base::accent, Base::textPrimary,
        Base::textBody,   Base::textMuted, Base::border};
    return tesk::ui::baseFromFamilyTable(id, UpdateOverlayColourIds::first, bases,
                                         UpdateOverlayColourIds::count);
}
} // namespace tesk::ui::update
