#pragma once

#include <preset_store.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace tesk::ui::presets
{
/** What the preset bar shows and steps through: the loaded preset and its own copy of the
    library's list. Rows are matched by path. */
struct PresetBarModel
{
    /** The preset shown as loaded. */
    std::optional<tesk::db::PresetRow> loaded;
    /** The last list fetched, in the library's order. */
    std::vector<tesk::db::PresetRow> rows;
    /** The library's change counter the list belongs to. */
    std::uint64_t generation = 0;
    bool haveRows = false;

    /** Stores a new list; the loaded preset takes the data of its row in it, when listed
        (a rename or retag elsewhere then shows). */
    void setRows(std::vector<tesk::db::PresetRow> newRows, std::uint64_t newGeneration);

    /** The row `delta` steps from the loaded one, without wrapping around. With nothing
        loaded, or a loaded preset no longer listed, a step forward gives the first row and
        a step back the last. Nothing for a delta of 0 or an empty list. */
    std::optional<tesk::db::PresetRow> target(int delta) const;
};
} // namespace tesk::ui::presets
