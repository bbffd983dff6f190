// The read side of PresetStore: search, tag counts and the lookups.

#include "preset_store.h"

#include "search_normalize.h"

#include <algorithm>
#include <unordered_map>

namespace tesk::db {

namespace {

constexpr std::string_view kRowColumns =
    "p.id, p.product, p.path, p.root, p.is_factory, p.name, p.author, p.plugin_version,"
    " p.description, p.mtime, p.size_bytes";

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

// SQLite's instr() on two texts: the 1-based character position of the
// first occurrence, 0 when there is none. Candidate positions start only at
// bytes that are not UTF-8 continuation bytes, as in SQLite.
std::int64_t sqliteInstr(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return 1;
    std::int64_t position = 1;
    std::size_t at = 0;
    while (needle.size() <= haystack.size() - at) {
        if (haystack.compare(at, needle.size(), needle) == 0)
            return position;
        ++position;
        do
            ++at;
        while (at < haystack.size() && (static_cast<unsigned char>(haystack[at]) & 0xC0) == 0x80);
    }
    return 0;
}

unsigned char asciiLowerByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

// SQLite's NOCASE collation: bytes compared with A-Z folded, up to a NUL or
// the shorter length, then the shorter text first.
int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t shorter = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        const int difference = asciiLowerByte(a[i]) - asciiLowerByte(b[i]);
        if (a[i] == 0 || difference != 0) {
            if (difference != 0)
                return difference;
            break;
        }
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

struct PresetStore::RankedCandidate {
    std::int64_t id = 0;
    bool isFactory = false;
    std::string name;
    std::string path;
    bool nameStarts = false;
    bool nameContains = false;
    int termsInName = 0;
    int termsInAuthor = 0;
};

bool PresetStore::rankedBefore(const RankedCandidate& a, const RankedCandidate& b)
{
    if (a.nameStarts != b.nameStarts)
        return a.nameStarts;
    if (a.nameContains != b.nameContains)
        return a.nameContains;
    if (a.termsInName != b.termsInName)
        return a.termsInName > b.termsInName;
    if (a.termsInAuthor != b.termsInAuthor)
        return a.termsInAuthor > b.termsInAuthor;
    if (a.isFactory != b.isFactory)
        return !a.isFactory;
    if (const int byName = compareNoCase(a.name, b.name); byName != 0)
        return byName < 0;
    return a.path < b.path;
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
    // Finds the ids of the page first, then reads their columns and tags in
    // two set queries (the tags in one query, not one per row). Rows, order
    // and tags are those of ranking the full rows in one statement.
    const MatchSql match = buildMatch(query);
    const std::int64_t limit = query.limit > 0 ? query.limit : 0;
    const std::int64_t offset = query.offset > 0 ? query.offset : 0;
    if (!match.orderParams.empty())
        return rowsInOrder(rankedByTerms(match, limit, offset));

    // Without search terms the order is user presets first, then name and
    // path. Taking the user and the factory presets one after the other lets
    // each part walk the name index and stop at the page's end instead of
    // sorting every row; the concatenation is the same order.
    const std::string byName = "ORDER BY p.name COLLATE NOCASE ASC, p.path ASC";
    if (query.factoryFilter != AnyPreset)
        return rowsInOrder(rankedIds(match, "", std::nullopt, byName, limit, offset));

    const std::string factoryIs = " AND p.is_factory = ?";
    std::vector<std::int64_t> ids = rankedIds(match, factoryIs, 0, byName, limit, offset);
    const std::int64_t missing = limit - static_cast<std::int64_t>(ids.size());
    if (missing > 0) {
        // The page reaches past the user presets: skip what the offset
        // leaves of it among the factory presets.
        std::int64_t factoryOffset = 0;
        if (ids.empty() && offset > 0)
            factoryOffset = std::max<std::int64_t>(0, offset - countMatching(match, factoryIs, 0));
        const std::vector<std::int64_t> factory = rankedIds(match, factoryIs, 1, byName, missing, factoryOffset);
        ids.insert(ids.end(), factory.begin(), factory.end());
    }
    return rowsInOrder(ids);
}

std::vector<std::int64_t> PresetStore::rankedByTerms(const MatchSql& match,
                                                     std::int64_t limit,
                                                     std::int64_t offset) const
{
    // The ranking keys of orderBy, computed here: SQLite's sorter spent most
    // of a search on them. orderParams holds the joined terms twice, then
    // the terms twice.
    const std::string& joined = match.orderParams.front();
    const std::size_t termCount = (match.orderParams.size() - 2) / 2;
    const std::vector<std::string> terms(match.orderParams.begin() + 2,
                                         match.orderParams.begin() + 2 + static_cast<std::ptrdiff_t>(termCount));

    std::vector<RankedCandidate> candidates;
    {
        Statement st = db.prepare("SELECT p.id, p.is_factory, p.name, p.path, p.name_norm, p.author_norm FROM "
                                  + match.from + " " + match.where);
        bindWhere(st, match);
        while (st.step()) {
            RankedCandidate c;
            c.id = st.int64(0);
            c.isFactory = st.int64(1) != 0;
            c.name = st.text(2);
            c.path = st.text(3);
            const std::string_view nameNorm = st.textView(4);
            const std::string_view authorNorm = st.textView(5);
            c.nameStarts = sqliteInstr(nameNorm, joined) == 1;
            c.nameContains = sqliteInstr(nameNorm, joined) > 0;
            for (const std::string& term : terms) {
                c.termsInName += sqliteInstr(nameNorm, term) > 0;
                c.termsInAuthor += sqliteInstr(authorNorm, term) > 0;
            }
            candidates.push_back(std::move(c));
        }
    }

    const std::size_t begin = std::min<std::size_t>(static_cast<std::size_t>(offset), candidates.size());
    const std::size_t end = std::min<std::size_t>(begin + static_cast<std::size_t>(limit), candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(end), candidates.end(),
                      rankedBefore);
    std::vector<std::int64_t> ids;
    ids.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        ids.push_back(candidates[i].id);
    return ids;
}

std::vector<std::int64_t> PresetStore::rankedIds(const MatchSql& match,
                                                 const std::string& extraWhere,
                                                 std::optional<std::int64_t> extraParam,
                                                 const std::string& orderBy,
                                                 std::int64_t limit,
                                                 std::int64_t offset) const
{
    const std::string sql = "SELECT p.id FROM " + match.from + " " + match.where + extraWhere + " " + orderBy
                          + " LIMIT ? OFFSET ?";
    std::vector<std::int64_t> ids;
    Statement st = db.prepare(sql);
    int index = bindWhere(st, match);
    if (extraParam)
        st.bind(index++, *extraParam);
    st.bind(index++, limit);
    st.bind(index++, offset);
    while (st.step())
        ids.push_back(st.int64(0));
    return ids;
}

std::int64_t PresetStore::countMatching(const MatchSql& match,
                                        const std::string& extraWhere,
                                        std::int64_t extraParam) const
{
    Statement st = db.prepare("SELECT COUNT(*) FROM " + match.from + " " + match.where + extraWhere);
    const int index = bindWhere(st, match);
    st.bind(index, extraParam);
    return st.step() ? st.int64(0) : 0;
}

std::vector<PresetRow> PresetStore::rowsInOrder(const std::vector<std::int64_t>& ids) const
{
    std::vector<PresetRow> rows(ids.size());
    if (ids.empty())
        return rows;

    std::unordered_map<std::int64_t, std::size_t> position;
    position.reserve(ids.size());
    std::string idList = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        position.emplace(ids[i], i);
        if (i > 0)
            idList += ',';
        idList += std::to_string(ids[i]);
    }
    idList += ']';

    std::vector<bool> found(ids.size(), false);
    {
        Statement st = db.prepare("SELECT " + std::string(kRowColumns)
                                  + " FROM presets p WHERE p.id IN (SELECT value FROM json_each(?))");
        st.bind(1, std::string_view(idList));
        while (st.step()) {
            const auto at = position.find(st.int64(0));
            if (at == position.end())
                continue;
            rows[at->second] = readRow(st);
            found[at->second] = true;
        }
    }
    {
        Statement st = db.prepare("SELECT preset_id, tag FROM preset_tags"
                                  " WHERE preset_id IN (SELECT value FROM json_each(?))"
                                  " ORDER BY preset_id, tag COLLATE NOCASE");
        st.bind(1, std::string_view(idList));
        while (st.step()) {
            const auto at = position.find(st.int64(0));
            if (at != position.end())
                rows[at->second].tags.push_back(st.text(1));
        }
    }

    // A row read failure leaves a gap; the list keeps only complete rows.
    std::vector<PresetRow> complete;
    complete.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (found[i])
            complete.push_back(std::move(rows[i]));
    return complete;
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


} // namespace tesk::db
