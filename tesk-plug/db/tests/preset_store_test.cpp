/*
 * Tests PresetStore against a real SQLite file in a temporary folder. They cover schema creation,
 * re-initialisation and version handling, in-place migration of earlier layouts, tag cleaning and
 * normalised columns, upsert and remove with their full-text entries, root retention,
 * case-insensitive path look-up, and the mark-based conditional writes. The fixture opens one
 * Database per test and initialises the schema in SetUp, so each TEST_F starts from an empty
 * version-1 index written for the product "tesk-shaper". Tests that need a second connection, a
 * read-only file or a schema built elsewhere open their own Database on the same path. The helpers
 * read results through plain SQL, so checks do not rely only on the store's own getters.
 */
#include "preset_store.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

namespace tesk::db {
namespace {

using testing::TempDir;

// Members are declared as dir, db, store and destroyed in reverse order. The store, which holds
// db, goes first, and the folder holding the file goes last.
class PresetStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.open(dir / "tesk.db", DatabaseOptions{}));
        // lastError is streamed so a failed initialisation shows its reason. The version string
        // passed here is what later tests read back as presets.created_by_version.
        ASSERT_TRUE(store.initSchema("2026.09.170")) << store.lastError();
    }

    // Builds a minimal row whose name is derived from its path, so rows differ in full-text
    // content. For example, "/u/a.tkpreset" gets the name "Name of /u/a.tkpreset". product is left
    // as PresetRow constructs it.
    PresetRow makeRow(std::string path, std::string root = "/u", std::vector<std::string> tags = {})
    {
        PresetRow row;
        row.path = std::move(path);
        row.root = std::move(root);
        row.name = "Name of " + row.path;
        row.author = "Author";
        row.tags = std::move(tags);
        return row;
    }

    std::int64_t scalar(const std::string& sql)
    {
        Statement st = db.prepare(sql);
        // -999 marks "no row", a value no COUNT can give, so a missing row fails an equality check
        // instead of passing as 0.
        return st.step() ? st.int64(0) : -999;
    }

    std::string text(const std::string& sql)
    {
        Statement st = db.prepare(sql);
        // "<no row>" keeps an absent row apart from a stored empty string.
        return st.step() ? st.text(0) : "<no row>";
    }

    std::vector<std::string> tagsOf(std::int64_t id)
    {
        std::vector<std::string> tags;
        // Tags are read straight from preset_tags, sorted by tag, so comparisons do not depend on
        // insertion order.
        Statement st = db.prepare("SELECT tag FROM preset_tags WHERE preset_id = ? ORDER BY tag");
        st.bind(1, id);
        while (st.step())
            tags.push_back(st.text(0));
        return tags;
    }

    bool ftsIsConsistent()
    {
        // Inserting the 'integrity-check' command into the full-text table makes SQLite report an
        // error when the index disagrees with its content. exec returning true therefore means the
        // two agree.
        return db.exec("INSERT INTO presets_fts(presets_fts) VALUES('integrity-check')");
    }

    TempDir dir;
    Database db;
    // The store keeps a reference to db, so it must be declared after it. Tests below show that
    // count, remove, retainOnlyRoots, cachedStamps and the path look-up see only rows of this
    // product.
    PresetStore store{db, "tesk-shaper"};
};

TEST_F(PresetStoreTest, FreshSchemaHasTablesTriggersAndMetaKeys)
{
    // Each table, trigger and index must appear exactly once in sqlite_master after a fresh
    // initSchema.
    for (const char* name : {"presets", "preset_tags", "presets_fts", "presets_ai", "presets_ad", "presets_au",
                             "idx_presets_root", "idx_presets_name", "idx_presets_name_norm", "idx_preset_tags_tag"}) {
        Statement st = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = ?");
        st.bind(1, std::string_view(name));
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.int64(0), 1) << name;
    }
    // The version is stored as text, and schemaVersion parses it to an int.
    EXPECT_EQ(store.getMeta("presets.schema_version"), "1");
    EXPECT_EQ(store.getMeta("product"), "tesk-shaper");
    EXPECT_EQ(store.getMeta("presets.created_by_version"), "2026.09.170");
    EXPECT_EQ(store.schemaVersion(), 1);
}

TEST_F(PresetStoreTest, InitialisingAgainChangesNothing)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"Pad"})));

    // A second connection to the same file, initialised with another version string, must find the
    // schema and reuse it.
    Database again;
    ASSERT_TRUE(again.open(dir / "tesk.db", DatabaseOptions{}));
    PresetStore reopened(again, "tesk-shaper");
    ASSERT_TRUE(reopened.initSchema("2030.01.1"));

    EXPECT_EQ(reopened.count(), 1);
    // created_by_version is written only when the schema is built, not on every initialisation.
    EXPECT_EQ(reopened.getMeta("presets.created_by_version"), "2026.09.170");
    ASSERT_TRUE(reopened.byPath("/u/a.tkpreset"));
    EXPECT_EQ(reopened.byPath("/u/a.tkpreset")->tags, std::vector<std::string>{"Pad"});
}

TEST_F(PresetStoreTest, AnotherSchemaVersionRebuildsAnEmptyIndexAndKeepsOtherMeta)
{
    // Each stored value yields a version other than 1 and other than 0. Per
    // SchemaVersionParsesLikeStoi, "2" gives 2, "abc" and "99999999999" give -1, and "-1" gives
    // -1. Each must make initSchema drop and rebuild the preset tables.
    for (const char* stored : {"2", "abc", "-1", "99999999999"}) {
        SCOPED_TRACE(stored);
        // The row is written again in every pass, because the previous pass left an empty index.
        ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"Pad"})));
        // product is overwritten so the check below shows that the rebuild writes the store's own
        // product back.
        ASSERT_TRUE(store.setMeta("product", "written-by-someone-else"));
        ASSERT_TRUE(store.setMeta("other.key", "kept"));
        ASSERT_TRUE(store.setMeta("presets.schema_version", stored));

        ASSERT_TRUE(store.initSchema("2027.01.1")) << store.lastError();

        EXPECT_EQ(store.schemaVersion(), 1);
        EXPECT_EQ(store.count(), 0);
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM preset_tags"), 0);
        // Meta keys outside the preset schema survive the rebuild.
        EXPECT_EQ(store.getMeta("other.key"), "kept");
        EXPECT_EQ(store.getMeta("product"), "tesk-shaper");
        EXPECT_EQ(store.getMeta("presets.created_by_version"), "2027.01.1");
        EXPECT_TRUE(ftsIsConsistent());
    }
}

TEST_F(PresetStoreTest, ExistingTablesWithoutAVersionKeyFailToInitialise)
{
    // "0x1" reads as 0, which means "no schema yet": creating it over the
    // existing tables must fail rather than mix two schemas.
    for (const char* stored : {"", "0x1"}) {
        SCOPED_TRACE(stored);
        // The empty entry stands for an absent key: the row is deleted instead of a value being
        // stored.
        if (*stored == 0)
            ASSERT_TRUE(db.exec("DELETE FROM tesk_meta WHERE key = 'presets.schema_version'"));
        else
            ASSERT_TRUE(store.setMeta("presets.schema_version", stored));
        // Both spellings read as version 0, while the preset tables from SetUp still exist.
        EXPECT_EQ(store.schemaVersion(), 0);
        EXPECT_FALSE(store.initSchema("x"));
        // A failed initSchema must not leave a transaction open on the connection.
        EXPECT_FALSE(db.inTransaction());
    }
}

TEST(PresetStoreRaceTest, ASchemaBuiltByAnotherConnectionMeanwhileIsAccepted)
{
    // initSchema on the late connection starts while the version key is still missing. It must
    // accept the schema the other connection commits meanwhile, instead of failing as in
    // ExistingTablesWithoutAVersionKeyFailToInitialise.
    TempDir dir;
    // The schema statements as the store writes them, taken from a template.
    std::vector<std::string> schemaSql;
    {
        Database model;
        ASSERT_TRUE(model.open(dir / "model.db", DatabaseOptions{}));
        PresetStore modelStore(model, "tesk-shaper");
        ASSERT_TRUE(modelStore.initSchema("v"));
        // ORDER BY rowid replays the statements in creation order, so tables come before the
        // indexes and triggers on them. The presets_fts_ tables are left out because creating the
        // presets_fts virtual table makes them itself.
        Statement st = model.prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name <> 'tesk_meta'"
                                     " AND name NOT LIKE 'presets_fts_%' ORDER BY rowid");
        while (st.step())
            schemaSql.push_back(st.text(0));
    }

    // The other connection holds the write lock while this store reads the
    // version (still none), then builds the schema and commits.
    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    PresetStore otherStore(other, "tesk-shaper");
    // tesk_meta is created before the transaction, because setMeta below writes into it.
    ASSERT_TRUE(otherStore.ensureMetaTable());
    // The schema statements and the version key share one transaction. The late connection
    // therefore sees them all at once on commit, or none of them.
    Transaction building(other);
    ASSERT_TRUE(building.active);

    bool initialised = false;
    std::thread late([&] {
        Database db;
        PresetStore store(db, "tesk-shaper");
        // initialised is written only by the thread and read after join.
        initialised = db.open(dir / "tesk.db", DatabaseOptions{}) && store.initSchema("v");
    });
    // The pause gives the thread time to reach initSchema before any schema exists. It makes the
    // race likely but does not force it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (const std::string& sql : schemaSql)
        ASSERT_TRUE(other.exec(sql)) << sql << ": " << other.lastError();
    ASSERT_TRUE(otherStore.setMeta("presets.schema_version", "1"));
    ASSERT_TRUE(building.commit());
    late.join();

    // The late connection must accept the schema the other connection built.
    EXPECT_TRUE(initialised);
}

// resetSchema removes the preset tables and the version and created_by keys but keeps product and
// unrelated meta keys. createFreshSchema then builds the schema once and refuses a second build.
TEST_F(PresetStoreTest, ResetDropsTheIndexAndCreateBuildsItOnlyOnce)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"Pad"})));
    ASSERT_TRUE(store.setMeta("other.key", "kept"));

    ASSERT_TRUE(store.resetSchema()) << store.lastError();
    EXPECT_EQ(store.schemaVersion(), 0);
    EXPECT_EQ(store.getMeta("presets.created_by_version"), "");
    EXPECT_EQ(store.getMeta("product"), "tesk-shaper");
    EXPECT_EQ(store.getMeta("other.key"), "kept");
    // LIKE 'preset%' matches presets, preset_tags, presets_fts with its shadow tables, and the
    // presets_ triggers, so a count of 0 means all of them were dropped.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'preset%'"), 0);

    ASSERT_TRUE(store.createFreshSchema("2031.1.1")) << store.lastError();
    EXPECT_EQ(store.schemaVersion(), 1);
    EXPECT_EQ(store.getMeta("presets.created_by_version"), "2031.1.1");
    EXPECT_EQ(store.count(), 0);

    // A second build runs into the existing tables and changes nothing.
    EXPECT_FALSE(store.createFreshSchema("other"));
    // The refused build must roll back inside createFreshSchema and keep the first build's version
    // string.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(store.getMeta("presets.created_by_version"), "2031.1.1");
}

TEST_F(PresetStoreTest, SchemaVersionParsesLikeStoi)
{
    // Worked cases. "  7" gives 7 because leading spaces are skipped, and "12abc" gives 12 because
    // trailing text is ignored. "0x1" gives 0 because only decimal digits are read. "abc" has no
    // digits and gives -1, and "99999999999" is out of int range and also gives -1. "-3" stays -3.
    const std::vector<std::pair<std::string, int>> cases = {
        {"1", 1}, {"  7", 7}, {"12abc", 12}, {"0x1", 0}, {"-3", -3}, {"abc", -1}, {"99999999999", -1}};
    for (const auto& [stored, expected] : cases) {
        ASSERT_TRUE(store.setMeta("presets.schema_version", stored));
        EXPECT_EQ(store.schemaVersion(), expected) << stored;
    }
}

TEST(CleanTagsTest, TrimsDropsEmptiesAndCaseDuplicatesInOrder)
{
    // Each case trims space, tab, CR and LF at both ends, drops empty tags, and drops later tags
    // equal to an earlier one ignoring ASCII case, keeping the first spelling and the order. For
    // example, {"b","A","a","B"} gives {"b","A"}. Inner runs of spaces are kept, so "Two  Words"
    // repeats "two  words".
    const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
        {{" Pad", "pad", "", "Warm "}, {"Pad", "Warm"}},
        {{"\t\r\n", "  "}, {}},
        {{"b", "A", "a", "B"}, {"b", "A"}},
        {{"Über", "über", "ÜBER"}, {"Über", "über"}},  // only ASCII case folds
        {{"\vx\v"}, {"\vx\v"}},                                // vertical tab is not trimmed
        {{"two  words ", "Two  Words"}, {"two  words"}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(cleanTags(input), expected);
}

TEST_F(PresetStoreTest, UpsertStoresCleanedTagsAndFoldedColumns)
{
    PresetRow row = makeRow("/u/a.tkpreset", "/u", {" Pad", "pad", "", "Warm "});
    row.name = "Big Bass!";
    row.author = "DJ Über";
    row.product.clear();
    ASSERT_TRUE(store.upsert(row));

    // The table holds one row here, so the unfiltered query yields its id.
    const std::int64_t id = scalar("SELECT id FROM presets");
    EXPECT_EQ(tagsOf(id), (std::vector<std::string>{"Pad", "Warm"}));
    // tags_norm holds the cleaned tags lower-cased and joined by single spaces.
    EXPECT_EQ(text("SELECT tags_norm FROM presets"), "pad warm");
    // name_norm lower-cases ASCII letters and drops the space and the '!', so "Big Bass!" gives
    // "bigbass".
    EXPECT_EQ(text("SELECT name_norm FROM presets"), "bigbass");
    // The space is dropped but Ü is kept as written, because only ASCII letters are folded.
    EXPECT_EQ(text("SELECT author_norm FROM presets"), "djÜber");
    // An empty product is replaced by the store's own product.
    EXPECT_EQ(text("SELECT product FROM presets"), "tesk-shaper");
}

TEST_F(PresetStoreTest, UpsertOfAnIndexedPathKeepsTheIdAndReplacesEverything)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"one", "two"})));
    ASSERT_TRUE(store.upsert(makeRow("/u/b.tkpreset")));
    const std::int64_t id = scalar("SELECT id FROM presets WHERE path = '/u/a.tkpreset'");

    PresetRow changed = makeRow("/u/a.tkpreset", "/f", {"three"});
    // An upsert matches on path, so the id carried by the row is not used and the stored id stays
    // the same.
    changed.id = 12345;  // ignored
    changed.isFactory = true;
    changed.name = "Renamed";
    changed.mtime = 42;
    changed.sizeBytes = 7;
    // Every column and the whole tag set are replaced. The other row stays, so count remains 2.
    ASSERT_TRUE(store.upsert(changed));

    const std::optional<PresetRow> row = store.byPath("/u/a.tkpreset");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->id, id);
    EXPECT_EQ(row->root, "/f");
    EXPECT_TRUE(row->isFactory);
    EXPECT_EQ(row->name, "Renamed");
    EXPECT_EQ(row->mtime, 42);
    EXPECT_EQ(row->sizeBytes, 7);
    EXPECT_EQ(row->tags, std::vector<std::string>{"three"});
    EXPECT_EQ(store.count(), 2);
    EXPECT_TRUE(ftsIsConsistent());
    // Phrase queries on the full-text table find the new name and no longer find the old one.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM presets_fts WHERE presets_fts MATCH '\"renamed\"'"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM presets_fts WHERE presets_fts MATCH '\"nameof/u/a\"'"), 0);
}

TEST_F(PresetStoreTest, UpsertInsideAnOuterTransactionIsRolledBackWithIt)
{
    {
        Transaction outer(db);
        ASSERT_TRUE(outer.active);
        ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"x"})));
        // upsert must not commit on its own inside the caller's transaction, so the rollback below
        // undoes the row, its tags and its full-text entry.
        EXPECT_TRUE(db.inTransaction());
        outer.rollback();
    }
    EXPECT_EQ(store.count(), 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM preset_tags"), 0);
    EXPECT_TRUE(ftsIsConsistent());
}

TEST_F(PresetStoreTest, FailedUpsertWritesNeitherRowNorTags)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"old"})));
    // The trigger makes upsert fail while writing tags, so everything upsert wrote before that
    // step must be undone.
    ASSERT_TRUE(db.exec("CREATE TRIGGER refuse_boom BEFORE INSERT ON preset_tags WHEN new.tag = 'boom'"
                        " BEGIN SELECT RAISE(ABORT, 'no boom'); END"));

    PresetRow changed = makeRow("/u/a.tkpreset", "/u", {"new", "boom"});
    changed.name = "Changed";
    // The first call updates an indexed row and the second inserts a new one; both must fail.
    EXPECT_FALSE(store.upsert(changed));
    EXPECT_FALSE(store.upsert(makeRow("/u/b.tkpreset", "/u", {"boom"})));

    // Neither failure may leave a transaction open, and the old name and tags remain.
    EXPECT_FALSE(db.inTransaction());
    EXPECT_EQ(store.count(), 1);
    EXPECT_EQ(store.byPath("/u/a.tkpreset")->name, "Name of /u/a.tkpreset");
    EXPECT_EQ(store.byPath("/u/a.tkpreset")->tags, std::vector<std::string>{"old"});
    EXPECT_TRUE(ftsIsConsistent());
}

TEST_F(PresetStoreTest, RemoveTakesTagsAndFullTextEntryAndSparesOtherProducts)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"x", "y"})));
    PresetRow foreign = makeRow("/u/other.tkpreset");
    foreign.product = "other-product";
    ASSERT_TRUE(store.upsert(foreign));
    ASSERT_TRUE(store.upsert(makeRow("/u/c.tkpreset", "/u", {"z"})));

    // remove succeeds even when it matches nothing: here the other product's row and the missing
    // path. It deletes only this product's row.
    EXPECT_TRUE(store.remove("/u/a.tkpreset"));
    EXPECT_TRUE(store.remove("/u/other.tkpreset"));  // runs, deletes nothing
    EXPECT_TRUE(store.remove("/u/missing.tkpreset"));

    // The other product's row and c remain. Only c's tag "z" is left, because the other product's
    // row had no tags.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM presets"), 2);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM preset_tags"), 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM presets_fts WHERE presets_fts MATCH '\"nameof/u/a\"'"), 0);
    EXPECT_TRUE(ftsIsConsistent());
}

TEST_F(PresetStoreTest, RetainOnlyRootsDeletesRowsOfOtherRootsOfThisProduct)
{
    for (const char* root : {"A", "B", "C", "C"})
        ASSERT_TRUE(store.upsert(makeRow(std::string(root) + "/" + std::to_string(store.count()), root)));
    PresetRow foreign = makeRow("D/x", "D");
    foreign.product = "other-product";
    ASSERT_TRUE(store.upsert(foreign));

    // An empty list is a no-op that deletes nothing; it does not clear every root.
    EXPECT_EQ(store.retainOnlyRoots({}), 0);
    EXPECT_EQ(store.count(), 4);

    const std::vector<std::string> keep = {"A", "B"};
    // Keeping A and B deletes the two C rows, and the call returns that number.
    EXPECT_EQ(store.retainOnlyRoots(keep), 2);
    EXPECT_EQ(store.count(), 2);
    // The other product's row under root D is never touched.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM presets WHERE root = 'D'"), 1);
    EXPECT_TRUE(ftsIsConsistent());
}

TEST_F(PresetStoreTest, CachedStampsListOneRootOfThisProduct)
{
    PresetRow a = makeRow("/u/a", "/u");
    a.mtime = 1000;
    a.sizeBytes = 10;
    PresetRow b = makeRow("/f/b", "/f");
    PresetRow foreign = makeRow("/u/c", "/u");
    foreign.product = "other";
    for (const PresetRow& row : {a, b, foreign})
        ASSERT_TRUE(store.upsert(row));

    // Stamps are keyed by path and cover only root "/u" rows of this product. b lies in /f and
    // foreign belongs to another product.
    const auto stamps = store.cachedStamps("/u");
    ASSERT_EQ(stamps.size(), 1u);
    // The row's mtime comes back as the stamp's mtimeMs.
    EXPECT_EQ(stamps.at("/u/a").mtimeMs, 1000);
    EXPECT_EQ(stamps.at("/u/a").sizeBytes, 10);
    // An unknown root gives an empty map.
    EXPECT_TRUE(store.cachedStamps("/nowhere").empty());
}

namespace {

bool hasSpellingIndex(Database& db)
{
    // This index is created lazily by the path look-up, not by the schema.
    Statement index = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_presets_path_nocase'");
    return index.step() && index.int64(0) == 1;
}

void writeSpellings(PresetStore& store)
{
    // For "/u/pad.x" three of these must match: /u/Pad.x, /u/PAD.x and /U/pad.x, with case
    // differences anywhere, the folder included. /u/Pads.x differs in length, and á in /u/pád.x is
    // not an ASCII letter.
    for (const char* path : {"/u/Pad.x", "/u/PAD.x", "/u/Pads.x", "/U/pad.x", "/u/pád.x"}) {
        PresetRow row;
        row.path = path;
        row.root = "/u";
        row.name = path;
        ASSERT_TRUE(store.upsert(row));
    }
    // A matching spelling of another product must not be returned.
    PresetRow foreign;
    foreign.path = "/u/pAd.x";
    foreign.root = "/u";
    foreign.product = "other";
    ASSERT_TRUE(store.upsert(foreign));
}

void expectSpellingsOfPad(PresetStore& store)
{
    // nullopt would mean the look-up failed. The order of results is not fixed, so they are sorted
    // before comparing.
    std::optional<std::vector<std::string>> spellings = store.pathsSpelledAlike("/u/pad.x");
    ASSERT_TRUE(spellings);
    std::sort(spellings->begin(), spellings->end());
    EXPECT_EQ(*spellings, (std::vector<std::string>{"/U/pad.x", "/u/PAD.x", "/u/Pad.x"}));
    // A path with no match yields an empty vector, not nullopt.
    EXPECT_EQ(store.pathsSpelledAlike("/u/none.x"), std::vector<std::string>{});
}

} // namespace

// The other spellings of a path (ASCII letters in either case) are found
// through an index that the first look-up makes, so that no scan anywhere
// else writes it; a file that cannot take it is read whole instead.
TEST(PresetStoreSpellingTest, OtherSpellingsOfAPathAreFoundThroughAnIndexThatTheFirstLookUpMakes)
{
    // Neither initSchema nor the upserts create the index; only the first pathsSpelledAlike call
    // does.
    TempDir folder;
    Database db;
    ASSERT_TRUE(db.open(folder / "tesk.db", DatabaseOptions{}));
    PresetStore store(db, "tesk-shaper");
    ASSERT_TRUE(store.initSchema("2030.01.1")) << store.lastError();
    writeSpellings(store);
    EXPECT_FALSE(hasSpellingIndex(db));

    expectSpellingsOfPad(store);
    EXPECT_TRUE(hasSpellingIndex(db));
}

// A folder that ignores case may take a letter beyond ASCII for an ASCII
// one (ı and İ for I, ſ for s, the Kelvin sign for k): the rows so spelled
// are found for an ASCII name too, wherever in the name the letters stand.
TEST(PresetStoreSpellingTest, LettersBeyondAsciiThatFoldOntoAsciiOnesAreFoundToo)
{
    // The stored names mix dotless ı, long ſ and the Kelvin sign with ASCII spellings, plus near
    // misses. Kirmizi2 and Kic differ in length, Sofa differs in a letter, and été shares nothing.
    TempDir folder;
    Database db;
    ASSERT_TRUE(db.open(folder / "tesk.db", DatabaseOptions{}));
    PresetStore store(db, "tesk-shaper");
    ASSERT_TRUE(store.initSchema("2030.01.1")) << store.lastError();
    for (const char* path : {"/u/K\u0131rm\u0131z\u0131.x", "/u/KIRMIZI.x", "/u/kirmizi.x", "/u/Kirmizi2.x",
                             "/u/\u017foft.x", "/u/SOFT.x", "/u/Sofa.x", "/u/SASS.x", "/u/sa\u017fs.x",
                             "/u/\u017fa\u017f\u017f.x", "/u/\u212aick.x",
                             "/u/Kick.x", "/u/Kic.x", "/u/\u00e9t\u00e9.x"}) {
        PresetRow row;
        row.path = path;
        row.root = "/u";
        row.name = path;
        ASSERT_TRUE(store.upsert(row));
    }
    struct Case {
        std::string asked;
        std::vector<std::string> found;
    };
    // Each asked path must return exactly its listed spellings. For example, "/u/sass.x" finds
    // SASS and the two names with ſ in one or three of the s positions.
    const std::vector<Case> cases = {
        {"/u/KIRMIZI.x", {"/u/K\u0131rm\u0131z\u0131.x", "/u/KIRMIZI.x", "/u/kirmizi.x"}},
        {"/u/soft.x", {"/u/SOFT.x", "/u/\u017foft.x"}},
        {"/u/sass.x", {"/u/SASS.x", "/u/sa\u017fs.x", "/u/\u017fa\u017f\u017f.x"}},
        {"/u/KICK.x", {"/u/Kick.x", "/u/\u212aick.x"}},
        {"/u/none.x", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        std::optional<std::vector<std::string>> spellings = store.pathsSpelledAlike(c.asked);
        ASSERT_TRUE(spellings);
        std::sort(spellings->begin(), spellings->end());
        std::vector<std::string> expected = c.found;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(*spellings, expected);
    }
}

TEST(PresetStoreSpellingTest, AFileThatCannotTakeTheIndexIsReadWhole)
{
    TempDir folder;
    {
        Database db;
        ASSERT_TRUE(db.open(folder / "tesk.db", DatabaseOptions{}));
        PresetStore made(db, "tesk-shaper");
        ASSERT_TRUE(made.initSchema("2030.01.1"));
        writeSpellings(made);
    }
    // Opening the file read-only means the index cannot be created. initSchema is not called, so
    // the store must work on the existing schema.
    DatabaseOptions readOnly;
    readOnly.readOnly = true;
    Database db;
    ASSERT_TRUE(db.open(folder / "tesk.db", readOnly));
    PresetStore store(db, "tesk-shaper");
    expectSpellingsOfPad(store);
    // The look-up still returned the right rows, and the file is unchanged.
    EXPECT_FALSE(hasSpellingIndex(db));
}

TEST_F(PresetStoreTest, ManyWritesAndRemovalsKeepTheFullTextTableConsistent)
{
    // 200 upserts cycle over 37 paths, so most are updates that change the name and the single tag
    // t0 to t4.
    for (int i = 0; i < 200; ++i) {
        PresetRow row = makeRow("/u/" + std::to_string(i % 37), "/u", {"t" + std::to_string(i % 5)});
        row.name = "Preset " + std::to_string(i);
        ASSERT_TRUE(store.upsert(row));
        // Every third pass removes path (i * 7) % 37, which may or may not exist at that point.
        if (i % 3 == 0)
            ASSERT_TRUE(store.remove("/u/" + std::to_string((i * 7) % 37)));
    }
    EXPECT_TRUE(ftsIsConsistent()) << db.lastError();
    // No tag may outlive its preset row.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM preset_tags WHERE preset_id NOT IN (SELECT id FROM presets)"), 0);
}

// What a writer that read a file after taking the mark may do with the row,
// after the index changed in one way or another meanwhile (also through
// another connection, which shares the file's counters).
TEST_F(PresetStoreTest, ConditionalWritesTouchOnlyRowsUnchangedSinceTheMark)
{
    // meanwhile runs between the mark and the conditional write. upserted is the outcome the write
    // must report.
    struct Case {
        std::string name;
        std::string path;
        std::function<void(PresetStore&)> meanwhile;
        ConditionalWrite upserted;
    };
    // These helpers return void lambdas, so their ASSERTs stop only the lambda.
    // ASSERT_NO_FATAL_FAILURE below stops the case as well.
    const auto upsertOf = [this](std::string path) {
        return [this, path](PresetStore& s) { ASSERT_TRUE(s.upsert(makeRow(path))); };
    };
    const auto removalOf = [](std::string path) {
        return [path](PresetStore& s) { ASSERT_TRUE(s.remove(path)); };
    };
    const auto both = [](std::function<void(PresetStore&)> first, std::function<void(PresetStore&)> second) {
        return [first, second](PresetStore& s) {
            first(s);
            second(s);
        };
    };
    // The cases pin down the rule. A row that exists and was written after the mark gives Skipped,
    // and a row that exists unchanged gives Done. A missing row gives Done when no row was removed
    // since the mark, and Unsure when some row was, since the write cannot tell whether that
    // removal concerned its path.
    const std::vector<Case> cases = {
        {"indexed, nothing changed", "/u/a", [](PresetStore&) {}, ConditionalWrite::Done},
        {"indexed, rewritten", "/u/a", upsertOf("/u/a"), ConditionalWrite::Skipped},
        {"indexed, removed", "/u/a", removalOf("/u/a"), ConditionalWrite::Unsure},
        {"indexed, removed and written again", "/u/a", both(removalOf("/u/a"), upsertOf("/u/a")),
         ConditionalWrite::Skipped},
        {"indexed, another row removed", "/u/a", removalOf("/u/b"), ConditionalWrite::Done},
        {"new, nothing changed", "/u/new", [](PresetStore&) {}, ConditionalWrite::Done},
        {"new, written", "/u/new", upsertOf("/u/new"), ConditionalWrite::Skipped},
        {"new, written and removed", "/u/new", both(upsertOf("/u/new"), removalOf("/u/new")),
         ConditionalWrite::Unsure},
        {"new, a folder's rows retired", "/u/new",
         [](PresetStore& s) { EXPECT_EQ(s.retainOnlyRoots(std::vector<std::string>{"/u"}), 1); },
         ConditionalWrite::Unsure},
        {"new, nothing retired", "/u/new",
         [](PresetStore& s) { EXPECT_EQ(s.retainOnlyRoots(std::vector<std::string>{"/u", "/x"}), 0); },
         ConditionalWrite::Done},
    };
    // Every case runs twice, the second time with meanwhile on another connection to the same
    // file.
    for (const bool otherConnection : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (otherConnection ? ", through another connection" : ""));
            // Rows from the previous case are cleared and written again before the mark is taken,
            // so only meanwhile's changes fall after it.
            ASSERT_TRUE(db.exec("DELETE FROM presets"));
            for (const char* path : {"/u/a", "/u/b"})
                ASSERT_TRUE(store.upsert(makeRow(path)));
            // /x/c lies in another root, so retainOnlyRoots({"/u"}) retires exactly this row and
            // returns 1.
            ASSERT_TRUE(store.upsert(makeRow("/x/c", "/x")));
            const IndexMark mark = store.mark();

            Database otherDb;
            ASSERT_TRUE(otherDb.open(dir / "tesk.db", DatabaseOptions{}));
            PresetStore other(otherDb, "tesk-shaper");
            ASSERT_NO_FATAL_FAILURE(c.meanwhile(otherConnection ? other : store));
            // before is read after meanwhile, so a write that is not Done must leave the row
            // exactly as meanwhile left it.
            const std::optional<PresetRow> before = store.byPath(c.path);

            PresetRow scanned = makeRow(c.path);
            scanned.name = "Scanned";
            EXPECT_EQ(store.upsertIfUnchanged(scanned, mark), c.upserted);
            const std::optional<PresetRow> after = store.byPath(c.path);
            // Only Done may replace the row. Skipped and Unsure must keep its presence and name.
            if (c.upserted == ConditionalWrite::Done) {
                ASSERT_TRUE(after);
                EXPECT_EQ(after->name, "Scanned");
            } else {
                EXPECT_EQ(after.has_value(), before.has_value());
                if (after)
                    EXPECT_EQ(after->name, before->name);
            }
        }
}

TEST_F(PresetStoreTest, ConditionalRemovalSparesARowWrittenSinceTheMark)
{
    ASSERT_TRUE(store.upsert(makeRow("/u/a")));
    ASSERT_TRUE(store.upsert(makeRow("/u/b")));
    const IndexMark mark = store.mark();
    // b is rewritten after the mark, while a stays as it was.
    ASSERT_TRUE(store.upsert(makeRow("/u/b")));

    // a is unchanged and is deleted. b was written after the mark and is kept.
    EXPECT_EQ(store.removeIfUnchanged("/u/a", mark), ConditionalWrite::Done);
    EXPECT_EQ(store.removeIfUnchanged("/u/b", mark), ConditionalWrite::Skipped);
    // A path with nothing to remove reports Skipped.
    EXPECT_EQ(store.removeIfUnchanged("/u/gone", mark), ConditionalWrite::Skipped);
    EXPECT_FALSE(store.byPath("/u/a"));
    EXPECT_TRUE(store.byPath("/u/b"));
    // Only the one real deletion raised the removals counter.
    EXPECT_EQ(store.mark().removals, mark.removals + 1);
}

// An index file written before rows had revisions keeps its rows and its
// version, and gets the column when it is opened.
TEST_F(PresetStoreTest, AnIndexWithoutRevisionsIsMigratedInPlace)
{
    // Dropping the revision column and the revision and removals meta keys recreates a file
    // written before rows had revisions.
    ASSERT_TRUE(store.upsert(makeRow("/u/a.tkpreset", "/u", {"Pad"})));
    ASSERT_TRUE(db.exec("ALTER TABLE presets DROP COLUMN revision")) << db.lastError();
    ASSERT_TRUE(db.exec("DELETE FROM tesk_meta WHERE key IN ('presets.revision', 'presets.removals')"));
    db.close();

    Database again;
    ASSERT_TRUE(again.open(dir / "tesk.db", DatabaseOptions{}));
    PresetStore reopened(again, "tesk-shaper");
    // initSchema must add what is missing without treating the file as another schema version, so
    // rows, tags, schema_version and created_by_version stay.
    ASSERT_TRUE(reopened.initSchema("2030.01.1")) << reopened.lastError();
    EXPECT_EQ(reopened.getMeta("presets.schema_version"), "1");
    EXPECT_EQ(reopened.getMeta("presets.created_by_version"), "2026.09.170");
    ASSERT_TRUE(reopened.byPath("/u/a.tkpreset"));
    EXPECT_EQ(reopened.byPath("/u/a.tkpreset")->tags, std::vector<std::string>{"Pad"});

    const IndexMark mark = reopened.mark();
    PresetRow scanned = makeRow("/u/a.tkpreset");
    scanned.name = "Scanned";
    // The migrated file must support conditional writes at once: Done while the row is unchanged
    // since the mark.
    EXPECT_EQ(reopened.upsertIfUnchanged(scanned, mark), ConditionalWrite::Done) << reopened.lastError();
    ASSERT_TRUE(reopened.upsert(makeRow("/u/a.tkpreset")));
    // After a plain upsert following the mark, the same write is Skipped.
    EXPECT_EQ(reopened.upsertIfUnchanged(scanned, mark), ConditionalWrite::Skipped);
    EXPECT_TRUE(again.exec("INSERT INTO presets_fts(presets_fts) VALUES('integrity-check')"));
}

// Index files of version 1 made before rows kept nanosecond times or
// revisions (the first layout has neither) keep their rows and their version
// and get what they lack when they are opened, and a build that knows only
// the first layout can go on writing them.
TEST_F(PresetStoreTest, AnIndexOfAnEarlierLayoutGainsTheMissingColumnsInPlace)
{
    // The three layouts lack mtime_ns, revision, or both; the last is the first layout.
    const std::vector<std::vector<std::string>> layouts = {{"mtime_ns"}, {"revision"}, {"mtime_ns", "revision"}};
    for (const std::vector<std::string>& lacking : layouts) {
        SCOPED_TRACE(lacking.size() == 2 ? "the first layout" : "without " + lacking.front());
        TempDir folder;
        {
            Database earlier;
            ASSERT_TRUE(earlier.open(folder / "tesk.db", DatabaseOptions{}));
            PresetStore made(earlier, "tesk-shaper");
            ASSERT_TRUE(made.initSchema("2026.09.170"));
            ASSERT_TRUE(made.upsert(makeRow("/u/a.tkpreset", "/u", {"Pad"})));
            for (const std::string& column : lacking)
                ASSERT_TRUE(earlier.exec("ALTER TABLE presets DROP COLUMN " + column)) << earlier.lastError();
            // The counters' meta keys are removed only together with the revision column, as in a
            // file that never had them.
            if (std::find(lacking.begin(), lacking.end(), "revision") != lacking.end())
                ASSERT_TRUE(earlier.exec("DELETE FROM tesk_meta WHERE key IN ('presets.revision', 'presets.removals')"));
        }

        Database again;
        ASSERT_TRUE(again.open(folder / "tesk.db", DatabaseOptions{}));
        PresetStore reopened(again, "tesk-shaper");
        ASSERT_TRUE(reopened.initSchema("2030.01.1")) << reopened.lastError();
        EXPECT_EQ(reopened.getMeta("presets.schema_version"), "1");
        EXPECT_EQ(reopened.getMeta("presets.created_by_version"), "2026.09.170");
        ASSERT_TRUE(reopened.byPath("/u/a.tkpreset"));
        EXPECT_EQ(reopened.byPath("/u/a.tkpreset")->tags, std::vector<std::string>{"Pad"});

        // This insert names neither mtime_ns nor revision. It succeeds only if the columns added
        // by the migration accept a missing value, and count then sees both rows.
        EXPECT_TRUE(again.exec("INSERT INTO presets (product, path, root, is_factory, name, author, plugin_version,"
                               " description, mtime, size_bytes, name_norm, author_norm, tags_norm)"
                               " VALUES ('tesk-shaper', '/u/b.tkpreset', '/u', 0, 'B', '', '', '', 1, 2, 'b', '', '')"))
            << again.lastError();
        EXPECT_EQ(reopened.count(), 2);

        const IndexMark mark = reopened.mark();
        PresetRow scanned = makeRow("/u/a.tkpreset");
        // The nanosecond time must come back exactly, through byPath and through cachedStamps.
        scanned.mtimeNs = 1'700'000'000'123'456'789;
        ASSERT_EQ(reopened.upsertIfUnchanged(scanned, mark), ConditionalWrite::Done) << reopened.lastError();
        EXPECT_EQ(reopened.byPath("/u/a.tkpreset")->mtimeNs, scanned.mtimeNs);
        EXPECT_EQ(reopened.cachedStamps("/u").at("/u/a.tkpreset").mtimeNs, scanned.mtimeNs);
        ASSERT_TRUE(reopened.upsert(makeRow("/u/a.tkpreset")));
        // After the plain upsert above, the write made with the older mark is Skipped, as on a
        // freshly built file.
        EXPECT_EQ(reopened.upsertIfUnchanged(scanned, mark), ConditionalWrite::Skipped);
        EXPECT_TRUE(again.exec("INSERT INTO presets_fts(presets_fts) VALUES('integrity-check')"));
    }
}

} // namespace
} // namespace tesk::db
