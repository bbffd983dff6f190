/*
 * Drives the card from the client's snapshots. tick asks the model whether to offer, fills the
 * card with the newest version and shows it. The card's onExit hides the prompt again, first
 * storing the version on SKIP VERSION.
 */
#include "UpdatePrompt.h"

#include <system_error>

namespace tesk::ui::update
{
UpdatePrompt::UpdatePrompt(UpdateClient& clientToRead, IgnoredVersionStore& storeToWrite)
    : client(clientToRead), store(storeToWrite)
{
    addAndMakeVisible(overlay);
    setVisible(false);

    // Every exit hides the prompt, but model.decided stays set, so the card does not return until
    // resetSessionDecision clears it.
    overlay.onExit = [this](UpdateOverlay::Exit how)
    {
        if (how == UpdateOverlay::Exit::skipVersion)
            store.save(offeredVersion);

        setVisible(false);
    };
}

void UpdatePrompt::checkAtStartup()
{
    try
    {
        client.checkOnce();
    }
    catch (const std::system_error&)
    {
        // No thread for the check: the client shows the failed state, and an exception
        // must never reach the host that opened the editor.
    }
}

void UpdatePrompt::tick()
{
    if (isVisible() || model.decided)
        return;

    const auto snapshot = client.snapshot();
    const auto deferred = shouldDefer ? shouldDefer() : false;

    // The store is read through a lambda, so it is loaded only when the model actually takes its
    // decision.
    if (!model.offerNow(snapshot, deferred, [this] { return store.load(); }))
        return;

    const auto& newest = snapshot.versions.front();
    offeredVersion = newest.version;
    overlay.setUpdate(newest, client.currentVersion());

    // Raising the prompt and focusing the card lets Escape reach the card's key handler.
    setVisible(true);
    toFront(true);
    overlay.grabKeyboardFocus();
}

void UpdatePrompt::applyTheme()
{
    overlay.applyTheme();
}

void UpdatePrompt::resetSessionDecision()
{
    model.decided = false;
}

void UpdatePrompt::resized()
{
    overlay.setBounds(getLocalBounds());
}
} // namespace tesk::ui::update
