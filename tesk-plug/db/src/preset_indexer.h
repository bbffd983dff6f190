#pragma once

#include "file_system.h"
#include "preset_file.h"
#include "preset_store.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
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

    void runScan();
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
    void indexFile(const DirEntry& entry,
                   const Root& root,
                   const std::unordered_map<std::string, FileStamp>& cached,
                   std::unordered_set<std::string>& seen,
                   std::vector<PresetRow>& pending);
    void flushPending(std::vector<PresetRow>& pending);
    void removeStaleRows(const std::unordered_map<std::string, FileStamp>& cached,
                         const std::unordered_set<std::string>& seen);
    void finishScan();
    void noteError(std::string message);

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
