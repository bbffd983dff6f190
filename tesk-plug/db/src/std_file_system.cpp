#include "std_file_system.h"

#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tesk::db {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const std::string& text)
{
    return fs::path(std::u8string(text.begin(), text.end()));
}

std::string fromPath(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::int64_t modificationMs(const struct stat& info)
{
#if defined(__APPLE__)
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + static_cast<std::int64_t>(time.tv_nsec) / 1000000;
}

std::optional<FileStamp> regularFileStamp(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return FileStamp{modificationMs(info), static_cast<std::int64_t>(info.st_size)};
}

// The type of a listed entry, following symbolic links; none when it cannot
// be determined.
fs::file_type resolvedType(const fs::directory_entry& entry)
{
    std::error_code ec;
    fs::file_type type = entry.symlink_status(ec).type();
    if (ec || type == fs::file_type::none || type == fs::file_type::symlink) {
        const fs::file_status followed = entry.status(ec);
        if (ec)
            return fs::file_type::none;
        type = followed.type();
    }
    return type;
}

std::optional<DirEntry> describe(const fs::directory_entry& entry)
{
    const fs::file_type type = resolvedType(entry);
    if (type == fs::file_type::none || type == fs::file_type::not_found)
        return std::nullopt;

    DirEntry described;
    described.path = fromPath(entry.path());
    described.name = fromPath(entry.path().filename());
    described.isDirectory = type == fs::file_type::directory;
    if (described.isDirectory)
        return described;

    // Sockets, pipes, devices and broken links are left out.
    const auto fileStamp = regularFileStamp(entry.path());
    if (!fileStamp)
        return std::nullopt;
    described.mtimeMs = fileStamp->mtimeMs;
    described.sizeBytes = fileStamp->sizeBytes;
    return described;
}

} // namespace

std::vector<DirEntry> StdFileSystem::list(const std::string& dir) const
{
    std::vector<DirEntry> entries;
    std::error_code ec;
    fs::directory_iterator it(toPath(dir), fs::directory_options::skip_permission_denied, ec);
    if (ec)
        return entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        if (auto described = describe(*it))
            entries.push_back(std::move(*described));
    }
    return entries;
}

std::optional<std::vector<std::uint8_t>> StdFileSystem::readFile(const std::string& path) const
{
    std::ifstream in(toPath(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    // Read through the stream, not stream-buffer iterators: libstdc++'s file
    // buffer throws on a read error (a folder, a failing disk), and only the
    // stream turns that into its bad state.
    std::vector<std::uint8_t> bytes;
    std::array<char, 64 * 1024> chunk;
    do {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + in.gcount());
    } while (in);
    if (in.bad())
        return std::nullopt;
    return bytes;
}

bool StdFileSystem::writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const fs::path target = toPath(path);
    fs::path temporary = target.parent_path() / (target.filename().u8string() + u8".tmp-tesk");
    std::error_code ec;

    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }

    fs::rename(temporary, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return false;
    }
    return true;
}

bool StdFileSystem::removeFile(const std::string& path)
{
    std::error_code ec;
    const bool removed = fs::remove(toPath(path), ec);
    return removed && !ec;
}

bool StdFileSystem::exists(const std::string& path) const
{
    std::error_code ec;
    const fs::file_status status = fs::status(toPath(path), ec);
    if (status.type() == fs::file_type::not_found)
        return false;
    return !ec;
}

bool StdFileSystem::createDirectories(const std::string& path)
{
    const fs::path folder = toPath(path);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!ec)
        return true;
    std::error_code ignored;
    return fs::is_directory(folder, ignored);
}

std::optional<FileStamp> StdFileSystem::stamp(const std::string& path) const
{
    return regularFileStamp(toPath(path));
}

} // namespace tesk::db
