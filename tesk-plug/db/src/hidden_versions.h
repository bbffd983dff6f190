#pragma once

#include "file_system.h"
#include "retry_runner.h"

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tesk::db {

// What becomes of the versions of presets that edits move to hidden names
// beside them (asideSiblingOf) while the preset has no other copy.
//
// A live edit holds its version (FileSystem::holdFile) until it is done with
// it. Should its process die, a later scan gives the version its name back,
// once nobody holds it and it has been left alone for a while: so no scan,
// in this process or another, takes an edit under way for the remains of a
// dead one, even an edit of an older release that holds nothing. Only the
// newest whole version comes back, and only where its name is free. Every
// other one, and every one whose name a preset has, becomes a leftover that
// no scan gives a name (temporarySiblingOf): a version never comes back over
// a newer one, nor after its preset was deleted or renamed.
//
// Where the file system of a folder swaps files (FileSystem::exchange), no
// edit of this release sets a version aside there: so it remembers which
// names had hidden versions at the last scan of their folder, and which this
// library's own edits left hidden, and a deletion or a rename reads its
// folder only where there are some to retire. Elsewhere another process may
// have left one since that scan, and a deletion or a rename reads the names
// of its folder once: on a thread of its own, soon after, where none is
// known, so that the caller never waits for it. Any thread.
class HiddenVersions {
public:
    // How long a hidden version must have been left alone before a scan
    // gives it its name back or makes it a leftover.
    static constexpr std::chrono::seconds kSettleTime{30};

    explicit HiddenVersions(FileSystem& fs);
    ~HiddenVersions();

    HiddenVersions(const HiddenVersions&) = delete;
    HiddenVersions& operator=(const HiddenVersions&) = delete;

    // For a scan of `folder`: the hidden versions that it holds, with their
    // stamps, by the path of the preset each is a version of. The entries of
    // the versions that got their names back. `listedWhole` tells that the
    // listing missed nothing, so that a name without versions has none.
    std::vector<DirEntry> settle(const std::string& folder, HiddenVersionsByName versions, bool listedWhole);

    // Before the preset at `visible` is deleted or leaves its name: none of
    // its hidden versions can come back there afterwards, but the ones that
    // a live edit holds, which that edit sees to.
    void retire(const std::string& visible);

    // Retires what is still to be retired, on the calling thread, and ends
    // the thread that retires; later retirements are left to scans.
    void finishRetiring();

    // An edit of this library left a version of `visible` hidden, for a
    // later scan.
    void leftHidden(const std::string& visible);

    // An exchange() beside `visible` gave `outcome`: whether the file system
    // of its folder swaps, where that tells.
    void swapTried(const std::string& visible, ExchangeOutcome outcome);

    // Moves a hidden version of `visible` out of every scan's reach; its new
    // path, or nothing when it could not be moved.
    std::optional<std::string> demote(const std::string& hidden, const std::string& visible) const;

    // Deletes a hidden version of `visible` that its edit is done with, or,
    // where that fails, demotes it. False, with the reason, when it is still
    // there for a scan to give back.
    bool discard(const std::string& hidden, const std::string& visible, std::string& reason);

private:
    // The file system's clock in one folder, read once, and only when a
    // version there has to be judged by its age.
    class FolderClock;

    // An empty file under a preset's name: where the file system has no hard
    // links, a writer claims a new name so before it renames its file over
    // it (FileSystem::renameToNewName), and one that died in between leaves
    // it there.
    struct Claim {
        FileStamp stamp;
        HeldFile held;
        // Nobody holds it and it has been left alone a while: its writer is
        // dead.
        bool leftByDeadWriter = false;
    };

    std::optional<Claim> claimAt(const std::string& visible, FolderClock& clock);
    bool clearClaim(const std::string& visible, const Claim& claim) const;
    std::optional<DirEntry> settleName(const std::string& visible, std::vector<DirEntry> versions, FolderClock& clock);
    bool hasSettled(const std::string& path, FolderClock& clock) const;
    bool holdsWholePreset(const std::string& path) const;
    // True unless a scan of the folder of `visible` found it without hidden
    // versions and no edit left one since.
    bool mayHaveVersions(const std::string& visible) const;
    void forget(const std::string& visible);
    // Reads the folder of `visible` for its hidden versions and demotes them.
    void retireNow(const std::string& visible);
    // The thread's task: retires every name that was to be retired.
    bool retirePending();
    bool isPending(const std::string& folderKey, const std::string& name) const;
    // Whether the file system of `folder` (a key as in `scanned`) swaps: what
    // an edit there found, else a probe, once per folder.
    bool swapsIn(const std::string& folder);

    FileSystem& fs;
    mutable std::mutex guard;
    // Folders that a scan listed whole, each with the presets it left
    // hidden versions of; guarded by `guard`.
    std::map<std::string, std::set<std::string>> scanned;
    // What this library's edits left hidden since; guarded by `guard`.
    std::set<std::string> leftByEdits;
    // Whether the file system of each folder swaps, as far as known; guarded
    // by `guard`.
    std::map<std::string, bool> swapping;
    // Names whose retirement is left to `retirer`, by folder (a key as in
    // `scanned`); guarded by `guard`. No scan gives them a version back.
    std::map<std::string, std::set<std::string>> toRetire;
    // Last, so that it ends before anything it uses goes.
    RetryRunner retirer;
};

} // namespace tesk::db
