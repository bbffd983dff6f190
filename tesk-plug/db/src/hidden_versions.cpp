#include "hidden_versions.h"

#include "preset_file.h"

#include <algorithm>
#include <tuple>

namespace tesk::db {

namespace {

// Tries at a free hidden name before a move counts as failed.
constexpr int kNameTries = 64;

// How soon after a deletion or a rename its folder is read for the hidden
// versions that nobody knew of.
constexpr std::chrono::milliseconds kRetireDelay{1};

std::size_t nameStartOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The key of a folder among the scanned ones: its path as a prefix of the
// paths of its entries.
std::string folderKeyOf(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

bool isNewerThan(const DirEntry& a, const DirEntry& b)
{
    return std::tie(a.mtimeNs, a.path) > std::tie(b.mtimeNs, b.path);
}

} // namespace

class HiddenVersions::FolderClock {
public:
    FolderClock(FileSystem& fileSystem, std::string folderPath) : fs(fileSystem), folder(std::move(folderPath)) {}

    // The time now on the file system's clock in the folder; nothing where
    // it cannot be read there. The folder is asked once: the time since is
    // this machine's to tell, as the length of a while is the same on every
    // clock.
    std::optional<std::chrono::nanoseconds> now()
    {
        if (!asked) {
            asked = true;
            askedAt = std::chrono::steady_clock::now();
            answer = fs.clockNowIn(folder.empty() ? "." : folder);
        }
        if (!answer)
            return std::nullopt;
        return *answer + (std::chrono::steady_clock::now() - askedAt);
    }

private:
    FileSystem& fs;
    const std::string folder;
    bool asked = false;
    std::chrono::steady_clock::time_point askedAt;
    std::optional<std::chrono::nanoseconds> answer;
};

HiddenVersions::HiddenVersions(FileSystem& fileSystem)
    : fs(fileSystem), retirer(kRetireDelay, [this] { return retirePending(); })
{
}

HiddenVersions::~HiddenVersions()
{
    finishRetiring();
}

std::vector<DirEntry> HiddenVersions::settle(const std::string& folder,
                                             HiddenVersionsByName versions,
                                             bool listedWhole)
{
    std::set<std::string> namesWithVersions;
    for (const auto& entry : versions)
        namesWithVersions.insert(entry.first.substr(nameStartOf(entry.first)));
    {
        std::lock_guard<std::mutex> lock(guard);
        const std::string key = folderKeyOf(folder);
        if (listedWhole)
            scanned[key] = namesWithVersions;
        else if (const auto known = scanned.find(key); known != scanned.end())
            known->second.insert(namesWithVersions.begin(), namesWithVersions.end());
    }

    FolderClock clock(fs, folder);
    std::vector<DirEntry> recovered;
    for (auto& [visible, found] : versions) {
        // Its preset was deleted or renamed, and the folder not yet read for
        // it: what this scan found of it is retired here.
        const std::size_t nameStart = nameStartOf(visible);
        if (isPending(visible.substr(0, nameStart), visible.substr(nameStart))) {
            for (const DirEntry& version : found) {
                const HeldFile held = fs.holdFile(version.path);
                if (held.outcome == HoldOutcome::Held)
                    demote(version.path, visible);
            }
            continue;
        }
        if (std::optional<DirEntry> back = settleName(visible, std::move(found), clock))
            recovered.push_back(std::move(*back));
    }
    return recovered;
}

std::optional<DirEntry>
HiddenVersions::settleName(const std::string& visible, std::vector<DirEntry> versions, FolderClock& clock)
{
    std::sort(versions.begin(), versions.end(), isNewerThan);
    // An empty file under the name is no preset but a writer's claim of it:
    // a live writer's file is on its way there, and a dead writer's claim
    // gives way to the version that comes back.
    const std::optional<Claim> claim = claimAt(visible, clock);
    bool nameTaken = !claim && fs.exists(visible);
    // A newer file is on its way: an edit holds it, or it changed too lately
    // to tell what it is. Nothing older comes back before it has settled.
    bool newerOnItsWay = claim && !claim->leftByDeadWriter;
    // A newer whole version is known: every older one is out of date.
    bool newerWhole = false;
    std::optional<DirEntry> recovered;

    for (const DirEntry& version : versions) {
        // Held until this scan has decided, so that no other scan or edit
        // moves the file meanwhile.
        const HeldFile held = fs.holdFile(version.path);
        if (held.outcome == HoldOutcome::Failed)
            continue;
        if (held.outcome == HoldOutcome::Busy || !hasSettled(version.path, clock)) {
            newerOnItsWay = true;
            continue;
        }
        // Half a preset is nobody's version; it stays as it is.
        if (!holdsWholePreset(version.path))
            continue;
        if (nameTaken || newerWhole) {
            demote(version.path, visible);
            continue;
        }
        newerWhole = true;
        if (newerOnItsWay)
            continue;
        // Where the claim does not go, the version stays hidden for a later
        // scan: a writer may have put a preset there meanwhile.
        if (claim && !clearClaim(visible, *claim))
            continue;
        const CreateOutcome back = fs.renameToNewName(version.path, visible);
        if (back == CreateOutcome::Created) {
            // A rename keeps the file's stamp.
            recovered = version;
            recovered->path = visible;
            recovered->name = visible.substr(nameStartOf(visible));
            nameTaken = true;
        } else if (back == CreateOutcome::AlreadyExists) {
            nameTaken = true;
            demote(version.path, visible);
        }
    }
    return recovered;
}

std::optional<HiddenVersions::Claim> HiddenVersions::claimAt(const std::string& visible, FolderClock& clock)
{
    const std::optional<FileStamp> stamp = fs.stamp(visible);
    if (!stamp || stamp->sizeBytes != 0)
        return std::nullopt;
    Claim claim;
    claim.stamp = *stamp;
    // Held until it is cleared, so that no other scan clears it meanwhile.
    claim.held = fs.holdFile(visible);
    if (claim.held.outcome == HoldOutcome::Failed)
        return std::nullopt;
    // A live writer renames its file over its claim within a few calls: a
    // claim left alone for as long as a version must be is a dead writer's.
    claim.leftByDeadWriter = claim.held.outcome == HoldOutcome::Held && hasSettled(visible, clock);
    return claim;
}

bool HiddenVersions::clearClaim(const std::string& visible, const Claim& claim) const
{
    // Moved to a hidden name, rather than deleted under its own: that moves
    // in one step whatever is under the name, and where another writer has
    // put a preset there since the claim was looked at, the preset is moved
    // and not lost: it goes back, or stays a version that a later scan
    // gives back. A writer that was only slow, not dead, finds its claim
    // gone and gives up its write with an error, or, already past that
    // check, renames its newer file over the version that came back.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const std::string aside = asideSiblingOf(visible);
        const CreateOutcome moved = fs.moveToHiddenName(visible, aside);
        if (moved == CreateOutcome::AlreadyExists)
            continue;
        if (moved == CreateOutcome::Failed)
            return false;
        if (fs.stamp(aside) != claim.stamp) {
            // Where it cannot go back, it is a hidden version like any other.
            fs.renameToNewName(aside, visible);
            return false;
        }
        // An empty hidden file at worst, which no scan takes for a version.
        fs.removeFile(aside);
        return true;
    }
    return false;
}

void HiddenVersions::retire(const std::string& visible)
{
    const std::string folder = visible.substr(0, nameStartOf(visible));
    if (mayHaveVersions(visible)) {
        retireNow(visible);
        return;
    }
    // Where the file system swaps, only an edit of an older release or a
    // rename that changes only the case sets a version aside, and what the
    // last scan and this library's edits saw decides. Elsewhere another
    // process's edit may have left one since, which only the folder tells;
    // that is rare, and the caller does not wait for the folder to tell it.
    // Until it has, this library's scans give the name no version back.
    // Another process's scan might, in the few milliseconds before: but only
    // a version that a dead process left after this library's last scan,
    // already left alone long enough to come back, and that scan must fall
    // into those milliseconds.
    if (swapsIn(folder))
        return;
    {
        std::lock_guard<std::mutex> lock(guard);
        toRetire[folder].insert(visible.substr(folder.size()));
    }
    retirer.start();
}

void HiddenVersions::finishRetiring()
{
    retirer.stop();
    retirePending();
}

void HiddenVersions::retireNow(const std::string& visible)
{
    const std::string folder = visible.substr(0, nameStartOf(visible));
    const std::string name = visible.substr(folder.size());
    bool allRetired = true;
    // Every hidden version of the name begins so (asideSiblingOf).
    for (const std::string& entry : fs.namesIn(folder.empty() ? "." : folder, "." + name + ".")) {
        if (visibleNameOfAside(entry) != name)
            continue;
        const std::string hidden = folder + entry;
        // Whatever it holds, the name it would come back under is going.
        const HeldFile held = fs.holdFile(hidden);
        if (held.outcome == HoldOutcome::Held && !demote(hidden, visible))
            allRetired = false;
    }
    if (allRetired)
        forget(visible);
}

bool HiddenVersions::retirePending()
{
    std::map<std::string, std::set<std::string>> pending;
    {
        std::lock_guard<std::mutex> lock(guard);
        pending = toRetire;
    }
    for (const auto& [folder, names] : pending)
        for (const std::string& name : names) {
            // An edit of a new preset under the name may have left a version
            // hidden since, which must come back.
            if (!isPending(folder, name))
                continue;
            retireNow(folder + name);
            // Only now: till the folder is read, no scan gives a version back.
            std::lock_guard<std::mutex> lock(guard);
            if (const auto known = toRetire.find(folder); known != toRetire.end()) {
                known->second.erase(name);
                if (known->second.empty())
                    toRetire.erase(known);
            }
        }
    return true;
}

bool HiddenVersions::isPending(const std::string& folderKey, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(guard);
    const auto folder = toRetire.find(folderKey);
    return folder != toRetire.end() && folder->second.count(name) != 0;
}

void HiddenVersions::leftHidden(const std::string& visible)
{
    const std::size_t nameStart = nameStartOf(visible);
    std::lock_guard<std::mutex> lock(guard);
    leftByEdits.insert(visible);
    // Versions that were to be retired give way to this newer one, not it
    // to them (settleName).
    if (const auto folder = toRetire.find(visible.substr(0, nameStart)); folder != toRetire.end())
        folder->second.erase(visible.substr(nameStart));
}

void HiddenVersions::swapTried(const std::string& visible, ExchangeOutcome outcome)
{
    // A failed swap says nothing of the file system: the file it was to
    // swap may just be gone.
    if (outcome == ExchangeOutcome::Failed)
        return;
    std::lock_guard<std::mutex> lock(guard);
    swapping[visible.substr(0, nameStartOf(visible))] = outcome == ExchangeOutcome::Exchanged;
}

std::optional<std::string> HiddenVersions::demote(const std::string& hidden, const std::string& visible) const
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        std::string leftover = temporarySiblingOf(visible);
        const CreateOutcome moved = fs.moveToHiddenName(hidden, leftover);
        if (moved == CreateOutcome::Created)
            return leftover;
        if (moved == CreateOutcome::Failed)
            return std::nullopt;
    }
    return std::nullopt;
}

bool HiddenVersions::discard(const std::string& hidden, const std::string& visible, std::string& reason)
{
    if (fs.removeFile(hidden))
        return true;
    reason = fs.lastError();
    if (!fs.exists(hidden) || demote(hidden, visible))
        return true;
    leftHidden(visible);
    return false;
}

bool HiddenVersions::hasSettled(const std::string& path, FolderClock& clock) const
{
    // Where the file system cannot tell, the holds alone decide.
    const std::optional<std::chrono::nanoseconds> changed = fs.changedAt(path);
    if (!changed)
        return true;
    // Both on the file system's clock, which on a network mount is the
    // server's: this machine's may be minutes ahead of it or behind. Where
    // it cannot be read, as in a folder that takes no new file, nothing
    // counts as settled; nothing could be moved there anyway.
    const std::optional<std::chrono::nanoseconds> now = clock.now();
    return now && *now - *changed >= kSettleTime;
}

bool HiddenVersions::holdsWholePreset(const std::string& path) const
{
    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(path);
    return bytes && decodeTkPreset(*bytes).success;
}

bool HiddenVersions::mayHaveVersions(const std::string& visible) const
{
    const std::size_t nameStart = nameStartOf(visible);
    std::lock_guard<std::mutex> lock(guard);
    if (leftByEdits.count(visible) != 0)
        return true;
    const auto folder = scanned.find(visible.substr(0, nameStart));
    return folder == scanned.end() || folder->second.count(visible.substr(nameStart)) != 0;
}

void HiddenVersions::forget(const std::string& visible)
{
    const std::size_t nameStart = nameStartOf(visible);
    std::lock_guard<std::mutex> lock(guard);
    leftByEdits.erase(visible);
    if (const auto folder = scanned.find(visible.substr(0, nameStart)); folder != scanned.end())
        folder->second.erase(visible.substr(nameStart));
}

bool HiddenVersions::swapsIn(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> lock(guard);
        if (const auto known = swapping.find(folder); known != swapping.end())
            return known->second;
    }
    // Two threads may both probe a new folder; they find the same.
    const bool swaps = fs.swapsIn(folder.empty() ? "." : folder);
    std::lock_guard<std::mutex> lock(guard);
    swapping.emplace(folder, swaps);
    return swaps;
}

} // namespace tesk::db
