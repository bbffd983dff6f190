#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {

struct DirEntry {
    std::string path;
    std::string name;
    bool isDirectory = false;
    std::int64_t mtimeMs = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t mtimeNs = 0;
};

// What tells one version of a file from another. The time in nanoseconds is
// kept beside the milliseconds: another program may rewrite a preset with the
// same size within one millisecond, and that must still read as a change.
struct FileStamp {
    std::int64_t mtimeMs = 0;
    std::int64_t sizeBytes = 0;
    std::int64_t mtimeNs = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const DirEntry& entry);

// What a listing of one folder found. A folder that is not there (nothing at
// the path, or something that is no folder) lists empty and whole: the presets
// it held are gone. One that is there but could not be read to its end, or
// whose children could not all be looked at, lists short, and says where.
struct FolderListing {
    std::vector<DirEntry> entries;
    // Where the listing could not tell what is there: the folder itself when
    // it could not be opened or read to its end, else each child that could
    // not be looked at. Empty when the listing is whole.
    std::vector<std::string> unlisted;
    // Why, in English (such as "Permission denied"); empty when whole.
    std::string error;

    bool isWhole() const { return unlisted.empty(); }
};

// The names in one folder, read without a look at any entry: what tells
// which entry a name reaches, at a small cost at any size of the folder.
struct FolderNames {
    std::vector<std::string> names;
    // The folder itself where it could not be opened or read to its end;
    // else empty, and the names are all there are.
    std::vector<std::string> unlisted;
    // Why, in English; empty when whole.
    std::string error;

    bool isWhole() const { return unlisted.empty(); }
};

// The result of an operation that puts something under a name only where
// nothing is yet.
enum class CreateOutcome {
    Created,
    AlreadyExists,
    Failed,
};

// The result of swapping the files of two names.
enum class ExchangeOutcome {
    Exchanged,
    // The file system has no such step; nothing was changed.
    Unsupported,
    Failed,
};

// Every file access of the preset library goes through this, so the library
// depends on no UI framework. For a regular file, list() and stamp() must
// report the same stamp: the indexer relies on it to skip unchanged files.
// list() tells a folder it could not read from an empty one: the indexer
// takes the rows under the one as gone, and keeps those under the other.
//
// A path is bytes, not text: every operation acts on exactly the file whose
// path it is given, or fails. readFile gives one whole version of a regular
// file of at most kMaxPresetFileBytes, or nothing; it never blocks on a pipe
// or a device.
//
// What the library promises on top of these operations: a save, an edit, a
// rename or a deletion that fails, or whose process is killed after any step,
// leaves every preset whole under the name it had, or, for a rename, under
// its new name; a rename killed between its two steps leaves it under both.
// No preset is ever kept only under a hidden name. What an edit or a rename
// takes away from a name is the version it loaded, read just before; what a
// deletion takes away is the file under the name, whatever version another
// program put there since, as the user asked for the name to go; and the
// file that an overwrite replaces goes unread, as the user asked for it to
// be replaced. How each kind of folder gets there:
// - Where the folder swaps two names (exchange), an edit swaps its new
//   version in and takes it back if what came out was not the loaded one.
// - Elsewhere (NFS, SMB, FUSE file systems) the new version is renamed over
//   the name once the name was read as the loaded version; between that read
//   and the rename, another program's write to the same preset is replaced:
//   of two writers of one preset at one moment, the last one wins.
// - Where the folder renames no file to a free name (davfs2 against some
//   WebDAV servers), a new name is written in place (writeNewFileAtomic), so
//   a process killed in the middle of that write leaves a short file under
//   the new name, which no scan takes for a preset. The preset itself keeps
//   its old name until the new one is whole.
// - Where the folder ignores case (exFAT, FAT, a Mac's or a Windows share),
//   two spellings of one name are one preset, whichever letters they differ
//   in (pad and PAD, été and ÉTÉ, σ, ς and Σ), however the file system
//   numbers them: a rename that changes only the letter case renames the
//   preset itself, and where the library cannot tell whether two names are
//   one file it removes neither. The index tells which entry a name reaches
//   only for a file name in ASCII that it holds in one spelling only,
//   counting the letters beyond ASCII that fold onto ASCII ones (ı, ſ).
//   For any other name the folder's names tell (listNames), read once per
//   operation with no look at any entry; only the few that fold as the name
//   does (caseFoldKey, never more narrowly than such a folder) are looked
//   at. Names that a folder takes for one only once it has normalised them
//   (é as one letter, or as e and an accent, on a Mac's share) are not
//   found so, and an operation that would need to tell them apart is
//   refused.
class FileSystem {
public:
    virtual ~FileSystem();

    virtual FolderListing list(const std::string& dir) const = 0;
    // The names of every entry of `dir` but "." and "..", of any kind, with
    // no look at any entry. A folder that is not there has none, whole. The
    // default takes them from list(), which looks at every entry.
    virtual FolderNames listNames(const std::string& dir) const;
    virtual std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const = 0;
    virtual bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool exists(const std::string& path) const = 0;
    virtual bool createDirectories(const std::string& path) = 0;
    virtual std::optional<FileStamp> stamp(const std::string& path) const = 0;
    virtual std::string join(const std::string& a, const std::string& b) const;

    // writeFileAtomic for a name that must be new: AlreadyExists where a file
    // is there. Where the folder has a rename that never replaces, or hard
    // links, of two writers racing for one name exactly one gets Created and
    // no file is replaced. Where it has neither (rclone, davfs2, exFAT and FAT
    // through FUSE), the name is seen free and then taken: two writers at one
    // moment may both get Created, and the later file replaces the earlier,
    // as with any two writers of one preset. The default checks exists()
    // first, which is enough only where nothing else writes to the folder.
    virtual CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes);

    // Gives a file or folder a new name in the same file system, never
    // replacing what is there. The default can do nothing and fails.
    virtual CreateOutcome renameToNewName(const std::string& from, const std::string& to);

    // Gives `to` the file at `from` in one step, replacing whatever file is
    // there: a reader of `to` sees the one or the other, never neither. The
    // default copies the bytes with writeFileAtomic and removes `from`.
    virtual bool renameOver(const std::string& from, const std::string& to);

    // Gives `a` the file that `b` has and `b` the file that `a` has, in one
    // step: each name holds a whole file at every moment, even if the process
    // dies. Both must exist. The default cannot, and changes nothing.
    virtual ExchangeOutcome exchange(const std::string& a, const std::string& b);

    // Writes `bytes` to a new hidden file beside `path` (temporarySiblingOf),
    // on the disk before this returns; its path, or nothing. writtenStamp()
    // then tells its stamp. It stays where it is until the caller moves or
    // removes it.
    virtual std::optional<std::string> writeTemporarySibling(const std::string& path,
                                                             std::span<const std::uint8_t> bytes);

    // The one spelling of a path: "." and ".." resolved and, where the file
    // system has them, symbolic links followed; the part that does not exist
    // yet is only tidied up. Two spellings of one folder give the same text.
    // The default works on the text alone.
    virtual std::string canonicalPath(const std::string& path) const;

    // The stamp of the file that the calling thread's last successful
    // writeFileAtomic or writeNewFileAtomic put in place, as it was before it
    // took its name: the bytes that this write wrote, whatever another writer
    // put there since. Nothing after a failed write, or where the file system
    // cannot tell; the default cannot.
    virtual std::optional<FileStamp> writtenStamp() const;

    // Why the operation that the calling thread saw fail last failed, in
    // English (such as "Permission denied"); read right after the failure.
    // Empty when it gave no reason. Per thread, as the indexer and the message
    // thread share one file system.
    virtual std::string lastError() const;

    // True when both paths reach one and the same existing entry of a
    // folder by its identity (device and inode number), as two spellings of
    // a name do in a kernel's folder that ignores case. A link and the file
    // it leads to are two files here: deleting the one leaves the other.
    // False says nothing where a file system numbers each name on its own
    // (FUSE without use_ino: sshfs, exfat-fuse, fusefat).
    virtual bool sameFile(const std::string& a, const std::string& b) const = 0;

    // The file that a write to `path` replaces: at the end of its chain of
    // symbolic links where that is a regular file, so that the link stays
    // and the file it shows gets the new version; else the link itself, as a
    // link to nothing (a chain that ends at a free name), a device, a pipe or
    // a socket is replaced, never written through. Nothing, with lastError(),
    // where the chain reaches a folder or cannot be followed: such a write is
    // refused before anything is written. The default knows no links.
    virtual std::optional<std::string> writeTargetOf(const std::string& path) const;
};

// `text`, then ": " and the reason of the failure just seen, when there is one.
std::string withFailureReason(std::string text, const FileSystem& fs);

// A new name beside `path` for a write's temporary file on its way into that
// name, or for a version the preset no longer needs: ".<name>.new" and six
// random characters. It ends in no preset extension, so no scan takes it for
// a preset, and a scan leaves it where it is.
std::string temporarySiblingOf(std::string_view path);

// A path without trailing separators (but "/" stays "/").
std::string tidiedPath(std::string path);

// True when `path` is `folder` or lies inside it; both as canonicalPath gives them.
bool isSameOrInside(std::string_view path, std::string_view folder);

} // namespace tesk::db
