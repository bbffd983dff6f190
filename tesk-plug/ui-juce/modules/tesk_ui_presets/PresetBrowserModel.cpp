/*
 * Holds one preset search's state: the query, the tag filter, the results and the selected row.
 * setQuery and toggleTag only mark a search as due, through dirty and dueAt; setResults stores
 * what came back and keeps the selection by preset path. Tag matching, lowering and hashing fold
 * ASCII A-Z only, so every letter case of a tag counts as one tag and gets one colour.
 */
#include "PresetBrowserModel.h"

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{
// Not std::tolower: a host may set a locale that folds bytes above 127 too.
unsigned char asciiLower(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The seed is the product's own, not the usual FNV offset: changing either
// constant would recolour every tag users already know.
constexpr std::uint64_t kTagHashSeed = 0x14650FB0739D0383ull;
constexpr std::uint64_t kTagHashPrime = 0x100000001B3ull;
} // namespace

bool sameTagIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string asciiLowered(std::string_view text)
{
    std::string lowered(text);
    for (auto& c : lowered)
        c = static_cast<char>(asciiLower(c));
    return lowered;
}

std::uint64_t tagHash(std::string_view tag)
{
    // Each byte is lowered before it is mixed in, so "Bass" and "bass" give the same hash and so
    // the same colour.
    auto hash = kTagHashSeed;
    for (const char c : tag)
    {
        hash ^= asciiLower(c);
        hash *= kTagHashPrime;
    }
    return hash;
}

bool PresetBrowserModel::setQuery(std::string text, std::int64_t now)
{
    // Unchanged text leaves dueAt alone, so repeating the same text does not push the waiting
    // search later.
    if (text == query)
        return false;

    query = std::move(text);
    dirty = true;
    // Example: a keystroke at now 1000 makes the search due at 1120, and another at 1050 moves it
    // to 1170.
    dueAt = now + kSearchDelayMs;
    return true;
}

bool PresetBrowserModel::toggleTag(std::string tag)
{
    const auto existing = std::find_if(activeTags.begin(), activeTags.end(), [&tag](const std::string& active) {
        return sameTagIgnoringCase(active, tag);
    });

    const bool added = existing == activeTags.end();
    if (added)
        activeTags.push_back(std::move(tag));
    else
        activeTags.erase(existing);

    requestSearch();
    return added;
}

void PresetBrowserModel::requestSearch()
{
    dirty = true;
    // A due time of 0 is never later than the current time, so the search is due at once.
    dueAt = 0;
}

void PresetBrowserModel::setResults(std::vector<tesk::db::PresetRow> newRows,
                                    std::vector<tesk::db::TagCount> newTagCounts,
                                    std::uint64_t generation)
{
    // The path is copied before rows is replaced, because previous points into the old vector.
    const auto* previous = selectedRow();
    const std::string keptPath = previous != nullptr ? previous->path : std::string();

    rows = std::move(newRows);
    tagCounts = std::move(newTagCounts);
    libraryGeneration = generation;
    dirty = false;
    loaded = true;

    // Example: the selected preset was at row 4 and comes back at row 7, so selected becomes 7. If
    // it is gone, row 0 stays selected. Empty results give -1.
    selected = rows.empty() ? -1 : 0;
    if (keptPath.empty() || rows.empty())
        return;

    const auto kept = std::find_if(rows.begin(), rows.end(), [&keptPath](const tesk::db::PresetRow& row) {
        return row.path == keptPath;
    });
    if (kept != rows.end())
        selected = static_cast<int>(kept - rows.begin());
}

const tesk::db::PresetRow* PresetBrowserModel::selectedRow() const
{
    if (selected < 0 || static_cast<std::size_t>(selected) >= rows.size())
        return nullptr;
    return &rows[static_cast<std::size_t>(selected)];
}

tesk::db::PresetQuery PresetBrowserModel::searchQuery() const
{
    tesk::db::PresetQuery search;
    search.text = query;
    search.tags = activeTags;
    search.factoryFilter = factoryFilter;
    search.limit = limit;
    search.offset = 0;
    return search;
}

} // namespace tesk::ui::presets
