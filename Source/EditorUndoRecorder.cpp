/*
 * Sorts the editor's parameter edits from other parameter changes by pairing two listeners. The
 * parameter listener notes, on the message thread only, the value each change will write into the
 * parameter's tree child. The tree listener compares that note with the value that actually
 * arrives and, on a match, performs a ParameterEdits action holding the value before and after.
 * The undo manager then merges the actions of one transaction per parameter. forgetEverything
 * resets both per-parameter arrays and the history, at construction and whenever the state is
 * replaced.
 */
#include "EditorUndoRecorder.h"

#include <cmath>
#include <limits>

namespace shaper
{
namespace
{
// NaN means "no pending edit" or "tree value not known". Because NaN never equals a float, edited
// != after holds for it.
constexpr float kNoEdit = std::numeric_limits<float>::quiet_NaN();

// Function-local statics do not depend on the order in which globals of different files are
// initialised.
const juce::Identifier& valueProperty()
{
    static const juce::Identifier id("value");
    return id;
}

const juce::Identifier& idProperty()
{
    static const juce::Identifier id("id");
    return id;
}

/** The parameter edits of one undo step: per parameter tree, its value before the step
    and after it. Later edits in the same transaction fold into it. */
class ParameterEdits : public juce::UndoableAction
{
public:
    // An action starts with a single entry; further entries arrive only through coalescing.
    ParameterEdits(juce::ValueTree tree, float before, float after) { entries.push_back({std::move(tree), before, after}); }

    // The writes use no undo manager, so they are not recorded again. When the undo manager first
    // performs the action, the tree already holds each after value.
    bool perform() override
    {
        for (auto& entry : entries)
            entry.tree.setProperty(valueProperty(), entry.after, nullptr);

        return true;
    }

    // Entries are undone in reverse order, the opposite of perform.
    bool undo() override
    {
        for (auto it = entries.rbegin(); it != entries.rend(); ++it)
            it->tree.setProperty(valueProperty(), it->before, nullptr);

        return true;
    }

    // Ten units per entry, so the undo manager's size limit counts parameters.
    int getSizeInUnits() override { return 10 * static_cast<int>(entries.size()); }

    // Each tree keeps this action's before value and takes the next action's after value, and new
    // trees are appended. For example, A 0.2→0.3 followed by A 0.3→0.5 and B 1→2 merges into A
    // 0.2→0.5 and B 1→2. Returning nullptr keeps the two actions separate.
    juce::UndoableAction* createCoalescedAction(juce::UndoableAction* nextAction) override
    {
        const auto* next = dynamic_cast<ParameterEdits*>(nextAction);

        if (next == nullptr)
            return nullptr;

        auto merged = std::make_unique<ParameterEdits>(*this);

        for (const auto& entry : next->entries)
        {
            const auto same = std::find_if(merged->entries.begin(), merged->entries.end(),
                                           [&entry](const Entry& e) { return e.tree == entry.tree; });

            if (same != merged->entries.end())
                same->after = entry.after;
            else
                merged->entries.push_back(entry);
        }

        return merged.release();
    }

private:
    struct Entry
    {
        juce::ValueTree tree;
        float before;
        float after;
    };

    std::vector<Entry> entries;
};
} // namespace

EditorUndoRecorder::EditorUndoRecorder(juce::AudioProcessorValueTreeState& stateToWatch, juce::UndoManager& undoManagerToUse)
    : state(stateToWatch),
      undoManager(undoManagerToUse),
      parameters(state.processor.getParameters())
{
    // The thread is taken once, here; only changes made on it can become edits.
    if (auto* messageManager = juce::MessageManager::getInstanceWithoutCreating())
        messageThread = messageManager->getCurrentMessageThread();

    // The slots are atomic because parameterValueChanged may run on any thread.
    editorValues = std::make_unique<std::atomic<float>[]>(static_cast<size_t>(parameters.size()));
    treeValues.resize(static_cast<size_t>(parameters.size()));

    for (int i = 0; i < parameters.size(); ++i)
    {
        // Only parameters with an ID can be matched to a tree child; the others are still listened
        // to but never recorded.
        if (const auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameters[i]))
            indexOfID.set(withID->paramID, i);

        parameters[i]->addListener(this);
    }

    // Runs before the tree listener is added, so treeValues starts from the tree's current values.
    forgetEverything();
    state.state.addListener(this);
}

EditorUndoRecorder::~EditorUndoRecorder()
{
    state.state.removeListener(this);

    for (auto* parameter : parameters)
        parameter->removeListener(this);
}

void EditorUndoRecorder::parameterValueChanged(int parameterIndex, float)
{
    // Host automation on any other thread leaves no trace; this thread test takes no lock.
    if (juce::Thread::getCurrentThreadId() != messageThread || undoManager.isPerformingUndoRedo())
        return;

    if (parameterIndex < 0 || parameterIndex >= parameters.size())
        return;

    // The value exactly as the parameter state will write it into its tree.
    const auto* parameter = parameters[parameterIndex];
    // The value is converted to the parameter's own range, so that it compares exactly with the
    // float read back from the tree. For example, 0.5 on a linear range from -24 to 24 is stored
    // as 0.
    float value = parameter->getValue();

    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(parameter))
        value = ranged->convertFrom0to1(value);

    editorValues[static_cast<size_t>(parameterIndex)].store(value, std::memory_order_relaxed);
}

int EditorUndoRecorder::indexOf(const juce::ValueTree& parameterTree) const
{
    const auto id = parameterTree.getProperty(idProperty()).toString();
    // Gives -1 for a child whose id is missing or unknown.
    return indexOfID.contains(id) ? indexOfID[id] : -1;
}

void EditorUndoRecorder::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Only the "value" property of direct children of the state counts.
    if (property != valueProperty() || tree.getParent() != state.state)
        return;

    const int index = indexOf(tree);

    if (index < 0)
        return;

    const auto slot = static_cast<size_t>(index);
    // before is NaN until the tree value is known; that first change then only seeds treeValues.
    const float before = treeValues[slot];
    const float after = static_cast<float>(tree.getProperty(valueProperty()));
    treeValues[slot] = after;

    // Only a value the editor set itself is its edit: host automation that overtook it
    // before the flush is not.
    const float edited = editorValues[slot].exchange(kNoEdit, std::memory_order_relaxed);

    if (edited != after || before == after || std::isnan(before) || undoManager.isPerformingUndoRedo())
        return;

    // perform writes the same after value again, so no further change is reported.
    undoManager.perform(new ParameterEdits(tree, before, after));
}

void EditorUndoRecorder::valueTreeRedirected(juce::ValueTree&)
{
    forgetEverything();
}

void EditorUndoRecorder::forgetEverything()
{
    // Old actions hold children of the replaced tree, so the history has to go.
    undoManager.clearUndoHistory();

    for (int i = 0; i < parameters.size(); ++i)
    {
        editorValues[static_cast<size_t>(i)].store(kNoEdit, std::memory_order_relaxed);
        treeValues[static_cast<size_t>(i)] = kNoEdit;
    }

    for (const auto& child : state.state)
    {
        const int index = indexOf(child);

        // A child without a value keeps NaN, so its first change is only recorded as the starting
        // value.
        if (index >= 0 && child.hasProperty(valueProperty()))
            treeValues[static_cast<size_t>(index)] = static_cast<float>(child.getProperty(valueProperty()));
    }
}
} // namespace shaper
