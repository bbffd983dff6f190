#pragma once

// Helpers shared by the store, search, indexer and library tests.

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

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

// A folder that ignores case, as macOS and Windows have by default and exFAT
// or NTFS drives have under Linux. No such folder is at hand in CI, so this
// maps the file names of a real temporary folder onto its files without
// regard to ASCII case (folder names are taken as they are). A new file keeps
// the spelling it was created with. A write that replaces a file keeps the
// old spelling, or, with `replacingRenames`, gives the file the new one, as
// a rename over a file does on macOS. A swap of two files leaves both names
// as they are spelled.
class CaseFoldingFileSystem : public StdFileSystem {
public:
    explicit CaseFoldingFileSystem(bool replacingRenames = false) : renames(replacingRenames) {}

    // The real file that `path` reaches, or `path` itself when none does.
    std::string resolve(const std::string& path) const
    {
        const std::size_t slash = path.find_last_of('/');
        const std::string folder = path.substr(0, slash);
        const std::string name = path.substr(slash + 1);
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            const std::string real = entry.path().filename().string();
            if (real.size() == name.size()
                && std::equal(real.begin(), real.end(), name.begin(), [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                   }))
                return folder + "/" + real;
        }
        return path;
    }

    std::optional<std::vector<std::uint8_t>> readFile(const std::string& p) const override
    {
        return StdFileSystem::readFile(resolve(p));
    }
    bool writeFileAtomic(const std::string& p, std::span<const std::uint8_t> b) override
    {
        const std::string real = resolve(p);
        if (!StdFileSystem::writeFileAtomic(real, b))
            return false;
        std::error_code ec;
        if (renames && real != p)
            std::filesystem::rename(real, p, ec);
        return !ec;
    }
    CreateOutcome writeNewFileAtomic(const std::string& p, std::span<const std::uint8_t> b) override
    {
        return StdFileSystem::writeNewFileAtomic(resolve(p), b);
    }
    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        return StdFileSystem::renameToNewName(resolve(from), resolve(to));
    }
    // A name renamed to another spelling of itself takes that spelling, as
    // on macOS; any other rename replaces the file that `to` reaches, and
    // names it as a replacing write does.
    bool renameOver(const std::string& from, const std::string& to) override
    {
        const std::string real = resolve(from);
        const std::string replaced = resolve(to);
        if (replaced == real || !renames)
            return StdFileSystem::renameOver(real, replaced == real ? to : replaced);
        return StdFileSystem::renameOver(real, replaced) && StdFileSystem::renameOver(replaced, to);
    }
    // Swaps the files of two names; each name keeps its spelling.
    ExchangeOutcome exchange(const std::string& a, const std::string& b) override
    {
        return StdFileSystem::exchange(resolve(a), resolve(b));
    }
    bool removeFile(const std::string& p) override { return StdFileSystem::removeFile(resolve(p)); }
    bool exists(const std::string& p) const override { return StdFileSystem::exists(resolve(p)); }
    std::optional<FileStamp> stamp(const std::string& p) const override { return StdFileSystem::stamp(resolve(p)); }
    bool sameFile(const std::string& a, const std::string& b) const override
    {
        return StdFileSystem::sameFile(resolve(a), resolve(b));
    }

private:
    bool renames = false;
};

// The kinds of disk an edit may run on: a local one, and network and FUSE
// file systems (NFS, SMB, many FUSE ones), which have no swap of two files,
// and often no rename that never replaces either, so that such renames are
// made of link() and unlink(). Of those, some give each name an inode number
// of its own (sshfs, like every FUSE file system on libfuse's high-level API
// without use_ino), some have no hard links, answer every call they lack
// with EIO and stamp a file anew as it takes a name (rclone), and some
// rename a file only over another one that is there (davfs2 against
// rclone's WebDAV server). A FUSE folder that ignores case (exfat-fuse,
// fusefat) matches names without regard to ASCII case, yet gives each
// spelling of a name an inode number of its own, so that two spellings of
// one file look like two files. A real network mount answers for itself.
enum class Disk {
    Local,
    NoSwap,
    NoSwapNoExclusiveRename,
    NamesWithOwnInodes,
    NoHardLinks,
    NoRenameToAFreeName,
    CaseInsensitiveFuse,
    NetworkMount,
};

// A folder on a real network mount (scripts/with-network-mount.sh mounts one
// with sshfs, rclone or davfs2), or nothing.
inline std::optional<std::string> networkFolder()
{
    const char* folder = std::getenv("TESK_DB_NETWORK_FOLDER");
    if (folder == nullptr || *folder == '\0')
        return std::nullopt;
    return std::string(folder);
}

// True where the network mount refuses a new file under a name whose file
// was deleted a moment ago: davfs2 against rclone's WebDAV server, where the
// deleted file's lock outlives it until it times out (30 minutes by
// default). Whatever writes there, this library or any other program, gets
// "Permission denied" meanwhile, so the cases that save under such a name
// cannot be played there. Tried once, on files made for the purpose.
inline bool networkMountRefusesANameJustFreed()
{
    static const bool refuses = [] {
        const std::optional<std::string> folder = networkFolder();
        if (!folder)
            return false;
        const std::string probe = *folder + "/tesk-probe-" + std::to_string(::getpid());
        const auto create = [&] {
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            const bool made = fd >= 0 && ::write(fd, "x", 1) == 1;
            return fd >= 0 && ::close(fd) == 0 && made;
        };
        if (!create() || ::unlink(probe.c_str()) != 0)
            return false;
        const bool again = create();
        ::unlink(probe.c_str());
        return !again;
    }();
    return refuses;
}

inline std::string nameOf(Disk disk)
{
    switch (disk) {
    case Disk::Local:
        return "a local disk";
    case Disk::NoSwap:
        return "a disk without a swap";
    case Disk::NoSwapNoExclusiveRename:
        return "a disk without a swap or an exclusive rename";
    case Disk::NamesWithOwnInodes:
        return "a disk whose names have inode numbers of their own";
    case Disk::NoHardLinks:
        return "a disk without hard links";
    case Disk::NoRenameToAFreeName:
        return "a disk that renames only over a file";
    case Disk::CaseInsensitiveFuse:
        return "a FUSE folder that ignores case";
    case Disk::NetworkMount:
        return "the network mount " + networkFolder().value_or("");
    }
    return {};
}

// The kinds above that the disk tables run on: the real network mount alone
// where one is named, so that a run on it repeats nothing else.
inline std::vector<Disk> everyDisk()
{
    if (networkFolder())
        return {Disk::NetworkMount};
    return {Disk::Local,
            Disk::NoSwap,
            Disk::NoSwapNoExclusiveRename,
            Disk::NamesWithOwnInodes,
            Disk::NoHardLinks,
            Disk::NoRenameToAFreeName,
            Disk::CaseInsensitiveFuse};
}

// True where the disk's folders match names without regard to case: the
// double of such a FUSE folder, or a real mount that does, which a file made
// for the purpose tells, once.
inline bool ignoresCase(Disk disk)
{
    if (disk != Disk::NetworkMount)
        return disk == Disk::CaseInsensitiveFuse;
    static const bool ignores = [] {
        const std::optional<std::string> folder = networkFolder();
        if (!folder)
            return false;
        const std::string name = "tesk-case-probe-" + std::to_string(::getpid());
        writeText(*folder + "/" + name, "x");
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        std::error_code ec;
        const bool found = std::filesystem::exists(*folder + "/" + upper, ec);
        std::filesystem::remove(*folder + "/" + name, ec);
        return found;
    }();
    return ignores;
}

// True where the disk swaps two files in one step; a real mount is asked
// once, with files made for the purpose.
inline bool swapsFiles(Disk disk)
{
    if (disk != Disk::NetworkMount)
        return disk == Disk::Local;
    static const bool swaps = [] {
        const std::optional<std::string> folder = networkFolder();
        if (!folder)
            return false;
        const std::string a = *folder + "/tesk-swap-probe-" + std::to_string(::getpid());
        const std::string b = a + "-other";
        writeText(a, "a");
        writeText(b, "b");
        const bool swapped = native::exchange(a, b) == ExchangeOutcome::Exchanged;
        ::unlink(a.c_str());
        ::unlink(b.c_str());
        return swapped;
    }();
    return swaps;
}

// False where the disk renames no file to a free name (davfs2 against
// rclone's WebDAV server), so that a new file is written under its name
// itself; a real mount is asked once, with files made for the purpose.
inline bool renamesToAFreeName(Disk disk)
{
    if (disk != Disk::NetworkMount)
        return disk != Disk::NoRenameToAFreeName;
    static const bool renames = [] {
        const std::optional<std::string> folder = networkFolder();
        if (!folder)
            return true;
        const std::string from = *folder + "/tesk-rename-probe-" + std::to_string(::getpid());
        const std::string to = from + "-renamed";
        writeText(from, "x");
        const bool renamed = ::rename(from.c_str(), to.c_str()) == 0;
        ::unlink(from.c_str());
        ::unlink(to.c_str());
        return renamed;
    }();
    return renames;
}

// Where a test's folder on that disk lies: on the mount for the real one,
// else under the system's temporary folder.
inline std::string folderOn(Disk disk)
{
    if (disk == Disk::NetworkMount)
        return networkFolder().value_or(".");
    return std::filesystem::temp_directory_path().string();
}

// The system calls of the disks that are not at hand. Each answers as the
// system does, but for what that kind of disk answers otherwise.
namespace doubles {

// As libfuse's high-level API numbers entries without use_ino: one number
// per name, whatever file the name holds, so that two links of one file
// have two numbers, and a file another machine put under a name keeps the
// name's number.
inline ino_t inodeOfName(const std::string& path)
{
    return static_cast<ino_t>(std::hash<std::string>{}(path) | 1u);
}

// The name a path gives, in its folder's one spelling: what libfuse numbers.
inline std::string nameInFolder(const char* path)
{
    const std::filesystem::path given(path);
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::canonical(given.has_parent_path() ? given.parent_path() : ".", ec);
    return ec ? given.string() : (folder / given.filename()).string();
}

inline int lstatOfName(const char* path, struct stat* info)
{
    if (::lstat(path, info) != 0)
        return -1;
    info->st_ino = inodeOfName(nameInFolder(path));
    return 0;
}

inline int linkRefused(const char*, const char*)
{
    errno = EIO;
    return -1;
}

inline int linkNotPermitted(const char*, const char*)
{
    errno = EPERM;
    return -1;
}

inline int renameOnlyOverAFile(const char* from, const char* to)
{
    struct stat info {};
    if (::lstat(to, &info) != 0 && errno == ENOENT) {
        errno = EIO;
        return -1;
    }
    return ::rename(from, to);
}

// A FUSE folder that ignores case (exfat-fuse, fusefat), played on a real
// folder that does not: names are matched without regard to ASCII case, and
// the real folder holds each entry under the one spelling the FUSE folder
// lists. Folder names are taken as they are.
inline bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The entry of its folder that `path` reaches there: the one spelled so,
// else the one whose name folds equal, else `path` itself, where a new file
// takes the spelling it is given.
inline std::string entryReachedBy(const std::string& path)
{
    struct stat info {};
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || ::lstat(path.c_str(), &info) == 0 || errno != ENOENT)
        return path;
    const std::string name = path.substr(slash + 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(slash == 0 ? "/" : path.substr(0, slash), ec))
        if (const std::string real = entry.path().filename().string(); equalIgnoringAsciiCase(real, name))
            return path.substr(0, slash + 1) + real;
    return path;
}

// The kernel's page cache on such a folder. The kernel keeps one inode per
// inode number, and so one per spelling, with the bytes last read through
// it; it knows nothing of the other spellings of that name. Where the
// entry's content is replaced through another spelling, a read through one
// read before may still answer the old bytes; a rename moves the inode, and
// its cache, to the new name. Played at its worst, and so the same on every
// run: a read through a spelling other than the one the entry has now
// answers the bytes last read through it, if any. Writes and renames
// through a spelling give it a fresh inode, and a name whose entry is gone
// forgets what was read through its spellings. One cache for the whole
// process, as the kernel has one for every program.
class SpellingCache {
public:
    static SpellingCache& ofThisMachine()
    {
        static SpellingCache cache;
        return cache;
    }

    // What a read through `spelling` answers, given what the entry reached
    // holds now (nothing where it could not be read).
    std::optional<std::vector<std::uint8_t>> read(const std::string& spelling,
                                                  const std::string& entry,
                                                  std::optional<std::vector<std::uint8_t>> bytes)
    {
        std::lock_guard<std::mutex> lock(guard);
        if (!bytes) {
            struct stat info {};
            if (::lstat(entry.c_str(), &info) != 0)
                forgetEverySpellingOf(spelling);
            return bytes;
        }
        const auto cached = pages.find(spelling);
        if (cached != pages.end() && spelling != entry)
            return cached->second;
        pages[spelling] = *bytes;
        return bytes;
    }

    void moved(const std::string& from, const std::string& to)
    {
        std::lock_guard<std::mutex> lock(guard);
        const auto cached = pages.find(from);
        if (cached == pages.end()) {
            pages.erase(to);
            return;
        }
        std::vector<std::uint8_t> bytes = std::move(cached->second);
        pages.erase(cached);
        pages[to] = std::move(bytes);
    }

    void removed(const std::string& spelling)
    {
        std::lock_guard<std::mutex> lock(guard);
        forgetEverySpellingOf(spelling);
    }

private:
    void forgetEverySpellingOf(const std::string& path)
    {
        const std::size_t slash = path.find_last_of('/');
        const std::string_view folder = std::string_view(path).substr(0, slash + 1);
        std::erase_if(pages, [&](const auto& page) {
            const std::string_view other = page.first;
            return other.size() == path.size() && other.substr(0, folder.size()) == folder
                && equalIgnoringAsciiCase(other.substr(folder.size()), std::string_view(path).substr(folder.size()));
        });
    }

    std::mutex guard;
    std::map<std::string, std::vector<std::uint8_t>> pages;
};

// Each spelling has an inode number of its own, as each has a node of its
// own in libfuse's high-level API.
inline int lstatIgnoringCase(const char* path, struct stat* info)
{
    if (::lstat(entryReachedBy(path).c_str(), info) != 0)
        return -1;
    info->st_ino = inodeOfName(nameInFolder(path));
    return 0;
}

// A rename replaces the entry that `to` reaches, whatever its spelling, and
// the entry then has the spelling `to` gives, also where it is `from`'s own
// entry under another spelling. The real folder replaces first and respells
// then, so that the name never holds nothing, nor two entries.
inline int renameIgnoringCase(const char* from, const char* to)
{
    const std::string source = entryReachedBy(from);
    const std::string replaced = entryReachedBy(to);
    if (replaced != to && replaced != source) {
        if (::rename(source.c_str(), replaced.c_str()) != 0 || ::rename(replaced.c_str(), to) != 0)
            return -1;
    } else if (::rename(source.c_str(), to) != 0) {
        return -1;
    }
    SpellingCache::ofThisMachine().moved(from, to);
    return 0;
}

inline native::SystemCalls callsWith(void (*change)(native::SystemCalls&))
{
    native::SystemCalls calls = native::systemCalls();
    change(calls);
    return calls;
}

// Null for the disks whose calls are the system's own.
inline const native::SystemCalls* systemCallsOf(Disk disk)
{
    static const native::SystemCalls namesWithOwnInodes =
        callsWith([](native::SystemCalls& calls) { calls.lstat = lstatOfName; });
    static const native::SystemCalls noHardLinks =
        callsWith([](native::SystemCalls& calls) { calls.link = linkRefused; });
    static const native::SystemCalls noRenameToAFreeName = callsWith([](native::SystemCalls& calls) {
        calls.link = linkNotPermitted;
        calls.rename = renameOnlyOverAFile;
    });
    static const native::SystemCalls caseInsensitiveFuse = callsWith([](native::SystemCalls& calls) {
        calls.link = linkNotPermitted;
        calls.lstat = lstatIgnoringCase;
        calls.rename = renameIgnoringCase;
    });
    switch (disk) {
    case Disk::NamesWithOwnInodes:
        return &namesWithOwnInodes;
    case Disk::NoHardLinks:
        return &noHardLinks;
    case Disk::NoRenameToAFreeName:
        return &noRenameToAFreeName;
    case Disk::CaseInsensitiveFuse:
        return &caseInsensitiveFuse;
    default:
        return nullptr;
    }
}

} // namespace doubles

// StdFileSystem as it behaves on one kind of disk.
class DiskFileSystem : public StdFileSystem {
public:
    explicit DiskFileSystem(Disk kind) : disk(kind), calls(doubles::systemCallsOf(kind)) {}

    // Where names are matched without regard to case, each call below reaches
    // the entry that its path's spelling reaches, and reads come through the
    // kernel's cache (doubles::SpellingCache). The writes, swaps and renames
    // get there through the disk's system calls: an lstat that folds case,
    // and a rename that replaces the entry another spelling names and gives
    // it the new one. A listing lists each entry under its one spelling; a
    // temporary sibling has a name of its own; a canonical path keeps the
    // spelling it is given, as realpath does on such a mount.
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        if (!ignoresCase())
            return StdFileSystem::readFile(path);
        const std::string entry = doubles::entryReachedBy(path);
        return doubles::SpellingCache::ofThisMachine().read(path, entry, StdFileSystem::readFile(entry));
    }

    bool removeFile(const std::string& path) override
    {
        if (!ignoresCase())
            return StdFileSystem::removeFile(path);
        const bool removed = StdFileSystem::removeFile(doubles::entryReachedBy(path));
        if (removed)
            doubles::SpellingCache::ofThisMachine().removed(path);
        return removed;
    }

    bool exists(const std::string& path) const override
    {
        return StdFileSystem::exists(ignoresCase() ? doubles::entryReachedBy(path) : path);
    }

    std::optional<FileStamp> stamp(const std::string& path) const override
    {
        return StdFileSystem::stamp(ignoresCase() ? doubles::entryReachedBy(path) : path);
    }

    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        const native::SystemCallsScope onDisk(calls);
        return StdFileSystem::writeFileAtomic(path, bytes);
    }

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        const native::SystemCallsScope onDisk(calls);
        return native::writeNewFile(path, bytes, newNamesBy());
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        const native::SystemCallsScope onDisk(calls);
        const CreateOutcome renamed = native::renameNoReplace(from, to, newNamesBy());
        if (renamed == CreateOutcome::Created)
            stampAnewOnRclone(to);
        return renamed;
    }

    bool renameOver(const std::string& from, const std::string& to) override
    {
        const native::SystemCallsScope onDisk(calls);
        const bool renamed = StdFileSystem::renameOver(from, to);
        if (renamed)
            stampAnewOnRclone(to);
        return renamed;
    }

    bool sameFile(const std::string& a, const std::string& b) const override
    {
        const native::SystemCallsScope onDisk(calls);
        return StdFileSystem::sameFile(a, b);
    }

    ExchangeOutcome exchange(const std::string& a, const std::string& b) override
    {
        if (disk == Disk::NoHardLinks)
            return ExchangeOutcome::Failed;
        if (disk != Disk::Local && disk != Disk::NetworkMount)
            return ExchangeOutcome::Unsupported;
        return StdFileSystem::exchange(a, b);
    }

    bool ignoresCase() const { return disk == Disk::CaseInsensitiveFuse; }

private:
    // rclone gives a file that takes a name a modification time of its own,
    // a little off the one its writer saw.
    void stampAnewOnRclone(const std::string& path) const
    {
        struct stat info {};
        if (disk != Disk::NoHardLinks || ::stat(path.c_str(), &info) != 0)
            return;
        timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        times[1].tv_nsec = times[1].tv_nsec >= 1'700'000 ? times[1].tv_nsec - 1'700'000 : times[1].tv_nsec + 1'700'000;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    native::NewNameBy newNamesBy() const
    {
        const bool oneStep = disk == Disk::Local || disk == Disk::NoSwap || disk == Disk::NetworkMount;
        return oneStep ? native::NewNameBy::ExclusiveRename : native::NewNameBy::Link;
    }

    Disk disk;
    const native::SystemCalls* calls;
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
