#include "hidden_versions.h"

#include "preset_file.h"

#include <algorithm>
#include <tuple>

namespace tesk::db {

namespace {

// Tries at a free hidden name before a move counts as failed.
constexpr int kNameTries = 64;

std::size_t nameStartOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

bool isNewerThan(const DirEntry& a, const DirEntry& b)
{
    return std::tie(a.mtimeNs, a.path) > std::tie(b.mtimeNs, b.path);
}

} // namespace

HiddenVersions::HiddenVersions(FileSystem& fileSystem) : fs(fileSystem) {}

std::optional<DirEntry> HiddenVersions::settle(const std::string& visible, std::vector<DirEntry> versions) const
{
    std::sort(versions.begin(), versions.end(), isNewerThan);
    bool nameTaken = fs.exists(visible);
    // A newer file is on its way: an edit holds it, or it changed too lately
    // to tell what it is. Nothing older comes back before it has settled.
    bool newerOnItsWay = false;
    // A newer whole version is known: every older one is out of date.
    bool newerWhole = false;
    std::optional<DirEntry> recovered;

    for (const DirEntry& version : versions) {
        // Held until this scan has decided, so that no other scan or edit
        // moves the file meanwhile.
        const HeldFile held = fs.holdFile(version.path);
        if (held.outcome == HoldOutcome::Failed)
            continue;
        if (held.outcome == HoldOutcome::Busy || !hasSettled(version.path)) {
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

void HiddenVersions::retire(const std::string& visible) const
{
    const std::string folder = visible.substr(0, nameStartOf(visible));
    const std::string name = visible.substr(folder.size());
    // Every hidden version of the name begins so (asideSiblingOf).
    for (const std::string& entry : fs.namesIn(folder.empty() ? "." : folder, "." + name + ".")) {
        if (visibleNameOfAside(entry) != name)
            continue;
        const std::string hidden = folder + entry;
        // Whatever it holds, the name it would come back under is going.
        const HeldFile held = fs.holdFile(hidden);
        if (held.outcome == HoldOutcome::Held)
            demote(hidden, visible);
    }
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

bool HiddenVersions::discard(const std::string& hidden, const std::string& visible, std::string& reason) const
{
    if (fs.removeFile(hidden))
        return true;
    reason = fs.lastError();
    if (!fs.exists(hidden))
        return true;
    return demote(hidden, visible).has_value();
}

bool HiddenVersions::hasSettled(const std::string& path) const
{
    // Where the file system cannot tell, the holds alone decide.
    const std::optional<std::chrono::milliseconds> age = fs.sinceLastChange(path);
    return !age || *age >= kSettleTime;
}

bool HiddenVersions::holdsWholePreset(const std::string& path) const
{
    const std::optional<std::vector<std::uint8_t>> bytes = fs.readFile(path);
    return bytes && decodeTkPreset(*bytes).success;
}

} // namespace tesk::db
