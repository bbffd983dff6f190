#pragma once

// Helpers shared by the store, search, indexer and library tests.

#include "disk_doubles.h"
#include "native_file_ops.h"
#include "preset_file.h"
#include "preset_library.h"
#include "std_file_system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tesk::db::testing {

// The folder that holds the index of a library whose presets lie under
// `root`: `root` itself, but on a network mount that has no shared memory or
// locks for SQLite (rclone, davfs2), which TESK_DB_LOCAL_INDEX=1 tells; there
// the index lies in a local folder named after `root`, as a person keeps
// their presets on such a mount and the index at home.
inline std::string indexFolderOf(const std::string& root)
{
    const char* local = std::getenv("TESK_DB_LOCAL_INDEX");
    if (local == nullptr || std::string_view(local) != "1")
        return root;
    const std::string name = std::filesystem::path(root).filename().string();
    return (std::filesystem::temp_directory_path() / ("tesk-index-" + name)).string();
}

// A folder under the system's temporary folder, or under `parent`, removed
// with its contents, and with the local folder of its index.
class TempDir {
public:
    explicit TempDir(const std::string& parent = std::filesystem::temp_directory_path().string())
    {
        std::string pattern = (std::filesystem::path(parent) / "tesk-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        std::filesystem::create_directories(indexFolderOf(dir));
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::remove_all(indexFolderOf(dir), ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string operator/(const std::string& child) const { return dir + "/" + child; }

private:
    std::string dir;
};

// The extension of the presets the tests write.
inline const std::string kExt = ".tkshaperpreset";

// A library whose index and preset folders all lie under `root`, with the
// factory folder inside the user folder, as the plug-in lays them out.
inline PresetLibraryConfig configIn(const std::string& root)
{
    PresetLibraryConfig config;
    config.product = "tesk-shaper";
    config.pluginVersion = "2026.09.170";
    config.dbPath = indexFolderOf(root) + "/tesk.db";
    config.userDir = root + "/presets";
    config.factoryDir = root + "/presets/Factory";
    config.extensions = {kExt};
    return config;
}

// A library on a temporary folder of its own, for a test that wants a fresh
// one for each of its cases; the test opens it.
struct LibraryInTempDir {
    TempDir root;
    StdFileSystem files;
    PresetLibrary presets{configIn(root.path()), files};
};

inline PresetMeta makeMeta(std::string name,
                           std::vector<std::string> tags = {},
                           std::string author = "",
                           std::string product = "tesk-shaper")
{
    PresetMeta meta;
    meta.product = std::move(product);
    meta.pluginVersion = "2026.09.170";
    meta.name = std::move(name);
    meta.author = std::move(author);
    meta.tags = std::move(tags);
    return meta;
}

// The preset files of a folder that a person sees: the names a scan lists as
// presets, without hidden ones.
inline std::vector<std::string> visiblePresetFilesIn(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == kExt
            && entry.path().filename().string().front() != '.')
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
}

inline void writePresetFile(const std::string& path,
                            const PresetMeta& meta,
                            std::vector<std::uint8_t> data = {1, 2, 3})
{
    PresetDocument document;
    document.meta = meta;
    document.data = std::move(data);
    writeText(path, encodeTkPreset(document));
}

// Moves a file's modification time well past the whole second that coarse
// file systems report, so a rewrite is seen as a change.
// Waits until the library has finished `scans` scans; false when they take longer.
inline bool waitForScans(const PresetLibrary& library, std::uint64_t scans, int timeoutMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        const ScanStatus status = library.scanStatus();
        if (status.scansCompleted >= scans && !status.running)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

inline void touchLater(const std::string& path, int seconds = 5)
{
    std::filesystem::last_write_time(path,
                                     std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

// StdFileSystem that counts reads, can refuse to read chosen paths, can cut
// a folder's listing short and can run a callback on every listing (to stop a
// scan part-way).
class ObservedFileSystem : public StdFileSystem {
public:
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        reads.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(guard);
            if (unreadable.count(path) != 0)
                return std::nullopt;
        }
        return StdFileSystem::readFile(path);
    }

    FolderListing list(const std::string& dir) const override
    {
        listings.fetch_add(1);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(guard);
            hook = onList;
        }
        if (hook)
            hook(dir);
        FolderListing listing = StdFileSystem::list(dir);
        std::lock_guard<std::mutex> lock(guard);
        if (const auto cut = cutShort.find(dir); cut != cutShort.end()) {
            std::erase_if(listing.entries,
                          [&](const DirEntry& entry) { return cut->second.count(entry.name) == 0; });
            listing.unlisted.push_back(dir);
            listing.error = "Input/output error";
        }
        return listing;
    }

    // The listing of `dir` gives only the names kept and then fails, as a
    // folder on a failing disk may.
    void cutListingShort(const std::string& dir, std::set<std::string> kept)
    {
        std::lock_guard<std::mutex> lock(guard);
        cutShort[dir] = std::move(kept);
    }

    void makeUnreadable(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(guard);
        unreadable.insert(path);
    }

    void setListHook(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> lock(guard);
        onList = std::move(hook);
    }

    mutable std::atomic<int> reads{0};
    mutable std::atomic<int> listings{0};

private:
    mutable std::mutex guard;
    std::set<std::string> unreadable;
    std::map<std::string, std::set<std::string>> cutShort;
    std::function<void(const std::string&)> onList;
};

// StdFileSystem that can hold the caller at one chosen point, once: inside
// readFile of a path after the bytes were read, or inside list of a folder
// after it was listed. The test then changes things while the other thread
// (the indexer's) waits, and lets it go on: the race is deterministic.
class PausingFileSystem : public StdFileSystem {
public:
    void pauseAfterReading(const std::string& path) { arm("read " + path); }
    void pauseAfterListing(const std::string& folder) { arm("list " + folder); }

    // Waits until a caller is held at the armed point; false after 10 s.
    bool waitUntilHeld()
    {
        std::unique_lock<std::mutex> lock(guard);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return held; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(guard);
        released = true;
        changed.notify_all();
    }

    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        auto bytes = StdFileSystem::readFile(path);
        holdIfArmed("read " + path);
        return bytes;
    }

    FolderListing list(const std::string& dir) const override
    {
        auto entries = StdFileSystem::list(dir);
        holdIfArmed("list " + dir);
        return entries;
    }

private:
    void arm(std::string point)
    {
        std::lock_guard<std::mutex> lock(guard);
        armed = std::move(point);
        held = false;
        released = false;
    }

    void holdIfArmed(const std::string& point) const
    {
        std::unique_lock<std::mutex> lock(guard);
        if (armed != point)
            return;
        armed.clear();
        held = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    }

    mutable std::mutex guard;
    mutable std::condition_variable changed;
    mutable std::string armed;
    mutable bool held = false;
    bool released = false;
};

// A file system on one kind of disk that counts its steps on it and runs
// `atStep` once, right after the step numbered `step` (from 1): a swap, a
// rename, a removal, a temporary file written beside a name, or a write. A
// write is two steps: its temporary file written (see atHalfway), and the
// write done.
class SteppingFileSystem : public DiskFileSystem {
public:
    SteppingFileSystem(int step, Disk disk, std::function<void()> atStep)
        : DiskFileSystem(disk), stepsLeft(step), action(std::move(atStep))
    {
    }

    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        atHalfway(path, bytes);
        const bool written = DiskFileSystem::writeFileAtomic(path, bytes);
        stepDone();
        return written;
    }

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        atHalfway(path, bytes);
        const CreateOutcome written = DiskFileSystem::writeNewFileAtomic(path, bytes);
        stepDone();
        return written;
    }

    std::optional<std::string> writeTemporarySibling(const std::string& path,
                                                     std::span<const std::uint8_t> bytes) override
    {
        std::optional<std::string> written = DiskFileSystem::writeTemporarySibling(path, bytes);
        stepDone();
        return written;
    }

    ExchangeOutcome exchange(const std::string& a, const std::string& b) override
    {
        const ExchangeOutcome swapped = DiskFileSystem::exchange(a, b);
        if (swapped != ExchangeOutcome::Unsupported)
            stepDone();
        return swapped;
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        const CreateOutcome renamed = DiskFileSystem::renameToNewName(from, to);
        stepDone();
        return renamed;
    }

    bool renameOver(const std::string& from, const std::string& to) override
    {
        const bool renamed = DiskFileSystem::renameOver(from, to);
        stepDone();
        return renamed;
    }

    bool removeFile(const std::string& path) override
    {
        const bool removed = DiskFileSystem::removeFile(path);
        stepDone();
        return removed;
    }

    // True once the step came and `atStep` ran.
    bool stepCame() const { return stepsLeft <= 0; }

protected:
    // The moment inside a write when its temporary file is written and not
    // yet in its place.
    virtual void atHalfway(const std::string&, std::span<const std::uint8_t>) { stepDone(); }

    bool isNextStep() const { return stepsLeft == 1; }

    void stepDone()
    {
        if (--stepsLeft == 0)
            action();
    }

private:
    int stepsLeft;
    std::function<void()> action;
};

// A fresh instance on the same folder and index, in a later session, scans
// it all; then every preset file has one row with the file's texts and stamp.
inline void expectAFreshScanMatchesTheDisk(const TempDir& root)
{
    StdFileSystem files;
    PresetLibrary fresh(configIn(root.path()), files);
    ASSERT_TRUE(fresh.open()) << fresh.lastError();
    fresh.requestScan();
    ASSERT_TRUE(waitForScans(fresh, 1));

    const std::vector<std::string> paths = visiblePresetFilesIn(root / "presets");
    EXPECT_EQ(fresh.count(), static_cast<std::int64_t>(paths.size()));
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const LoadResult file = fresh.load(path);
        ASSERT_TRUE(file.success) << file.error;
        const std::optional<PresetRow> row = fresh.byPath(path);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, file.document.meta.name);
        EXPECT_EQ(row->author, file.document.meta.author);
        EXPECT_EQ(row->tags, file.document.meta.tags);
        const std::optional<FileStamp> stamp = files.stamp(path);
        ASSERT_TRUE(stamp);
        EXPECT_EQ(row->mtimeNs, stamp->mtimeNs);
        EXPECT_EQ(row->sizeBytes, stamp->sizeBytes);
    }
}

// A forked child process that runs `body` and hands back the text it returns.
class ChildProcess {
public:
    static constexpr int kCannotMount = 77;

    explicit ChildProcess(const std::function<std::string()>& body)
    {
        int ends[2];
        if (pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            close(ends[0]);
            alarm(60);
            const std::string text = body();
            const bool written = write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
            _exit(written ? 0 : 1);
        }
        close(ends[1]);
        output = ends[0];
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { finish(); }

    // Waits for the child; its text, and its exit code (-1 when it did not exit).
    std::string finish()
    {
        if (pid > 0) {
            char buffer[4096];
            for (ssize_t n; (n = read(output, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(n));
            close(output);
            int status = 0;
            waitpid(pid, &status, 0);
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            pid = -1;
        }
        return text;
    }

    int exitCode = -1;

private:
    pid_t pid = -1;
    int output = -1;
    std::string text;
};

// Runs `body` in a child process that has a tmpfs with the given mount options
// (such as "size=256k") at `mountPoint`, in a mount namespace of its own: the
// mount disappears with the child, and the test process never sees it. The
// child exits with ChildProcess::kCannotMount when this machine allows no
// such mount.
inline std::unique_ptr<ChildProcess> runWithPrivateTmpfs(const std::string& mountPoint,
                                                         const std::string& options,
                                                         const std::function<std::string()>& body)
{
    return std::make_unique<ChildProcess>([&]() -> std::string {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWNS) != 0) {
            // Without privileges, a user namespace of its own grants the mount.
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                _exit(ChildProcess::kCannotMount);
            writeText("/proc/self/setgroups", "deny");
            writeText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
            writeText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tesk-test", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(ChildProcess::kCannotMount);
        return body();
    });
}

} // namespace tesk::db::testing
