#pragma once

#include "database.h"
#include "file_system.h"
#include "preset_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tesk::db {

// One indexed preset. The member order is the column order of every row query.
struct PresetRow {
    std::int64_t id = 0;
    std::string product;
    std::string path;
    std::string root;
    bool isFactory = false;
    std::string name;
    std::string author;
    std::string pluginVersion;
    std::string description;
    std::int64_t mtime = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t mtimeNs = 0;
    std::vector<std::string> tags;
};

// Fills a row's descriptive columns (all but product, path and root) from a preset's
// metadata and the stamp of its file.
void assignMetaAndStamp(PresetRow& row, PresetMeta meta, const FileStamp& stamp);

enum FactoryFilter : int {
    AnyPreset = 0,
    UserPresetsOnly = 1,
    FactoryPresetsOnly = 2,
};

struct PresetQuery {
    std::string text;
    std::vector<std::string> tags;
    int factoryFilter = AnyPreset;
    int limit = 500;
    int offset = 0;
};

struct TagCount {
    std::string tag;
    std::int64_t count = 0;
};

// The columns of every row query, in PresetRow's order, and their reading.
inline constexpr std::string_view kPresetRowColumns =
    "p.id, p.product, p.path, p.root, p.is_factory, p.name, p.author, p.plugin_version,"
    " p.description, p.mtime, p.size_bytes, p.mtime_ns";
inline constexpr int kPresetRowColumnCount = 12;
PresetRow readPresetRow(const Statement& st);

class PresetSearchCache;
struct WrittenPreset;

// The state of the index that a writer noted before it read a file whose
// row it writes later (the scan), to tell then whether the row changed
// meanwhile. Every write of a row gives it the next revision of one counter
// kept in the index file, so a row never gets an old revision back, not even
// after a removal; every removal of rows is counted. -1 stands for what could
// not be read.
struct IndexMark {
    std::int64_t revision = 0;
    std::int64_t removals = 0;
};

enum class ConditionalWrite {
    Done,
    // The row was written after the mark was taken, by a writer that knew
    // the file at least as well: nothing is done.
    Skipped,
    // The path has no row and rows were removed since the mark, maybe its
    // own: the file must be read again before its row can be written.
    Unsure,
    Failed,
};

// Trims blanks, drops empty tags and later duplicates that differ only in
// ASCII case; keeps the input order.
std::vector<std::string> cleanTags(const std::vector<std::string>& tags);

// The SQL layer of the preset index. Not thread-safe: its owner holds one
// mutex around every call.
class PresetStore {
public:
    // The generated pieces of one search; see buildMatch.
    struct MatchSql {
        std::string from;
        std::string where;
        std::vector<std::string> whereParams;
        std::vector<std::int64_t> intParams;
        std::string orderBy;
        std::vector<std::string> orderParams;
    };

    PresetStore(Database& db, std::string product);
    ~PresetStore();

    PresetStore(const PresetStore&) = delete;
    PresetStore& operator=(const PresetStore&) = delete;

    const std::string& productId() const { return product; }
    // For callers that group several store calls into one transaction.
    Database& database() const { return db; }

    bool ensureMetaTable();
    std::string getMeta(std::string_view key) const;
    bool setMeta(std::string_view key, std::string_view value);
    int schemaVersion() const;
    bool createFreshSchema(std::string_view createdBy);
    bool resetSchema();
    bool initSchema(std::string_view createdBy);

    bool upsert(const PresetRow& row);
    bool remove(std::string_view path);
    int retainOnlyRoots(std::span<const std::string> roots);
    std::unordered_map<std::string, FileStamp> cachedStamps(std::string_view root) const;
    // For a path whose file name is ASCII: the paths of the rows that a
    // folder that ignores case may take for it (caseFoldKey), `path` itself
    // among them where it has a row; nothing where the index cannot be
    // read. Beyond ASCII, names may fold in ways that its ranges do not
    // reach. The first call makes the index that answers it, where the file
    // lacks it.
    std::optional<std::vector<std::string>> pathsSpelledAlike(std::string_view path);
    // The paths of the rows whose file had this stamp when it was indexed.
    std::vector<std::string> pathsWithStamp(const FileStamp& stamp) const;

    // For a writer that read the file after taking the mark: writes or
    // removes the row only where nobody has changed it since.
    IndexMark mark() const;
    ConditionalWrite upsertIfUnchanged(const PresetRow& row, const IndexMark& seen);
    ConditionalWrite removeIfUnchanged(std::string_view path, const IndexMark& seen);

    // For a writer that commits many writes one after another (the scan),
    // after each commit: the search cache takes them in as they come, so that
    // no search has to catch up with many at once.
    void followCommittedWrites();

    // How the search cache has read the index so far, for tests and
    // benchmarks: whole loads, and presets read again one by one.
    struct SearchCacheReads {
        std::uint64_t fullLoads = 0;
        std::uint64_t presetsReadAgain = 0;
    };
    SearchCacheReads searchCacheReads() const;

    std::string lastError() const;

    MatchSql buildMatch(const PresetQuery& query) const;
    std::vector<PresetRow> search(const PresetQuery& query) const;
    std::vector<TagCount> tagCounts(const PresetQuery& query) const;
    std::optional<PresetRow> byPath(std::string_view path) const;
    std::int64_t count() const;
    void loadTags(PresetRow& row) const;

private:
    bool writeMetaKeys(std::string_view createdBy);
    bool addMissingColumns();
    void makeSpellingIndexOnce();
    // Whether the index file has the named index; nothing where that cannot be read.
    std::optional<bool> hasIndex(std::string_view name) const;
    // The kAddedColumns that the presets table lacks; false when that cannot be read.
    bool findMissingColumns(std::vector<std::string_view>& missing) const;
    bool beginUnlessInTransaction(std::optional<Transaction>& ownTx);
    // Fills `written` with the row as stored, for the search cache.
    bool writeRow(const PresetRow& row, WrittenPreset& written);
    std::int64_t advanceCounter(std::string_view key);
    std::int64_t counter(std::string_view key) const;
    // The revision of the path's row of this product, none without a row;
    // false when it cannot be read.
    bool readRevision(std::string_view path, std::optional<std::int64_t>& revision) const;
    bool executeRemoval(Statement& st, int& removed);

    Database& db;
    std::string product;
    // Answers search and tagCounts; it reads the index through db.
    std::unique_ptr<PresetSearchCache> searchCache;
    bool spellingIndexAsked = false;
};

} // namespace tesk::db
