#pragma once

#include "PresetBarColours.h"
#include "PresetBarModel.h"
#include "PresetHost.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <preset_library.h>

#include <functional>
#include <optional>

namespace tesk::ui::presets
{
/** The bar's texts that the owner chooses. */
struct PresetBarCopy
{
    /** Shown instead of a name while no preset is loaded (the editor's header: "PRESETS"). */
    juce::String placeholder;
};

/** The one-line preset strip of an editor's header: a previous button, the loaded preset's
    name with "by " and its author (or the placeholder), a next button and a save button.

    Previous and next step through the library's first 500 presets in the library's order,
    without wrapping, loading each through the library and applying it through the host. A
    click on the name calls onNameClicked (the owner opens its preset browser); the save
    button calls onSaveRequested (the owner opens its save card). The owner calls tick()
    from its timer: the bar fetches its list again only when the library's change counter
    moved. The library and the host are borrowed and must outlive the bar.

    Colours: the ids of ColourIds, through col() and its fallback chain, or a pushed
    Palette. The name is drawn at 7:1 contrast against the background whatever the ink.
    Message thread only. */
class PresetBar : public tesk::ui::ThemedOverlay
{
public:
    using ColourIds = PresetBarColourIds;
    using Palette = PresetBarPalette;

    /** An optional mixin for the owner's look-and-feel. */
    class LookAndFeelMethods
    {
    public:
        virtual ~LookAndFeelMethods() = default;

        /** Space kept free around the bar's content. */
        virtual juce::BorderSize<int> getPresetBarBorder(const PresetBar&) = 0;

        /** Draws the outline around `content` instead of the bar's 1 px rectangle. */
        virtual void drawPresetBarOutline(juce::Graphics&, PresetBar&, juce::Rectangle<int> content) = 0;
    };

    PresetBar(tesk::db::PresetLibrary& library, PresetHost& host, PresetBarCopy copy);
    ~PresetBar() override;

    /** A press on the name area. */
    std::function<void()> onNameClicked;
    /** The save button, with the loaded preset (none when nothing is loaded). */
    std::function<void(std::optional<tesk::db::PresetRow>)> onSaveRequested;
    /** After previous or next loaded and applied a preset. */
    std::function<void(const tesk::db::PresetRow&)> onPresetLoaded;

    /** Fetches the list when the library changed since the last fetch (or before the first). */
    void tick();

    /** Shows `row` as loaded (a preset loaded elsewhere, e.g. in the browser). */
    void setLoaded(const tesk::db::PresetRow& row);
    void clearLoaded();

    /** Loads the preset `delta` steps away (previous: -1, next: +1). A preset that cannot
        be loaded changes nothing and reports nothing. */
    void step(int delta);

    /** Colours pushed into this bar, winning over its look-and-feel's; clearPalette
        removes them again. */
    void setPalette(const Palette& palette);
    void clearPalette();
    static Palette defaultPalette();

    /** The bar without the look-and-feel's border, and in it the name between the
        previous button (left 30 px) and the next and save buttons (right 60 px). */
    juce::Rectangle<int> cellArea() const;
    juce::Rectangle<int> nameArea() const;

    /** The name's colour: the ink raised to 7:1 against the background; the placeholder's
        at 60 % of that alpha. */
    juce::Colour nameInk(bool forPlaceholder) const;

    const PresetBarModel& presetModel() const noexcept { return model; }
    /** Whether the pointer is over the name area (which then shows highlighted). */
    bool isNameHovered() const noexcept { return nameHovered; }

    tesk::ui::IconButton& previousButton() noexcept { return prev; }
    tesk::ui::IconButton& nextButton() noexcept { return next; }
    tesk::ui::IconButton& saveButton() noexcept { return save; }

    void mouseMove(const juce::MouseEvent&) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void lookAndFeelChanged() override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

private:
    void repushWidgetColours() override;
    void refreshIfNeeded();
    void updateStepButtons();
    LookAndFeelMethods* barMethods() const;
    void setNameHovered(bool hovered);

    tesk::db::PresetLibrary& library;
    PresetHost& host;
    PresetBarCopy copy;
    PresetBarModel model;
    tesk::ui::IconButton prev;
    tesk::ui::IconButton next;
    tesk::ui::IconButton save;
    bool nameHovered = false;
};
} // namespace tesk::ui::presets
