#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

namespace shaper
{
/** Puts the editor's parameter edits, and only those, into the undo history.

    The parameter state writes the parameters' values into its tree whenever it flushes;
    given the undo manager, it would record every host-automated value as well, in one
    transaction that grows without end, and undo would take back the host's automation.
    So the parameter state runs without an undo manager and this recorder decides: a
    change made on the message thread, where the editor works, becomes an undoable edit
    when it reaches the tree; a change from any other thread (host automation arrives on
    the audio thread or the host's own threads) never does. All edits of one transaction
    gather in one action with at most one entry per parameter, so the history stays
    bounded whatever arrives. A replaced state clears the history. */
class EditorUndoRecorder : private juce::AudioProcessorParameter::Listener, private juce::ValueTree::Listener
{
public:
    EditorUndoRecorder(juce::AudioProcessorValueTreeState& state, juce::UndoManager& undoManager);
    ~EditorUndoRecorder() override;

private:
    // Any thread.
    void parameterValueChanged(int parameterIndex, float newValue) override;
    void parameterGestureChanged(int, bool) override {}

    // Wherever the parameter state flushes or is replaced: the message thread, or a host's
    // state-saving thread.
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected(juce::ValueTree& tree) override;

    int indexOf(const juce::ValueTree& parameterTree) const;
    void forgetEverything();

    juce::AudioProcessorValueTreeState& state;
    juce::UndoManager& undoManager;
    juce::Thread::ThreadID messageThread = nullptr;
    juce::Array<juce::AudioProcessorParameter*> parameters;
    juce::HashMap<juce::String, int> indexOfID;

    // The value each parameter's tree held last.
    std::vector<float> treeValues;

    // The value the editor last gave each parameter, until it reaches the tree; NaN when
    // there is none.
    std::unique_ptr<std::atomic<float>[]> editorValues;
};
} // namespace shaper
