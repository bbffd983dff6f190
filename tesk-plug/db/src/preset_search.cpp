// The read side of PresetStore: search, tag counts and the lookups.

#include "preset_store.h"

#include "search_normalize.h"

namespace tesk::db {

namespace {

constexpr std::string_view kRowColumns =
    "p.id, p.product, p.path, p.root, p.is_factory, p.name, p.author, p.plugin_version,"
    " p.description, p.mtime, p.size_bytes";

constexpr std::string_view kFullTextFrom = "presets_fts fts JOIN presets p ON p.id = fts.rowid";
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

PresetRow readRow(const Statement& st)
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
    return row;
}

int bindWhere(Statement& st, const PresetStore::MatchSql& match)
{
    int index = 1;
    for (const std::string& param : match.whereParams)
        st.bind(index++, std::string_view(param));
    for (const std::int64_t param : match.intParams)
        st.bind(index++, param);
    return index;
}

} // namespace

PresetStore::MatchSql PresetStore::buildMatch(const PresetQuery& query) const
{
    MatchSql match;
    const std::vector<std::string> terms = splitAndNormalizeTerms(query.text);
    const bool fullText = useFullTextPlan(terms);

    match.from = fullText ? kFullTextFrom : kPlainFrom;
    const std::string table = fullText ? "fts." : "p.";
    const std::string nameColumn = table + "name_norm";
    const std::string authorColumn = table + "author_norm";
    const std::string tagsColumn = table + "tags_norm";

    match.where = "WHERE p.product = ?";
    match.whereParams.push_back(product);

    for (const std::string& term : terms) {
        match.where += " AND (" + nameColumn + " LIKE ? OR " + authorColumn + " LIKE ? OR " + tagsColumn
                     + " LIKE ?)";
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
    const MatchSql match = buildMatch(query);
    const std::string sql = "SELECT " + std::string(kRowColumns) + " FROM " + match.from + " " + match.where + " "
                          + match.orderBy + " LIMIT ? OFFSET ?";

    std::vector<PresetRow> rows;
    {
        Statement st = db.prepare(sql);
        int index = bindWhere(st, match);
        for (const std::string& param : match.orderParams)
            st.bind(index++, std::string_view(param));
        st.bind(index++, std::int64_t{query.limit > 0 ? query.limit : 0});
        st.bind(index++, std::int64_t{query.offset > 0 ? query.offset : 0});

        while (st.step())
            rows.push_back(readRow(st));
    }
    loadTagsOfRows(rows);
    return rows;
}

std::vector<TagCount> PresetStore::tagCounts(const PresetQuery& query) const
{
    const MatchSql match = buildMatch(query);
    const std::string sql = "SELECT t.tag, COUNT(*) AS n FROM preset_tags t JOIN (SELECT p.id AS id FROM " + match.from
                          + " " + match.where
                          + ") m ON m.id = t.preset_id GROUP BY t.tag COLLATE NOCASE ORDER BY t.tag COLLATE NOCASE ASC";

    std::vector<TagCount> counts;
    Statement st = db.prepare(sql);
    bindWhere(st, match);
    while (st.step())
        counts.push_back(TagCount{st.text(0), st.int64(1)});
    return counts;
}

std::optional<PresetRow> PresetStore::byPath(std::string_view path) const
{
    std::optional<PresetRow> row;
    {
        Statement st = db.prepare("SELECT " + std::string(kRowColumns)
                                  + " FROM presets p WHERE p.path = ? AND p.product = ?");
        st.bind(1, path).bind(2, std::string_view(product));
        if (st.step())
            row = readRow(st);
    }
    if (row)
        loadTags(*row);
    return row;
}

std::int64_t PresetStore::count() const
{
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

void PresetStore::loadTagsOfRows(std::vector<PresetRow>& rows) const
{
    for (PresetRow& row : rows)
        loadTags(row);
}

} // namespace tesk::db
