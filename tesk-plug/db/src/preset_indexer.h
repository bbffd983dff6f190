#pragma once

#include "file_system.h"
#include "preset_file.h"
#include "preset_store.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tesk::db {

struct IndexerRoots {
    std::string userDir;
    std::string factoryDir;
    std::vector<std::string> extraDirs;
};

struct IndexerOptions {
    std::size_t batchSize = 48;
    int pauseMs = 25;
    // Called after each write that the scan committed, without the library's
    // mutex: the library checkpoints the index's log there.
    std::function<void()> afterCommit;
    // Called once each scan has ended, before it counts as completed, without
    // the library's mutex: the library copies back what the scan's last
    // commits left in the log.
    std::function<void()> afterScan;
};

// Published scan progress. The counters accumulate over the indexer's life.
struct ScanStatus {
    bool running = false;
    std::uint64_t scansCompleted = 0;
    std::uint64_t filesSeen = 0;
    std::uint64_t filesRead = 0;
    std::uint64_t rowsWritten = 0;
    std::uint64_t rowsRemoved = 0;
    std::uint64_t errors = 0;
    std::string lastMessage;
};

// Keeps the preset index in step with the preset folders, on a background
// thread started on demand. Holds the library's mutex for one store step at a
// time, never across file reads or pauses.
class PresetIndexer {
public:
    PresetIndexer(PresetStore& store,
                  std::mutex& dbMutex,
                  const FileSystem& fs,
                  const PresetCodec& codec,
                  IndexerRoots roots,
                  std::atomic<std::uint64_t>& changeCounter,
                  IndexerOptions options);
    ~PresetIndexer();

    PresetIndexer(const PresetIndexer&) = delete;
    PresetIndexer& operator=(const PresetIndexer&) = delete;

    // Throws std::system_error when the worker thread cannot be started.
    void requestScan();
    ScanStatus snapshot() const;
    void runScanOnCallingThread();

private:
    struct Root {
        std::string path;
        bool isFactory = false;
        // The folder's one spelling, for telling which root a folder belongs to.
        std::string canonical;
    };
    struct Folder {
        std::string path;
        std::string canonical;
    };
    struct PendingRow {
        DirEntry entry;
        PresetRow row;
        // The index as it was before the file was read.
        IndexMark seen;
    };
    // The state of one walk of one root.
    struct Walk {
        explicit Walk(const Root& walkedRoot) : root(walkedRoot) {}
        const Root& root;
        std::unordered_map<std::string, FileStamp> cached;
        // Taken before the files that are read next.
        IndexMark mark;
        // Taken before the first listing: a row written after it may name a
        // file that the listing missed, so it is not stale.
        IndexMark markBeforeListing;
        std::unordered_set<std::string> seen;
        std::vector<PendingRow> pending;
        // Files whose rows could not be written safely: they are read again.
        std::vector<DirEntry> unsure;
        // Folders whose every name was listed, and the places where a listing
        // fell short, each as tidiedPath gives it. A row whose file was not
        // seen is stale only where the nearest of them above it is listed.
        std::unordered_set<std::string> listed;
        std::unordered_set<std::string> unlisted;
    };

    void runScan();
    void scanRoots();
    void workerLoop();
    bool pause(int ms);
    bool matchesExtension(const std::string& name) const;

    std::vector<Root> configuredRoots() const;
    void walkRoot(const Root& root, const std::vector<Root>& allRoots);
    bool belongsToWalk(const DirEntry& entry,
                       const Folder& parent,
                       const std::string& canonical,
                       const Root& root,
                       const std::vector<Root>& allRoots) const;
    void readIndexState(Walk& walk);
    FolderListing listFolder(const std::string& folder);
    static void noteWhatWasListed(Walk& walk, const std::string& folder, const FolderListing& listing);
    static bool mayStillBeThere(const Walk& walk, const std::string& path);
    void indexFile(Walk& walk, const DirEntry& entry, bool firstLook);
    std::optional<std::vector<std::uint8_t>> readPresetFile(const std::string& path);
    void flushPending(Walk& walk);
    void removeStaleRows(const Walk& walk);
    void readUnsureFilesAgain(Walk& walk);
    void committed();
    void finishScan();
    void noteError(std::string message);
    void noteScanFailure(const std::exception_ptr& failure) noexcept;

    PresetStore& store;
    std::mutex& dbMutex;
    const FileSystem& fs;
    const PresetCodec& codec;
    IndexerRoots roots;
    std::atomic<std::uint64_t>& changeCounter;
    IndexerOptions options;
    std::vector<std::string> extensions;

    mutable std::mutex statusMutex;
    ScanStatus status;

    std::mutex workerMutex;
    bool wantScan = false;
    bool running = false;
    std::atomic<bool> stopping{false};
    std::thread worker;
};

} // namespace tesk::db
