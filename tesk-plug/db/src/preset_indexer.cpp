#include "preset_indexer.h"

#include <cctype>
#include <chrono>
#include <deque>

namespace tesk::db {

namespace {

std::string lowercaseBytes(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file name without its last extension; a leading dot is not an extension.
std::string fileStem(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name;
    return name.substr(0, dot);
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
    for (const std::string& extension : codec.extensions())
        extensions.push_back(lowercaseBytes(extension));
}

PresetIndexer::~PresetIndexer()
{
    stopping = true;
    {
        std::lock_guard<std::mutex> lock(workerMutex);
        wantScan = false;
    }
    if (worker.joinable())
        worker.join();
}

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
    return status;
}

void PresetIndexer::runScanOnCallingThread()
{
    runScan();
}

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
    for (const std::string& extension : extensions)
        if (lower.size() > extension.size()
            && lower.compare(lower.size() - extension.size(), extension.size(), extension) == 0)
            return true;
    return false;
}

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

void PresetIndexer::runScan()
{
    const std::vector<Root> scanRoots = configuredRoots();
    std::vector<std::string> rootPaths;
    for (const Root& root : scanRoots)
        rootPaths.push_back(root.path);

    {
        std::lock_guard<std::mutex> lock(statusMutex);
        status.running = true;
        status.lastMessage.clear();
    }

    int retired = 0;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        retired = store.retainOnlyRoots(rootPaths);
        if (retired > 0) {
            std::lock_guard<std::mutex> lock(statusMutex);
            status.rowsRemoved += static_cast<std::uint64_t>(retired);
        }
    }
    if (retired > 0)
        changeCounter.fetch_add(1);

    for (const Root& root : scanRoots) {
        if (stopping)
            break;
        walkRoot(root, scanRoots);
    }
    finishScan();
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
    std::unordered_map<std::string, FileStamp> cached;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        cached = store.cachedStamps(root.path);
    }

    std::unordered_set<std::string> seen;
    std::vector<PresetRow> pending;
    std::deque<Folder> folders{{root.path, root.canonical}};
    // Real places already walked: a link back to one of them would walk it
    // again, or without end.
    std::unordered_set<std::string> walked{root.canonical};

    while (!folders.empty()) {
        const Folder folder = std::move(folders.front());
        folders.pop_front();

        for (const DirEntry& entry : fs.list(folder.path)) {
            if (stopping) {
                flushPending(pending);
                return;
            }
            if (entry.isDirectory) {
                std::string canonical = fs.canonicalPath(entry.path);
                if (belongsToWalk(entry, folder, canonical, root, allRoots) && walked.insert(canonical).second)
                    folders.push_back({entry.path, std::move(canonical)});
            } else if (matchesExtension(entry.name)) {
                indexFile(entry, root, cached, seen, pending);
            }
        }

        if (folders.empty())
            break;
        if (!pause(options.pauseMs)) {
            flushPending(pending);
            return;
        }
    }

    flushPending(pending);
    removeStaleRows(cached, seen);
}

void PresetIndexer::indexFile(const DirEntry& entry,
                              const Root& root,
                              const std::unordered_map<std::string, FileStamp>& cached,
                              std::unordered_set<std::string>& seen,
                              std::vector<PresetRow>& pending)
{
    seen.insert(entry.path);
    {
        std::lock_guard<std::mutex> lock(statusMutex);
        ++status.filesSeen;
    }

    const auto known = cached.find(entry.path);
    if (known != cached.end() && known->second == stampOf(entry))
        return;

    {
        std::lock_guard<std::mutex> lock(statusMutex);
        ++status.filesRead;
    }

    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(entry.path);
    if (!bytes) {
        noteError(withFailureReason("could not read " + entry.path, fs));
        return;
    }

    std::optional<PresetMeta> meta;
    try {
        meta = codec.readMetadata(*bytes, entry.path);
    } catch (...) {
        // A codec that throws rejects the file; nothing may leave this thread.
        meta.reset();
    }
    if (!meta) {
        noteError("not a preset: " + entry.path);
        seen.erase(entry.path);
        return;
    }
    if (!meta->product.empty() && meta->product != store.productId()) {
        seen.erase(entry.path);
        return;
    }

    PresetRow row;
    row.product = store.productId();
    row.path = entry.path;
    row.root = root.path;
    row.isFactory = root.isFactory;
    assignMetaAndStamp(row, std::move(*meta), stampOf(entry));
    if (row.name.empty())
        row.name = fileStem(entry.path);
    pending.push_back(std::move(row));

    if (pending.size() >= options.batchSize)
        flushPending(pending);
}

void PresetIndexer::flushPending(std::vector<PresetRow>& pending)
{
    if (pending.empty())
        return;

    bool written = false;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        Transaction tx(store.database());
        bool ok = tx.active;
        for (std::size_t i = 0; ok && i < pending.size(); ++i)
            ok = store.upsert(pending[i]);
        written = ok && tx.commit();

        std::lock_guard<std::mutex> lock(statusMutex);
        if (written) {
            status.rowsWritten += pending.size();
        } else {
            ++status.errors;
            status.lastMessage = "database write failed: " + store.lastError();
        }
    }
    if (written)
        changeCounter.fetch_add(1);
    pending.clear();
}

void PresetIndexer::removeStaleRows(const std::unordered_map<std::string, FileStamp>& cached,
                                    const std::unordered_set<std::string>& seen)
{
    std::vector<std::string> stale;
    for (const auto& [path, stamp] : cached)
        if (seen.count(path) == 0)
            stale.push_back(path);
    if (stale.empty())
        return;

    bool removed = false;
    {
        std::lock_guard<std::mutex> db(dbMutex);
        Transaction tx(store.database());
        bool ok = tx.active;
        for (std::size_t i = 0; ok && i < stale.size(); ++i)
            ok = store.remove(stale[i]);
        removed = ok && tx.commit();

        std::lock_guard<std::mutex> lock(statusMutex);
        if (removed) {
            status.rowsRemoved += stale.size();
        } else {
            ++status.errors;
            status.lastMessage = "database delete failed: " + store.lastError();
        }
    }
    if (removed)
        changeCounter.fetch_add(1);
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
    ++status.errors;
    status.lastMessage = std::move(message);
}

} // namespace tesk::db
