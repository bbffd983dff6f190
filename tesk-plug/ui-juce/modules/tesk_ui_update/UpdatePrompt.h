#pragma once

#include "IgnoredVersionStore.h"
#include "UpdateClient.h"
#include "UpdateOverlay.h"
#include "UpdatePromptModel.h"

#include <functional>
#include <string>

namespace tesk::ui::update
{
/** Offers a newer version once per editor. The owner (the editor) covers itself with the
    prompt (setBounds to its full area), calls checkAtStartup once and tick from its
    timer; the prompt stays hidden until the client reports an available update, then
    shows its card with the newest version, unless that is the version the user skipped.
    LATER, Escape and a click beside the card hide it; SKIP VERSION also stores the version
    in the store, so it stays silent until a newer one comes.

    It reads the client and the store, never owns them, and fetches nothing itself.
    Message thread only. */
class UpdatePrompt : public juce::Component
{
public:
    /** Both must outlive the prompt. Starts hidden. */
    UpdatePrompt(UpdateClient& client, IgnoredVersionStore& store);

    /** While this returns true no offer is decided (the editor defers while its preset
        browser is open); empty: never deferred. */
    std::function<bool()> shouldDefer;

    /** Starts the client's one check. A check that cannot start leaves the client in its
        failed state; the prompt then stays hidden, and nothing reaches the caller. */
    void checkAtStartup();

    /** Decides the offer when it is due and shows the card; does nothing while the card
        shows or after the decision. */
    void tick();

    /** Re-colours the card after the owner changed its look-and-feel's colours. */
    void applyTheme();

    /** Lets the next tick offer again (a version dismissed with LATER comes back; a
        skipped one does not). */
    void resetSessionDecision();

    /** The version last offered; SKIP VERSION stores it. */
    const std::string& offeredVersionText() const noexcept { return offeredVersion; }

    /** The card, for the owner's checks and tests. */
    UpdateOverlay& card() noexcept { return overlay; }

    void resized() override;

private:
    UpdateClient& client;
    IgnoredVersionStore& store;
    UpdatePromptModel model;
    UpdateOverlay overlay;
    std::string offeredVersion;
};
} // namespace tesk::ui::update
