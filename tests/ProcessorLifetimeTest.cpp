#include "PluginProcessor.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// Hosts make and remove instances on threads of their own, while the processor's timers and
// listeners run on JUCE's message thread. A processor removed while one of its callbacks
// runs must wait for that callback to end: destroyed under it, the callback reads freed
// memory. Here a listener of the processor's state sleeps inside the callback in which the
// parameter state writes a value into its tree, and the host's thread removes the processor
// meanwhile.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
using Clock = std::chrono::steady_clock;

struct SlowListener : juce::ValueTree::Listener
{
    void valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&) override
    {
        if (entered.exchange(true))
            return;

        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = Clock::now();
        hasLeft = true;
    }

    std::atomic<bool> entered{false};
    std::atomic<bool> hasLeft{false};
    Clock::time_point left;
};

TEST(ProcessorLifetime, ARemovalOnTheHostsThreadWaitsForTheCallbackRunningOnTheMessageThread)
{
    TemporaryHome home;
    TeskShaperProcessor::loadUserDefaultState = false;
    SlowListener listener;
    std::atomic<bool> removed{false};
    Clock::time_point removedAt;

    std::thread host([&] {
        auto processor = std::make_unique<TeskShaperProcessor>();
        processor->apvts.state.addListener(&listener);

        // A host's automation: the parameter state writes it into its tree on its timer.
        auto* depth = processor->apvts.getParameter("shaper_depth_mid");
        depth->setValueNotifyingHost(depth->getValue() > 0.5f ? 0.1f : 0.9f);

        while (!listener.entered)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        processor.reset();
        removedAt = Clock::now();
        removed = true;
    });

    const auto deadline = Clock::now() + std::chrono::seconds(20);

    // This thread is the message thread: it runs the messages, as a host's does.
    while (!removed && Clock::now() < deadline)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

    host.join();

    ASSERT_TRUE(listener.hasLeft);
    EXPECT_GE(removedAt, listener.left) << "the processor was gone while its callback still ran";
}
} // namespace
