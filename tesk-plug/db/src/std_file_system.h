#pragma once

#include "file_system.h"

namespace tesk::db {

// FileSystem on the platform's own file calls, for hosts without JUCE.
class StdFileSystem : public FileSystem {
public:
    FolderListing list(const std::string& dir) const override;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override;
    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    std::optional<FileStamp> stamp(const std::string& path) const override;
    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override;
    CreateOutcome moveToHiddenName(const std::string& from, const std::string& to) override;
    ExchangeOutcome exchange(const std::string& a, const std::string& b) override;
    std::optional<TemporaryFile> writeTemporarySibling(const std::string& path,
                                                       std::span<const std::uint8_t> bytes) override;
    HeldFile holdFile(const std::string& path) override;
    std::optional<std::chrono::nanoseconds> changedAt(const std::string& path) const override;
    std::optional<std::chrono::nanoseconds> clockNowIn(const std::string& dir) override;
    // Makes its probe files without syncing them; exchange() is the one
    // that a file system derived from this answers with.
    bool swapsIn(const std::string& dir) override;
    std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix) const override;
    std::string canonicalPath(const std::string& path) const override;
    std::optional<FileStamp> writtenStamp() const override;
    std::string lastError() const override;
    bool sameFile(const std::string& a, const std::string& b) const override;
};

} // namespace tesk::db
