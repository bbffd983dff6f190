/*
 * Keeps the preset bar's copy of the library list in step with its loaded preset and works out
 * where previous and next lead. Rows are compared only by path, so a loaded preset survives
 * reordering, renaming and removal.
 */
#include "PresetBarModel.h"

#include <algorithm>

namespace tesk::ui::presets
{
void PresetBarModel::setRows(std::vector<tesk::db::PresetRow> newRows, std::uint64_t newGeneration)
{
    rows = std::move(newRows);
    generation = newGeneration;
    haveRows = true;

    // A loaded preset that is missing from the new list keeps its old data and stays shown.
    if (!loaded || rows.empty())
        return;

    const auto listed = std::find_if(rows.begin(), rows.end(),
                                     [this](const tesk::db::PresetRow& row) { return row.path == loaded->path; });

    // Picks up a rename or retag done elsewhere without changing which preset is loaded.
    if (listed != rows.end())
        loaded = *listed;
}

std::optional<tesk::db::PresetRow> PresetBarModel::target(int delta) const
{
    if (delta == 0 || rows.empty())
        return std::nullopt;

    // With nothing loaded, the search uses an empty path, so it normally falls through to the
    // first-or-last rule below.
    const auto loadedPath = loaded ? loaded->path : std::string();
    const auto listed = std::find_if(rows.begin(), rows.end(),
                                     [&loadedPath](const tesk::db::PresetRow& row) { return row.path == loadedPath; });

    // Signed arithmetic, so one step back from index 0 gives −1 instead of wrapping round as an
    // unsigned size would.
    const auto count = (long long)rows.size();
    long long index = 0;

    if (listed != rows.end())
        index = (long long)(listed - rows.begin()) + delta;
    else
        index = delta < 0 ? count - 1 : 0;

    if (index < 0 || index >= count)
        return std::nullopt;

    return rows[(size_t)index];
}
} // namespace tesk::ui::presets
