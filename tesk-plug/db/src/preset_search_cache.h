#pragma once

#include "database.h"
#include "preset_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace tesk::db {

// What a write of the store may have changed.
enum class WriteReach {
    NoPreset,   // no row of presets or preset_tags
    OnePreset,  // the row of one path and its tags
    AnyPreset,  // any rows
    Tables,     // the tables themselves, which no count of changed rows shows
};

// One product's rows of the index, held in memory so that a search or a tag
// count tests a few thousand short texts in place instead of running every row
// through SQL. Its answers are those of the store's documented statements:
// the same rows, order, columns and tags, and the same counts.
//
// It follows every change of the index. When another connection has committed
// (the data version moved), or this connection changed rows in any way the
// store did not report (its total changes tell), everything is read again.
// After the store's own writes, which it reports, only the presets they
// touched are read again. Inside an open transaction, which may still be
// rolled back, a load serves one call only.
// Not thread-safe: the store's owner serialises every call.
class PresetSearchCache {
public:
    PresetSearchCache();
    ~PresetSearchCache();

    PresetSearchCache(const PresetSearchCache&) = delete;
    PresetSearchCache& operator=(const PresetSearchCache&) = delete;

    std::vector<PresetRow> search(Database& db, const std::string& product, const PresetQuery& query);
    std::vector<TagCount> tagCounts(Database& db, const std::string& product, const PresetQuery& query);

    // A write of the store on this connection, whether it succeeded or not,
    // which changed `changes` rows (as Database::totalChanges counts them).
    void noteWrite(std::int64_t changes, WriteReach reach, std::string_view path = {});

private:
    struct Entry;
    struct Snapshot;
    struct Criteria;

    // Null when the index cannot be read.
    std::shared_ptr<const Snapshot> snapshot(Database& db, const std::string& product);
    bool canCatchUp(Database& db, std::int64_t dataVersion) const;
    // Null also when no preset can match the query.
    std::shared_ptr<const Snapshot> snapshotToMatch(Database& db,
                                                    const std::string& product,
                                                    const PresetQuery& query,
                                                    Criteria& criteria);
    static std::shared_ptr<Snapshot> load(Database& db, const std::string& product);
    static void fillEntry(const Statement& st, Entry& entry);
    static bool readEntry(Database& db, const std::string& product, const std::string& path, Entry& entry);
    static bool reload(Database& db, const std::string& product, Snapshot& snapshot, const std::string& path);
    static void assignTagGroups(Snapshot& snapshot, Entry& entry);
    static std::vector<std::size_t> tieOrderOf(const std::vector<Entry>& entries);
    static void rankInTieOrder(Snapshot& snapshot);
    static Criteria criteriaOf(const Snapshot& snapshot, const PresetQuery& query);
    static bool matches(const Entry& entry, const Criteria& criteria);

    std::shared_ptr<Snapshot> kept;
    std::int64_t keptDataVersion = -1;
    std::int64_t keptTotalChanges = -1;
    // Reported writes since kept was brought up to date.
    std::int64_t reportedChanges = 0;
    std::unordered_set<std::string> touchedPaths;
    bool touchedAnything = false;
};

} // namespace tesk::db
