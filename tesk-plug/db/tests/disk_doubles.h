#pragma once

// The kinds of disk the library's tests and benchmark run on: the real ones
// at hand, and doubles of those that are not, each answering as that kind of
// folder does.

#include "native_file_ops.h"
#include "std_file_system.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::db::testing {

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

// The kinds of disk an edit may run on: a local one, and network and FUSE
// file systems (NFS, SMB, many FUSE ones), which have no swap of two files,
// and often no rename that never replaces either, so that such renames are
// made of link() and unlink(). Of those, some give each name an inode number
// of its own (sshfs, like every FUSE file system on libfuse's high-level API
// without use_ino), some have no hard links, answer every call they lack
// with EIO and stamp a file anew as it takes a name (rclone), and some
// rename a file only over another one that is there (davfs2 against
// rclone's WebDAV server). A FUSE folder that ignores case (exfat-fuse)
// matches names without regard to case, yet gives each spelling of a name
// an inode number of its own, so that two spellings of one file look like
// two files; it has no hard links and no rename that never replaces, and
// stamps files in whole seconds. A real network mount answers for itself.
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

// A FUSE folder that ignores case (exfat-fuse, whose answers
// CaseInsensitiveDiskTest holds this one to), played on a real folder that
// does not: names are matched without regard to case, and the real folder
// holds each entry under the one spelling the FUSE folder lists. Folder
// names are taken as they are.
inline bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The code point of the UTF-8 sequence that starts at `at`, and its length;
// a byte that starts no whole sequence stands for itself, beyond Unicode.
inline std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80          ? 1
                               : lead >> 5 == 0x6  ? 2
                               : lead >> 4 == 0xE  ? 3
                               : lead >> 3 == 0x1E ? 4
                                                   : 0;
    if (length == 1)
        return {lead, 1};
    const char32_t asItself = 0x110000 + lead;
    if (length == 0 || at + length > text.size())
        return {asItself, 1};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if (next >> 6 != 0x2)
            return {asItself, 1};
        point = point << 6 | (next & 0x3F);
    }
    return {point, length};
}

// A name as exFAT compares it: each character of the Basic Multilingual
// Plane in capitals, by its upcase table. The C library's Unicode capitals
// stand in for that table; they agree on the letters of the common scripts
// (Été and ÉTÉ are one name there, Straße and STRASSE two), though not on
// every rarer one.
inline std::u32string inCapitalsAsExfat(std::string_view name)
{
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    std::u32string capitals;
    for (std::size_t at = 0; at < name.size();) {
        const auto [point, length] = codePointAt(name, at);
        at += length;
        if (point < 0x80)
            capitals.push_back(static_cast<char32_t>(std::toupper(static_cast<int>(point))));
        else if (point <= 0xFFFF && unicode != locale_t{})
            capitals.push_back(static_cast<char32_t>(::towupper_l(static_cast<wint_t>(point), unicode)));
        else
            capitals.push_back(point);
    }
    return capitals;
}

inline bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return inCapitalsAsExfat(a) == inCapitalsAsExfat(b);
}

// The entry of its folder that `path` reaches there: the one spelled so,
// else the one whose name folds equal (equalIgnoringCase), else `path`
// itself, where a new file takes the spelling it is given.
inline std::string entryReachedBy(const std::string& path)
{
    struct stat info {};
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || ::lstat(path.c_str(), &info) == 0 || errno != ENOENT)
        return path;
    const std::string name = path.substr(slash + 1);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(slash == 0 ? "/" : path.substr(0, slash), ec))
        if (const std::string real = entry.path().filename().string(); equalIgnoringCase(real, name))
            return path.substr(0, slash + 1) + real;
    return path;
}

// The kernel's page cache on such a folder. The kernel keeps one inode per
// inode number, and so one per spelling, with the bytes last read through
// it; it knows nothing of the other spellings of that name. Where the
// entry's content is replaced through another spelling, a read through one
// read before may still answer the old bytes: on exfat-fuse the kernel
// keeps them from one open to the next, with the size it saw, so that
// within a second of that read it answers the old version whole, and later
// too where the new one has the same size. A rename moves the inode, and its
// cache, to the new name. Played at its worst, and so the same on every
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
            return other.substr(0, folder.size()) == folder && other.find('/', folder.size()) == std::string::npos
                && equalIgnoringCase(other.substr(folder.size()), std::string_view(path).substr(folder.size()));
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

// What exfat-fuse answers for a call it does not have: a rename with flags
// (libfuse 2 has none; the kernel answers EINVAL) and a hard link (EPERM).
// The kernel looks both names up before it asks, so that a name that
// reaches no entry answers ENOENT first, and a new name that reaches one, in
// any spelling, EEXIST.
template <int kUnsupported> int unsupportedIgnoringCase(const char* from, const char* to)
{
    struct stat info {};
    if (lstatIgnoringCase(from, &info) != 0)
        return -1;
    if (lstatIgnoringCase(to, &info) == 0)
        errno = EEXIST;
    else if (errno == ENOENT)
        errno = kUnsupported;
    return -1;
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

// What the system calls that a DiskFileSystem makes through
// native::SystemCalls answered on this thread, call by call, while a test
// asks for them (DiskFileSystem::noteSystemCallsIn): the way an operation
// took on the disk, which its outcome alone does not show.
struct CallNotes {
    const native::SystemCalls* disk = nullptr;
    std::vector<std::string>* notes = nullptr;
};
inline thread_local CallNotes callNotes;

// A name as a note gives it: the last part of its path, without the random
// characters of a hidden sibling's name, so that two runs compare.
inline std::string notedName(std::string_view path)
{
    const std::size_t slash = path.find_last_of('/');
    std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
    const std::size_t mark = name.rfind(".new");
    if (!name.empty() && name.front() == '.' && mark != std::string::npos && name.size() == mark + 4 + 6)
        name.replace(mark + 4, 6, "*");
    return name;
}

inline int noted(const char* call, std::initializer_list<std::string_view> paths, int result)
{
    const int error = errno;
    std::string note = call;
    for (const std::string_view path : paths)
        note += " " + notedName(path);
    note += result == 0 ? std::string(" 0") : std::string(" ") + ::strerrorname_np(error);
    callNotes.notes->push_back(std::move(note));
    errno = error;
    return result;
}

inline int notedLink(const char* from, const char* to)
{
    const int result = callNotes.disk->link(from, to);
    return noted("link", {from, to}, result);
}

inline int notedLstat(const char* path, struct stat* info)
{
    const int result = callNotes.disk->lstat(path, info);
    return noted("lstat", {path}, result);
}

inline int notedRename(const char* from, const char* to)
{
    const int result = callNotes.disk->rename(from, to);
    return noted("rename", {from, to}, result);
}

inline int notedRenameExclusive(const char* from, const char* to)
{
    const int result = callNotes.disk->renameExclusive(from, to);
    return noted("renameExclusive", {from, to}, result);
}

inline const native::SystemCalls& notingCalls()
{
    static const native::SystemCalls calls{notedLink, notedLstat, notedRename, notedRenameExclusive};
    return calls;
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
        calls.link = unsupportedIgnoringCase<EPERM>;
        calls.lstat = lstatIgnoringCase;
        calls.rename = renameIgnoringCase;
        calls.renameExclusive = unsupportedIgnoringCase<EINVAL>;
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
    // kernel's cache (doubles::SpellingCache). The writes and renames get
    // there through the disk's system calls: an lstat that folds case, a
    // rename that replaces the entry another spelling names and gives it the
    // new one, and neither hard links nor a rename that never replaces. A
    // listing lists each entry under its one spelling; every stamp, listed,
    // asked for or of a write, has whole seconds; a temporary sibling has a
    // name of its own; a canonical path keeps the spelling it is given, as
    // realpath does on such a mount; there is no swap.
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
        if (!ignoresCase())
            return StdFileSystem::stamp(path);
        return inWholeSeconds(StdFileSystem::stamp(doubles::entryReachedBy(path)));
    }

    FolderListing list(const std::string& dir) const override
    {
        FolderListing listing = StdFileSystem::list(dir);
        if (ignoresCase())
            for (DirEntry& entry : listing.entries)
                if (!entry.isDirectory) {
                    const FileStamp stamp = *inWholeSeconds(stampOf(entry));
                    entry.mtimeMs = stamp.mtimeMs;
                    entry.mtimeNs = stamp.mtimeNs;
                }
        return listing;
    }

    std::optional<FileStamp> writtenStamp() const override
    {
        return ignoresCase() ? inWholeSeconds(StdFileSystem::writtenStamp()) : StdFileSystem::writtenStamp();
    }

    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        const OnDisk onDisk(*this);
        return StdFileSystem::writeFileAtomic(path, bytes);
    }

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        const OnDisk onDisk(*this);
        return native::writeNewFile(path, bytes, newNamesBy());
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        const OnDisk onDisk(*this);
        const CreateOutcome renamed = native::renameNoReplace(from, to, newNamesBy());
        if (renamed == CreateOutcome::Created)
            stampAnewOnRclone(to);
        return renamed;
    }

    bool renameOver(const std::string& from, const std::string& to) override
    {
        const OnDisk onDisk(*this);
        const bool renamed = StdFileSystem::renameOver(from, to);
        if (renamed)
            stampAnewOnRclone(to);
        return renamed;
    }

    bool sameFile(const std::string& a, const std::string& b) const override
    {
        const OnDisk onDisk(*this);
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

    // Notes in `into` each system call that the operations above make on
    // the disk through native::SystemCalls, with its answer
    // (doubles::CallNotes); null stops. Unguarded: for a test that calls
    // from one thread, with no library scanning beside it.
    void noteSystemCallsIn(std::vector<std::string>* into) { notes = into; }

private:
    // exfat-fuse stamps a file in whole seconds, however finely the disk
    // under it could: two versions of one size written within one second
    // have one stamp there.
    static std::optional<FileStamp> inWholeSeconds(std::optional<FileStamp> stamp)
    {
        if (stamp) {
            stamp->mtimeMs -= stamp->mtimeMs % 1000;
            stamp->mtimeNs -= stamp->mtimeNs % 1'000'000'000;
        }
        return stamp;
    }

    // The disk's system calls, noted where a test asks, for what the calling
    // thread runs while this lives.
    class OnDisk {
    public:
        explicit OnDisk(const DiskFileSystem& files)
            : previous(doubles::callNotes), scope(files.notes != nullptr ? &doubles::notingCalls() : files.calls)
        {
            if (files.notes != nullptr)
                doubles::callNotes = {files.calls != nullptr ? files.calls : &native::systemCalls(), files.notes};
        }
        ~OnDisk() { doubles::callNotes = previous; }
        OnDisk(const OnDisk&) = delete;
        OnDisk& operator=(const OnDisk&) = delete;

    private:
        doubles::CallNotes previous;
        native::SystemCallsScope scope;
    };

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

    // As the library takes a new name, with the rename that never replaces
    // first, where the disk's system calls answer that rename as its kind
    // does; the others would get the local disk's, which their kinds lack,
    // and start with the link.
    native::NewNameBy newNamesBy() const
    {
        const bool oneStep = disk == Disk::Local || disk == Disk::NoSwap || disk == Disk::CaseInsensitiveFuse
                          || disk == Disk::NetworkMount;
        return oneStep ? native::NewNameBy::ExclusiveRename : native::NewNameBy::Link;
    }

    Disk disk;
    const native::SystemCalls* calls;
    std::vector<std::string>* notes = nullptr;
};

// A folder that ignores case and reaches every spelling of a name through
// one inode: as a kernel's exFAT or FAT folder has under Linux, which keeps
// the first spelling of a name when a write or a rename replaces its file,
// or as a Windows share has, where that file takes the new spelling
// (`replacingRenames`). Played on a real folder that tells case apart: the
// real folder holds each entry under the one spelling this one lists, and a
// name reaches the entry whose name folds equal (doubles::entryReachedBy),
// letters beyond ASCII among them, as on exFAT and a Windows share (a
// kernel's FAT folder folds ASCII letters only). Folder names are taken as
// they are. A new file keeps the spelling it was
// created with; a swap of two files leaves both names as they are spelled.
class CaseFoldingFileSystem : public StdFileSystem {
public:
    explicit CaseFoldingFileSystem(bool replacingRenames = false) : renames(replacingRenames) {}

    // The real file that `path` reaches, or `path` itself when none does.
    std::string resolve(const std::string& path) const { return doubles::entryReachedBy(path); }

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

} // namespace tesk::db::testing
