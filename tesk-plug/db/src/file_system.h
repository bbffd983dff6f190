#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tesk::db {

struct DirEntry {
    std::string path;
    std::string name;
    bool isDirectory = false;
    std::int64_t mtimeMs = 0;
    std::int64_t sizeBytes = 0;
};

struct FileStamp {
    std::int64_t mtimeMs = 0;
    std::int64_t sizeBytes = 0;
};

// Every file access of the preset library goes through this, so the library
// depends on no UI framework. For a regular file, list() and stamp() must
// report the same time and size: the indexer relies on it to skip unchanged
// files.
class FileSystem {
public:
    virtual ~FileSystem();

    virtual std::vector<DirEntry> list(const std::string& dir) const = 0;
    virtual std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const = 0;
    virtual bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) = 0;
    virtual bool removeFile(const std::string& path) = 0;
    virtual bool exists(const std::string& path) const = 0;
    virtual bool createDirectories(const std::string& path) = 0;
    virtual std::optional<FileStamp> stamp(const std::string& path) const = 0;
    virtual std::string join(const std::string& a, const std::string& b) const;
};

} // namespace tesk::db
