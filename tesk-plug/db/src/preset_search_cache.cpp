/*
 * Answers preset search, tag counts and the preset count for one product from an in-memory
 * Snapshot instead of running SQL each time. snapshot() returns the kept copy when nothing has
 * changed; otherwise, inside a read transaction, it brings that copy up to date, either by using
 * rows a write staged or by re-reading the touched paths, or else it loads everything again.
 * Writers must call noteWrite for a path before notePresetWritten, because staging only fills a
 * path that noteWrite already put into `touched`. keptUpToDate then clears that bookkeeping.
 * search filters entries with matches and ranks them by the same keys as the ORDER BY of
 * PresetStore::buildMatch.
 */
#include "preset_search_cache.h"

#include "search_normalize.h"
#include "sqlite_text.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

namespace tesk::db {

namespace {

// No search term holds this byte, so no match in the joined columns spans two of them.
constexpr char kColumnSeparator = '\x01';

// A deferred read transaction: the rows and the tags come from one state of
// the file even while another connection commits.
class ReadTransaction {
public:
    // active holds whether BEGIN succeeded. It is initialised from db, which works only because db
    // is declared before it.
    explicit ReadTransaction(Database& database) : db(database), active(db.exec("BEGIN")) {}
    ~ReadTransaction()
    {
        // COMMIT runs only when BEGIN succeeded.
        if (active)
            db.exec("COMMIT");
    }
    // Copying is deleted so that COMMIT is issued once per BEGIN.
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

    Database& db;
    const bool active;
};

// These are the sort keys of one matching entry, in the order the SQL ranks them. entry is its
// index in Snapshot::entries.
struct Ranked {
    bool nameStarts = false;
    bool nameContains = false;
    int termsInName = 0;
    int termsInAuthor = 0;
    std::size_t tieRank = 0;
    std::size_t entry = 0;
};

// Returns true when a sorts first. For the terms "ab" and "c", a name starting with "abc" beats
// one that only contains "abc". The last key, tieRank, differs for every live entry, so the order
// is total.
bool rankedBefore(const Ranked& a, const Ranked& b)
{
    if (a.nameStarts != b.nameStarts)
        return a.nameStarts;
    if (a.nameContains != b.nameContains)
        return a.nameContains;
    if (a.termsInName != b.termsInName)
        return a.termsInName > b.termsInName;
    if (a.termsInAuthor != b.termsInAuthor)
        return a.termsInAuthor > b.termsInAuthor;
    return a.tieRank < b.tieRank;
}

// The order of the statement without search terms: is_factory, name NOCASE, path.
bool tieBefore(const PresetRow& x, const PresetRow& y)
{
    // User presets (isFactory false) come first, as is_factory ASC puts 0 before 1.
    if (x.isFactory != y.isFactory)
        return !x.isFactory;
    // Names tie under compareNoCase, so path decides last, and no two live entries tie.
    if (const int byName = sqlite_text::compareNoCase(x.name, y.name); byName != 0)
        return byName < 0;
    return x.path < y.path;
}

// The first of the sorted [first, last) that is not before `index`, sought
// from the front in growing steps: a few presets added to many compare with
// a few of them only.
template <typename Iterator, typename Before>
Iterator firstNotBefore(Iterator first, Iterator last, std::size_t index, Before before)
{
    // Everything in [first, low) is before index.
    Iterator low = first;
    // The probe checks the element step - 1 past low and doubles step after each hit. If the first
    // five are before index: [0] hits (low 1), [2] hits (low 3), [6] misses, and lower_bound
    // searches [3, 7).
    std::ptrdiff_t step = 1;
    while (step <= last - low && before(*(low + (step - 1)), index)) {
        low += step;
        step *= 2;
    }
    // When the next step would run past last, the final binary search covers everything left.
    return std::lower_bound(low, step <= last - low ? low + (step - 1) : last, index, before);
}

// The window [offset, offset + limit) of n rows, with SQLite's reading of a
// limit or offset below zero.
std::pair<std::size_t, std::size_t> pageOf(const PresetQuery& query, std::size_t n)
{
    const std::size_t offset = query.offset > 0 ? static_cast<std::size_t>(query.offset) : 0;
    const std::size_t limit = query.limit > 0 ? static_cast<std::size_t>(query.limit) : 0;
    // For n = 10, offset 8 and limit 5, begin is 8 and end is 10, so the window never runs past n.
    const std::size_t begin = std::min(offset, n);
    return {begin, begin + std::min(limit, n - begin)};
}

} // namespace

// One slot of Snapshot::entries. Its index stays stable while it is live, because tieOrder,
// tieRank and entryOfPath refer to it.
struct PresetSearchCache::Entry {
    // False for a slot whose preset is gone; the slot is used again.
    bool live = true;
    PresetRow row;
    // name_norm, author_norm and tags_norm, separated by kColumnSeparator.
    std::string norms;
    // The two lengths let the three column views be cut out of norms without storing them
    // separately.
    std::size_t nameLength = 0;
    std::size_t authorLength = 0;
    // True when all three folded columns pass isPlain, which lets matches use a plain substring
    // search.
    bool plain = false;
    // The NOCASE group of each of row.tags, in the same order.
    std::vector<std::size_t> tagGroups;

    // For name "ab", author "c" and tags "d", norms is "ab\x01c\x01d": author is substr(3, 1), and
    // tags starts at 5.
    std::string_view nameNorm() const { return std::string_view(norms).substr(0, nameLength); }
    std::string_view authorNorm() const { return std::string_view(norms).substr(nameLength + 1, authorLength); }
    std::string_view tagsNorm() const { return std::string_view(norms).substr(nameLength + authorLength + 2); }
};

// One product's presets as last read, with the indexes that search, tagCounts and count use.
struct PresetSearchCache::Snapshot {
    // A deque, so that growing never moves the entries there are: a scan
    // adds tens of thousands one catch-up at a time.
    std::deque<Entry> entries;
    // Holds only live entries, so its size is the number of presets.
    std::unordered_map<std::string, std::size_t> entryOfPath;
    // Indexes of dead slots, reused by replaceEntries before the deque grows.
    std::vector<std::size_t> freeSlots;
    // The indexes of the live entries in the order of is_factory, name
    // NOCASE, path.
    std::vector<std::size_t> tieOrder;
    // The position of each live entry in tieOrder, by entry index: apart
    // from the entries, so that ranking them all again stays quick.
    std::vector<std::size_t> tieRank;
    // Maps noCaseKey of a tag to its group number. Groups are never removed within a snapshot, so
    // some may have no live preset left.
    std::unordered_map<std::string, std::size_t> groupOfKey;
    std::size_t groupCount = 0;
};

// A query reduced to what matches tests against one entry.
struct PresetSearchCache::Criteria {
    std::vector<std::string> terms;
    // Stays true when there are no terms at all.
    bool plainTerms = true;
    std::vector<std::size_t> requiredGroups;
    // Set when a requested tag belongs to no group, so no entry can match.
    bool impossible = false;
    int factoryFilter = AnyPreset;
};

// The row and the folded columns of presets p, read by fillEntry.
const std::string kEntrySelect =
    "SELECT " + std::string(kPresetRowColumns) + ", p.name_norm, p.author_norm, p.tags_norm FROM presets p";

// The three folded columns follow the preset row columns, in the order kEntrySelect lists them.
// Tags are not read here.
void PresetSearchCache::fillEntry(const Statement& st, Entry& entry)
{
    entry.row = readPresetRow(st);
    setNorms(entry, st.textView(kPresetRowColumnCount), st.textView(kPresetRowColumnCount + 1),
             st.textView(kPresetRowColumnCount + 2));
}

void PresetSearchCache::setNorms(Entry& entry, std::string_view name, std::string_view author, std::string_view tags)
{
    entry.plain = sqlite_text::isPlain(name) && sqlite_text::isPlain(author) && sqlite_text::isPlain(tags);
    entry.nameLength = name.size();
    entry.authorLength = author.size();
    entry.norms.clear();
    // The + 2 is room for the two separators.
    entry.norms.reserve(name.size() + author.size() + tags.size() + 2);
    entry.norms.append(name).append(1, kColumnSeparator).append(author);
    entry.norms.append(1, kColumnSeparator).append(tags);
}

// The entry that reading the written row back would give.
PresetSearchCache::Entry PresetSearchCache::entryOf(WrittenPreset written)
{
    // hasRow false yields a dead entry, which in replaceEntries only removes the path's old entry.
    Entry entry;
    entry.live = written.hasRow;
    if (!entry.live)
        return entry;
    entry.row = std::move(written.row);
    // The order a load gives: by NOCASE, and tags that tie in it (they
    // differ after a NUL) in the order of the table's key.
    std::sort(entry.row.tags.begin(), entry.row.tags.end(), [](const std::string& a, const std::string& b) {
        // Bytes break NOCASE ties, so the result does not depend on the order the tags arrived in.
        const int byNoCase = sqlite_text::compareNoCase(a, b);
        return byNoCase != 0 ? byNoCase < 0 : a < b;
    });
    setNorms(entry, written.nameNorm, written.authorNorm, written.tagsNorm);
    return entry;
}

PresetSearchCache::PresetSearchCache() = default;
PresetSearchCache::~PresetSearchCache() = default;

// reportedChanges adds up the changes the store made itself, so that canCatchUp can compare
// totalChanges against them. A write that reached whole tables, or any preset, gives up path
// tracking, and the next snapshot loads everything.
void PresetSearchCache::noteWrite(std::int64_t changes, WriteReach reach, std::string_view path)
{
    reportedChanges += changes;
    if (reach == WriteReach::Tables || (reach == WriteReach::AnyPreset && changes > 0))
        forgetTouched();
    // Without kept rows the next search reads everything anyway.
    if (!kept || touchedAnything || reach != WriteReach::OnePreset || changes == 0)
        return;
    // What an earlier write staged for the path is no longer what it holds.
    touched.insert_or_assign(std::string(path), nullptr);
    // While nobody searches, staged rows must not grow into a second index.
    if (touched.size() > kept->entries.size() + 4096)
        forgetTouched();
}

// touchedAnything makes both keptIsCurrent and canCatchUp fail until the next keptUpToDate.
void PresetSearchCache::forgetTouched()
{
    touchedAnything = true;
    touched.clear();
    stagedSinceRollbacks.reset();
}

// Stages the entry a write produced, but only for a path noteWrite already recorded as touched.
void PresetSearchCache::notePresetWritten(std::string_view path, WrittenPreset written, std::uint64_t rollbacksBefore)
{
    if (touchedAnything)
        return;
    const auto at = touched.find(std::string(path));
    if (at == touched.end())
        return;
    at->second = std::make_unique<Entry>(entryOf(std::move(written)));
    // The rollback count from before the first staging is kept. If db.rollbacks() later differs,
    // every staged row is distrusted.
    if (!stagedSinceRollbacks)
        stagedSinceRollbacks = rollbacksBefore;
}

std::shared_ptr<const PresetSearchCache::Snapshot> PresetSearchCache::snapshot(Database& db,
                                                                               const std::string& product)
{
    // Inside the caller's transaction, a one-off load is returned and kept is left as it is.
    if (db.inTransaction())
        return load(db, product);
    if (keptIsCurrent(db))
        return kept;

    std::int64_t version = -1;
    {
        const ReadTransaction read(db);
        // When BEGIN fails, the callers return no rows.
        if (!read.active)
            return nullptr;
        // The first read of the transaction: it names the state that the
        // rows read after it come from.
        version = db.dataVersion();
        // canCatchUp is false without kept, so *kept is only dereferenced when it exists. A failed
        // load leaves kept empty.
        if (!canCatchUp(db, version) || !catchUp(db, product, *kept))
            kept = load(db, product);
    }
    // The version read inside the transaction becomes the baseline the next check compares
    // against.
    keptUpToDate(db, version);
    // A dataVersion of -1 is not accepted as a baseline, so nothing is kept.
    if (!kept || version == -1) {
        kept.reset();
        return nullptr;
    }
    return kept;
}

// Catches up without ever loading everything. It waits until at least atLeast paths have been
// touched; count passes 0.
void PresetSearchCache::follow(Database& db, const std::string& product, std::size_t atLeast)
{
    if (!kept || db.inTransaction() || touchedAnything || touched.size() < atLeast)
        return;
    std::int64_t version = -1;
    {
        const ReadTransaction read(db);
        if (!read.active)
            return;
        version = db.dataVersion();
        // What only a full read can bring up to date waits for the next search.
        if (!canCatchUp(db, version))
            return;
        // A failed re-read drops kept, so the next search loads it in full.
        if (!catchUp(db, product, *kept))
            kept.reset();
    }
    keptUpToDate(db, version);
    if (version == -1)
        kept.reset();
}

// Current means three things: the store reported no writes, this connection made no unreported
// changes (totalChanges), and no other connection committed (dataVersion).
bool PresetSearchCache::keptIsCurrent(Database& db) const
{
    return kept && reportedChanges == 0 && !touchedAnything && db.totalChanges() == keptTotalChanges
        && db.dataVersion() == keptDataVersion;
}

// It first tries to catch up and then checks again. Nothing is returned while the copy still lags.
std::optional<std::int64_t> PresetSearchCache::count(Database& db, const std::string& product)
{
    if (!keptIsCurrent(db))
        follow(db, product, 0);
    if (!keptIsCurrent(db))
        return std::nullopt;
    return static_cast<std::int64_t>(kept->entryOfPath.size());
}

void PresetSearchCache::keptUpToDate(const Database& db, std::int64_t dataVersion)
{
    keptDataVersion = dataVersion;
    // totalChanges is read after the catch-up or load, so the store's own reads and writes are
    // already counted in it.
    keptTotalChanges = db.totalChanges();
    reportedChanges = 0;
    touched.clear();
    touchedAnything = false;
    stagedSinceRollbacks.reset();
}

// With 8000 kept entries, catching up is allowed for at most 64 + 1000 = 1064 re-read presets.
bool PresetSearchCache::canCatchUp(Database& db, std::int64_t dataVersion) const
{
    // Only this connection changed the index, and only through the store,
    // and not so much that reading everything would be quicker.
    return kept && !touchedAnything && dataVersion == keptDataVersion
        && db.totalChanges() == keptTotalChanges + reportedChanges
        && presetsToReadAgain(db) <= 64 + kept->entries.size() / 8;
}

bool PresetSearchCache::stagedRowsHold(const Database& db) const
{
    // A rollback since staging may have undone what was staged.
    return !stagedSinceRollbacks || db.rollbacks() == *stagedSinceRollbacks;
}

std::size_t PresetSearchCache::presetsToReadAgain(const Database& db) const
{
    // When staged rows no longer hold, every touched path must be read again.
    if (!stagedRowsHold(db))
        return touched.size();
    std::size_t unknown = 0;
    for (const auto& [path, staged] : touched)
        unknown += staged == nullptr ? 1 : 0;
    return unknown;
}

bool PresetSearchCache::catchUp(Database& db, const std::string& product, Snapshot& snapshot)
{
    const bool stagedHold = stagedRowsHold(db);
    // Pointers into the keys of touched stay valid, because touched is not changed until
    // keptUpToDate clears it.
    std::vector<std::pair<const std::string*, Entry>> fresh;
    fresh.reserve(touched.size());
    for (auto& [path, staged] : touched) {
        Entry entry;
        if (staged != nullptr && stagedHold) {
            entry = std::move(*staged);
        } else {
            ++rereads;
            // A failed read returns before the snapshot is changed, so it stays as it was.
            if (!readEntry(db, product, path, entry))
                return false;
        }
        fresh.emplace_back(&path, std::move(entry));
    }
    replaceEntries(snapshot, fresh);
    // replaceEntries leaves tieRank stale, so it is rebuilt here.
    rankInTieOrder(snapshot);
    return true;
}

// Called only after a full load, where every entry is live.
std::vector<std::size_t> PresetSearchCache::tieOrderOf(const std::deque<Entry>& entries)
{
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&entries](std::size_t a, std::size_t b) { return tieBefore(entries[a].row, entries[b].row); });
    return order;
}

std::shared_ptr<PresetSearchCache::Snapshot> PresetSearchCache::load(Database& db, const std::string& product)
{
    ++loads;
    auto snapshot = std::make_shared<Snapshot>();
    // Used only to attach tags to their rows; after the load, paths are the key.
    std::unordered_map<std::int64_t, std::size_t> entryOfId;
    {
        Statement st = db.prepare(std::string(kEntrySelect) + " WHERE p.product = ?");
        st.bind(1, std::string_view(product));
        while (st.step()) {
            Entry entry;
            fillEntry(st, entry);
            entryOfId.emplace(entry.row.id, snapshot->entries.size());
            snapshot->entryOfPath.emplace(entry.row.path, snapshot->entries.size());
            snapshot->entries.push_back(std::move(entry));
        }
        if (!st.ok())
            return nullptr;
    }
    {
        // Reads tags for every product; tags whose preset_id is not among this product's rows are
        // skipped.
        Statement st = db.prepare("SELECT preset_id, tag FROM preset_tags");
        while (st.step()) {
            const auto at = entryOfId.find(st.int64(0));
            if (at != entryOfId.end())
                snapshot->entries[at->second].row.tags.push_back(st.text(1));
        }
        if (!st.ok())
            return nullptr;
    }

    for (Entry& entry : snapshot->entries) {
        // stable_sort keeps the read order for tags that tie under NOCASE.
        std::stable_sort(entry.row.tags.begin(), entry.row.tags.end(), [](const std::string& a, const std::string& b) {
            return sqlite_text::compareNoCase(a, b) < 0;
        });
        // Groups are assigned after sorting, so tagGroups runs parallel to tags.
        assignTagGroups(*snapshot, entry);
    }
    snapshot->tieOrder = tieOrderOf(snapshot->entries);
    rankInTieOrder(*snapshot);
    return snapshot;
}

bool PresetSearchCache::readEntry(Database& db, const std::string& product, const std::string& path, Entry& entry)
{
    {
        Statement st = db.prepare(std::string(kEntrySelect) + " WHERE p.path = ? AND p.product = ?");
        st.bind(1, std::string_view(path)).bind(2, std::string_view(product));
        // A missing path gives a dead entry and still counts as success.
        entry.live = st.step();
        if (!st.ok())
            return false;
        if (entry.live)
            fillEntry(st, entry);
    }
    if (!entry.live)
        return true;
    // Tags come in NOCASE order, as load sorts them.
    Statement st = db.prepare("SELECT tag FROM preset_tags WHERE preset_id = ? ORDER BY tag COLLATE NOCASE");
    st.bind(1, entry.row.id);
    while (st.step())
        entry.row.tags.push_back(st.text(0));
    return st.ok();
}

// Every preset of `fresh` takes the place of the path's old entry; one that is
// not live only removes it. The tie order is mended in a pass or two over its
// indexes, however many presets changed, and the few that did are compared
// with a few others only.
void PresetSearchCache::replaceEntries(Snapshot& snapshot, std::vector<std::pair<const std::string*, Entry>>& fresh)
{
    std::vector<std::size_t> retiredRanks;
    for (const auto& [path, entry] : fresh) {
        const auto old = snapshot.entryOfPath.find(*path);
        if (old == snapshot.entryOfPath.end())
            continue;
        // The rank is taken from the last rankInTieOrder, before the slot is cleared.
        retiredRanks.push_back(snapshot.tieRank[old->second]);
        // Resetting the slot frees the old row's strings.
        snapshot.entries[old->second] = Entry{};
        snapshot.entries[old->second].live = false;
        snapshot.freeSlots.push_back(old->second);
        snapshot.entryOfPath.erase(old);
    }
    removeFromTieOrder(snapshot.tieOrder, retiredRanks);

    std::vector<std::size_t> added;
    for (auto& [path, entry] : fresh) {
        if (!entry.live)
            continue;
        // Groups are numbered in this snapshot's map, so new tags get new numbers.
        assignTagGroups(snapshot, entry);
        std::size_t slot = snapshot.entries.size();
        if (snapshot.freeSlots.empty()) {
            snapshot.entries.push_back(std::move(entry));
        } else {
            slot = snapshot.freeSlots.back();
            snapshot.freeSlots.pop_back();
            snapshot.entries[slot] = std::move(entry);
        }
        snapshot.entryOfPath.emplace(*path, slot);
        added.push_back(slot);
    }
    if (added.empty())
        return;

    const auto before = [&snapshot](std::size_t a, std::size_t b) {
        return tieBefore(snapshot.entries[a].row, snapshot.entries[b].row);
    };
    // Sorting the added entries lets each search start where the previous one ended, so the merge
    // only moves forward.
    std::sort(added.begin(), added.end(), before);
    std::vector<std::size_t> order;
    order.reserve(snapshot.tieOrder.size() + added.size());
    auto from = snapshot.tieOrder.cbegin();
    for (const std::size_t index : added) {
        // Every index that sorts before the new entry is copied ahead of it, and the new entry
        // goes in front of the first that does not.
        const auto at = firstNotBefore(from, snapshot.tieOrder.cend(), index, before);
        order.insert(order.end(), from, at);
        order.push_back(index);
        from = at;
    }
    order.insert(order.end(), from, snapshot.tieOrder.cend());
    snapshot.tieOrder = std::move(order);
}

// ranks are positions in order. For 6 indexes and ranks {1, 4}, the run at positions 2–3 moves to
// 1–2, the run at position 5 moves to 3, and the erase trims from 4.
void PresetSearchCache::removeFromTieOrder(std::vector<std::size_t>& order, std::vector<std::size_t>& ranks)
{
    if (ranks.empty())
        return;
    std::sort(ranks.begin(), ranks.end());
    auto kept = order.begin() + static_cast<std::ptrdiff_t>(ranks.front());
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const std::size_t next = i + 1 < ranks.size() ? ranks[i + 1] : order.size();
        kept = std::move(order.begin() + static_cast<std::ptrdiff_t>(ranks[i] + 1),
                         order.begin() + static_cast<std::ptrdiff_t>(next), kept);
    }
    order.erase(kept, order.end());
}

void PresetSearchCache::assignTagGroups(Snapshot& snapshot, Entry& entry)
{
    entry.tagGroups.clear();
    for (const std::string& tag : entry.row.tags) {
        // An unseen key gets the next group number.
        const auto [at, added] = snapshot.groupOfKey.emplace(sqlite_text::noCaseKey(tag), snapshot.groupCount);
        if (added)
            ++snapshot.groupCount;
        entry.tagGroups.push_back(at->second);
    }
}

void PresetSearchCache::rankInTieOrder(Snapshot& snapshot)
{
    // Dead slots keep stale ranks, but matches rejects them before the rank is read.
    snapshot.tieRank.resize(snapshot.entries.size());
    for (std::size_t rank = 0; rank < snapshot.tieOrder.size(); ++rank)
        snapshot.tieRank[snapshot.tieOrder[rank]] = rank;
}

PresetSearchCache::Criteria PresetSearchCache::criteriaOf(const Snapshot& snapshot, const PresetQuery& query)
{
    Criteria criteria;
    criteria.terms = splitAndNormalizeTerms(query.text);
    for (const std::string& term : criteria.terms)
        criteria.plainTerms = criteria.plainTerms && sqlite_text::isPlain(term);
    for (const std::string& tag : cleanTags(query.tags)) {
        // A tag no preset carries makes the whole query impossible.
        const auto group = snapshot.groupOfKey.find(sqlite_text::noCaseKey(tag));
        if (group == snapshot.groupOfKey.end())
            criteria.impossible = true;
        else
            criteria.requiredGroups.push_back(group->second);
    }
    // Any value other than AnyPreset or FactoryPresetsOnly means user presets, as in buildMatch,
    // which compares with 0 for anything that is not factory-only.
    criteria.factoryFilter = query.factoryFilter == AnyPreset || query.factoryFilter == FactoryPresetsOnly
                               ? query.factoryFilter
                               : UserPresetsOnly;
    return criteria;
}

bool PresetSearchCache::matches(const Entry& entry, const Criteria& criteria)
{
    if (!entry.live)
        return false;
    if (criteria.factoryFilter != AnyPreset && entry.row.isFactory != (criteria.factoryFilter == FactoryPresetsOnly))
        return false;
    for (const std::size_t group : criteria.requiredGroups)
        if (std::find(entry.tagGroups.begin(), entry.tagGroups.end(), group) == entry.tagGroups.end())
            return false;
    // The fast path searches all of norms at once; the separator keeps a match from spanning two
    // columns. Otherwise likeContains tests each column, and every term must be found somewhere.
    const bool plain = entry.plain && criteria.plainTerms;
    for (const std::string& term : criteria.terms) {
        const bool found = plain ? entry.norms.find(term) != std::string::npos
                                 : sqlite_text::likeContains(entry.nameNorm(), term)
                                       || sqlite_text::likeContains(entry.authorNorm(), term)
                                       || sqlite_text::likeContains(entry.tagsNorm(), term);
        if (!found)
            return false;
    }
    return true;
}

std::shared_ptr<const PresetSearchCache::Snapshot> PresetSearchCache::snapshotToMatch(Database& db,
                                                                                      const std::string& product,
                                                                                      const PresetQuery& query,
                                                                                      Criteria& criteria)
{
    std::shared_ptr<const Snapshot> snap = snapshot(db, product);
    if (!snap)
        return nullptr;
    criteria = criteriaOf(*snap, query);
    // An impossible query returns no snapshot, so callers answer with an empty result.
    return criteria.impossible ? nullptr : snap;
}

std::vector<PresetRow> PresetSearchCache::search(Database& db, const std::string& product, const PresetQuery& query)
{
    Criteria criteria;
    const std::shared_ptr<const Snapshot> snap = snapshotToMatch(db, product, query, criteria);
    if (!snap)
        return {};

    std::vector<std::size_t> page;
    // With offset 20 and limit 10, the walk stops after 30 matches and keeps the last 10 of them.
    if (criteria.terms.empty()) {
        // Already in the order of the statement without terms.
        std::vector<std::size_t> found;
        const auto [begin, end] = pageOf(query, snap->tieOrder.size());
        for (const std::size_t index : snap->tieOrder) {
            if (found.size() >= end)
                break;
            if (matches(snap->entries[index], criteria))
                found.push_back(index);
        }
        if (begin < found.size())
            page.assign(found.begin() + static_cast<std::ptrdiff_t>(begin), found.end());
    } else {
        // Terms are concatenated without a separator, as buildMatch does for its first two order
        // keys.
        std::string joined;
        for (const std::string& term : criteria.terms)
            joined += term;
        std::vector<Ranked> ranked;
        for (std::size_t index = 0; index < snap->entries.size(); ++index) {
            const Entry& entry = snap->entries[index];
            if (!matches(entry, criteria))
                continue;
            Ranked r;
            // instr counts from 1, so 1 means the name starts with the joined terms.
            const std::int64_t joinedAt = sqlite_text::instr(entry.nameNorm(), joined);
            r.nameStarts = joinedAt == 1;
            r.nameContains = joinedAt > 0;
            for (const std::string& term : criteria.terms) {
                r.termsInName += sqlite_text::instr(entry.nameNorm(), term) > 0;
                r.termsInAuthor += sqlite_text::instr(entry.authorNorm(), term) > 0;
            }
            r.tieRank = snap->tieRank[index];
            r.entry = index;
            ranked.push_back(r);
        }
        const auto [begin, end] = pageOf(query, ranked.size());
        // Only the first end entries are sorted, which is all the page needs.
        std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(end), ranked.end(),
                          rankedBefore);
        for (std::size_t i = begin; i < end; ++i)
            page.push_back(ranked[i].entry);
    }

    std::vector<PresetRow> rows;
    rows.reserve(page.size());
    for (const std::size_t index : page)
        rows.push_back(snap->entries[index].row);
    return rows;
}

std::vector<TagCount> PresetSearchCache::tagCounts(Database& db, const std::string& product, const PresetQuery& query)
{
    Criteria criteria;
    const std::shared_ptr<const Snapshot> snap = snapshotToMatch(db, product, query, criteria);
    if (!snap)
        return {};

    // A group is reported in the spelling of the first matching preset that carries it.
    std::vector<std::int64_t> counts(snap->groupCount, 0);
    std::vector<const std::string*> spelling(snap->groupCount, nullptr);
    for (const Entry& entry : snap->entries) {
        if (!matches(entry, criteria))
            continue;
        for (std::size_t t = 0; t < entry.tagGroups.size(); ++t) {
            const std::size_t group = entry.tagGroups[t];
            // The spelling comes from the first matching entry in slot order.
            if (counts[group]++ == 0)
                spelling[group] = &entry.row.tags[t];
        }
    }

    std::vector<TagCount> result;
    for (std::size_t group = 0; group < counts.size(); ++group)
        if (counts[group] > 0)
            result.push_back(TagCount{*spelling[group], counts[group]});
    // Sorted by the spelling chosen for each group.
    std::sort(result.begin(), result.end(), [](const TagCount& a, const TagCount& b) {
        return sqlite_text::compareNoCase(a.tag, b.tag) < 0;
    });
    return result;
}

} // namespace tesk::db
