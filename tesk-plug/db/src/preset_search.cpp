// The read side of PresetStore: search, tag counts and the lookups.

#include "preset_store.h"

#include "preset_search_cache.h"
#include "search_normalize.h"

#include <algorithm>
#include <unordered_map>

namespace tesk::db {

namespace {

constexpr std::string_view kPlainFrom = "presets p";

constexpr std::string_view kTieBreakOrder = "p.is_factory ASC, p.name COLLATE NOCASE ASC, p.path ASC";

constexpr std::size_t kTrigramLength = 3;

// Characters as SQLite's trigram tokenizer counts them: a lead byte of 0xC0
// or more takes every continuation byte after it, any other byte stands alone.
std::size_t countSqliteCharacters(std::string_view text)
{
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead >= 0xC0)
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
                ++i;
        ++count;
    }
    return count;
}

// The trigram index only helps when every term yields a trigram. Counting
// bytes instead would send a term such as "üb" (3 bytes, 2 characters) to an
// index that finds nothing for it on SQLite 3.40.
bool useFullTextPlan(const std::vector<std::string>& terms)
{
    if (terms.empty())
        return false;
    for (const std::string& term : terms)
        if (countSqliteCharacters(term) < kTrigramLength)
            return false;
    return true;
}

// Every term as a quoted phrase, all of them required.
std::string fullTextQuery(const std::vector<std::string>& terms)
{
    std::string text;
    for (const std::string& term : terms) {
        if (!text.empty())
            text += ' ';
        text += '"';
        for (const char c : term) {
            if (c == '"')
                text += '"';
            text += c;
        }
        text += '"';
    }
    return text;
}

std::string repeatJoined(std::string_view piece, std::size_t times, std::string_view separator)
{
    std::string joined;
    for (std::size_t i = 0; i < times; ++i) {
        if (i > 0)
            joined += separator;
        joined += piece;
    }
    return joined;
}

} // namespace

PresetRow readPresetRow(const Statement& st)
{
    PresetRow row;
    row.id = st.int64(0);
    row.product = st.text(1);
    row.path = st.text(2);
    row.root = st.text(3);
    row.isFactory = st.int64(4) != 0;
    row.name = st.text(5);
    row.author = st.text(6);
    row.pluginVersion = st.text(7);
    row.description = st.text(8);
    row.mtime = st.int64(9);
    row.sizeBytes = st.int64(10);
    row.mtimeNs = st.int64(11);
    return row;
}

PresetStore::MatchSql PresetStore::buildMatch(const PresetQuery& query) const
{
    MatchSql match;
    const std::vector<std::string> terms = splitAndNormalizeTerms(query.text);
    const bool fullText = useFullTextPlan(terms);

    // On SQLite 3.40 the trigram index serves a LIKE only when it stands
    // alone, never inside the OR over three columns, so the full-text plan
    // lets a MATCH of every term narrow the candidates first. The trigram
    // match folds case at least as widely as LIKE, so it never drops a row
    // that the LIKE tests below would keep; those tests still decide.
    match.from = kPlainFrom;
    match.where = "WHERE p.product = ?";
    match.whereParams.push_back(product);
    if (fullText) {
        match.where += " AND p.id IN (SELECT rowid FROM presets_fts WHERE presets_fts MATCH ?)";
        match.whereParams.push_back(fullTextQuery(terms));
    }

    for (const std::string& term : terms) {
        match.where += " AND (p.name_norm LIKE ? OR p.author_norm LIKE ? OR p.tags_norm LIKE ?)";
        const std::string pattern = "%" + term + "%";
        match.whereParams.insert(match.whereParams.end(), 3, pattern);
    }

    for (const std::string& tag : cleanTags(query.tags)) {
        match.where += " AND p.id IN (SELECT preset_id FROM preset_tags WHERE tag = ? COLLATE NOCASE)";
        match.whereParams.push_back(tag);
    }

    if (query.factoryFilter != AnyPreset) {
        match.where += " AND p.is_factory = ?";
        match.intParams.push_back(query.factoryFilter == FactoryPresetsOnly ? 1 : 0);
    }

    if (terms.empty()) {
        match.orderBy = "ORDER BY " + std::string(kTieBreakOrder);
        return match;
    }

    const std::string nameSum = repeatJoined("(instr(p.name_norm, ?) > 0)", terms.size(), " + ");
    const std::string authorSum = repeatJoined("(instr(p.author_norm, ?) > 0)", terms.size(), " + ");
    const std::string gap = "          ";
    match.orderBy = "ORDER BY (instr(p.name_norm, ?) = 1) DESC," + gap + "(instr(p.name_norm, ?) > 0) DESC," + gap
                  + "(" + nameSum + ") DESC," + gap + "(" + authorSum + ") DESC," + gap + std::string(kTieBreakOrder);

    std::string joined;
    for (const std::string& term : terms)
        joined += term;
    match.orderParams = {joined, joined};
    match.orderParams.insert(match.orderParams.end(), terms.begin(), terms.end());
    match.orderParams.insert(match.orderParams.end(), terms.begin(), terms.end());
    return match;
}

std::vector<PresetRow> PresetStore::search(const PresetQuery& query) const
{
    return searchCache->search(db, product, query);
}

std::vector<TagCount> PresetStore::tagCounts(const PresetQuery& query) const
{
    return searchCache->tagCounts(db, product, query);
}

std::optional<PresetRow> PresetStore::byPath(std::string_view path) const
{
    std::optional<PresetRow> row;
    {
        Statement st = db.prepare("SELECT " + std::string(kPresetRowColumns)
                                  + " FROM presets p WHERE p.path = ? AND p.product = ?");
        st.bind(1, path).bind(2, std::string_view(product));
        if (st.step())
            row = readPresetRow(st);
    }
    if (row)
        loadTags(*row);
    return row;
}

std::int64_t PresetStore::count() const
{
    if (const std::optional<std::int64_t> kept = searchCache->count(db, product))
        return *kept;
    Statement st = db.prepare("SELECT COUNT(*) FROM presets WHERE product = ?");
    st.bind(1, std::string_view(product));
    if (!st.step())
        return 0;
    return st.int64(0);
}

void PresetStore::loadTags(PresetRow& row) const
{
    row.tags.clear();
    Statement st = db.prepare("SELECT tag FROM preset_tags WHERE preset_id = ? ORDER BY tag COLLATE NOCASE");
    st.bind(1, row.id);
    while (st.step())
        row.tags.push_back(st.text(0));
}


} // namespace tesk::db
