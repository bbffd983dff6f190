#pragma once

#include <juce_events/juce_events.h>

#include <optional>

/** Keeps JUCE's message thread out of an object's timer, message and listener callbacks
    while the object is made and destroyed on another thread, as hosts do: a callback that
    runs inside an object half made or half destroyed reads memory that is not (or no
    longer) its own, and stopping a timer does not wait for a callback already running.

    Made the first base class of an object, it holds the message manager's lock from its
    own constructor until the object calls release() at the end of its constructor, and
    again from hold() in the object's destructor until it is gone itself, after every member
    and later base. On the message thread itself, or where no message manager exists, it
    does nothing. */
class MessageThreadHold
{
public:
    MessageThreadHold();
    ~MessageThreadHold();

    void hold();
    void release();

private:
    std::optional<juce::MessageManagerLock> lock;

    JUCE_DECLARE_NON_COPYABLE(MessageThreadHold)
};
