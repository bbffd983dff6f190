#pragma once

#include "IconButton.h"
#include "ParameterLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tesk::db
{
class PresetLibrary;
}

namespace tesk::ui::presets
{
class PresetHost;
}

/** The strip across the top of the editor: the maker's wordmark and "SHAPER" in the
    selected band's ink, the subtitle and the "EDITING:" line, the preset bar centred in
    the free space, INITIALIZE, and the undo, redo and settings icons at the right edge.
    Message thread only. */
class ShaperHeaderBar : public juce::Component
{
public:
    ShaperHeaderBar(tesk::db::PresetLibrary& library, tesk::ui::presets::PresetHost& host);
    ~ShaperHeaderBar() override;

    std::function<void()> onUndo;
    std::function<void()> onRedo;
    std::function<void()> onSettings;
    std::function<void()> onInitialise;

    /** Recolours the buttons and the preset bar from the current colour roles. */
    void applyTheme();

    /** Shows the band's name and tints the wordmark, title and "EDITING:" line with its
        accent, raised to 4.5:1 on the background. */
    void setBand(Band band, juce::Colour accent);

    void setUndoState(bool canUndo, bool canRedo);

    /** The editor's 30 Hz tick. */
    void tick();

    /** The wordmark's box inside `area`: the mark scaled so that its reference height is
        1/0.7 of the title's cap height, at the area's left edge, centred vertically. */
    juce::Rectangle<int> markBoxIn(juce::Rectangle<int> area);

    /** The baseline of the title beside the mark drawn in `markBox`. */
    float markBaseline(juce::Rectangle<int> markBox) const;

    /** Where the subtitle column starts. */
    int columnBX();

    /** The top of the two text rows. */
    int rowsTop() const;

    juce::Colour getBandInk() const noexcept { return bandInk; }
    const juce::Label& getEditingLabel() const noexcept { return editingLabel; }
    shaper::IconButton& getUndoButton() noexcept { return undoButton; }
    shaper::IconButton& getRedoButton() noexcept { return redoButton; }
    shaper::IconButton& getSettingsButton() noexcept { return settingsButton; }
    juce::TextButton& getInitialiseButton() noexcept { return initialiseButton; }
    juce::Component& getPresetBar() noexcept { return presetBar; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void makeMark();

    juce::Colour bandInk{0xffedededu};
    std::unique_ptr<juce::Drawable> mark;
    juce::Label editingLabel;
    shaper::IconButton undoButton;
    shaper::IconButton redoButton;
    shaper::IconButton settingsButton;
    // Slot of the framework's preset bar, at the bar's bounds, until the bar is wired in.
    juce::Component presetBar;
    juce::TextButton initialiseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShaperHeaderBar)
};
