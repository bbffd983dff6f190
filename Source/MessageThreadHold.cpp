/*
 * Takes the message manager lock at most once, skipping it when no manager exists or this thread
 * already holds it; release drops it.
 */
#include "MessageThreadHold.h"

MessageThreadHold::MessageThreadHold()
{
    hold();
}

MessageThreadHold::~MessageThreadHold()
{
    release();
}

void MessageThreadHold::hold()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();

    if (lock.has_value() || messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager())
        return;

    lock.emplace();
}

void MessageThreadHold::release()
{
    lock.reset();
}
