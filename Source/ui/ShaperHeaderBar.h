#pragma once

#include "IconButton.h"
#include "ParameterLayout.h"

#include <tesk_ui_presets/PresetBar.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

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

    /** The editor's 30 Hz tick: the preset bar's. */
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
    /** The editor sets the bar's callbacks and tells it the loaded preset. */
    tesk::ui::presets::PresetBar& getPresetBar() noexcept { return presetBar; }

    void paint(juce::Graphics&) override;
    void resized() override;

private:
    void makeMark();
    void pushPresetBarPalette();

    juce::Colour bandInk{0xffedededu};
    std::unique_ptr<juce::Drawable> mark;
    juce::Label editingLabel;
    shaper::IconButton undoButton;
    shaper::IconButton redoButton;
    shaper::IconButton settingsButton;
    tesk::ui::presets::PresetBar presetBar;
    juce::TextButton initialiseButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShaperHeaderBar)
};
