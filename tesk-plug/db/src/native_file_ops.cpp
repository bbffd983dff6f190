#include "native_file_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace tesk::db::native {

namespace {

// More than any real chain of links; the system's own limit is 40.
constexpr int kMaxLinkHops = 40;

// Plain data only: a thread-local with a destructor registers it with the loader on each
// thread that touches it, a host's own UI thread among them, and the loader then keeps the
// plug-in's binary in memory through dlclose for as long as that thread lives. The reasons
// are short English texts; a longer one is cut.
thread_local char failure[256];
thread_local std::optional<FileStamp> lastWritten;
static_assert(std::is_trivially_destructible_v<std::optional<FileStamp>>);

std::string reasonOf(int error)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // Untranslated: the message stays English whatever locale the host set.
    if (const char* text = ::strerrordesc_np(error))
        return text;
#else
    char text[256];
    if (::strerror_r(error, text, sizeof text) == 0)
        return text;
#endif
    return "system error " + std::to_string(error);
}

bool fail(std::string reason)
{
    const std::size_t length = std::min(reason.size(), sizeof failure - 1);
    reason.copy(failure, length);
    failure[length] = '\0';
    return false;
}

bool failWith(int error)
{
    return fail(reasonOf(error));
}

bool succeed()
{
    failure[0] = '\0';
    return true;
}

int renameExclusively(const char* from, const char* to)
{
#if defined(__APPLE__)
    return renamex_np(from, to, RENAME_EXCL);
#elif defined(__linux__)
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
#else
    errno = ENOSYS;
    return -1;
#endif
}

const SystemCalls kSystemCalls{::link, ::lstat, ::rename, renameExclusively};

// What the calling thread's operations call; null for the system's own.
thread_local const SystemCalls* callsOfThisThread = nullptr;

const SystemCalls& calls()
{
    return callsOfThisThread != nullptr ? *callsOfThisThread : kSystemCalls;
}

bool failNotRegular()
{
    return fail("not a regular file");
}

bool failChanged()
{
    return fail("the file changed while it was read");
}

bool failTooLarge(std::size_t maxBytes)
{
    constexpr std::size_t kMiB = 1024 * 1024;
    if (maxBytes % kMiB == 0)
        return fail("the file is larger than " + std::to_string(maxBytes / kMiB) + " MB");
    return fail("the file is larger than " + std::to_string(maxBytes) + " bytes");
}

const timespec& modificationTime(const struct stat& info)
{
#if defined(__APPLE__)
    return info.st_mtimespec;
#else
    return info.st_mtim;
#endif
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

FileStamp stampFrom(const struct stat& info)
{
    const timespec& time = modificationTime(info);
    FileStamp stamp;
    stamp.mtimeMs = static_cast<std::int64_t>(time.tv_sec) * 1000 + static_cast<std::int64_t>(time.tv_nsec) / 1000000;
    stamp.sizeBytes = static_cast<std::int64_t>(info.st_size);
    stamp.mtimeNs = static_cast<std::int64_t>(time.tv_sec) * 1000000000 + static_cast<std::int64_t>(time.tv_nsec);
    return stamp;
}

// The folder part of a path with its trailing "/", or nothing for a bare name.
std::string folderPartOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Reads up to `size` bytes, less only at the end of the file; -1 on an error.
ssize_t readFully(int fd, std::uint8_t* into, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::read(fd, into + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

std::optional<std::vector<std::uint8_t>> readOpened(int fd, std::size_t maxBytes)
{
    struct stat before {};
    if (::fstat(fd, &before) != 0) {
        failWith(errno);
        return std::nullopt;
    }
    if (!S_ISREG(before.st_mode)) {
        failNotRegular();
        return std::nullopt;
    }
    if (before.st_size < 0 || static_cast<std::uint64_t>(before.st_size) > maxBytes) {
        failTooLarge(maxBytes);
        return std::nullopt;
    }

    const auto size = static_cast<std::size_t>(before.st_size);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(size);
    } catch (const std::bad_alloc&) {
        fail("out of memory");
        return std::nullopt;
    }
    const ssize_t got = readFully(fd, bytes.data(), size);
    if (got < 0) {
        failWith(errno);
        return std::nullopt;
    }
    // One byte more tells a file that grew from one that ends where fstat said.
    std::uint8_t extra = 0;
    const ssize_t more = readFully(fd, &extra, 1);
    if (more < 0) {
        failWith(errno);
        return std::nullopt;
    }

    struct stat after {};
    if (::fstat(fd, &after) != 0) {
        failWith(errno);
        return std::nullopt;
    }
    // Only a write changes the modification time; the change time also moves
    // when a new version is renamed over this one, which leaves it whole.
    const bool whole = static_cast<std::size_t>(got) == size && more == 0 && after.st_size == before.st_size
                    && sameTime(modificationTime(after), modificationTime(before));
    if (!whole) {
        failChanged();
        return std::nullopt;
    }
    succeed();
    return bytes;
}

bool readLink(const std::string& link, std::string& target)
{
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return failWith(errno);
        if (static_cast<std::size_t>(n) < buffer.size()) {
            target.assign(buffer.data(), static_cast<std::size_t>(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool followWriteTarget(const std::string& path, std::string& target)
{
    target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            if (hop > 0 && errno != ENOENT)
                return failWith(errno);
            if (hop > 0)
                target = path;
            return true;
        }
        // A folder is never replaced, nor written beside: refused before
        // anything is written, wherever the links lead.
        if (S_ISDIR(info.st_mode))
            return failWith(EISDIR);
        // Only a preset file is reached through links: a link to a device, a
        // pipe or a socket is replaced itself, and what it leads to stays as
        // it is.
        if (hop > 0 && !S_ISLNK(info.st_mode) && !S_ISREG(info.st_mode))
            target = path;
        if (!S_ISLNK(info.st_mode))
            return true;
        std::string next;
        if (!readLink(target, next))
            return false;
        target = !next.empty() && next.front() == '/' ? next : folderPartOf(target) + next;
    }
    return failWith(ELOOP);
}

// Creates a new, uniquely named temporary file beside `target`, with the
// permissions of any new file.
int createUniqueSibling(const std::string& target, std::string& temporary)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        temporary = temporarySiblingOf(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Nothing can be at the path: no such name, a part of it that is no folder,
// or links that lead round in a circle.
bool isNotThere(int error)
{
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

// A new sibling of a target, written whole, on the disk and closed, until it
// has taken its name or is given up.
struct WrittenSibling {
    std::string path;
    FileStamp stamp;

    // Removes the file again; the reason of the failure that led here stays.
    void giveUp() const { ::unlink(path.c_str()); }
};

bool writeAll(int fd, std::span<const std::uint8_t> bytes, int& error)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes all bytes to the new file open at `fd`, puts them on the disk and
// closes it; its stamp, taken from the descriptor before the file takes a
// name (a rename keeps it, and whatever replaces the file afterwards is not
// this), or the error.
int writeAndClose(int fd, std::span<const std::uint8_t> bytes, FileStamp& stamp)
{
    int error = 0;
    if (writeAll(fd, bytes, error) && ::fsync(fd) != 0)
        error = errno;
    struct stat info {};
    if (error == 0 && ::fstat(fd, &info) != 0)
        error = errno;
    // Closed before it is renamed: davfs2 locks a file open for writing on
    // the server, and the rename of a locked file fails.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0)
        stamp = stampFrom(info);
    return error;
}

// Writes all bytes to a new sibling of `target`. The bytes reach the disk
// before the file takes a name: a rename that keeps no old version is no
// barrier on every file system, and after a power cut the name could hold an
// empty file.
bool writeUniqueSibling(const std::string& target, std::span<const std::uint8_t> bytes, WrittenSibling& sibling)
{
    const int fd = createUniqueSibling(target, sibling.path);
    if (fd < 0)
        return failWith(errno);
    if (const int error = writeAndClose(fd, bytes, sibling.stamp); error != 0) {
        sibling.giveUp();
        return failWith(error);
    }
    return true;
}

// What stat says of the file at `path` (links followed), where it is a
// regular file; else nothing, with the reason noted.
std::optional<struct stat> statOfRegularFile(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        failWith(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        failNotRegular();
        return std::nullopt;
    }
    return info;
}

bool isDirectory(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The system or the file system has no such kind of swap.
bool isUnsupported(int error)
{
    return error == EINVAL || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// False where the rename that never replaces failed other than on a name
// that is taken: the system or the file system may have none, and FUSE file
// systems answer an unknown call as they please (rclone with EIO), so the
// caller takes the next way.
bool exclusiveRename(const std::string& from, const std::string& to, int& error)
{
    const int result = calls().renameExclusive(from.c_str(), to.c_str());
    error = result == 0 ? 0 : errno;
    return result == 0 || error == EEXIST;
}

CreateOutcome outcomeOf(int error)
{
    if (error == 0) {
        succeed();
        return CreateOutcome::Created;
    }
    failWith(error);
    return error == EEXIST ? CreateOutcome::AlreadyExists : CreateOutcome::Failed;
}

// Both describe one file as one name shows it: the same inode number, and
// the same stamp. A name's inode number alone is no file's identity: FUSE
// file systems without use_ino (sshfs) give each name its own number, so two
// names of one file differ, and keep a name's number whatever file another
// machine puts under it.
bool sameEntry(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size
        && sameTime(modificationTime(a), modificationTime(b));
}

// True when `path` still shows the entry that `found` describes; else false
// with errno (EBUSY where another file is there).
bool stillShows(const std::string& path, const struct stat& found)
{
    struct stat now {};
    if (calls().lstat(path.c_str(), &now) != 0)
        return false;
    if (sameEntry(now, found))
        return true;
    errno = EBUSY;
    return false;
}

CreateOutcome failedMidway(int error)
{
    // Whoever took the old name away, or put another file under it, has the
    // file now; this rename never happened.
    if (error == EBUSY)
        fail("another program put a file under the name while it was renamed");
    else
        failWith(error);
    return CreateOutcome::Failed;
}

// The second half of a rename by link: the old name goes only while it still
// shows the file found there before the link. Two processes may link one
// file at once, but only one of them unlinks its old name; the other undoes
// its link.
CreateOutcome leaveLinkedName(const std::string& from, const std::string& to, const struct stat& found)
{
    int error = 0;
    if (!stillShows(from, found) || ::unlink(from.c_str()) != 0)
        error = errno;
    if (error == 0)
        return outcomeOf(0);
    ::unlink(to.c_str());
    return failedMidway(error);
}

// A rename once `to` was seen free: another writer may take the name in
// between, as with any two writers of one name that nothing coordinates.
CreateOutcome renameToFreeName(const std::string& from, const std::string& to)
{
    struct stat info {};
    if (calls().lstat(to.c_str(), &info) == 0)
        return outcomeOf(EEXIST);
    if (errno != ENOENT)
        return outcomeOf(errno);
    return outcomeOf(calls().rename(from.c_str(), to.c_str()) == 0 ? 0 : errno);
}

// A rename that never replaces, on a file system without one: by link, or
// where that fails, once the name was seen free.
CreateOutcome renameByLink(const std::string& from, const std::string& to)
{
    // The old name goes only while it still shows what it shows now.
    struct stat found {};
    if (calls().lstat(from.c_str(), &found) != 0)
        return outcomeOf(errno);
    if (calls().link(from.c_str(), to.c_str()) == 0)
        return leaveLinkedName(from, to, found);
    return errno == EEXIST ? outcomeOf(EEXIST) : renameToFreeName(from, to);
}

bool isFree(const std::string& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Where the file system renames no file to a free name (davfs2 against some
// WebDAV servers answers EIO, and renames only over a file that is there),
// the file is written under its name itself, which O_EXCL keeps from
// replacing anything. A process killed in the middle of the write leaves the
// part it wrote under the name.
CreateOutcome writeUnderNewName(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return outcomeOf(errno);
    FileStamp stamp;
    if (const int error = writeAndClose(fd, bytes, stamp); error != 0) {
        ::unlink(path.c_str());
        return outcomeOf(error);
    }
    lastWritten = stamp;
    return outcomeOf(0);
}

} // namespace

std::string lastError()
{
    return failure;
}

const SystemCalls& systemCalls()
{
    return kSystemCalls;
}

SystemCallsScope::SystemCallsScope(const SystemCalls* calls) : previous(callsOfThisThread)
{
    if (calls != nullptr)
        callsOfThisThread = calls;
}

SystemCallsScope::~SystemCallsScope()
{
    callsOfThisThread = previous;
}

FolderNames listNames(const std::string& dir)
{
    FolderNames names;
    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        const int error = errno;
        failWith(error);
        if (!isNotThere(error)) {
            names.unlisted.push_back(dir);
            names.error = reasonOf(error);
        }
        return names;
    }
    for (;;) {
        // readdir tells its end from a failure only through errno.
        errno = 0;
        const dirent* child = ::readdir(folder);
        if (child == nullptr) {
            if (const int error = errno; error != 0) {
                names.unlisted.push_back(dir);
                names.error = reasonOf(error);
            }
            break;
        }
        const std::string_view name = child->d_name;
        if (name != "." && name != "..")
            names.names.emplace_back(name);
    }
    ::closedir(folder);
    if (names.isWhole())
        succeed();
    else
        fail(names.error);
    return names;
}

FolderListing listFolder(const std::string& dir)
{
    FolderListing listing;
    const auto fallShort = [&listing](std::string where, int error) {
        listing.unlisted.push_back(std::move(where));
        if (listing.error.empty())
            listing.error = reasonOf(error);
    };

    DIR* folder = ::opendir(dir.c_str());
    if (folder == nullptr) {
        const int error = errno;
        failWith(error);
        if (!isNotThere(error))
            fallShort(dir, error);
        return listing;
    }
    const std::string prefix = !dir.empty() && dir.back() == '/' ? dir : dir + "/";
    for (;;) {
        // readdir tells its end from a failure only through errno.
        errno = 0;
        const dirent* child = ::readdir(folder);
        if (child == nullptr) {
            const int error = errno;
            if (error != 0)
                fallShort(dir, error);
            break;
        }
        const std::string_view name = child->d_name;
        if (name == "." || name == "..")
            continue;
        DirEntry entry;
        entry.path = prefix + std::string(name);
        entry.name = name;
        struct stat info {};
        if (::stat(entry.path.c_str(), &info) != 0) {
            // A link to nothing, or a name gone meanwhile, is no preset; a
            // child that cannot be looked at may be one, or a folder of them.
            const int error = errno;
            if (!isNotThere(error))
                fallShort(std::move(entry.path), error);
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            entry.isDirectory = true;
        } else if (S_ISREG(info.st_mode)) {
            const FileStamp stamp = stampFrom(info);
            entry.mtimeMs = stamp.mtimeMs;
            entry.sizeBytes = stamp.sizeBytes;
            entry.mtimeNs = stamp.mtimeNs;
        } else {
            continue;
        }
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(folder);
    if (listing.isWhole())
        succeed();
    else
        fail(listing.error);
    return listing;
}

std::optional<FileStamp> regularFileStamp(const std::string& path)
{
    const std::optional<struct stat> info = statOfRegularFile(path);
    if (!info)
        return std::nullopt;
    succeed();
    return stampFrom(*info);
}

std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes)
{
    // Looked at first so that no device is ever opened; what decides is the
    // descriptor, as another file may take the name in between.
    if (!statOfRegularFile(path))
        return std::nullopt;

    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        failWith(errno);
        return std::nullopt;
    }
    std::optional<std::vector<std::uint8_t>> bytes = readOpened(fd, maxBytes);
    ::close(fd);
    return bytes;
}

const std::optional<FileStamp>& writtenStamp()
{
    return lastWritten;
}

std::optional<std::string> writeTargetOf(const std::string& path)
{
    std::string target;
    if (!followWriteTarget(path, target))
        return std::nullopt;
    succeed();
    return target;
}

bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    lastWritten.reset();
    std::string target;
    if (!followWriteTarget(path, target))
        return false;
    WrittenSibling sibling;
    if (!writeUniqueSibling(target, bytes, sibling))
        return false;
    if (calls().rename(sibling.path.c_str(), target.c_str()) == 0) {
        lastWritten = sibling.stamp;
        return succeed();
    }
    const int error = errno;
    const bool refusedFreeName = !isFree(sibling.path) && isFree(target);
    sibling.giveUp();
    if (refusedFreeName)
        return writeUnderNewName(target, bytes) == CreateOutcome::Created;
    return failWith(error);
}

CreateOutcome writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes, NewNameBy way)
{
    lastWritten.reset();
    WrittenSibling sibling;
    if (!writeUniqueSibling(path, bytes, sibling))
        return CreateOutcome::Failed;
    const CreateOutcome outcome = renameNoReplace(sibling.path, path, way);
    if (outcome == CreateOutcome::Created) {
        lastWritten = sibling.stamp;
        return outcome;
    }
    const bool refusedFreeName = outcome == CreateOutcome::Failed && !isFree(sibling.path) && isFree(path);
    sibling.giveUp();
    return refusedFreeName ? writeUnderNewName(path, bytes) : outcome;
}

std::optional<std::string> writeTemporarySibling(const std::string& path, std::span<const std::uint8_t> bytes)
{
    lastWritten.reset();
    WrittenSibling sibling;
    if (!writeUniqueSibling(path, bytes, sibling))
        return std::nullopt;
    lastWritten = sibling.stamp;
    succeed();
    return sibling.path;
}

bool renameOver(const std::string& from, const std::string& to)
{
    if (calls().rename(from.c_str(), to.c_str()) != 0)
        return failWith(errno);
    return succeed();
}

ExchangeOutcome exchange(const std::string& a, const std::string& b)
{
#if defined(__APPLE__)
    const int result = renamex_np(a.c_str(), b.c_str(), RENAME_SWAP);
#elif defined(__linux__)
    const int result = renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
#else
    const int result = -1;
    errno = ENOSYS;
#endif
    if (result == 0) {
        succeed();
        return ExchangeOutcome::Exchanged;
    }
    const int error = errno;
    failWith(error);
    return isUnsupported(error) ? ExchangeOutcome::Unsupported : ExchangeOutcome::Failed;
}

bool removeFile(const std::string& path)
{
    if (::unlink(path.c_str()) != 0)
        return failWith(errno);
    return succeed();
}

bool exists(const std::string& path)
{
    // An answer, not a failure: the reason of an earlier failure stays.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {};
    struct stat second {};
    return calls().lstat(a.c_str(), &first) == 0 && calls().lstat(b.c_str(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

bool createDirectories(const std::string& path)
{
    if (::mkdir(path.c_str(), 0777) == 0)
        return succeed();
    int error = errno;
    if (error == ENOENT) {
        const std::string tidied = tidiedPath(path);
        const std::size_t slash = tidied.find_last_of('/');
        if (slash != std::string::npos && slash > 0 && !createDirectories(tidied.substr(0, slash)))
            return false;
        if (::mkdir(path.c_str(), 0777) == 0)
            return succeed();
        error = errno;
    }
    // A folder that is there already counts, whatever the system said.
    if (isDirectory(path))
        return succeed();
    return failWith(error);
}

CreateOutcome renameNoReplace(const std::string& from, const std::string& to, NewNameBy way)
{
    int error = 0;
    if (way == NewNameBy::ExclusiveRename && exclusiveRename(from, to, error))
        return outcomeOf(error);
    return renameByLink(from, to);
}

std::string canonicalPath(const std::string& path)
{
    const std::filesystem::path given(std::u8string(path.begin(), path.end()));
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(given, ec);
    if (ec)
        resolved = std::filesystem::absolute(given, ec).lexically_normal();
    const std::u8string text = resolved.u8string();
    return tidiedPath(std::string(text.begin(), text.end()));
}

} // namespace tesk::db::native
