#pragma once

#include "ChipLookAndFeel.h"
#include "PresetBrowserColours.h"
#include "PresetBrowserController.h"
#include "PresetChipFlow.h"
#include "PresetRowComponent.h"
#include "PresetSaveCard.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <preset_library.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tesk::ui::presets
{
/** The browser's header texts, chosen by its owner. */
struct PresetBrowserCopy
{
    /** Drawn at the left of the header ("PRESETS" in the editor). */
    juce::String title;
    /** Drawn upper-cased at the right of the header; nothing when empty. */
    juce::String subtitle;
};

/** The full-size preset panel an editor lays over itself: it dims the editor and shows a
    centred card with a header, a search box, the tag-filter chips, the result list, a
    status line and the buttons SAVE, EDIT, REVEAL, DELETE and CLOSE. SAVE and EDIT open
    the save card over the whole card.

    Ownership and lifetime, for the owner:
    - The library and the host are borrowed and must outlive the browser.
    - The owner creates the browser when its preset panel opens, sets the palette, the tag
      colours, onClose and onPresetLoaded, adds it over its whole area, calls focusSearch,
      and calls tick() from its timer while the browser exists.
    - onClose asks the owner to close the panel; the owner may delete the browser inside
      the call. The browser calls it as the very last step of close(), keyPressed and
      mouseDown (and so of the CLOSE button, Escape and a press on the dimmed backdrop),
      and touches nothing of itself afterwards. With the save card open, the first of
      those only closes the card.
    - onPresetLoaded runs after a preset was loaded and applied; it must not delete the
      browser.

    A single click on a row selects it; a double-click or Return loads it. DELETE asks for
    a second press within 3 s, which deletes only the preset it was armed for. REVEAL
    shows the preset's folder through links::revealPathInFileManager, never through a shell.

    Colours: the ids of ColourIds through col() and its fallback chain, or a pushed
    Palette. Fonts: the overlay font lookup of the browser's look-and-feel. Message
    thread only. */
class PresetBrowser : public tesk::ui::ThemedOverlay,
                      public juce::ListBoxModel,
                      public PresetBrowserController
{
public:
    using ColourIds = PresetBrowserColourIds;
    using Palette = PresetBrowserPalette;
    using RowComponent = PresetRowComponent;
    using ChipFlow = PresetChipFlow;
    using SaveCard = PresetSaveCard;

    enum class Layout
    {
        automatic = 0,
        stacked = 1,
        horizontal = 2,
    };

    /** The search field: Up, Down, PageUp and PageDown move the list's selection;
        everything else is a text editor's (Return loads, Escape closes). */
    class SearchBox : public juce::TextEditor
    {
    public:
        explicit SearchBox(PresetBrowser& browser);
        bool keyPressed(const juce::KeyPress&) override;

    private:
        PresetBrowser& owner;
    };

    /** `clock` empty: the system's time (tests hand in their own). */
    PresetBrowser(tesk::db::PresetLibrary& library, PresetHost& host, PresetBrowserCopy copy,
                  Clock clock = {});
    ~PresetBrowser() override;

    /** The browser asks its owner to close it; the owner may delete the browser here. */
    std::function<void()> onClose;
    /** After a preset was loaded and applied, with its row. */
    std::function<void(const tesk::db::PresetRow&)> onPresetLoaded;
    /** How REVEAL shows a preset file, given its path's bytes: the kit's helper, which
        starts no shell. Tests put a recorder here. */
    std::function<bool(const std::string&)> revealFile = tesk::ui::links::revealPathInFileManager;

    /** Keyboard focus to the search box; the owner calls it right after opening. */
    void focusSearch();
    /** Puts the text into the search box as if typed (the search follows the debounce). */
    void setSearchText(const juce::String& text);

    void setPalette(const Palette& palette);
    void clearPalette();
    static Palette defaultPalette();

    void setLayout(Layout newLayout);
    /** Horizontal when asked for, or (automatic) when the browser is at least 916 px wide
        and under 536 px high. */
    bool isHorizontal() const;

    /** The text font of every part of the browser, its rows, chips and card. */
    juce::Font font(float size, bool bold) const;
    juce::Font titleFont(float size) const;
    /** The text-field look shared by the search box and the save card's fields. */
    void styleInput(juce::TextEditor& editor);
    /** The card: at most 780 x 520 (1240 x 520 horizontal), centred 8 px inside. */
    juce::Rectangle<int> cardBounds() const;

    /** The colours of a tag chip without tag colours, active or not. */
    struct ChipColours
    {
        juce::Colour fill, outline, text;
    };
    ChipColours plainChipColours(bool active) const;
    static void setChipColours(juce::TextButton& chip, const ChipColours& colours);
    /** Whether the tag is switched on in the filter, in any letter case. */
    bool isTagActive(const std::string& tag) const;

    void loadSelected();
    /** Return in the search box or on the browser: loads the selection among the results
        of what was typed, searching first when the search delay has not run yet. */
    void loadOnReturn();
    /** First press arms for the selected preset; a second press within 3 s deletes that
        preset, or arms for the newly selected one when the selection moved. */
    void deleteSelected();
    void revealSelected();
    /** Closes the open save card, else calls onClose (its last action). */
    void close();

    void openSaveCard(std::optional<tesk::db::PresetRow> row);
    void beginSave();
    void beginEdit();
    void commitSave();

    void mouseDown(const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem(int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow(int row, bool selected, juce::Component* existing) override;
    void selectedRowsChanged(int row) override;
    void returnKeyPressed(int row) override;

    // Written by the layouts, read by paint (and tests).
    juce::Rectangle<int> statusBounds() const noexcept { return statusArea; }
    juce::Rectangle<int> chipBounds() const noexcept { return chipArea; }
    juce::Rectangle<int> dividerBounds() const noexcept { return dividerArea; }

private:
    friend class PresetRowComponent;
    friend class PresetChipFlow;
    friend class PresetSaveCard;

    PresetBrowserCopy copy;
    tesk::ui::NeoLookAndFeel neoLookAndFeel;
    ChipLookAndFeel chipLookAndFeel;

public:
    // The children, reachable for the owner's layout checks and tests; only the browser
    // changes them.
    SearchBox searchBox;
    juce::Viewport chipViewport;
    ChipFlow chipFlow;
    juce::ListBox list;
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton editButton{"EDIT"};
    juce::TextButton revealButton{"REVEAL"};
    juce::TextButton deleteButton{"DELETE"};
    juce::TextButton closeButton{"CLOSE"};
    SaveCard saveCard;

private:
    void resultsChanged() override;
    void showSelection(int row) override;
    void repaintBrowser() override;
    void repaintStatus() override;
    void deleteDisarmed() override;
    void tagColoursChanged() override;
    void focusSearchBox() override;
    void repushWidgetColours() override;

    std::vector<juce::TextButton*> buttons();
    void layoutHorizontal(juce::Rectangle<int> card);
    void layoutStacked(juce::Rectangle<int> card);
    /** The selected row, or null after showing `complaint` as an error. */
    const tesk::db::PresetRow* selectionOrComplaint(const juce::String& complaint);
    void armDelete(const tesk::db::PresetRow& row);
    void disarmDelete();
    void updateListQuietly();

    std::vector<std::unique_ptr<tesk::ui::ButtonPopAnimation>> popAnimations;
    Layout layout = Layout::automatic;
    juce::Rectangle<int> statusArea, chipArea, dividerArea;
    /** The preset an armed DELETE removes; empty when not armed. */
    std::string deleteArmedPath;
};

/** A rectangle made smaller by `amount` on every side, never below zero size. */
juce::Rectangle<int> insetClamped(juce::Rectangle<int> area, int amount);

/** The text's width in `font`, rounded up to whole pixels. */
int ceilTextWidth(const juce::Font& font, const juce::String& text);
} // namespace tesk::ui::presets
