#pragma once

#include "database.h"
#include "preset_store.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tesk::db {

// What a write of the store may have changed.
enum class WriteReach {
    NoPreset,   // no row of presets or preset_tags
    OnePreset,  // the row of one path and its tags
    AnyPreset,  // any rows
    Tables,     // the tables themselves, which no count of changed rows shows
};

// What a successful write of the store left at one path: the row as stored
// (the store's product, its id, its tags cleaned) with its folded columns, or
// no row of the store's product at all.
struct WrittenPreset {
    bool hasRow = false;
    PresetRow row;
    std::string nameNorm;
    std::string authorNorm;
    std::string tagsNorm;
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
// touched change: as the store says it wrote them, or, when it could not say
// or a transaction has been rolled back since, as read again. Inside an open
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
    // The number of the product's presets, when the kept rows tell it
    // without a full read.
    std::optional<std::int64_t> count(Database& db, const std::string& product);

    // A write of the store on this connection, whether it succeeded or not,
    // which changed `changes` rows (as Database::totalChanges counts them).
    void noteWrite(std::int64_t changes, WriteReach reach, std::string_view path = {});
    // After noteWrite of a write of one preset that succeeded: what it left
    // at the path. `rollbacksBefore`: Database::rollbacks() before the write
    // began; a rollback after that may have undone it.
    void notePresetWritten(std::string_view path, WrittenPreset written, std::uint64_t rollbacksBefore);

    // Brings the kept rows up to date with the committed writes of this
    // connection once `atLeast` presets have changed, unless that takes a
    // full read: a writer that commits many (a scan) calls it, so that no
    // search has to catch up with many at once.
    void follow(Database& db, const std::string& product, std::size_t atLeast);

    // How often everything was read, and how many presets were read again on
    // their own, since the cache was made.
    std::uint64_t fullLoads() const { return loads; }
    std::uint64_t presetsReadAgain() const { return rereads; }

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
    std::shared_ptr<Snapshot> load(Database& db, const std::string& product);
    static void fillEntry(const Statement& st, Entry& entry);
    static void setNorms(Entry& entry, std::string_view name, std::string_view author, std::string_view tags);
    static Entry entryOf(WrittenPreset written);
    static bool readEntry(Database& db, const std::string& product, const std::string& path, Entry& entry);
    // Everything is read again at the next search.
    void forgetTouched();
    void keptUpToDate(const Database& db, std::int64_t dataVersion);
    bool keptIsCurrent(Database& db) const;
    bool stagedRowsHold(const Database& db) const;
    std::size_t presetsToReadAgain(const Database& db) const;
    bool catchUp(Database& db, const std::string& product, Snapshot& snapshot);
    static void replaceEntries(Snapshot& snapshot, std::vector<std::pair<const std::string*, Entry>>& fresh);
    // Takes out the entries at the given positions (each once; sorted here).
    static void removeFromTieOrder(std::vector<std::size_t>& order, std::vector<std::size_t>& ranks);
    static void assignTagGroups(Snapshot& snapshot, Entry& entry);
    static std::vector<std::size_t> tieOrderOf(const std::deque<Entry>& entries);
    static void rankInTieOrder(Snapshot& snapshot);
    static Criteria criteriaOf(const Snapshot& snapshot, const PresetQuery& query);
    static bool matches(const Entry& entry, const Criteria& criteria);

    std::shared_ptr<Snapshot> kept;
    std::int64_t keptDataVersion = -1;
    std::int64_t keptTotalChanges = -1;
    // Reported writes since kept was brought up to date.
    std::int64_t reportedChanges = 0;
    // The presets they touched, each with what the store says it left there,
    // when it said so; the others (null) are read again.
    std::unordered_map<std::string, std::unique_ptr<Entry>> touched;
    bool touchedAnything = false;
    // Database::rollbacks() before the first write whose result is staged in
    // touched: when it has moved since, no staged result is trusted.
    std::optional<std::uint64_t> stagedSinceRollbacks;
    std::uint64_t loads = 0;
    std::uint64_t rereads = 0;
};

} // namespace tesk::db
