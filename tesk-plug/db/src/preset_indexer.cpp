/*
 * Walks the configured preset folders (user, factory, then extra ones) breadth-first, reads each
 * file whose extension matches, asks the codec for its metadata and writes rows to the store in
 * batched transactions under the library mutex it shares with others. A scan runs on a worker
 * thread started by requestScan, or synchronously through runScanOnCallingThread, and its progress
 * lives in a status guarded by statusMutex and copied out by snapshot. Rows are written only if
 * unchanged since a mark taken before the file was read; rows the store is unsure of are read
 * again, and after an unstopped walk rows of vanished files are removed. Each commit that changes
 * rows bumps the shared change counter and calls the afterCommit hook, and the stopping flag is
 * checked between files and folders so the destructor's join returns soon.
 */
#include "preset_indexer.h"

#include <cctype>
#include <chrono>
#include <deque>
#include <new>

namespace tesk::db {

namespace {

// Lowers each byte on its own, passing it through unsigned char so bytes above 127 are valid input
// to tolower; extensions and names are both compared in this form.
std::string lowercaseBytes(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file name without its last extension; a leading dot is not an extension.
std::string fileStem(const std::string& path)
{
    // Both separators count. Example: "x/preset.tar.tk" gives "preset.tar", while "x/.hidden" has
    // its dot at 0 and stays ".hidden".
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
}

// How often one scan reads a file again whose row it could not write safely.
constexpr int kRereads = 3;

// The reason of a failure that was thrown at the scan, in words.
std::string describeFailure(const std::exception_ptr& failure)
{
    // Rethrowing recovers the failure's type; bad_alloc is caught before std::exception because it
    // derives from it.
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace

PresetIndexer::PresetIndexer(PresetStore& presetStore,
                             std::mutex& libraryMutex,
                             const FileSystem& fileSystem,
                             const PresetCodec& presetCodec,
                             IndexerRoots indexerRoots,
                             std::atomic<std::uint64_t>& counter,
                             IndexerOptions indexerOptions)
    : store(presetStore),
      dbMutex(libraryMutex),
      fs(fileSystem),
      codec(presetCodec),
      roots(std::move(indexerRoots)),
      changeCounter(counter),
      options(indexerOptions)
{
    // Lowercased once here, so matchesExtension only has to lowercase the name.
    for (const std::string& extension : codec.extensions())
        extensions.push_back(lowercaseBytes(extension));
}

PresetIndexer::~PresetIndexer()
{
    // Set first so that a running scan leaves at its next check; clearing wantScan under
    // workerMutex keeps the worker loop from starting another round, and the join then waits for
    // it.
    stopping = true;
    {
        std::lock_guard<std::mutex> lock(workerMutex);
        wantScan = false;
    }
    if (worker.joinable())
        worker.join();
}

// Requests made during a scan fold into one more round of the running worker. A finished worker's
// thread is still joinable and is joined before it is assigned over, because assigning to a
// joinable std::thread terminates the process.
void PresetIndexer::requestScan()
{
    std::lock_guard<std::mutex> lock(workerMutex);
    if (stopping)
        return;
    wantScan = true;
    if (running)
        return;
    if (worker.joinable())
        worker.join();
    running = true;
    try {
        worker = std::thread(&PresetIndexer::workerLoop, this);
    } catch (...) {
        // Left set, no later request could ever start a worker again.
        running = false;
        throw;
    }
}

ScanStatus PresetIndexer::snapshot() const
{
    std::lock_guard<std::mutex> lock(statusMutex);
    // Returns a copy, so the caller reads it without holding the lock.
    return status;
}

void PresetIndexer::runScanOnCallingThread()
{
    runScan();
}

// wantScan is cleared before each scan, so a request that arrives during runScan sets it again and
// brings one more round. running is cleared under the same lock that requestScan checks, so no
// request falls between the last check and the thread's end.
void PresetIndexer::workerLoop()
{
    std::unique_lock<std::mutex> lock(workerMutex);
    while (wantScan && !stopping) {
        wantScan = false;
        lock.unlock();
        runScan();
        lock.lock();
    }
    running = false;
}

// Sleeps in slices of at most 5 ms so a stop is noticed quickly; 12 ms sleeps 5, 5 and 2. Returns
// false if stopping was set, and at once if ms is zero or less.
bool PresetIndexer::pause(int ms)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
    constexpr auto slice = std::chrono::milliseconds(5);
    while (!stopping) {
        const auto left = end - Clock::now();
        if (left <= Clock::duration::zero())
            break;
        std::this_thread::sleep_for(left < slice ? left : Clock::duration(slice));
    }
    return !stopping;
}

bool PresetIndexer::matchesExtension(const std::string& name) const
{
    const std::string lower = lowercaseBytes(name);
    // The name must be longer than the extension, so a name that equals an extension is not taken.
    for (const std::string& extension : extensions)
        if (lower.size() > extension.size()
            && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
            return true;
    return false;
}

// Order matters: belongsToWalk gives a folder to the first of equally deep roots. Empty paths are
// skipped, and canonical paths are looked up anew on each scan.
std::vector<PresetIndexer::Root> PresetIndexer::configuredRoots() const
{
    std::vector<Root> list;
    if (!roots.userDir.empty())
        list.push_back({roots.userDir, false, fs.canonicalPath(roots.userDir)});
    if (!roots.factoryDir.empty())
        list.push_back({roots.factoryDir, true, fs.canonicalPath(roots.factoryDir)});
    for (const std::string& extra : roots.extraDirs)
        if (!extra.empty())
            list.push_back({extra, false, fs.canonicalPath(extra)});
    return list;
}

// lastMessage is cleared so the status shows this scan's latest message only. finishScan runs even
// after a failure, so running is reset and failed scans count as completed; afterScan runs only if
// the walk did not throw.
void PresetIndexer::runScan()
{
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        status.running = true;
        status.lastMessage.clear();
    }
    // The scan runs on a thread of its own (or a caller's that does not
    // expect it to throw): what a file system, the store or an allocation
    // throws ends the scan as a failure, never the process.
    try {
        scanRoots();
        if (options.afterScan)
            options.afterScan();
    } catch (...) {
        noteScanFailure(std::current_exception());
    }
    finishScan();
}

void PresetIndexer::scanRoots()
{
    const std::vector<Root> scanRoots = configuredRoots();
    std::vector<std::string> rootPaths;
    for (const Root& root : scanRoots)
        rootPaths.push_back(root.path);

    int retired = 0;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        // Drops rows of roots no longer configured; the counter and hook are run after dbMutex is
        // released.
        retired = store.retainOnlyRoots(rootPaths);
        if (retired > 0) {
            std::lock_guard<std::mutex> lock(statusMutex);
            status.rowsRemoved += static_cast<std::uint64_t>(retired);
        }
    }
    if (retired > 0) {
        changeCounter.fetch_add(1);
        committed();
    }

    for (const Root& root : scanRoots) {
        if (stopping)
            break;
        walkRoot(root, scanRoots);
    }
}

// Each folder belongs to the deepest root that holds its real place (the
// first of equals), so a root nested in another (the factory folder inside the
// user folder) is walked only as itself, however it is spelled or linked to.
bool PresetIndexer::belongsToWalk(const DirEntry& entry,
                                  const Folder& parent,
                                  const std::string& canonical,
                                  const Root& root,
                                  const std::vector<Root>& allRoots) const
{
    // The owner is the root with the longest canonical path that holds the folder; the strict >
    // keeps the first of equals. With user /p and factory /p/f, folder /p/f/x belongs to the
    // factory root, so the user walk skips it.
    const Root* owner = nullptr;
    for (const Root& candidate : allRoots)
        if (isSameOrInside(canonical, candidate.canonical)
            && (owner == nullptr || candidate.canonical.size() > owner->canonical.size()))
            owner = &candidate;
    if (owner != nullptr && owner != &root)
        return false;
    // A link to a folder of a root leads to a folder that is walked under its
    // own name already; one that leads out of every root is followed.
    const std::string unlinked = parent.canonical == "/" ? "/" + entry.name : parent.canonical + "/" + entry.name;
    return owner == nullptr || canonical == unlinked;
}

void PresetIndexer::walkRoot(const Root& root, const std::vector<Root>& allRoots)
{
    Walk walk(root);
    readIndexState(walk);
    // Kept apart because walk.mark moves on after each flush, while stale removal must compare
    // against the state from before the walk.
    walk.markBeforeListing = walk.mark;

    std::deque<Folder> folders{{root.path, root.canonical}};
    // Real places already walked: a link back to one of them would walk it
    // again, or without end.
    std::unordered_set<std::string> walked{root.canonical};

    while (!folders.empty()) {
        const Folder folder = std::move(folders.front());
        folders.pop_front();

        const FolderListing listing = listFolder(folder.path);
        noteWhatWasListed(walk, folder.path, listing);
        for (const DirEntry& entry : listing.entries) {
            if (stopping) {
                flushPending(walk);
                return;
            }
            if (entry.isDirectory) {
                std::string canonical = fs.canonicalPath(entry.path);
                if (belongsToWalk(entry, folder, canonical, root, allRoots) && walked.insert(canonical).second)
                    folders.push_back({entry.path, std::move(canonical)});
            } else if (matchesExtension(entry.name)) {
                indexFile(walk, entry, true);
            }
        }

        // No pause after the last folder.
        if (folders.empty())
            break;
        // A stopped walk flushes what it read but removes no rows and rereads nothing, since files
        // not yet reached would look gone.
        if (!pause(options.pauseMs)) {
            flushPending(walk);
            return;
        }
    }

    // Rereads come last because flushPending fills walk.unsure.
    flushPending(walk);
    removeStaleRows(walk);
    readUnsureFilesAgain(walk);
}

// Taken before any file is read that the walk writes a row for: a row that
// changes after this is not written over.
void PresetIndexer::readIndexState(Walk& walk)
{
    std::lock_guard<std::mutex> db(dbMutex);
    // Stamps of the rows under this root, keyed by path, read under the same lock as the mark so
    // the two agree.
    walk.cached = store.cachedStamps(walk.root.path);
    walk.mark = store.mark();
}

FolderListing PresetIndexer::listFolder(const std::string& folder)
{
    FolderListing listing;
    try {
        listing = fs.list(folder);
    } catch (...) {
        // A listing that threw tells nothing of what the folder holds.
        listing.unlisted.push_back(folder);
        listing.error = describeFailure(std::current_exception());
    }
    // The rows under what was missed stay as they are, perhaps out of date:
    // the scan says why.
    if (!listing.isWhole())
        noteError("could not list " + folder + (listing.error.empty() ? "" : ": " + listing.error));
    return listing;
}

void PresetIndexer::noteWhatWasListed(Walk& walk, const std::string& folder, const FolderListing& listing)
{
    // Paths are kept in tidiedPath form so mayStillBeThere finds them; a folder that is itself
    // unlisted is never marked listed.
    for (const std::string& where : listing.unlisted)
        walk.unlisted.insert(tidiedPath(where));
    const std::string tidied = tidiedPath(folder);
    if (walk.unlisted.count(tidied) == 0)
        walk.listed.insert(tidied);
}

// The nearest ancestor on record decides. Example: with /u listed and /u/a unlisted, /u/a/b.tk may
// still be there; with only /u listed, /u/a/c.tk is gone. Stops at "/" or a path without a
// separator.
bool PresetIndexer::mayStillBeThere(const Walk& walk, const std::string& path)
{
    for (std::string at = tidiedPath(path);;) {
        if (walk.unlisted.count(at) != 0)
            return true;
        if (walk.listed.count(at) != 0)
            return false;
        const std::size_t slash = at.find_last_of("/\\");
        if (slash == std::string::npos || at.size() <= 1)
            return false;
        // A slash at index 0 keeps "/" as the parent rather than an empty string.
        at = tidiedPath(at.substr(0, slash == 0 ? 1 : slash));
    }
}

std::optional<std::vector<std::uint8_t>> PresetIndexer::readPresetFile(const std::string& path)
{
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = fs.readFile(path);
        if (!bytes)
            noteError(withFailureReason("could not read " + path, fs));
    } catch (...) {
        bytes.reset();
        noteError("could not read " + path + ": " + describeFailure(std::current_exception()));
    }
    return bytes;
}

void PresetIndexer::indexFile(Walk& walk, const DirEntry& entry, bool firstLook)
{
    // Rereads pass false, so a file is counted in filesSeen once.
    if (firstLook) {
        walk.seen.insert(entry.path);
        std::lock_guard<std::mutex> lock(statusMutex);
        ++status.filesSeen;
    }

    const auto known = walk.cached.find(entry.path);
    // An unchanged stamp keeps the row as it is; the path is already in seen, so it is not removed
    // as stale.
    if (known != walk.cached.end() && known->second == stampOf(entry))
        return;

    {
        std::lock_guard<std::mutex> lock(statusMutex);
        ++status.filesRead;
    }

    // Taken before reading: if the row changes between this read and the flush, upsertIfUnchanged
    // does not write over it.
    const IndexMark seen = walk.mark;
    // An unreadable file stays in seen, so the row it already has remains.
    const std::optional<std::vector<std::uint8_t>> bytes = readPresetFile(entry.path);
    if (!bytes)
        return;

    std::optional<PresetMeta> meta;
    try {
        meta = codec.readMetadata(*bytes, entry.path);
    } catch (...) {
        // A codec that throws rejects the file; nothing may leave this thread.
        meta.reset();
    }
    if (!meta) {
        noteError("not a preset: " + entry.path);
        // Erased from seen, so an old row of a file that no longer parses is removed as stale.
        walk.seen.erase(entry.path);
        return;
    }
    // Files of another product are dropped without an error; an empty product is accepted as this
    // one.
    if (!meta->product.empty() && meta->product != store.productId()) {
        walk.seen.erase(entry.path);
        return;
    }

    PendingRow pending;
    pending.entry = entry;
    pending.seen = seen;
    PresetRow& row = pending.row;
    row.product = store.productId();
    row.path = entry.path;
    row.root = walk.root.path;
    row.isFactory = walk.root.isFactory;
    assignMetaAndStamp(row, std::move(*meta), stampOf(entry));
    if (row.name.empty())
        row.name = fileStem(entry.path);
    walk.pending.push_back(std::move(pending));

    if (walk.pending.size() >= options.batchSize)
        flushPending(walk);
}

// One transaction per batch; the first Failed write stops it and nothing is committed. After a
// commit walk.mark moves on, so later rows compare against a mark that includes this batch's own
// writes. On failure the batch and its unsure entries are dropped and counted as one error.
void PresetIndexer::flushPending(Walk& walk)
{
    if (walk.pending.empty())
        return;

    std::size_t written = 0;
    std::vector<DirEntry> unsure;
    bool committed = false;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        Transaction tx(store.database());
        bool ok = tx.active;
        for (std::size_t i = 0; ok && i < walk.pending.size(); ++i) {
            const PendingRow& pending = walk.pending[i];
            switch (store.upsertIfUnchanged(pending.row, pending.seen)) {
            case ConditionalWrite::Done: ++written; break;
            case ConditionalWrite::Skipped: break;
            case ConditionalWrite::Unsure: unsure.push_back(pending.entry); break;
            case ConditionalWrite::Failed: ok = false; break;
            }
        }
        committed = ok && tx.commit();
        if (committed) {
            walk.mark = store.mark();
            store.followCommittedWrites();
        }

        std::lock_guard<std::mutex> lock(statusMutex);
        if (committed) {
            status.rowsWritten += written;
        } else {
            ++status.errors;
            status.lastMessage = "database write failed: " + store.lastError();
        }
    }
    if (committed && written > 0)
        changeCounter.fetch_add(1);
    if (committed) {
        walk.unsure.insert(walk.unsure.end(), unsure.begin(), unsure.end());
        // this-> is needed because the local bool named committed hides the member function.
        this->committed();
    }
    walk.pending.clear();
}

// Candidates are cached rows whose file this walk did not see and that lie under no folder that
// failed to list. Rows left Skipped by removeIfUnchanged are not counted.
void PresetIndexer::removeStaleRows(const Walk& walk)
{
    std::vector<std::string> stale;
    for (const auto& [path, stamp] : walk.cached)
        if (walk.seen.count(path) == 0 && !mayStillBeThere(walk, path))
            stale.push_back(path);
    if (stale.empty())
        return;

    std::size_t removedRows = 0;
    bool committed = false;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        Transaction tx(store.database());
        bool ok = tx.active;
        // A row written since the walk began names a file that someone has
        // just saved: it stays.
        for (std::size_t i = 0; ok && i < stale.size(); ++i) {
            const ConditionalWrite removed = store.removeIfUnchanged(stale[i], walk.markBeforeListing);
            ok = removed != ConditionalWrite::Failed;
            removedRows += removed == ConditionalWrite::Done ? 1 : 0;
        }
        committed = ok && tx.commit();
        if (committed)
            store.followCommittedWrites();

        std::lock_guard<std::mutex> lock(statusMutex);
        if (committed) {
            status.rowsRemoved += removedRows;
        } else {
            ++status.errors;
            status.lastMessage = "database delete failed: " + store.lastError();
        }
    }
    if (committed && removedRows > 0) {
        changeCounter.fetch_add(1);
        this->committed();
    }
}

void PresetIndexer::committed()
{
    // Called after each commit, outside dbMutex.
    if (options.afterCommit)
        options.afterCommit();
}

void PresetIndexer::readUnsureFilesAgain(Walk& walk)
{
    // At most kRereads rounds; each reloads the stamps and mark so the write compares against
    // current rows, and files still unsure after the last round keep their rows as they are.
    for (int round = 0; round < kRereads && !walk.unsure.empty(); ++round) {
        std::vector<DirEntry> again;
        again.swap(walk.unsure);
        readIndexState(walk);
        for (DirEntry& entry : again) {
            if (stopping) {
                flushPending(walk);
                return;
            }
            std::optional<FileStamp> now;
            try {
                now = fs.stamp(entry.path);
            } catch (...) {
                noteError("could not read " + entry.path + ": " + describeFailure(std::current_exception()));
                continue;
            }
            // Gone meanwhile: then there is nothing to index.
            if (!now)
                continue;
            // Fresh stamps, so the row matches the file as it is now rather than as it was listed.
            entry.mtimeMs = now->mtimeMs;
            entry.sizeBytes = now->sizeBytes;
            entry.mtimeNs = now->mtimeNs;
            indexFile(walk, entry, false);
        }
        flushPending(walk);
    }
}

void PresetIndexer::finishScan()
{
    std::lock_guard<std::mutex> lock(statusMutex);
    status.running = false;
    ++status.scansCompleted;
}

void PresetIndexer::noteError(std::string message)
{
    std::lock_guard<std::mutex> lock(statusMutex);
    // Every error is counted, but only the latest message is kept.
    ++status.errors;
    status.lastMessage = std::move(message);
}

void PresetIndexer::noteScanFailure(const std::exception_ptr& failure) noexcept
{
    std::string message;
    // Building the text may allocate and throw, so it stays inside the try; swap needs no
    // allocation, so the message, empty if it could not be built, is stored without throwing.
    try {
        message = "scan failed: " + describeFailure(failure);
    } catch (...) {
        // No memory even for the words: the count still tells.
    }
    std::lock_guard<std::mutex> lock(statusMutex);
    ++status.errors;
    status.lastMessage.swap(message);
}

} // namespace tesk::db
