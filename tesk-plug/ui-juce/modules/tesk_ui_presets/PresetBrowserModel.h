#pragma once

#include <preset_store.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::ui::presets
{

/** Tags are one tag whatever their ASCII letter case. */
bool sameTagIgnoringCase(std::string_view a, std::string_view b);

/** The text with ASCII letters A-Z lowered; every other byte, UTF-8 included, unchanged. */
std::string asciiLowered(std::string_view text);

/** Picks a tag's colour: the same for every letter case of the tag, in every
    row, chip and instance. */
std::uint64_t tagHash(std::string_view tag);

/** One search over the preset library: what is asked, what came back and
    which row is selected. Message thread only. */
struct PresetBrowserModel
{
    /** Typing waits this long after the last keystroke before searching. */
    static constexpr std::int64_t kSearchDelayMs = 120;

    int limit = 500;
    std::string query;
    /** In the order they were switched on. */
    std::vector<std::string> activeTags;
    int factoryFilter = tesk::db::AnyPreset;
    bool dirty = true;
    std::int64_t dueAt = 0;
    bool loaded = false;
    /** The library's change counter read just before the search behind rows. */
    std::uint64_t libraryGeneration = 0;
    std::vector<tesk::db::PresetRow> rows;
    std::vector<tesk::db::TagCount> tagCounts;
    int selected = -1;

    /** The search box's text changed; a different text asks for a search
        kSearchDelayMs after now. Returns whether the query changed. */
    bool setQuery(std::string text, std::int64_t now);

    /** Adds the tag to the filter, or removes it when it is already there in
        any letter case; either way a search is due at once. True when added. */
    bool toggleTag(std::string tag);

    /** Asks for a search at the next chance, without waiting. */
    void requestSearch();

    /** Stores a result set; the selected preset stays selected by its path,
        else the first row is selected. */
    void setResults(std::vector<tesk::db::PresetRow> newRows,
                    std::vector<tesk::db::TagCount> newTagCounts,
                    std::uint64_t generation);

    /** The selected row, or null when the selection is empty or stale. */
    const tesk::db::PresetRow* selectedRow() const;

    tesk::db::PresetQuery searchQuery() const;
};

} // namespace tesk::ui::presets
