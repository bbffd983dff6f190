#pragma once

#include "file_system.h"

#include <sys/stat.h>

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
// whether hard links exist (rclone answers EIO, gvfs, s3fs and davfs2
// EPERM), whether a name's inode number follows the file or the name (FUSE
// file systems without use_ino, such as sshfs, give each name its own),
// whether a file can be renamed to a free name (davfs2 against some WebDAV
// servers renames only over a file that is there), and whether a rename that
// never replaces exists (FUSE file systems on libfuse 2, such as exfat-fuse,
// answer EINVAL). A test plays a file system that is not at hand through
// them, and sees through them which way an operation took.
struct SystemCalls {
    int (*link)(const char* from, const char* to);
    int (*lstat)(const char* path, struct stat* info);
    int (*rename)(const char* from, const char* to);
    // Linux renameat2 with RENAME_NOREPLACE, macOS renamex_np with
    // RENAME_EXCL; ENOSYS elsewhere.
    int (*renameExclusive)(const char* from, const char* to);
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

// The names of a folder's children, of any kind, read without a look at any
// of them: a few calls for thousands of names. Not there, or short, as
// listFolder says.
FolderNames listNames(const std::string& dir);

// The stamp of a regular file (links followed); nothing for anything else.
std::optional<FileStamp> regularFileStamp(const std::string& path);

// One whole version of a regular file of at most maxBytes, or nothing. The
// file is checked on the descriptor that was opened, so a pipe or a device
// put in its place is refused, and it is opened without blocking. A file
// replaced meanwhile by a rename is read as the version that was opened; one
// rewritten in place while it was read fails.
std::optional<std::vector<std::uint8_t>> readRegularFile(const std::string& path, std::size_t maxBytes);

// The file that a write to `path` replaces (see FileSystem::writeTargetOf):
// the end of its chain of symbolic links where that is a regular file, else
// the link itself (also where the chain ends at a free name). Nothing, with
// the reason, where the chain reaches a folder or cannot be followed.
std::optional<std::string> writeTargetOf(const std::string& path);

// Replaces a file as a whole through a uniquely named temporary file beside
// it, so concurrent writers never share one. A symbolic link is written
// through (writeTargetOf): its target is replaced and the link stays. A
// folder in the file's place, or at the end of the links, is refused before
// anything is written.
bool replaceFile(const std::string& path, std::span<const std::uint8_t> bytes);

// How a file takes a name that must be new.
enum class NewNameBy {
    // The system's rename that never replaces (Linux renameat2 with
    // RENAME_NOREPLACE, macOS renamex_np with RENAME_EXCL), else as below.
    ExclusiveRename,
    // link() and unlink() where the file system has hard links (NFS, SMB,
    // sshfs), else a plain rename once the name was seen free.
    Link,
};

// Writes a file under a name that must be new (see renameNoReplace).
CreateOutcome
writeNewFile(const std::string& path, std::span<const std::uint8_t> bytes, NewNameBy way = NewNameBy::ExclusiveRename);

// Every write above puts its bytes on the disk, and closes the file, before
// the file takes its name; but where the file system renames no file to a
// free name (davfs2 against some WebDAV servers), a file that must take a
// free name is written under that name itself, opened with O_EXCL so that it
// replaces nothing, and a process killed in the middle of that write leaves
// the part it wrote there.

// Writes a new hidden sibling of `path` (temporarySiblingOf), on the disk;
// its path, or nothing.
std::optional<std::string> writeTemporarySibling(const std::string& path, std::span<const std::uint8_t> bytes);

// Gives `to` the file at `from`, replacing what is there, in one step.
bool renameOver(const std::string& from, const std::string& to);

// Swaps the files of two existing names in one step (Linux renameat2 with
// RENAME_EXCHANGE, macOS renamex_np with RENAME_SWAP).
ExchangeOutcome exchange(const std::string& a, const std::string& b);

// The stamp of the file that the calling thread's last successful
// replaceFile, writeNewFile or writeTemporarySibling put in place, as it was
// before it took its name; nothing after a failed one.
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
// system's exclusive rename, else by linking the file to `to` and then
// unlinking `from`, which also never replaces, else with a plain rename once
// `to` was seen free. A file system that answers any of the first two with an
// error, EIO included, gets the next. By link, it moves only the file it
// found at `from`: where another program puts a file there in between, or
// takes the name away, the new name is given up and nothing moved.
CreateOutcome
renameNoReplace(const std::string& from, const std::string& to, NewNameBy way = NewNameBy::ExclusiveRename);

// The path with every symbolic link followed and "." and ".." resolved; the
// part that does not exist yet is tidied up as text.
std::string canonicalPath(const std::string& path);

} // namespace tesk::db::native
