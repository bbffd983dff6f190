/*
 * Checks the preset browser's model through its public fields. It starts dirty, with no results
 * and no selection. A changed query text marks it dirty and makes the search due 120 after the
 * given time. Toggling a tag marks it dirty and makes the search due at once. setResults stores
 * the new rows and tag counts, clears dirty and carries the selected row over by its path. Each
 * test builds a fresh model and sets fields directly to reach the state it needs.
 */
#include <tesk_ui_presets/tesk_ui_presets.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::ui::presets
{
namespace
{

// Builds result rows that differ only in path, since the selection is carried over by path; every
// other field keeps its default.
std::vector<tesk::db::PresetRow> rowsAt(const std::vector<std::string>& paths)
{
    std::vector<tesk::db::PresetRow> rows;
    for (const auto& path : paths)
    {
        tesk::db::PresetRow row;
        row.path = path;
        rows.push_back(row);
    }
    return rows;
}

TEST(PresetBrowserModel, StartsWantingASearch)
{
    const PresetBrowserModel model;
    EXPECT_EQ(model.limit, 500);
    EXPECT_TRUE(model.dirty);
    EXPECT_EQ(model.dueAt, 0);
    EXPECT_FALSE(model.loaded);
    EXPECT_EQ(model.selected, -1);
    EXPECT_EQ(model.factoryFilter, tesk::db::AnyPreset);
}

TEST(PresetBrowserModel, OnlyADifferentTextMovesTheSearch)
{
    PresetBrowserModel model;
    // Cleared first, so each check below shows whether the call set dirty again.
    model.dirty = false;

    // The model starts with an empty query, so an empty text is no change: it returns false and
    // dirty stays clear.
    EXPECT_FALSE(model.setQuery("", 1000));
    EXPECT_FALSE(model.dirty);

    EXPECT_TRUE(model.setQuery("pad", 1000));
    EXPECT_TRUE(model.dirty);
    // The search is due 120 after the call's time: 1000 + 120 = 1120; the next change moves it
    // again, 1050 + 120 = 1170.
    EXPECT_EQ(model.dueAt, 1120);

    // Letter case is a different text: the library decides what matches.
    EXPECT_TRUE(model.setQuery("Pad", 1050));
    EXPECT_EQ(model.dueAt, 1170);

    // Repeating the current text returns false and does not push dueAt back.
    EXPECT_FALSE(model.setQuery("Pad", 1100));
    EXPECT_EQ(model.dueAt, 1170);
}

TEST(PresetBrowserModel, TogglingATagIgnoresLetterCaseAndKeepsTheOrder)
{
    PresetBrowserModel model;
    model.dirty = false;
    // A pending delay, so the check below shows that a tag change asks for the search at once
    // (dueAt 0).
    model.dueAt = 5000;

    EXPECT_TRUE(model.toggleTag("Drums"));
    EXPECT_TRUE(model.dirty);
    EXPECT_EQ(model.dueAt, 0);
    EXPECT_TRUE(model.toggleTag("bass"));
    EXPECT_TRUE(model.toggleTag("Pad"));
    EXPECT_EQ(model.activeTags, (std::vector<std::string>{"Drums", "bass", "Pad"}));

    model.dirty = false;
    // A match that ignores ASCII case removes the stored "bass", returns false and still marks the
    // model dirty.
    EXPECT_FALSE(model.toggleTag("BASS"));
    EXPECT_TRUE(model.dirty);
    EXPECT_EQ(model.activeTags, (std::vector<std::string>{"Drums", "Pad"}));

    EXPECT_FALSE(model.toggleTag("drums"));
    EXPECT_EQ(model.activeTags, std::vector<std::string>{"Pad"});

    // Only ASCII letters fold; a longer tag is a different tag.
    EXPECT_TRUE(model.toggleTag("P\xc3\xa1" "d"));
    EXPECT_TRUE(model.toggleTag("Pads"));
    EXPECT_EQ(model.activeTags.size(), 3u);
}

TEST(PresetBrowserModel, NewResultsKeepTheSelectedPresetByPath)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> before;
        int selected;
        std::vector<std::string> after;
        int expected;
    };
    // Each case selects an index in the first results and then delivers new ones. The row with the
    // same path keeps the selection; otherwise the first row is taken, or -1 when there are no
    // rows. An index past the old rows counts as no selection.
    const std::vector<Case> cases{
        {"kept where it moved", {"/p/a", "/p/b", "/p/c"}, 2, {"/p/x", "/p/c", "/p/a"}, 1},
        {"gone: the first row", {"/p/a", "/p/b"}, 1, {"/p/a", "/p/c"}, 0},
        {"no rows: nothing", {"/p/a"}, 0, {}, -1},
        {"nothing selected before", {}, -1, {"/p/a", "/p/b"}, 0},
        {"stale index counts as none", {"/p/a", "/p/b"}, 5, {"/p/b", "/p/a"}, 0},
        {"paths compare byte for byte", {"/p/Bass"}, 0, {"/p/bass", "/p/Bass"}, 1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        PresetBrowserModel model;
        // Generation 1 and no tag counts, so the second call's values show that setResults
        // replaces them.
        model.setResults(rowsAt(c.before), {}, 1);
        model.selected = c.selected;

        model.setResults(rowsAt(c.after), {{"Drums", 2}}, 7);

        EXPECT_EQ(model.selected, c.expected);
        EXPECT_EQ(model.rows.size(), c.after.size());
        EXPECT_EQ(model.tagCounts.size(), 1u);
        EXPECT_EQ(model.libraryGeneration, 7u);
        EXPECT_TRUE(model.loaded);
        EXPECT_FALSE(model.dirty);
    }
}

} // namespace
} // namespace tesk::ui::presets
