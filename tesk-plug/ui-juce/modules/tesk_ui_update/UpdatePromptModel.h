#pragma once

#include "UpdateClient.h"

#include <functional>
#include <string>

namespace tesk::ui::update
{
/** Whether an editor's update prompt offers the newest version: once per editor, never a
    version the user skipped. */
struct UpdatePromptModel
{
    /** Set once the offer was decided, whether or not the card was shown. */
    bool decided = false;

    /** True when the card should show the snapshot's first (newest) version now.
        Nothing is decided while there is no available update with at least one version,
        or while `deferred` is set: the next call tries again. Otherwise the decision is
        taken: the result is true unless the newest version equals, byte for byte, what
        `ignoredVersion` yields (read only then). */
    bool offerNow(const CheckSnapshot& snapshot, bool deferred,
                  const std::function<std::string()>& ignoredVersion);
};
} // namespace tesk::ui::update
