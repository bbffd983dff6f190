#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <thread>

namespace
{
struct UndoHistoryTest : testing::Test
{
    UndoHistoryTest()
    {
        TeskShaperProcessor::loadUserDefaultState = false;
        processor = std::make_unique<TeskShaperProcessor>();
    }

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *processor->apvts.getParameter(id); }
    float raw(const juce::String& id) { return processor->apvts.getRawParameterValue(id)->load(); }

    std::map<juce::String, float> automatedValues()
    {
        std::map<juce::String, float> values;
        for (const auto* id : automated)
            values[id] = raw(id);
        return values;
    }

    static float automationValue(int round, int lane) { return static_cast<float>((round * 7 + lane * 31) % 100) / 100.0f; }

    // What a host does between two of its state saves: automation from its own thread.
    void automateFromTheHost(int round)
    {
        std::thread host([this, round] {
            for (int lane = 0; lane < static_cast<int>(automated.size()); ++lane)
                parameter(automated[static_cast<size_t>(lane)]).setValueNotifyingHost(automationValue(round, lane));
        });
        host.join();
    }

    void saveState()
    {
        juce::MemoryBlock block;
        processor->getStateInformation(block);
    }

    // An edit as the editor makes one: a gesture on the message thread inside the
    // transaction its mouse-down began, flushed into the state at mouse-up.
    void editAsTheEditor(const juce::String& id, float normalised)
    {
        processor->undoManager.beginNewTransaction();
        auto& p = parameter(id);
        p.beginChangeGesture();
        p.setValueNotifyingHost(normalised);
        p.endChangeGesture();
        processor->apvts.copyState();
    }

    static constexpr std::array<const char*, 3> automated{"shaper_depth_low", "crossover_high", "shaper_rate_mid"};
    std::unique_ptr<TeskShaperProcessor> processor;
};

// Every host-automated value used to land in the undo history, in one transaction that grew
// with every state save until undo took back the host's automation.
TEST_F(UndoHistoryTest, HostAutomationNeverEntersTheUndoHistory)
{
    for (int round = 0; round < 100; ++round)
    {
        automateFromTheHost(round);
        saveState();
    }

    EXPECT_EQ(raw(automated[0]), automationValue(99, 0));
    EXPECT_FALSE(processor->undoManager.canUndo());
    EXPECT_EQ(processor->undoManager.getNumActionsInCurrentTransaction(), 0);
}

TEST_F(UndoHistoryTest, TheEditorsEditsStayUndoableWhileTheHostAutomates)
{
    const float depthBefore = raw("shaper_depth_mid");
    automateFromTheHost(0);
    editAsTheEditor("shaper_depth_mid", 0.9f);

    for (int round = 1; round < 20; ++round)
    {
        automateFromTheHost(round);
        saveState();
    }

    const auto hostValues = automatedValues();
    ASSERT_TRUE(processor->undoManager.canUndo());

    // Undo as the editor does it: flush, then undo. The host's automation stays.
    processor->apvts.copyState();
    processor->undoManager.undo();
    EXPECT_FLOAT_EQ(raw("shaper_depth_mid"), depthBefore);
    EXPECT_EQ(automatedValues(), hostValues);
    EXPECT_FALSE(processor->undoManager.canUndo());

    processor->undoManager.redo();
    EXPECT_FLOAT_EQ(raw("shaper_depth_mid"), 0.9f);
}

// Changes on the message thread that no transaction separates (a host automating from that
// thread, or edits without a mouse-down) gather in one step with one entry per parameter,
// however many state saves pass.
TEST_F(UndoHistoryTest, ChangesWithoutTransactionsGatherInOneBoundedStep)
{
    const auto before = automatedValues();

    for (int round = 0; round < 200; ++round)
    {
        for (int lane = 0; lane < static_cast<int>(automated.size()); ++lane)
            parameter(automated[static_cast<size_t>(lane)]).setValueNotifyingHost(automationValue(round, lane));

        processor->apvts.copyState();
    }

    EXPECT_EQ(processor->undoManager.getNumActionsInCurrentTransaction(), 1);

    processor->undoManager.undo();
    EXPECT_EQ(automatedValues(), before);
    EXPECT_FALSE(processor->undoManager.canUndo());
}
} // namespace
