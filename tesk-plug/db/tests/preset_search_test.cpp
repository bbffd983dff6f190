/*
 * Tests the preset store's search by checking it against two independent answers: a brute-force
 * filter over the rows the fixture added, and a reference that runs the search as one plain SQL
 * statement and then reads each row's tags. The fixture opens a database file in a temporary
 * directory, builds the schema and records every "tesk-shaper" row it upserts in `added`, which is
 * what the brute force reads. expectSameAsReference compares rows, tags, mtime_ns, the row count
 * and the tag counts with the reference. Later tests change the index between searches through the
 * store, plain SQL, a second connection and transactions that are committed or rolled back. The
 * batch tests also read the store's cache counters to check how much it had to read again.
 */
#include "preset_store.h"
#include "preset_test_support.h"
#include "search_normalize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>

namespace tesk::db {
namespace {

using testing::TempDir;

// Folds only the bytes 'A' to 'Z' by adding 32, so "Über" stays "Über" while "PAD" becomes "pad";
// non-ASCII bytes pass through unchanged.
std::string lowerAsciiForTest(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

// Each test gets a fresh database file and a store bound to the product "tesk-shaper".
class PresetSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // ASSERT inside SetUp ends the test before its body runs if the file cannot be opened.
        ASSERT_TRUE(db.open(dir / "tesk.db", DatabaseOptions{}));
        // The schema has to exist before add() upserts anything.
        ASSERT_TRUE(store.initSchema("v"));
    }

    // Builds a row whose root follows the factory flag ("/f" or "/u"), upserts it and returns the
    // row as built. Only "tesk-shaper" rows go into `added`, because bruteForce applies no product
    // filter and the store searches only its own product.
    PresetRow add(std::string path,
                  std::string name,
                  std::string author = "",
                  std::vector<std::string> tags = {},
                  bool factory = false,
                  std::string product = "tesk-shaper")
    {
        PresetRow row;
        row.product = std::move(product);
        row.path = std::move(path);
        row.root = factory ? "/f" : "/u";
        row.isFactory = factory;
        row.name = std::move(name);
        row.author = std::move(author);
        row.tags = std::move(tags);
        EXPECT_TRUE(store.upsert(row)) << store.lastError();
        if (row.product == "tesk-shaper")
            added.push_back(row);
        return row;
    }

    // Keeps the search order, so comparing these vectors also checks the ranking.
    std::vector<std::string> paths(const PresetQuery& query)
    {
        std::vector<std::string> result;
        for (const PresetRow& row : store.search(query))
            result.push_back(row.path);
        return result;
    }

    // Leaves tags, factory filter, limit and offset at PresetQuery's defaults.
    static PresetQuery textQuery(std::string text)
    {
        PresetQuery query;
        query.text = std::move(text);
        return query;
    }

    TempDir dir;
    Database db;
    // Declared after `db` so that it is constructed after the database it refers to.
    PresetStore store{db, "tesk-shaper"};
    std::vector<PresetRow> added;

    // 14 names x 3: two user presets and one factory preset each, with
    // short, long, ASCII and non-ASCII words in names, authors and tags.
    void addVariedPresets()
    {
        // The names include pairs that fold alike or share words ("Über Pad" and "ÜBERPAD", "Big
        // Bass" and "Bass-Big") and a one-character CJK word, so that short terms and case folding
        // are both exercised.
        const std::vector<std::string> names = {"Big Bass", "Sub Bass", "Über Pad", "Rübe Lead", "日本語 Keys",
                                                "日 Pluck", "Café Noir", "naïve arp", "80s Brass", "Ab Ab",
                                                "Bass-Big", "Lead 2", "ÜBERPAD", "Warm Pad"};
        const std::vector<std::string> authors = {"", "Bassman", "Zoë", "DJ 日本", "Ada"};
        const std::vector<std::vector<std::string>> tagSets = {
            {}, {"Pad"}, {"bass", "Dark"}, {"über"}, {"pad", "Lead"}, {"日本"}};
        int n = 0;
        for (std::size_t i = 0; i < names.size(); ++i)
            for (std::size_t j = 0; j < 3; ++j) {
                // Rotates authors and tag sets independently of the names; for example i = 1, j =
                // 2 gives author index 3 ("DJ 日本") and tag set (3 + 2) % 6 = 5, which is {"日本"}.
                const std::size_t k = (i + j) % authors.size();
                // n runs from 0 to 41 across all rows, so paths are unique; every third row (j ==
                // 2) is a factory preset under "/f/".
                add((j == 2 ? "/f/" : "/u/") + std::to_string(n++), names[i], authors[k],
                    tagSets[(i * 3 + j) % tagSets.size()], j == 2);
            }
    }
};

TEST_F(PresetSearchTest, PlanNeedsThreeCharactersInEveryTerm)
{
    // Characters are counted, not bytes: "日本" is six bytes but two characters, so it gets no
    // full-text plan, while "日本語" does. "abc de" fails because a single short term is enough to
    // rule the plan out, and "!!!" behaves like the empty text.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"", false},        {"!!!", false},     {"  ab  ", false}, {"abc de", false}, {"abc def", true},
        {"üb", false},      {"日", false},      {"日本", false},   {"日本語", true},  {"über", true},
        {"Big Bass", true}, {"a-b-c", true},    {"é é é", false},
    };
    for (const auto& [text, fullText] : cases) {
        const PresetStore::MatchSql match = store.buildMatch(textQuery(text));
        // The full-text plan is recognised only by the MATCH on presets_fts appearing in the WHERE
        // text.
        EXPECT_EQ(match.where.find("presets_fts MATCH") != std::string::npos, fullText) << text;
    }
}

TEST_F(PresetSearchTest, RankingFollowsNameStartNameContainsTermsAuthorUserNamePath)
{
    add("/u/1", "Big Bass Drop");            // folded name starts with "bigbass"
    add("/u/2", "Huge Big Bass");            // contains "bigbass"
    add("/u/3", "Bass and Big");             // both terms in the name, apart
    add("/u/4", "Bass One", "Big Joe");      // one term in name, one in author
    add("/u/5", "Bass Two", "", {"big"});    // one term in name, other only in tags
    add("/f/6", "Bass Two", "", {"big"}, true);  // same, but a factory preset
    add("/u/8", "bass two", "", {"big"});    // name ties ignoring case: path decides
    add("/u/7", "Bass Zwei", "", {"big"});
    add("/u/9", "Unrelated", "Big Bass");    // nothing in the name
    add("/u/x", "Bass only");                // "big" nowhere: not a match

    // /u/4 ranks above /u/5 on its author hit. /u/5, /u/8 and /u/7 tie on the earlier keys; "Bass
    // Two" and "bass two" are equal ignoring case, so "/u/5" < "/u/8" decides, and "bass zwei"
    // sorts after both. The factory /f/6 follows every user preset, and /u/9, which has no term in
    // its name, comes last.
    const std::vector<std::string> expected = {"/u/1", "/u/2", "/u/3", "/u/4", "/u/5", "/u/8", "/u/7", "/f/6", "/u/9"};
    EXPECT_EQ(paths(textQuery("big bass")), expected);
}

TEST_F(PresetSearchTest, NameStartBeatsNameContainsBeatsAuthor)
{
    add("/u/a", "Sub Bass");
    add("/u/b", "Pluck", "Bassman");
    add("/u/c", "Bass Lead");
    // "Bass Lead" starts with "bass", "Sub Bass" only contains it, and "Pluck" matches through its
    // author alone.
    EXPECT_EQ(paths(textQuery("bass")), (std::vector<std::string>{"/u/c", "/u/a", "/u/b"}));
}

TEST_F(PresetSearchTest, EmptyTextListsUserPresetsFirstThenNameIgnoringCaseThenPath)
{
    add("/u/2", "beta");
    add("/f/1", "Alpha", "", {}, true);
    add("/u/3", "Alpha");
    add("/u/1", "alpha");
    add("/x/1", "Zed", "", {}, false, "other-product");
    // User presets come first. "alpha" and "Alpha" tie ignoring case, so "/u/1" < "/u/3" decides;
    // "beta" follows. The factory "Alpha" comes last despite its name, and the other product's row
    // is absent.
    const std::vector<std::string> expected = {"/u/1", "/u/3", "/u/2", "/f/1"};
    EXPECT_EQ(paths(textQuery("")), expected);
    EXPECT_EQ(paths(textQuery("  !!! ")), expected);
}

// The truth both plans must reproduce: every term a substring of the folded
// name, author or tags, then the ranking keys in order.
std::vector<std::string> bruteForce(const std::vector<PresetRow>& rows, const PresetQuery& query)
{
    // Uses the same term splitter as the store. `joined` is the terms run together without a
    // separator, so "big bass" gives "bigbass" for the name-start and name-contains keys.
    const std::vector<std::string> terms = splitAndNormalizeTerms(query.text);
    std::string joined;
    for (const std::string& term : terms)
        joined += term;

    auto lowerAscii = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return s;
    };
    // The booleans and counts are negated so that one ascending sort ranks hits first. isFactory
    // puts user presets (0) ahead, the lowered name orders ties ignoring ASCII case, and the path
    // breaks any remaining tie and is also the value returned.
    struct Ranked {
        std::tuple<int, int, int, int, int, std::string, std::string> key;
    };
    std::vector<Ranked> ranked;
    for (const PresetRow& row : rows) {
        const std::string name = normalizeForSearch(row.name);
        const std::string author = normalizeForSearch(row.author);
        std::string tags;
        // Each cleaned tag is followed by a space, so the end of one tag does not run straight
        // into the start of the next.
        for (const std::string& tag : cleanTags(row.tags))
            tags += normalizeForSearch(tag) + " ";
        bool matches = true;
        int inName = 0;
        int inAuthor = 0;
        for (const std::string& term : terms) {
            const bool n = name.find(term) != std::string::npos;
            const bool a = author.find(term) != std::string::npos;
            // A term may match in the tags, but only name and author hits count toward the
            // ranking.
            matches = matches && (n || a || tags.find(term) != std::string::npos);
            inName += n;
            inAuthor += a;
        }
        // Every wanted tag must be carried. Both sides go through cleanTags, and the comparison
        // ignores ASCII case only.
        for (const std::string& wanted : cleanTags(query.tags)) {
            bool carries = false;
            for (const std::string& tag : cleanTags(row.tags))
                carries = carries || lowerAscii(tag) == lowerAscii(wanted);
            matches = matches && carries;
        }
        // 2 keeps factory presets; any other nonzero value, such as 1, 7 or -1, keeps user
        // presets; 0 keeps both.
        if (query.factoryFilter == 2)
            matches = matches && row.isFactory;
        else if (query.factoryFilter != 0)
            matches = matches && !row.isFactory;
        if (!matches)
            continue;
        // With no terms, both keys are false, so an empty text ranks by factory flag, name and
        // path only. rfind at position 0 is a prefix test.
        const bool starts = !terms.empty() && name.rfind(joined, 0) == 0;
        const bool contains = !terms.empty() && name.find(joined) != std::string::npos;
        ranked.push_back({{-int(starts), -int(contains), -inName, -inAuthor, int(row.isFactory), lowerAscii(row.name),
                           row.path}});
    }
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.key < b.key; });
    std::vector<std::string> result;
    // Negative values clamp to zero. Limit 0 returns nothing; offset -4 with limit 10 starts at
    // the first row.
    const int offset = std::max(query.offset, 0);
    const int limit = std::max(query.limit, 0);
    for (int i = offset; i < static_cast<int>(ranked.size()) && i < offset + limit; ++i)
        result.push_back(std::get<6>(ranked[i].key));
    return result;
}

// The search as first laid out, piece by piece: one statement over the
// full-text table joined to the presets (or the plain table), the ranking in
// ORDER BY, then the tags row by row. Only the plan rule counts characters
// instead of bytes. The store's faster form must return the same rows, order
// and tags, and the same tag counts.
struct LaidOutMatch {
    // FROM clause: the full-text table joined to presets, or presets alone.
    std::string from;
    std::string where;
    // bindLaidOutWhere binds these strings first and intParams after them, so the integer
    // placeholder has to stay after every string placeholder in `where`.
    std::vector<std::string> whereParams;
    std::vector<std::int64_t> intParams;
    std::string orderBy;
    // Bound after the WHERE parameters and before LIMIT and OFFSET, in the order their
    // placeholders appear in ORDER BY.
    std::vector<std::string> orderParams;
};

// referenceSearch reads these columns by position, 0 to 10, so their order here fixes those
// indices.
const std::string kLaidOutColumns = "p.id, p.product, p.path, p.root, p.is_factory, p.name, p.author, "
                                    "p.plugin_version, p.description, p.mtime, p.size_bytes";

LaidOutMatch laidOutMatch(const std::string& product, const PresetQuery& query)
{
    const std::vector<std::string> terms = splitAndNormalizeTerms(query.text);
    // The full-text plan needs at least one term, and every term must have three or more
    // characters.
    bool fullText = !terms.empty();
    for (const std::string& term : terms) {
        std::size_t characters = 0;
        // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "日本"
        // has six bytes, two of them lead bytes, so it counts as 2.
        for (const char c : term)
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        fullText = fullText && characters >= 3;
    }
    LaidOutMatch m;
    // Only the LIKE filters read the full-text columns; the ranking below always reads p.name_norm
    // and p.author_norm.
    m.from = fullText ? "presets_fts fts JOIN presets p ON p.id = fts.rowid" : "presets p";
    const std::string c1 = fullText ? "fts.name_norm" : "p.name_norm";
    const std::string c2 = fullText ? "fts.author_norm" : "p.author_norm";
    const std::string c3 = fullText ? "fts.tags_norm" : "p.tags_norm";
    m.where = "WHERE p.product = ?";
    m.whereParams = {product};
    for (const std::string& term : terms) {
        // Each term adds three placeholders, all bound to "%term%". "big bass" therefore yields
        // six, as the statement test expects.
        m.where += " AND (" + c1 + " LIKE ? OR " + c2 + " LIKE ? OR " + c3 + " LIKE ?)";
        m.whereParams.insert(m.whereParams.end(), 3, "%" + term + "%");
    }
    for (const std::string& tag : cleanTags(query.tags)) {
        // One subquery per cleaned tag, so a row must carry all of them; NOCASE makes "PAD" match
        // "pad".
        m.where += " AND p.id IN (SELECT preset_id FROM preset_tags WHERE tag = ? COLLATE NOCASE)";
        m.whereParams.push_back(tag);
    }
    if (query.factoryFilter != 0) {
        m.where += " AND p.is_factory = ?";
        // Same mapping as the brute force: 2 binds 1 (factory), any other nonzero value binds 0
        // (user).
        m.intParams.push_back(query.factoryFilter == 2 ? 1 : 0);
    }
    // The last keys of both orderings: user before factory, then name ignoring case, then path.
    const std::string tail = "p.is_factory ASC, p.name COLLATE NOCASE ASC, p.path ASC";
    // Without terms there are no ranking placeholders, so orderParams stays empty.
    if (terms.empty()) {
        m.orderBy = "ORDER BY " + tail;
        return m;
    }
    std::string joined;
    std::string nameSum;
    std::string authorSum;
    for (const std::string& term : terms) {
        joined += term;
        // Sums one 0/1 comparison per term, giving the number of terms found in the folded name.
        nameSum += (nameSum.empty() ? "" : " + ") + std::string("(instr(p.name_norm, ?) > 0)");
        authorSum += (authorSum.empty() ? "" : " + ") + std::string("(instr(p.author_norm, ?) > 0)");
    }
    // Ten spaces between the keys; the statement test expects exactly this text.
    const std::string gap(10, ' ');
    // The placeholders read joined, joined, the terms for the name sum and then the terms for the
    // author sum; orderParams below is built in that same order.
    m.orderBy = "ORDER BY (instr(p.name_norm, ?) = 1) DESC," + gap + "(instr(p.name_norm, ?) > 0) DESC," + gap + "("
              + nameSum + ") DESC," + gap + "(" + authorSum + ") DESC," + gap + tail;
    m.orderParams = {joined, joined};
    m.orderParams.insert(m.orderParams.end(), terms.begin(), terms.end());
    m.orderParams.insert(m.orderParams.end(), terms.begin(), terms.end());
    return m;
}

// LIMIT and OFFSET are the last two placeholders, bound after the ORDER BY parameters.
std::string laidOutSearchSql(const LaidOutMatch& m)
{
    return "SELECT " + kLaidOutColumns + " FROM " + m.from + " " + m.where + " " + m.orderBy + " LIMIT ? OFFSET ?";
}

// Returns the next free placeholder index so the caller can go on binding from there.
int bindLaidOutWhere(Statement& st, const LaidOutMatch& m)
{
    int index = 1;
    for (const std::string& param : m.whereParams)
        st.bind(index++, std::string_view(param));
    for (const std::int64_t param : m.intParams)
        st.bind(index++, param);
    return index;
}

// Returns the same fields search() fills, with tags, but not mtimeNs; that is compared separately.
std::vector<PresetRow> referenceSearch(Database& db, const std::string& product, const PresetQuery& query)
{
    const LaidOutMatch m = laidOutMatch(product, query);
    std::vector<PresetRow> rows;
    {
        Statement st = db.prepare(laidOutSearchSql(m));
        EXPECT_TRUE(st.ok()) << db.lastError();
        int index = bindLaidOutWhere(st, m);
        for (const std::string& param : m.orderParams)
            st.bind(index++, std::string_view(param));
        // Clamped to zero, because SQLite treats a negative LIMIT as no limit; the clamp makes a
        // negative limit return no rows, as in the brute force.
        st.bind(index++, std::int64_t{std::max(query.limit, 0)});
        st.bind(index++, std::int64_t{std::max(query.offset, 0)});
        while (st.step()) {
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
            rows.push_back(row);
        }
    }
    // One query per row. Ordering by tag under NOCASE gives "Analog", "bass", "Warm", as the
    // tag-order test expects.
    for (PresetRow& row : rows) {
        Statement st = db.prepare("SELECT tag FROM preset_tags WHERE preset_id = ? ORDER BY tag COLLATE NOCASE");
        st.bind(1, row.id);
        while (st.step())
            row.tags.push_back(st.text(0));
    }
    return rows;
}

// Reuses the WHERE of the search but neither the ranking nor LIMIT/OFFSET, so the counts cover
// every match regardless of paging. Grouping under NOCASE merges the spellings of one tag.
std::vector<std::pair<std::string, std::int64_t>> referenceTagCounts(Database& db,
                                                                     const std::string& product,
                                                                     const PresetQuery& query)
{
    const LaidOutMatch m = laidOutMatch(product, query);
    Statement st = db.prepare("SELECT t.tag, COUNT(*) AS n FROM preset_tags t JOIN (SELECT p.id AS id FROM " + m.from
                              + " " + m.where
                              + ") m ON m.id = t.preset_id GROUP BY t.tag COLLATE NOCASE ORDER BY t.tag COLLATE NOCASE ASC");
    EXPECT_TRUE(st.ok()) << db.lastError();
    // Only the WHERE parameters are bound, since this statement has no ranking placeholders.
    bindLaidOutWhere(st, m);
    std::vector<std::pair<std::string, std::int64_t>> counts;
    while (st.step())
        counts.emplace_back(st.text(0), st.int64(1));
    return counts;
}

TEST(LaidOutSearchTest, ReferenceBuildsTheDocumentedStatement)
{
    // A query with two terms, one tag and the factory filter, so every part of the statement
    // appears.
    PresetQuery query;
    query.text = "big bass";
    query.tags = {"pad"};
    query.factoryFilter = 2;
    const LaidOutMatch m = laidOutMatch("tesk-shaper", query);
    EXPECT_EQ(laidOutSearchSql(m),
              "SELECT p.id, p.product, p.path, p.root, p.is_factory, p.name, p.author, p.plugin_version, "
              "p.description, p.mtime, p.size_bytes FROM presets_fts fts JOIN presets p ON p.id = fts.rowid WHERE "
              "p.product = ? AND (fts.name_norm LIKE ? OR fts.author_norm LIKE ? OR fts.tags_norm LIKE ?) AND "
              "(fts.name_norm LIKE ? OR fts.author_norm LIKE ? OR fts.tags_norm LIKE ?) AND p.id IN (SELECT "
              "preset_id FROM preset_tags WHERE tag = ? COLLATE NOCASE) AND p.is_factory = ? ORDER BY "
              "(instr(p.name_norm, ?) = 1) DESC,          (instr(p.name_norm, ?) > 0) DESC,          "
              "((instr(p.name_norm, ?) > 0) + (instr(p.name_norm, ?) > 0)) DESC,          "
              "((instr(p.author_norm, ?) > 0) + (instr(p.author_norm, ?) > 0)) DESC,          p.is_factory ASC, "
              "p.name COLLATE NOCASE ASC, p.path ASC LIMIT ? OFFSET ?");
    EXPECT_EQ(m.whereParams, (std::vector<std::string>{"tesk-shaper", "%big%", "%big%", "%big%", "%bass%", "%bass%",
                                                       "%bass%", "pad"}));
    EXPECT_EQ(m.intParams, std::vector<std::int64_t>{1});
    EXPECT_EQ(m.orderParams, (std::vector<std::string>{"bigbass", "bigbass", "big", "bass", "big", "bass"}));
}

// Returns -1 when no row has that id.
std::int64_t storedMtimeNs(Database& db, std::int64_t id)
{
    Statement st = db.prepare("SELECT mtime_ns FROM presets WHERE id = ?");
    st.bind(1, id);
    return st.step() ? st.int64(0) : -1;
}

// Counts only this product's rows, the same set store.count() is expected to report; -1 if the
// statement yields nothing.
std::int64_t storedCount(Database& db)
{
    Statement st = db.prepare("SELECT COUNT(*) FROM presets WHERE product = 'tesk-shaper'");
    return st.step() ? st.int64(0) : -1;
}

// The ASSERT_EQ calls leave only this helper, not the calling test, when the sizes differ.
void expectSameAsReference(PresetStore& store, Database& db, const PresetQuery& query)
{
    const std::vector<PresetRow> found = store.search(query);
    const std::vector<PresetRow> reference = referenceSearch(db, "tesk-shaper", query);
    ASSERT_EQ(found.size(), reference.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const PresetRow& a = found[i];
        const PresetRow& b = reference[i];
        EXPECT_EQ(std::tie(a.id, a.product, a.path, a.root, a.isFactory, a.name, a.author, a.pluginVersion,
                           a.description, a.mtime, a.sizeBytes, a.tags),
                  std::tie(b.id, b.product, b.path, b.root, b.isFactory, b.name, b.author, b.pluginVersion,
                           b.description, b.mtime, b.sizeBytes, b.tags))
            << "row " << i;
        // The reference does not read mtime_ns, so each row's value is checked against the table
        // directly.
        EXPECT_EQ(a.mtimeNs, storedMtimeNs(db, a.id)) << "row " << i;
    }
    EXPECT_EQ(store.count(), storedCount(db));

    // Which spelling stands for a group of tags equal under NOCASE is
    // SQLite's choice; NOCASE stops comparing at a NUL, so the spellings of a
    // group may differ in more than case.
    const std::vector<TagCount> counts = store.tagCounts(query);
    const std::vector<std::pair<std::string, std::int64_t>> expected = referenceTagCounts(db, "tesk-shaper", query);
    ASSERT_EQ(counts.size(), expected.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i].count, expected[i].second) << "tag " << i;
        // Asks SQLite itself whether the two spellings are equal under NOCASE, since byte equality
        // is not required.
        Statement same = db.prepare("SELECT ? = ? COLLATE NOCASE");
        same.bind(1, std::string_view(counts[i].tag)).bind(2, std::string_view(expected[i].first));
        EXPECT_TRUE(same.step() && same.int64(0) == 1)
            << "tag " << i << ": '" << counts[i].tag << "' for '" << expected[i].first << "'";
    }
}

// 21 texts × 3 tag filters × 3 factory filters give 567 queries, each checked against both the
// brute force and the reference.
TEST_F(PresetSearchTest, BothPlansAgreeWithABruteForceFilter)
{
    addVariedPresets();

    const std::vector<std::string> texts = {"",     "ab",      "bass", "big bass", "bass big", "üb",  "Über",
                                            "ber",  "日",      "日本", "日本語",   "café",     "é",   "zoë",
                                            "80",   "80s bra", "pad",  "ad",       "arp ve",   "lead", "xyz"};
    const std::vector<std::vector<std::string>> tagFilters = {{}, {"PAD"}, {"bass", "dark"}};
    for (const std::string& text : texts)
        for (const auto& tags : tagFilters)
            for (int filter : {0, 1, 2}) {
                PresetQuery query;
                query.text = text;
                query.tags = tags;
                query.factoryFilter = filter;
                // Factory filter 1 is also used to exercise paging, with limit 7 and offset 2; the
                // other filters take a limit large enough for every row.
                query.limit = filter == 1 ? 7 : 500;
                query.offset = filter == 1 ? 2 : 0;
                SCOPED_TRACE("text '" + text + "' filter " + std::to_string(filter) + " tags " +
                             std::to_string(tags.size()));
                // The brute force checks which rows come back and in what order; the reference
                // also checks every field, the tags and the counts.
                EXPECT_EQ(paths(query), bruteForce(added, query));
                expectSameAsReference(store, db, query);
            }
    // The short non-ASCII terms do find something here.
    EXPECT_FALSE(paths(textQuery("üb")).empty());
    // "日" is one character, so it gets no full-text plan, yet it still finds "日 Pluck" and "日本
    // Keys".
    EXPECT_FALSE(paths(textQuery("日")).empty());
}

TEST_F(PresetSearchTest, TagFilterIgnoresAsciiCaseAndNeedsEveryTag)
{
    add("/u/1", "One", "", {"PAD", "Warm"});
    add("/u/2", "Two", "", {"pad"});
    add("/u/3", "Three", "", {"Warm"});

    PresetQuery query;
    // Cleaning trims " Pad " and drops it as a duplicate of "pad" ignoring case, which leaves a
    // single tag parameter.
    query.tags = {"pad", " Pad "};
    EXPECT_EQ(paths(query), (std::vector<std::string>{"/u/1", "/u/2"}));
    EXPECT_EQ(store.buildMatch(query).whereParams.size(), 2u);  // product and one tag

    query.tags = {"pad", "warm"};
    EXPECT_EQ(paths(query), std::vector<std::string>{"/u/1"});
    query.tags = {"none"};
    EXPECT_TRUE(paths(query).empty());
}

TEST_F(PresetSearchTest, FactoryFilterSelectsUserOrFactoryPresets)
{
    add("/u/1", "User");
    add("/f/1", "Factory", "", {}, true);
    const std::vector<std::pair<int, std::vector<std::string>>> cases = {
        {0, {"/u/1", "/f/1"}}, {1, {"/u/1"}}, {2, {"/f/1"}}, {7, {"/u/1"}}, {-1, {"/u/1"}}};
    for (const auto& [filter, expected] : cases) {
        PresetQuery query;
        query.factoryFilter = filter;
        EXPECT_EQ(paths(query), expected) << filter;
    }
}

TEST_F(PresetSearchTest, LimitAndOffsetEdges)
{
    for (int i = 0; i < 5; ++i)
        add("/u/" + std::to_string(i), "P" + std::to_string(i));
    // Each case is (limit, offset, expected). The names P0 to P4 sort in the same order as the
    // paths. An offset equal to the row count, 5, returns nothing.
    const std::vector<std::tuple<int, int, std::vector<std::string>>> cases = {
        {0, 0, {}},
        {-3, 0, {}},
        {2, 0, {"/u/0", "/u/1"}},
        {2, 1, {"/u/1", "/u/2"}},
        {10, -4, {"/u/0", "/u/1", "/u/2", "/u/3", "/u/4"}},
        {10, 4, {"/u/4"}},
        {10, 5, {}},
    };
    for (const auto& [limit, offset, expected] : cases) {
        PresetQuery query;
        query.limit = limit;
        query.offset = offset;
        EXPECT_EQ(paths(query), expected) << limit << " " << offset;
    }
}

TEST_F(PresetSearchTest, RowsCarryTheirTagsSortedIgnoringCase)
{
    // The tags are given out of order, and "bass" is lower-case, to check the NOCASE order.
    add("/u/1", "One", "", {"Warm", "bass", "Analog"});
    const std::vector<PresetRow> rows = store.search(textQuery("one"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].tags, (std::vector<std::string>{"Analog", "bass", "Warm"}));
    ASSERT_TRUE(store.byPath("/u/1"));
    EXPECT_EQ(store.byPath("/u/1")->tags, rows[0].tags);
}

TEST_F(PresetSearchTest, TagCountsCoverEveryMatchGroupedIgnoringCase)
{
    add("/u/1", "Bass One", "", {"Pad", "dark"});
    add("/u/2", "Bass Two", "", {"pad"});
    add("/u/3", "Lead", "", {"Bright", "Dark"});
    add("/f/4", "Bass Three", "", {"zeta"}, true);
    // The other product's "Pad" must not be counted.
    add("/x/5", "Bass", "", {"Pad"}, false, "other-product");

    // The spelling of each group is lowered before comparing, because SQLite chooses which
    // spelling represents a group.
    auto counted = [&](const PresetQuery& query) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const TagCount& tc : store.tagCounts(query))
            out.emplace_back(lowerAsciiForTest(tc.tag), tc.count);
        return out;
    };
    PresetQuery all;
    // The counts still cover all four presets even though this paging would show none of them.
    all.limit = 1;  // the counts ignore limit and offset
    all.offset = 3;
    EXPECT_EQ(counted(all), (std::vector<std::pair<std::string, std::int64_t>>{
                                {"bright", 1}, {"dark", 2}, {"pad", 2}, {"zeta", 1}}));

    PresetQuery bass = textQuery("bass");
    bass.factoryFilter = 1;
    // Text "bass" and the user filter keep /u/1 and /u/2 only: "pad" is counted once for each of
    // them and "dark" once for /u/1.
    EXPECT_EQ(counted(bass), (std::vector<std::pair<std::string, std::int64_t>>{{"dark", 1}, {"pad", 2}}));
}

TEST_F(PresetSearchTest, LookupsAreLimitedToTheProduct)
{
    add("/u/1", "Mine");
    add("/u/2", "Theirs", "", {}, false, "other-product");
    EXPECT_TRUE(store.byPath("/u/1"));
    EXPECT_FALSE(store.byPath("/u/2"));
    EXPECT_FALSE(store.byPath("/u/none"));
    // count() ignores the other product's row.
    EXPECT_EQ(store.count(), 1);
}

} // namespace
} // namespace tesk::db

namespace tesk::db {
namespace {

TEST_F(PresetSearchTest, PagesWithoutTermsRunAcrossUserAndFactoryPresets)
{
    // With 28 user rows, offsets 27 to 30 cross from user to factory presets and 41 to 42 reach
    // the end. Offsets -2 and 60 test the clamp and a page past the end.
    addVariedPresets();  // 28 user presets, then 14 factory presets
    for (const auto& tags : std::vector<std::vector<std::string>>{{}, {"pad"}})
        for (int filter : {0, 1, 2})
            for (int limit : {1, 3, 10, 500})
                for (int offset : {-2, 0, 5, 25, 27, 28, 29, 30, 41, 42, 60}) {
                    PresetQuery query;
                    query.tags = tags;
                    query.factoryFilter = filter;
                    query.limit = limit;
                    query.offset = offset;
                    SCOPED_TRACE(std::to_string(filter) + " " + std::to_string(limit) + " " + std::to_string(offset) +
                                 " tags " + std::to_string(tags.size()));
                    expectSameAsReference(store, db, query);
                    EXPECT_EQ(paths(query), bruteForce(added, query));
                }
}


// Texts that SQLite reads in its own way: capitals in the folded columns (as
// another version of the plug-in might write them), malformed UTF-8, U+FFFE,
// a NUL, case variants of one tag.
const std::vector<std::string> kOddPieces = {
    "a",    "b",    "ab",           "Ab",           "bass",     "BASS",         "ü",
    "Ü",    "日",   "本",           "\xC3",         "\x80",     "\xEF\xBF\xBE", "\xEF\xBF\xBD",
    "\xC0\x80", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", std::string(1, '\0'), "pad", "Pad"};

// Draws 0 to maxPieces pieces inclusive. Between pieces the separator is added only half the time,
// so pieces may fuse, for example "a" and "b" into "ab".
std::string randomText(std::mt19937& rng, int maxPieces, const std::string& separator = "")
{
    std::string text;
    const int pieces = static_cast<int>(rng() % (maxPieces + 1));
    for (int i = 0; i < pieces; ++i) {
        if (i > 0 && rng() % 2 == 0)
            text += separator;
        text += kOddPieces[rng() % kOddPieces.size()];
    }
    return text;
}

TEST_F(PresetSearchTest, RandomQueriesOverOddRowsAgreeWithTheStatement)
{
    // Fixed seed, so a failing case repeats on every run.
    std::mt19937 rng(20260917);
    for (int i = 0; i < 160; ++i) {
        std::vector<std::string> tags;
        // Zero to three tags, each built from up to two odd pieces.
        for (int t = static_cast<int>(rng() % 4); t > 0; --t)
            tags.push_back(randomText(rng, 2));
        const bool factory = rng() % 4 == 0;
        add((factory ? "/f/" : "/u/") + std::to_string(i), randomText(rng, 4, " "), randomText(rng, 2, " "), tags,
            factory);
    }
    // Folded columns written by another version of the plug-in.
    for (const char* column : {"name_norm", "author_norm", "tags_norm"})
        for (int i = 0; i < 40; ++i) {
            // Writes raw pieces straight into the folded columns, bypassing the store. bruteForce
            // folds the names itself and would not see these values, so this test compares only
            // with the reference.
            Statement st = db.prepare(std::string("UPDATE presets SET ") + column + " = ? WHERE path = ?");
            const std::string text = randomText(rng, 4);
            st.bind(1, std::string_view(text)).bind(2, std::string_view(added[rng() % added.size()].path));
            ASSERT_TRUE(st.execute()) << db.lastError();
        }

    // Limits of 0 to 11 and offsets of -2 to 9 appear in a quarter of the queries each; the rest
    // use 500 and 0.
    for (int q = 0; q < 400; ++q) {
        PresetQuery query;
        query.text = randomText(rng, 3, " ");
        if (rng() % 3 == 0)
            query.tags.push_back(randomText(rng, 2));
        query.factoryFilter = static_cast<int>(rng() % 3);
        query.limit = rng() % 4 == 0 ? static_cast<int>(rng() % 12) : 500;
        query.offset = rng() % 4 == 0 ? static_cast<int>(rng() % 12) - 2 : 0;
        SCOPED_TRACE("query " + std::to_string(q));
        expectSameAsReference(store, db, query);
    }
}

// Writes of every kind between searches: the store's own (also in
// transactions rolled back), plain SQL on the same connection and commits of
// another connection. Each search must see the index as it is.
TEST_F(PresetSearchTest, RandomWritesBetweenSearchesLeaveTheAnswersTrue)
{
    std::mt19937 rng(77);
    // A second connection to the same file, whose writes the store must notice in later searches.
    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    auto randomRow = [&] {
        PresetRow row;
        row.isFactory = rng() % 4 == 0;
        // Paths are drawn from only 30 numbers per kind, so most writes hit rows that already
        // exist.
        row.path = (row.isFactory ? "/f/" : "/u/") + std::to_string(rng() % 30);
        // One row in ten belongs to another product; such rows must never appear in this store's
        // answers.
        row.product = rng() % 10 == 0 ? "other-product" : "tesk-shaper";
        row.root = row.isFactory ? "/f" : "/u";
        row.name = randomText(rng, 3, " ");
        row.author = randomText(rng, 2, " ");
        for (int t = static_cast<int>(rng() % 3); t > 0; --t)
            row.tags.push_back(randomText(rng, 2));
        return row;
    };
    // A removal draws a whole row just for its path, so it may name a path that is not stored.
    auto storeWrite = [&] {
        if (rng() % 3 == 0)
            store.remove(randomRow().path);
        else
            store.upsert(randomRow());
    };
    for (int i = 0; i < 40; ++i)
        store.upsert(randomRow());

    for (int step = 0; step < 150; ++step) {
        switch (rng() % 6) {
        case 0:
        case 1:
            storeWrite();
            break;
        case 2: {
            // When not committed, the transaction is rolled back as tx leaves scope, which the
            // rollback check in AnswersFollowEveryChangeOfTheIndex relies on.
            Transaction tx(db);
            for (int n = 1 + static_cast<int>(rng() % 3); n > 0; --n)
                storeWrite();
            if (rng() % 2 == 0)
                tx.commit();
            break;
        }
        case 3: {
            // Sets the folded column to the raw, unfolded name, as a writer other than the store
            // might.
            Statement st = db.prepare("UPDATE presets SET name = ?, name_norm = ? WHERE path = ?");
            const std::string name = randomText(rng, 2);
            st.bind(1, std::string_view(name)).bind(2, std::string_view(name));
            st.bind(3, std::string_view(randomRow().path));
            ASSERT_TRUE(st.execute());
            break;
        }
        case 4: {
            // Committed by the other connection, so this connection learns of it only from the
            // database file.
            Statement st = other.prepare("DELETE FROM preset_tags WHERE preset_id IN"
                                         " (SELECT id FROM presets WHERE path = ?)");
            st.bind(1, std::string_view(randomRow().path));
            ASSERT_TRUE(st.execute());
            break;
        }
        default:
            // Half the time the list lacks "/f", the root of every factory row written here.
            store.retainOnlyRoots(std::vector<std::string>{"/u", rng() % 2 == 0 ? "/f" : "/x"});
            break;
        }
        for (int q = 0; q < 2; ++q) {
            PresetQuery query;
            // A third of the queries have empty text and so use the plain listing order.
            query.text = rng() % 3 == 0 ? "" : randomText(rng, 2, " ");
            if (rng() % 4 == 0)
                query.tags.push_back(randomText(rng, 1));
            query.factoryFilter = static_cast<int>(rng() % 3);
            SCOPED_TRACE("step " + std::to_string(step) + " query " + std::to_string(q));
            expectSameAsReference(store, db, query);
        }
    }
}

TEST_F(PresetSearchTest, AnswersFollowEveryChangeOfTheIndex)
{
    add("/u/1", "Warm Pad", "", {"pad"});
    ASSERT_EQ(paths(textQuery("pad")), std::vector<std::string>{"/u/1"});

    // A write of this connection, and one rolled back.
    add("/u/2", "Cold Pad", "", {"pad"});
    // Both names contain "pad" but neither starts with it, so the name order decides: "cold pad"
    // before "warm pad".
    EXPECT_EQ(paths(textQuery("pad")), (std::vector<std::string>{"/u/2", "/u/1"}));
    {
        Transaction tx(db);
        ASSERT_TRUE(store.remove("/u/1"));
        // Inside the open transaction, the removal is already visible to this connection's search.
        EXPECT_EQ(paths(textQuery("pad")), std::vector<std::string>{"/u/2"}) << "inside the transaction";
    }
    EXPECT_EQ(paths(textQuery("pad")), (std::vector<std::string>{"/u/2", "/u/1"})) << "after the rollback";

    // A commit of another connection.
    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    // The new folded name starts with "pad", which moves /u/1 ahead of "Cold Pad".
    ASSERT_TRUE(other.exec("UPDATE presets SET name = 'Pad Zero', name_norm = 'padzero' WHERE path = '/u/1'"));
    // With /u/2's tags deleted, the tag filter finds only /u/1 and the tag counts hold one "pad".
    ASSERT_TRUE(other.exec("DELETE FROM preset_tags WHERE preset_id = (SELECT id FROM presets WHERE path = '/u/2')"));
    EXPECT_EQ(paths(textQuery("pad")), (std::vector<std::string>{"/u/1", "/u/2"}));
    PresetQuery tagged;
    tagged.tags = {"pad"};
    EXPECT_EQ(paths(tagged), std::vector<std::string>{"/u/1"});
    ASSERT_EQ(store.tagCounts(PresetQuery{}).size(), 1u);
    EXPECT_EQ(store.tagCounts(PresetQuery{})[0].count, 1);

    // The schema built again, empty.
    ASSERT_TRUE(store.resetSchema());
    ASSERT_TRUE(store.createFreshSchema("v"));
    EXPECT_TRUE(paths(textQuery("")).empty());
}

// Writes as a scan makes them: many in one transaction, through the
// revision-conditional calls, of rows whose place in the order changes.
class PresetBatchTest : public PresetSearchTest {
protected:
    // Rows for the batch tests: about one in five is a factory preset, and besides other products
    // some rows have an empty product string.
    PresetRow randomRow(std::mt19937& rng, int paths)
    {
        PresetRow row;
        row.isFactory = rng() % 5 == 0;
        row.path = (row.isFactory ? "/f/" : "/u/") + std::to_string(rng() % paths);
        row.product = rng() % 12 == 0 ? "other-product" : (rng() % 6 == 0 ? "" : "tesk-shaper");
        row.root = row.isFactory ? "/f" : "/u";
        // Names that often tie, so that the path decides their order.
        row.name = rng() % 3 == 0 ? "Same Name" : randomText(rng, 3, " ");
        row.author = randomText(rng, 2, " ");
        row.description = randomText(rng, 2, " ");
        row.pluginVersion = std::to_string(rng() % 3);
        row.mtime = static_cast<std::int64_t>(rng() % 100000);
        // mtimeNs extends mtime with six more digits; for example, mtime 42 and a draw of 7 give
        // 42000007.
        row.mtimeNs = row.mtime * 1000000 + static_cast<std::int64_t>(rng() % 1000000);
        row.sizeBytes = static_cast<std::int64_t>(rng() % 5000);
        for (int t = static_cast<int>(rng() % 4); t > 0; --t)
            row.tags.push_back(randomText(rng, 2));
        return row;
    }

    // The mark is taken just before the write, with nothing written in between. Half of the draws
    // (3, 4 and 5) use upsertIfUnchanged.
    void writeRandomly(std::mt19937& rng, int paths)
    {
        const IndexMark mark = store.mark();
        switch (rng() % 6) {
        case 0:
            store.removeIfUnchanged(randomRow(rng, paths).path, mark);
            break;
        case 1:
            store.remove(randomRow(rng, paths).path);
            break;
        case 2:
            store.upsert(randomRow(rng, paths));
            break;
        default:
            store.upsertIfUnchanged(randomRow(rng, paths), mark);
            break;
        }
    }

    // First lists every row with a limit larger than any fill, then runs three random queries, the
    // first with empty text.
    void expectTrueAnswers(std::mt19937& rng)
    {
        PresetQuery all;
        all.limit = 100000;
        expectSameAsReference(store, db, all);
        for (int q = 0; q < 3; ++q) {
            PresetQuery query;
            query.text = q == 0 ? "" : randomText(rng, 2, " ");
            if (rng() % 3 == 0)
                query.tags.push_back(randomText(rng, 1));
            query.factoryFilter = static_cast<int>(rng() % 3);
            query.offset = static_cast<int>(rng() % 4);
            SCOPED_TRACE("query " + std::to_string(q));
            expectSameAsReference(store, db, query);
        }
    }

    // `presets` writes over as many paths, then a search that keeps them.
    void fill(std::mt19937& rng, int presets)
    {
        for (int i = 0; i < presets; ++i)
            store.upsert(randomRow(rng, presets));
        expectTrueAnswers(rng);
    }

    // `writes` random writes over `paths` paths in one transaction, which is
    // committed or rolled back.
    void batch(std::mt19937& rng, int writes, int paths, bool commit = true)
    {
        // The ASSERT on commit leaves only this helper when the commit fails.
        Transaction tx(db);
        for (int i = 0; i < writes; ++i)
            writeRandomly(rng, paths);
        if (commit)
            ASSERT_TRUE(tx.commit());
    }

    // Read-only counters of how often the store's search cache loaded everything or read single
    // presets again.
    PresetStore::SearchCacheReads reads() const { return store.searchCacheReads(); }
};

TEST_F(PresetBatchTest, ABatchShowsInTheNextSearchAsTheStoreWroteItWithoutReadingAgain)
{
    std::mt19937 rng(5);
    fill(rng, 150);
    const PresetStore::SearchCacheReads before = reads();

    // 120 writes over 260 paths in one committed transaction, followed by two writes outside any
    // transaction.
    batch(rng, 120, 260);
    store.upsert(randomRow(rng, 260));
    store.remove(randomRow(rng, 260).path);

    expectTrueAnswers(rng);
    // Neither counter moves: the store's record of its own writes is enough to answer correctly.
    EXPECT_EQ(reads().fullLoads, before.fullLoads);
    EXPECT_EQ(reads().presetsReadAgain, before.presetsReadAgain);
}

TEST_F(PresetBatchTest, ABatchRolledBackIsReadAgainNotTakenAsWritten)
{
    std::mt19937 rng(6);
    fill(rng, 150);
    const PresetStore::SearchCacheReads before = reads();

    // A rolled-back batch of 40 writes; the answers that follow must not show any of them.
    batch(rng, 40, 200, false);
    expectTrueAnswers(rng);

    // A batch that stands, then a rollback of anything: what the batch wrote
    // can no longer be told from what was undone.
    batch(rng, 40, 200);
    {
        // An empty transaction that is rolled back as it leaves scope.
        Transaction nothing(db);
    }
    expectTrueAnswers(rng);
    EXPECT_EQ(reads().fullLoads, before.fullLoads);
    // Rows are read again but the index is not loaded whole.
    EXPECT_GT(reads().presetsReadAgain, before.presetsReadAgain);
}

TEST_F(PresetBatchTest, FollowingAScanTakesItsRowsInAsTheyCommit)
{
    std::mt19937 rng(7);
    fill(rng, 50);
    const PresetStore::SearchCacheReads before = reads();

    constexpr int kBatches = 7;
    for (int round = 0; round < kBatches; ++round) {
        Transaction tx(db);
        // A mark taken at the start of each transaction. Every path "/u/new/k" is new, so each
        // conditional upsert is expected to report Done.
        const IndexMark mark = store.mark();
        for (int i = 0; i < 48; ++i) {
            PresetRow row = randomRow(rng, 50);
            row.path = "/u/new/" + std::to_string(round * 48 + i);
            ASSERT_EQ(store.upsertIfUnchanged(row, mark), ConditionalWrite::Done);
        }
        ASSERT_TRUE(tx.commit());
        // Called after every commit, as a scan that follows its own batches would do.
        store.followCommittedWrites();
    }
    // A rollback after them: the rows taken in already are not read again,
    // and neither is the whole index.
    {
        Transaction nothing(db);
    }
    expectTrueAnswers(rng);
    EXPECT_EQ(reads().fullLoads, before.fullLoads);
    // Fewer than the 7 × 48 = 336 rows written are read again after the rollback.
    EXPECT_LT(reads().presetsReadAgain - before.presetsReadAgain, kBatches * 48u);
}

TEST_F(PresetBatchTest, AnotherConnectionsCommitAmongTheBatchesIsReadNotPassedOver)
{
    std::mt19937 rng(9);
    fill(rng, 300);

    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    for (int round = 0; round < 3; ++round) {
        // 300 writes over 600 paths, committed by this connection.
        batch(rng, 300, 600);
        // Between the batch's commit and its taking in, as another process
        // may write at any time.
        ASSERT_TRUE(other.exec("UPDATE presets SET name = 'Other ' || id, name_norm = 'other' || id"
                               " WHERE id % 7 = " + std::to_string(round)));
        // Together with the update above, round r renames rows whose id % 7 == r (id 14 in round 0
        // becomes "Other 14", folded "other14") and deletes rows whose id % 11 == r;
        // followCommittedWrites must not hide these rows.
        ASSERT_TRUE(other.exec("DELETE FROM presets WHERE id % 11 = " + std::to_string(round)));
        store.followCommittedWrites();
        SCOPED_TRACE("round " + std::to_string(round));
        expectTrueAnswers(rng);
    }
}

TEST_F(PresetBatchTest, RandomBatchesRollbacksAndFollowingLeaveTheAnswersTrue)
{
    std::mt19937 rng(8);
    fill(rng, 80);

    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        // A quarter of the steps write 1 to 300 rows, the rest 1 to 20.
        const int writes = rng() % 4 == 0 ? 1 + static_cast<int>(rng() % 300) : 1 + static_cast<int>(rng() % 20);
        // One batch in five is rolled back.
        const bool commit = rng() % 5 != 0;
        batch(rng, writes, 400, commit);
        // Following the commits runs only half the time, so some searches see commits that have
        // not been followed.
        if (rng() % 2 == 0)
            store.followCommittedWrites();
        if (rng() % 3 == 0)
            expectTrueAnswers(rng);
    }
    // One final check, because the last steps may have skipped it.
    expectTrueAnswers(rng);
}

} // namespace
} // namespace tesk::db
