#include "std_file_system.h"

#include "native_file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <random>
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

// Creates a new, uniquely named hidden file beside `target`, with the
// permissions of any new file. Its name ends in neither the target's nor any
// other preset extension, so a scan meanwhile never takes it for a preset, and
// adds 11 bytes to the target's name.
int createUniqueSibling(const std::string& target, std::string& temporary)
{
    static std::atomic<std::uint32_t> counter{std::random_device{}()};
    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuv";
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::uint32_t bits = counter.fetch_add(0x9E3779B9u) ^ static_cast<std::uint32_t>(::getpid());
        std::string suffix;
        for (int i = 0; i < 6; ++i, bits >>= 5)
            suffix.push_back(kDigits[bits & 31]);
        temporary = folder + "." + name + ".tmp" + suffix;
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes all bytes to a new sibling of `target` and returns its path, or nothing.
std::optional<std::string> writeUniqueSibling(const std::string& target, std::span<const std::uint8_t> bytes)
{
    std::string temporary;
    const int fd = createUniqueSibling(target, temporary);
    if (fd < 0)
        return std::nullopt;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 || written != bytes.size()) {
        ::unlink(temporary.c_str());
        return std::nullopt;
    }
    return temporary;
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

CreateOutcome StdFileSystem::writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const std::optional<std::string> temporary = writeUniqueSibling(path, bytes);
    if (!temporary)
        return CreateOutcome::Failed;
    const CreateOutcome outcome = native::renameNoReplace(*temporary, path);
    if (outcome != CreateOutcome::Created)
        ::unlink(temporary->c_str());
    return outcome;
}

CreateOutcome StdFileSystem::renameToNewName(const std::string& from, const std::string& to)
{
    return native::renameNoReplace(from, to);
}

std::string StdFileSystem::canonicalPath(const std::string& path) const
{
    return native::canonicalPath(path);
}

bool StdFileSystem::sameFile(const std::string& a, const std::string& b) const
{
    // The entries themselves, not what links lead to: a link and its target
    // are two files.
    struct stat first {};
    struct stat second {};
    if (::lstat(toPath(a).c_str(), &first) != 0 || ::lstat(toPath(b).c_str(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace tesk::db
