#pragma once

// Helpers shared by the store, search, indexer and library tests.

#include "preset_file.h"
#include "std_file_system.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tesk::db::testing {

// A folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tesk-db-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return dir; }
    std::string operator/(const std::string& child) const { return dir + "/" + child; }

private:
    std::string dir;
};

inline PresetMeta makeMeta(std::string name,
                           std::vector<std::string> tags = {},
                           std::string author = "",
                           std::string product = "tesk-shaper")
{
    PresetMeta meta;
    meta.product = std::move(product);
    meta.pluginVersion = "2026.09.170";
    meta.name = std::move(name);
    meta.author = std::move(author);
    meta.tags = std::move(tags);
    return meta;
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writePresetFile(const std::string& path,
                            const PresetMeta& meta,
                            std::vector<std::uint8_t> data = {1, 2, 3})
{
    PresetDocument document;
    document.meta = meta;
    document.data = std::move(data);
    writeText(path, encodeTkPreset(document));
}

// Moves a file's modification time well past the whole second that coarse
// file systems report, so a rewrite is seen as a change.
inline void touchLater(const std::string& path, int seconds = 5)
{
    std::filesystem::last_write_time(path,
                                     std::filesystem::last_write_time(path) + std::chrono::seconds(seconds));
}

// StdFileSystem that counts reads, can refuse to read chosen paths and can
// run a callback on every listing (to stop a scan part-way).
class ObservedFileSystem : public StdFileSystem {
public:
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        reads.fetch_add(1);
        {
            std::lock_guard<std::mutex> lock(guard);
            if (unreadable.count(path) != 0)
                return std::nullopt;
        }
        return StdFileSystem::readFile(path);
    }

    std::vector<DirEntry> list(const std::string& dir) const override
    {
        listings.fetch_add(1);
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(guard);
            hook = onList;
        }
        if (hook)
            hook(dir);
        return StdFileSystem::list(dir);
    }

    void makeUnreadable(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(guard);
        unreadable.insert(path);
    }

    void setListHook(std::function<void(const std::string&)> hook)
    {
        std::lock_guard<std::mutex> lock(guard);
        onList = std::move(hook);
    }

    mutable std::atomic<int> reads{0};
    mutable std::atomic<int> listings{0};

private:
    mutable std::mutex guard;
    std::set<std::string> unreadable;
    std::function<void(const std::string&)> onList;
};

} // namespace tesk::db::testing
