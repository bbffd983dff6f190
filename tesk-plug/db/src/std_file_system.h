/*
 * Declares StdFileSystem, a concrete FileSystem made only of overrides, with no data members of
 * its own. The const overrides list, read, stamp and compare paths; writes, renames, exchanges,
 * removals and directory creation are the non-const ones.
 */
#pragma once

#include "file_system.h"

namespace tesk::db {

// FileSystem on the platform's own file calls, for hosts without JUCE.
class StdFileSystem : public FileSystem {
public:
    FolderListing list(const std::string& dir) const override;
    FolderNames listNames(const std::string& dir) const override;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override;
    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    std::optional<FileStamp> stamp(const std::string& path) const override;
    // Creating a new file and renaming to a new name report a CreateOutcome rather than a bool, so
    // a caller can tell more than plain success or failure.
    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override;
    bool renameOver(const std::string& from, const std::string& to) override;
    // Swapping two paths reports an ExchangeOutcome of its own instead of a bool.
    ExchangeOutcome exchange(const std::string& a, const std::string& b) override;
    std::optional<std::string> writeTemporarySibling(const std::string& path,
                                                     std::span<const std::uint8_t> bytes) override;
    std::string canonicalPath(const std::string& path) const override;
    std::optional<FileStamp> writtenStamp() const override;
    std::string lastError() const override;
    bool sameFile(const std::string& a, const std::string& b) const override;
    std::optional<std::string> writeTargetOf(const std::string& path) const override;
};

} // namespace tesk::db
