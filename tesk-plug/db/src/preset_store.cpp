#include "preset_store.h"

#include "case_fold.h"
#include "preset_search_cache.h"
#include "search_normalize.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unordered_set>

namespace tesk::db {

namespace {

constexpr std::string_view kSchemaVersionKey = "presets.schema_version";
constexpr std::string_view kProductKey = "product";
constexpr std::string_view kCreatedByKey = "presets.created_by_version";
constexpr std::string_view kCurrentSchemaVersion = "1";
constexpr std::string_view kRevisionKey = "presets.revision";
constexpr std::string_view kRemovalsKey = "presets.removals";

// Columns of the presets table that came after its first index files, with
// their definitions; kSchemaScript has them too.
constexpr std::string_view kAddedColumns[] = {
    "mtime_ns INTEGER NOT NULL DEFAULT 0",
    "revision INTEGER NOT NULL DEFAULT 0",
};

// Finds the other spellings of a preset's path at any size of the index.
// Only a library in a folder that ignores case asks for them, so the first
// such question makes it, not the opening of every index file: each index
// that a scan writes to at random places makes a first scan cost about a
// quarter more. Older plug-ins that share the file keep it up to date as
// they write, as SQLite does for every index.
constexpr std::string_view kSpellingIndex = "idx_presets_path_nocase";
constexpr std::string_view kCreateSpellingIndex =
    "CREATE INDEX IF NOT EXISTS idx_presets_path_nocase ON presets(path COLLATE NOCASE)";

constexpr std::string_view kCreateMetaTable =
    "CREATE TABLE IF NOT EXISTS tesk_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)";

constexpr std::string_view kSchemaScript = R"SQL(
CREATE TABLE presets (
    id             INTEGER PRIMARY KEY,
    product        TEXT    NOT NULL,
    path           TEXT    NOT NULL UNIQUE,
    root           TEXT    NOT NULL,
    is_factory     INTEGER NOT NULL DEFAULT 0 CHECK (is_factory IN (0, 1)),
    name           TEXT    NOT NULL,
    author         TEXT    NOT NULL DEFAULT '',
    plugin_version TEXT    NOT NULL DEFAULT '',
    description    TEXT    NOT NULL DEFAULT '',
    mtime          INTEGER NOT NULL DEFAULT 0,
    size_bytes     INTEGER NOT NULL DEFAULT 0,
    name_norm      TEXT    NOT NULL DEFAULT '',
    author_norm    TEXT    NOT NULL DEFAULT '',
    tags_norm      TEXT    NOT NULL DEFAULT '',
    mtime_ns       INTEGER NOT NULL DEFAULT 0,
    revision       INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idx_presets_root      ON presets(root);
CREATE INDEX idx_presets_name      ON presets(name COLLATE NOCASE);
CREATE INDEX idx_presets_name_norm ON presets(name_norm COLLATE NOCASE);

CREATE TABLE preset_tags (
    preset_id INTEGER NOT NULL REFERENCES presets(id) ON DELETE CASCADE,
    tag       TEXT    NOT NULL,
    PRIMARY KEY (preset_id, tag)
) WITHOUT ROWID;
CREATE INDEX idx_preset_tags_tag ON preset_tags(tag COLLATE NOCASE, preset_id);

CREATE VIRTUAL TABLE presets_fts USING fts5(
    name_norm, author_norm, tags_norm,
    content='presets', content_rowid='id',
    tokenize='trigram'
);

CREATE TRIGGER presets_ai AFTER INSERT ON presets BEGIN
  INSERT INTO presets_fts(rowid, name_norm, author_norm, tags_norm)
    VALUES (new.id, new.name_norm, new.author_norm, new.tags_norm);
END;
CREATE TRIGGER presets_ad AFTER DELETE ON presets BEGIN
  INSERT INTO presets_fts(presets_fts, rowid, name_norm, author_norm, tags_norm)
    VALUES ('delete', old.id, old.name_norm, old.author_norm, old.tags_norm);
END;
CREATE TRIGGER presets_au AFTER UPDATE ON presets BEGIN
  INSERT INTO presets_fts(presets_fts, rowid, name_norm, author_norm, tags_norm)
    VALUES ('delete', old.id, old.name_norm, old.author_norm, old.tags_norm);
  INSERT INTO presets_fts(rowid, name_norm, author_norm, tags_norm)
    VALUES (new.id, new.name_norm, new.author_norm, new.tags_norm);
END;
)SQL";

constexpr std::string_view kResetScript = R"SQL(
DROP TRIGGER IF EXISTS presets_ai;
DROP TRIGGER IF EXISTS presets_ad;
DROP TRIGGER IF EXISTS presets_au;
DROP TABLE IF EXISTS presets_fts;
DROP TABLE IF EXISTS preset_tags;
DROP TABLE IF EXISTS presets;
DELETE FROM tesk_meta WHERE key LIKE 'presets.%';
)SQL";

constexpr std::string_view kUpsertSql =
    "INSERT INTO presets (product, path, root, is_factory, name, author, plugin_version,"
    "                      description, mtime, size_bytes, name_norm, author_norm, tags_norm, mtime_ns,"
    "                      revision)"
    " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
    " ON CONFLICT(path) DO UPDATE SET"
    "   product = excluded.product, root = excluded.root, is_factory = excluded.is_factory,"
    "   name = excluded.name, author = excluded.author, plugin_version = excluded.plugin_version,"
    "   description = excluded.description, mtime = excluded.mtime, size_bytes = excluded.size_bytes,"
    "   name_norm = excluded.name_norm, author_norm = excluded.author_norm, tags_norm = excluded.tags_norm,"
    "   mtime_ns = excluded.mtime_ns, revision = excluded.revision";

// Tells the search cache, when it leaves its scope, what a write of the
// store changed, whether the write succeeded or not, and what a write of one
// preset that succeeded left at its path.
class WriteReport {
public:
    WriteReport(PresetSearchCache& cache, const Database& db, WriteReach reach, std::string_view path = {})
        : cache(cache), db(db), reach(reach), path(path), before(db.totalChanges()), rollbacksBefore(db.rollbacks())
    {
    }
    ~WriteReport()
    {
        cache.noteWrite(db.totalChanges() - before, reach, path);
        if (written)
            cache.notePresetWritten(path, std::move(*written), rollbacksBefore);
    }
    WriteReport(const WriteReport&) = delete;
    WriteReport& operator=(const WriteReport&) = delete;

    // Once the write has succeeded (committed, unless an outer transaction
    // commits it).
    void left(WrittenPreset preset) { written = std::move(preset); }
    void leftNoRow() { written.emplace(); }

private:
    PresetSearchCache& cache;
    const Database& db;
    const WriteReach reach;
    const std::string_view path;
    const std::int64_t before;
    const std::uint64_t rollbacksBefore;
    std::optional<WrittenPreset> written;
};

bool isTagBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimTag(const std::string& tag)
{
    std::size_t begin = 0;
    std::size_t end = tag.size();
    while (begin < end && isTagBlank(tag[begin]))
        ++begin;
    while (end > begin && isTagBlank(tag[end - 1]))
        --end;
    return tag.substr(begin, end - begin);
}

std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string foldedTagsText(const std::vector<std::string>& tags)
{
    std::string joined;
    for (const std::string& tag : tags) {
        std::string folded = normalizeForSearch(tag);
        if (folded.empty())
            continue;
        if (!joined.empty())
            joined += ' ';
        joined += folded;
    }
    return joined;
}

// std::stoi's reading of a stored version, without its exceptions.
int parseVersionText(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return -1;
    return static_cast<int>(value);
}

} // namespace

std::vector<std::string> cleanTags(const std::vector<std::string>& tags)
{
    std::vector<std::string> kept;
    std::unordered_set<std::string> seenLower;
    for (const std::string& raw : tags) {
        std::string tag = trimTag(raw);
        if (tag.empty())
            continue;
        if (!seenLower.insert(asciiLower(tag)).second)
            continue;
        kept.push_back(std::move(tag));
    }
    return kept;
}

PresetStore::PresetStore(Database& database, std::string productId)
    : db(database), product(std::move(productId)), searchCache(std::make_unique<PresetSearchCache>())
{
}

PresetStore::~PresetStore() = default;

bool PresetStore::ensureMetaTable()
{
    return db.exec(kCreateMetaTable);
}

std::string PresetStore::getMeta(std::string_view key) const
{
    Statement st = db.prepare("SELECT value FROM tesk_meta WHERE key = ?");
    st.bind(1, key);
    if (!st.step())
        return {};
    return st.text(0);
}

bool PresetStore::setMeta(std::string_view key, std::string_view value)
{
    const WriteReport report(*searchCache, db, WriteReach::NoPreset);
    Statement st = db.prepare("INSERT INTO tesk_meta(key, value) VALUES (?, ?)"
                              " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.bind(1, key).bind(2, value);
    return st.execute();
}

int PresetStore::schemaVersion() const
{
    const std::string text = getMeta(kSchemaVersionKey);
    if (text.empty())
        return 0;
    return parseVersionText(text);
}

bool PresetStore::writeMetaKeys(std::string_view createdBy)
{
    return setMeta(kSchemaVersionKey, kCurrentSchemaVersion)
        && setMeta(kProductKey, product)
        && setMeta(kCreatedByKey, createdBy);
}

bool PresetStore::createFreshSchema(std::string_view createdBy)
{
    const WriteReport report(*searchCache, db, WriteReach::Tables);
    Transaction tx(db);
    if (!tx.active)
        return false;
    if (!db.exec(kSchemaScript) || !writeMetaKeys(createdBy))
        return false;
    return tx.commit();
}

bool PresetStore::resetSchema()
{
    const WriteReport report(*searchCache, db, WriteReach::Tables);
    if (!ensureMetaTable())
        return false;
    Transaction tx(db);
    if (!tx.active)
        return false;
    if (!db.exec(kResetScript))
        return false;
    return tx.commit();
}

bool PresetStore::initSchema(std::string_view createdBy)
{
    if (!ensureMetaTable())
        return false;
    if (schemaVersion() == 1)
        return addMissingColumns();

    // Another connection (the other edition, another process) may be setting
    // up the same new file right now. Deciding again under the write lock
    // keeps the loser of that race from failing on tables that now exist or
    // from dropping a schema that was just built.
    {
        Transaction tx(db);
        if (!tx.active)
            return false;
        const int version = schemaVersion();
        if (version != 1) {
            if (version != 0 && !db.exec(kResetScript))
                return false;
            if (!db.exec(kSchemaScript) || !writeMetaKeys(createdBy))
                return false;
            if (!tx.commit())
                return false;
        }
    }
    return addMissingColumns();
}

// Version 1 index files written before these columns existed get them in
// place of a rebuild, so that older plug-ins that share the file keep reading
// it as the same version: they name every column they write and leave these
// alone. Rows without nanoseconds then differ from their files once and are
// read again; rows without a revision have the lowest one.
bool PresetStore::addMissingColumns()
{
    std::vector<std::string_view> missing;
    if (!findMissingColumns(missing))
        return false;
    if (missing.empty())
        return true;

    const WriteReport report(*searchCache, db, WriteReach::Tables);
    // Another connection may be adding them right now: decide again under the
    // write lock.
    Transaction tx(db);
    if (!tx.active || !findMissingColumns(missing))
        return false;
    for (const std::string_view column : missing)
        if (!db.exec("ALTER TABLE presets ADD COLUMN " + std::string(column)))
            return false;
    return tx.commit();
}

void PresetStore::makeSpellingIndexOnce()
{
    if (spellingIndexAsked)
        return;
    spellingIndexAsked = true;
    const std::optional<bool> exists = hasIndex(kSpellingIndex);
    if (!exists || *exists)
        return;
    // Where it cannot be made now (another writer holds the file past the
    // wait, or it is read-only), the look-up reads the whole table instead;
    // it is not tried again, so that no look-up waits for the file twice.
    // Another connection may be making it right now; IF NOT EXISTS decides
    // again under the write lock.
    const WriteReport report(*searchCache, db, WriteReach::Tables);
    Transaction tx(db);
    if (tx.active && db.exec(kCreateSpellingIndex))
        tx.commit();
}

std::optional<bool> PresetStore::hasIndex(std::string_view name) const
{
    // Read and reset before any write begins: a read left open would hold
    // an old view of the file, which a write cannot start from.
    Statement st = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?");
    st.bind(1, name);
    if (!st.step())
        return std::nullopt;
    return st.int64(0) != 0;
}

bool PresetStore::findMissingColumns(std::vector<std::string_view>& missing) const
{
    missing.clear();
    for (const std::string_view column : kAddedColumns) {
        const std::string_view name = column.substr(0, column.find(' '));
        Statement st = db.prepare("SELECT COUNT(*) FROM pragma_table_info('presets') WHERE name = ?");
        st.bind(1, name);
        if (!st.step())
            return false;
        if (st.int64(0) == 0)
            missing.push_back(column);
    }
    return true;
}

bool PresetStore::beginUnlessInTransaction(std::optional<Transaction>& ownTx)
{
    // Inside an outer transaction (the indexer's batches) its owner commits
    // or rolls back.
    if (db.inTransaction())
        return true;
    ownTx.emplace(db);
    return ownTx->active;
}

std::int64_t PresetStore::advanceCounter(std::string_view key)
{
    {
        Statement st = db.prepare("INSERT INTO tesk_meta(key, value) VALUES (?, '1')"
                                  " ON CONFLICT(key) DO UPDATE SET value = CAST(value AS INTEGER) + 1");
        st.bind(1, key);
        if (!st.execute())
            return -1;
    }
    return counter(key);
}

bool PresetStore::writeRow(const PresetRow& row, WrittenPreset& written)
{
    const std::int64_t revision = advanceCounter(kRevisionKey);
    if (revision < 0)
        return false;
    written.row = row;
    PresetRow& stored = written.row;
    if (stored.product.empty())
        stored.product = product;
    stored.tags = cleanTags(row.tags);
    written.nameNorm = normalizeForSearch(row.name);
    written.authorNorm = normalizeForSearch(row.author);
    written.tagsNorm = foldedTagsText(stored.tags);
    {
        Statement st = db.prepare(kUpsertSql);
        st.bind(1, std::string_view(stored.product))
            .bind(2, std::string_view(row.path))
            .bind(3, std::string_view(row.root))
            .bind(4, std::int64_t{row.isFactory ? 1 : 0})
            .bind(5, std::string_view(row.name))
            .bind(6, std::string_view(row.author))
            .bind(7, std::string_view(row.pluginVersion))
            .bind(8, std::string_view(row.description))
            .bind(9, row.mtime)
            .bind(10, row.sizeBytes)
            .bind(11, std::string_view(written.nameNorm))
            .bind(12, std::string_view(written.authorNorm))
            .bind(13, std::string_view(written.tagsNorm))
            .bind(14, row.mtimeNs)
            .bind(15, revision);
        if (!st.execute())
            return false;
    }

    {
        Statement st = db.prepare("SELECT id FROM presets WHERE path = ?");
        st.bind(1, std::string_view(row.path));
        if (!st.step())
            return false;
        stored.id = st.int64(0);
    }
    {
        Statement st = db.prepare("DELETE FROM preset_tags WHERE preset_id = ?");
        st.bind(1, stored.id);
        if (!st.execute())
            return false;
    }
    for (const std::string& tag : stored.tags) {
        Statement st = db.prepare("INSERT OR IGNORE INTO preset_tags (preset_id, tag) VALUES (?, ?)");
        st.bind(1, stored.id).bind(2, std::string_view(tag));
        if (!st.execute())
            return false;
    }
    // A row of another product is no row of this store's.
    written.hasRow = stored.product == product;
    return true;
}

bool PresetStore::upsert(const PresetRow& row)
{
    WriteReport report(*searchCache, db, WriteReach::OnePreset, row.path);
    std::optional<Transaction> ownTx;
    WrittenPreset written;
    if (!beginUnlessInTransaction(ownTx) || !writeRow(row, written))
        return false;
    if (ownTx && !ownTx->commit())
        return false;
    report.left(std::move(written));
    return true;
}

bool PresetStore::readRevision(std::string_view path, std::optional<std::int64_t>& revision) const
{
    Statement st = db.prepare("SELECT revision FROM presets WHERE path = ? AND product = ?");
    st.bind(1, path).bind(2, std::string_view(product));
    revision.reset();
    if (st.step())
        revision = st.int64(0);
    return st.ok();
}

std::int64_t PresetStore::counter(std::string_view key) const
{
    Statement st = db.prepare("SELECT CAST(value AS INTEGER) FROM tesk_meta WHERE key = ?");
    st.bind(1, key);
    if (st.step())
        return st.int64(0);
    return st.ok() ? 0 : -1;
}

IndexMark PresetStore::mark() const
{
    IndexMark seen;
    seen.revision = counter(kRevisionKey);
    seen.removals = counter(kRemovalsKey);
    return seen;
}

ConditionalWrite PresetStore::upsertIfUnchanged(const PresetRow& row, const IndexMark& seen)
{
    WriteReport report(*searchCache, db, WriteReach::OnePreset, row.path);
    std::optional<Transaction> ownTx;
    if (!beginUnlessInTransaction(ownTx))
        return ConditionalWrite::Failed;

    // Under the write lock nothing changes between this look and the write.
    std::optional<std::int64_t> revision;
    if (!readRevision(row.path, revision))
        return ConditionalWrite::Failed;
    if (revision) {
        if (*revision > seen.revision)
            return ConditionalWrite::Skipped;
    } else {
        const std::int64_t removals = counter(kRemovalsKey);
        if (removals < 0)
            return ConditionalWrite::Failed;
        // The path's row may have been written and removed again since the
        // mark: the file that was read may be the removed preset's.
        if (removals != seen.removals)
            return ConditionalWrite::Unsure;
    }
    WrittenPreset written;
    if (!writeRow(row, written) || (ownTx && !ownTx->commit()))
        return ConditionalWrite::Failed;
    report.left(std::move(written));
    return ConditionalWrite::Done;
}

bool PresetStore::executeRemoval(Statement& st, int& removed)
{
    removed = 0;
    if (!st.execute())
        return false;
    removed = db.changes();
    // Scans that looked for a path without a row learn from this that a row
    // they did not see may have come and gone.
    return removed == 0 || advanceCounter(kRemovalsKey) >= 0;
}

bool PresetStore::remove(std::string_view path)
{
    WriteReport report(*searchCache, db, WriteReach::OnePreset, path);
    std::optional<Transaction> ownTx;
    if (!beginUnlessInTransaction(ownTx))
        return false;
    int removed = 0;
    {
        Statement st = db.prepare("DELETE FROM presets WHERE path = ? AND product = ?");
        st.bind(1, path).bind(2, std::string_view(product));
        if (!executeRemoval(st, removed))
            return false;
    }
    if (ownTx && !ownTx->commit())
        return false;
    report.leftNoRow();
    return true;
}

ConditionalWrite PresetStore::removeIfUnchanged(std::string_view path, const IndexMark& seen)
{
    WriteReport report(*searchCache, db, WriteReach::OnePreset, path);
    std::optional<Transaction> ownTx;
    if (!beginUnlessInTransaction(ownTx))
        return ConditionalWrite::Failed;
    int removed = 0;
    {
        Statement st = db.prepare("DELETE FROM presets WHERE path = ? AND product = ? AND revision <= ?");
        st.bind(1, path).bind(2, std::string_view(product)).bind(3, seen.revision);
        if (!executeRemoval(st, removed) || (ownTx && !ownTx->commit()))
            return ConditionalWrite::Failed;
    }
    if (removed == 0)
        return ConditionalWrite::Skipped;
    report.leftNoRow();
    return ConditionalWrite::Done;
}

int PresetStore::retainOnlyRoots(std::span<const std::string> roots)
{
    const WriteReport report(*searchCache, db, WriteReach::AnyPreset);
    if (roots.empty())
        return 0;
    std::string sql = "DELETE FROM presets WHERE product = ? AND root NOT IN (?";
    for (std::size_t i = 1; i < roots.size(); ++i)
        sql += ", ?";
    sql += ")";

    std::optional<Transaction> ownTx;
    if (!beginUnlessInTransaction(ownTx))
        return 0;
    Statement st = db.prepare(sql);
    st.bind(1, std::string_view(product));
    int index = 2;
    for (const std::string& root : roots)
        st.bind(index++, std::string_view(root));
    int removed = 0;
    if (!executeRemoval(st, removed) || (ownTx && !ownTx->commit()))
        return 0;
    return removed;
}

std::unordered_map<std::string, FileStamp> PresetStore::cachedStamps(std::string_view root) const
{
    std::unordered_map<std::string, FileStamp> stamps;
    Statement st = db.prepare("SELECT path, mtime, size_bytes, mtime_ns FROM presets WHERE product = ? AND root = ?");
    st.bind(1, std::string_view(product)).bind(2, root);
    while (st.step()) {
        FileStamp stamp;
        stamp.mtimeMs = st.int64(1);
        stamp.sizeBytes = st.int64(2);
        stamp.mtimeNs = st.int64(3);
        stamps.emplace(st.text(0), stamp);
    }
    // A failed read counts as no rows at all, never as part of them.
    if (!st.ok())
        stamps.clear();
    return stamps;
}

std::optional<std::vector<std::string>> PresetStore::pathsSpelledAlike(std::string_view path)
{
    makeSpellingIndexOnce();
    // SQLite's NOCASE folds ASCII letters only. Beyond ASCII, the letters
    // that fold onto an ASCII letter (ı and İ onto i, ſ onto s, the Kelvin
    // sign onto k) sort elsewhere: each spelling of the first such letter of
    // the name starts a range of its own, up to the next such letter, whose
    // rows are folded here.
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t twinned = nameStart;
    std::vector<std::string> twins;
    for (; twinned < path.size() && twins.empty(); ++twinned)
        twins = twinsBeyondAscii(path[twinned]);
    std::vector<std::string> paths;
    if (twins.empty()) {
        Statement st = db.prepare("SELECT path FROM presets WHERE path = ? COLLATE NOCASE AND product = ?");
        st.bind(1, path).bind(2, std::string_view(product));
        while (st.step())
            paths.push_back(st.text(0));
        return st.ok() ? std::optional(std::move(paths)) : std::nullopt;
    }
    --twinned;
    twins.emplace_back(1, path[twinned]);
    std::size_t nextTwinned = twinned + 1;
    while (nextTwinned < path.size() && twinsBeyondAscii(path[nextTwinned]).empty())
        ++nextTwinned;
    const std::string_view between = path.substr(twinned + 1, nextTwinned - twinned - 1);
    for (const std::string& twin : twins) {
        const std::string from = std::string(path.substr(0, twinned)) + twin + std::string(between);
        // No byte of UTF-8 is 0xF5 or above.
        const std::string to = from + '\xF5';
        Statement st = db.prepare("SELECT path FROM presets WHERE path >= ? COLLATE NOCASE"
                                  " AND path < ? COLLATE NOCASE AND product = ?");
        st.bind(1, std::string_view(from)).bind(2, std::string_view(to)).bind(3, std::string_view(product));
        while (st.step())
            if (std::string found = st.text(0); mayBeOneName(found, path))
                paths.push_back(std::move(found));
        if (!st.ok())
            return std::nullopt;
    }
    return paths;
}

std::vector<std::string> PresetStore::pathsWithStamp(const FileStamp& stamp) const
{
    std::vector<std::string> paths;
    Statement st = db.prepare(
        "SELECT path FROM presets WHERE product = ? AND size_bytes = ? AND mtime = ? AND mtime_ns = ?");
    st.bind(1, std::string_view(product)).bind(2, stamp.sizeBytes).bind(3, stamp.mtimeMs).bind(4, stamp.mtimeNs);
    while (st.step())
        paths.push_back(st.text(0));
    return paths;
}

void PresetStore::followCommittedWrites()
{
    // A few hundred presets are taken in within a few milliseconds; taking
    // in fewer at a time would cost more in all, as every catch-up also
    // passes over the order of all presets once.
    constexpr std::size_t kPresetsPerCatchUp = 256;
    searchCache->follow(db, product, kPresetsPerCatchUp);
}

PresetStore::SearchCacheReads PresetStore::searchCacheReads() const
{
    return {searchCache->fullLoads(), searchCache->presetsReadAgain()};
}

std::string PresetStore::lastError() const
{
    return db.lastError();
}

void assignMetaAndStamp(PresetRow& row, PresetMeta meta, const FileStamp& stamp)
{
    row.name = std::move(meta.name);
    row.author = std::move(meta.author);
    row.pluginVersion = std::move(meta.pluginVersion);
    row.description = std::move(meta.description);
    row.tags = std::move(meta.tags);
    row.mtime = stamp.mtimeMs;
    row.sizeBytes = stamp.sizeBytes;
    row.mtimeNs = stamp.mtimeNs;
}

} // namespace tesk::db
