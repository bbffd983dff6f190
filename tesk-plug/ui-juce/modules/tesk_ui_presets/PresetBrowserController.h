#pragma once

#include "PresetBrowserModel.h"
#include "PresetHost.h"

#include <preset_library.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tesk::ui::presets
{

/** Milliseconds on juce::Time::currentTimeMillis's scale. */
using Clock = std::function<juce::int64()>;

/** The preset browser's behaviour without its drawing: when a search runs,
    how the selection follows the results, the status line and tag colours.
    The panel derives from it and does the visual part of each step through
    the private hooks. The editor's timer drives tick(); message thread only. */
class PresetBrowserController
{
public:
    /** How long a status message stays up. */
    static constexpr juce::int64 kStatusShowMs = 4000;
    /** How often the results follow the index while a scan writes to it. */
    static constexpr juce::int64 kScanRefreshIntervalMs = 2000;

    /** What the status area shows now. */
    struct StatusLine
    {
        juce::String text;
        /** A transient message (drawn bold) rather than the scan summary. */
        bool isMessage = false;
        bool isError = false;
    };

    /** clock empty: the system's time. */
    PresetBrowserController(tesk::db::PresetLibrary& library, PresetHost& host, Clock clock = {});
    virtual ~PresetBrowserController() = default;

    PresetBrowserController(const PresetBrowserController&) = delete;
    PresetBrowserController& operator=(const PresetBrowserController&) = delete;

    /** Polls the library, expires the delete confirmation and the status
        message, follows the scan, then searches when the refresh rule says so. */
    void tick();
    void refreshIfNeeded(juce::int64 now);
    void refreshNow();
    /** Searches at once when a search is still waiting (for its delay after typing, or
        the first one): Return acts on the results of what was typed. */
    void searchPendingNow();

    /** The search box's text-change handler. */
    void searchTextChanged(const juce::String& text);
    void toggleTagFilter(std::string tag);

    void moveSelection(int delta);
    void syncListSelection();
    /** The list's selection callback (the panel's juce::ListBoxModel override
        forwards here); ignored while the browser moves the list itself. */
    void selectedRowsChanged(int row);

    void setStatus(const juce::String& text, bool isError);
    StatusLine statusLine() const;
    juce::String scanLine() const;

    /** Every tag in the library, for the tag editor's suggestions. */
    std::vector<std::string> knownTags() const;
    /** The same colour for a tag in every row, chip and instance; none until
        tag colours are set. */
    std::optional<juce::Colour> tagColour(const std::string& tag) const;
    void setTagColours(std::vector<juce::Colour> colours);

    juce::int64 now() const;

    // Read and written by the panel, its rows and its save card.
    tesk::db::PresetLibrary& library;
    PresetHost& host;
    PresetBrowserModel model;
    std::vector<juce::Colour> tagColours;
    juce::String statusText;
    bool statusIsError = false;
    juce::int64 statusUntil = 0;
    /** When an armed DELETE goes back to unarmed; 0 when not armed. */
    juce::int64 deleteArmedUntil = 0;
    /** The preset last loaded or saved through the browser. */
    std::optional<tesk::db::PresetRow> loadedRow;
    bool suppressSelectionEvents = false;
    bool lastScanRunning = false;
    std::uint64_t lastFilesSeen = 0;
    std::int64_t totalCount = 0;

private:
    /** The list re-reads its rows and the tag-filter chips are rebuilt. */
    virtual void resultsChanged() = 0;
    /** The list selects this row alone and scrolls to it; -1: nothing selected. */
    virtual void showSelection(int row) = 0;
    virtual void repaintBrowser() = 0;
    virtual void repaintStatus() = 0;
    /** The DELETE button shows its unarmed text again and the panel re-lays itself. */
    virtual void deleteDisarmed() = 0;
    virtual void tagColoursChanged() = 0;
    virtual void focusSearchBox() = 0;

    void showSelectionQuietly(int row);
    /** totalCount from the library, whose change counter read `generation` just before. */
    void readTotalCount(std::uint64_t generation);

    Clock clock;
    juce::int64 lastRefreshAt = 0;
    std::optional<std::uint64_t> countedGeneration;
};

} // namespace tesk::ui::presets
