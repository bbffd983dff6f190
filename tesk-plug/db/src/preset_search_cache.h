#pragma once

#include "database.h"
#include "preset_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tesk::db {

// One product's rows of the index, held in memory so that a search or a tag
// count tests a few thousand short texts in place instead of running every row
// through SQL. Its answers are those of the store's documented statements:
// the same rows, order, columns and tags, and the same counts.
//
// Loaded again when this connection has changed rows since (its total changes)
// or another connection has committed (the data version). Inside an open
// transaction, which may still be rolled back, a load serves one call only.
// Not thread-safe: the store's owner serialises every call.
class PresetSearchCache {
public:
    PresetSearchCache();
    ~PresetSearchCache();

    PresetSearchCache(const PresetSearchCache&) = delete;
    PresetSearchCache& operator=(const PresetSearchCache&) = delete;

    std::vector<PresetRow> search(Database& db, const std::string& product, const PresetQuery& query);
    std::vector<TagCount> tagCounts(Database& db, const std::string& product, const PresetQuery& query);

private:
    struct Entry;
    struct Snapshot;
    struct Criteria;

    // Null when the index cannot be read.
    std::shared_ptr<const Snapshot> snapshot(Database& db, const std::string& product);
    static std::shared_ptr<Snapshot> load(Database& db, const std::string& product);
    static std::vector<std::size_t> tieOrderOf(const std::vector<Entry>& entries);
    static Criteria criteriaOf(const Snapshot& snapshot, const PresetQuery& query);
    static bool matches(const Entry& entry, const Criteria& criteria);

    std::shared_ptr<const Snapshot> kept;
    std::int64_t keptDataVersion = -1;
    std::int64_t keptTotalChanges = -1;
};

} // namespace tesk::db
