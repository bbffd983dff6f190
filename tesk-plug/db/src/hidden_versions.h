#pragma once

#include "file_system.h"

#include <chrono>
#include <optional>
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
// Keeps no state; any thread.
class HiddenVersions {
public:
    // How long a hidden version must have been left alone before a scan
    // gives it its name back or makes it a leftover.
    static constexpr std::chrono::seconds kSettleTime{30};

    explicit HiddenVersions(FileSystem& fs);

    // For a scan: the hidden versions of the preset at `visible` that its
    // folder holds, with their stamps. The entry of the version that got the
    // name back, if one did.
    std::optional<DirEntry> settle(const std::string& visible, std::vector<DirEntry> versions) const;

    // Before the preset at `visible` is deleted or leaves its name: none of
    // its hidden versions can come back there afterwards, but the ones that
    // a live edit holds, which that edit sees to.
    void retire(const std::string& visible) const;

    // Moves a hidden version of `visible` out of every scan's reach; its new
    // path, or nothing when it could not be moved.
    std::optional<std::string> demote(const std::string& hidden, const std::string& visible) const;

    // Deletes a hidden version of `visible` that its edit is done with, or,
    // where that fails, demotes it. False, with the reason, when it is still
    // there for a scan to give back.
    bool discard(const std::string& hidden, const std::string& visible, std::string& reason) const;

private:
    bool hasSettled(const std::string& path) const;
    bool holdsWholePreset(const std::string& path) const;

    FileSystem& fs;
};

} // namespace tesk::db
