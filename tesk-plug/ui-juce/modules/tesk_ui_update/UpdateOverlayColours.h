#pragma once

#include <tesk_ui_kit/tesk_ui_kit.h>

namespace tesk::ui::update
{
/** The update card's colour ids, 0x6BC20000 + k. Each falls back to a base overlay id
    (baseCounterpartOfUpdateColour). */
struct UpdateOverlayColourIds
{
    enum : int
    {
        backdrop = 0x6BC20000, ///< the full-size scrim behind the card
        panel,                 ///< the card's face
        accent,                ///< the header strip, DOWNLOAD, the other buttons' hover fill
        title,                 ///< the release title
        body,                  ///< the release notes
        muted,                 ///< the version line and the secondary buttons' text
        border,                ///< the card's hard shadow and outline
    };

    static constexpr int first = backdrop;
    static constexpr int count = 7;
};

/** The base overlay id an update id falls back to; the base background for the backdrop
    and for any id outside the family. */
int baseCounterpartOfUpdateColour(int id) noexcept;
} // namespace tesk::ui::update
