#pragma once

#include "file_system.h"

#include <sys/stat.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// File operations on the platform's own calls, shared by every FileSystem on a
// desktop system. A path goes to the system byte for byte: a name that is not
// UTF-8 reaches its own file, never one whose name merely reads alike.
//
// Each operation records why it failed for lastError(); a success clears it.
// exists() and sameFile() only answer, and leave it as it is.
namespace tesk::db::native {

// The English reason of the calling thread's latest failed operation below.
std::string lastError();

// The system calls whose answers differ from one file system to another:
// whether hard links exist, whether a name's inode number follows the file
// or the name (FUSE file systems without use_ino, such as sshfs, give each
// name its own), and which descriptors an exclusive lock needs (NFS wants
// one open for writing). A test plays a file system that is not at hand
// through them.
struct SystemCalls {
    int (*link)(const char* from, const char* to);
    int (*flock)(int fd, int operation);
    int (*lstat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
};

// The system's own.
const SystemCalls& systemCalls();

// The operations below that the calling thread runs while this lives use
// `calls`; null keeps the system's own.
class SystemCallsScope {
public:
    explicit SystemCallsScope(const SystemCalls* calls);
    ~SystemCallsScope();

    SystemCallsScope(const SystemCallsScope&) = delete;
    SystemCallsScope& operator=(const SystemCallsScope&) = delete;

private:
    const SystemCalls* previous;
};

// The direct children of a folder that are folders or regular files (links
// followed), with the stamp of each file. Pipes, sockets, devices and broken
// links are left out. A folder that is not there lists empty and whole; one
// that cannot be read, or read to its end, lists short, as does a child that
// cannot be looked at (see FolderListing).
FolderListing listFolder(const std::string& dir);

// The stamp of a regular file (links followed); nothing for anything else.
std::optional<FileStamp> regularFileStamp(const std::string& path);

// One whole version of a regular file of at most maxBytes, or nothing. The
// file is checked on the descriptor that was opened, so a pipe or a device
// put in its place is refused, and it is opened without blocking. A file
// replaced meanwhile by a rename is read as the version that was opened; one
// rewritten in place while it was read fails.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes);

// Replaces a file as a whole through a uniquely named temporary file beside
// it, so concurrent writers never share one. A symbolic link is written
// through: its target is replaced and the link stays. A folder in the file's
// place is refused, never removed.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// How a file takes a name that must be new.
enum class NewNameBy {
    // The system's rename that never replaces (Linux renameat2 with
    // RENAME_NOREPLACE, macOS renamex_np with RENAME_EXCL), or links where the
    // file system has none.
    ExclusiveRename,
    // link() and unlink() alone, as on file systems without such a rename
    // (NFS, SMB, many FUSE file systems).
    Link,
};

// Writes a file under a name that must be new (see renameNoReplace).
CreateOutcome
writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes, NewNameBy way = NewNameBy::ExclusiveRename);

// Every write above puts its bytes on the disk before the file takes its name,
// and holds a lock on the temporary file until then (see holdFile).

// Writes a new hidden sibling of `path` (temporarySiblingOf), on the disk,
// and keeps holding it; the file, or nothing.
std::optional<TemporaryFile> writeTemporarySibling(const std::string& path, std::span<const std::uint8_t> bytes);

// Takes the lock of the file at `path` (links followed) without waiting: Busy
// while a write above, an edit or a scan, in any process, holds it. The
// kernel drops the lock of a process that dies. The file is opened for
// writing where it can be, as NFS grants exclusive locks only so. Where the
// file system has no such locks, Held with nothing held; any other failed
// lock fails.
HeldFile holdFile(const std::string& path);

// When the entry at `path` (a link itself, not followed) last changed its
// bytes or its names, on the file system's clock: its status change time.
std::optional<std::chrono::nanoseconds> changedAt(const std::string& path);

// The file system's clock in `dir` now: the status change time of a new
// hidden file (temporarySiblingOf), made there and removed at once. A file
// server stamps it as it stamps every other change there, whatever this
// machine's clock says. Nothing where the folder takes no new file.
std::optional<std::chrono::nanoseconds> clockNowIn(const std::string& dir);

// A new empty hidden file (temporarySiblingOf) beside `path`, made with
// O_EXCL and not synced, for a probe of the file system that removes it
// again; its path, or nothing.
std::optional<std::string> makeProbeFile(const std::string& path);

// The names in a folder that begin with `prefix`, without "." and ".."; empty
// when it cannot be read.
std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix);

// Swaps the files of two existing names in one step (Linux renameat2 with
// RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP).
ExchangeOutcome exchange(const std::string& a, const std::string& b);

// The stamp of the file that the calling thread's last successful
// replaceFile, writeNewFile or writeTemporarySibling put in place, as it was before it took its name;
// nothing after a failed one.
const std::optional<FileStamp>& writtenStamp();

// Deletes one file or link (never a folder); false when nothing was there.
bool removeFile(const std::string& path);

// True when anything is at the path, links followed.
bool exists(const std::string& path);

// True when both paths reach one and the same directory entry: two spellings
// of a name in a folder that ignores case, a path through a linked folder, a
// hard link. A symbolic link itself is not followed, so it and the file it
// leads to are two files: removing the one leaves the other.
bool sameFile(const std::string& a, const std::string& b);

// The folder and any missing parents; true when the folder exists afterwards.
bool createDirectories(const std::string& path);

// Renames `from` to `to`, failing where `to` exists: in one step with the
// system's exclusive rename, or else by linking the file to `to` and then
// unlinking `from`, which also never replaces. Where the file system has no
// hard links either, `to` is claimed with a new empty file, which only one
// writer can create, and the file renamed over that claim while the claim is
// still there. Either way it moves only the file it found at `from`: where
// another program puts a file there in between, or takes the name away, the
// new name is given up and nothing moved. A folder can be renamed only in
// one step.
CreateOutcome
renameNoReplace(const std::string& from, const std::string& to, NewNameBy way = NewNameBy::ExclusiveRename);

// Moves a file to a new name that nobody else makes up (a random hidden one),
// failing where something is there: with the system's exclusive rename, or
// else with a plain rename once the name was seen free. Unlike links, that
// moves exactly the file found at `from`, and a lock on it stays with it on
// every file system.
CreateOutcome renameToFreshName(const std::string& from,
                                const std::string& to,
                                NewNameBy way = NewNameBy::ExclusiveRename);

// The path with every symbolic link followed and "." and ".." resolved; the
// part that does not exist yet is tidied up as text.
std::string canonicalPath(const std::string& path);

} // namespace tesk::db::native
