/*
 * Decides at most once per editor whether to offer the newest version, and holds off while no
 * update is known or the owner defers.
 */
#include "UpdatePromptModel.h"

namespace tesk::ui::update
{
bool UpdatePromptModel::offerNow(const CheckSnapshot& snapshot, bool deferred,
                                 const std::function<std::string()>& ignoredVersion)
{
    if (decided || snapshot.state != CheckState::updateAvailable)
        return false;

    if (snapshot.versions.empty() || deferred)
        return false;

    // Marked decided before the store is read, so finding a skipped version also ends the offer
    // for this editor.
    decided = true;
    const auto skipped = ignoredVersion ? ignoredVersion() : std::string();
    return snapshot.versions.front().version != skipped;
}
} // namespace tesk::ui::update
