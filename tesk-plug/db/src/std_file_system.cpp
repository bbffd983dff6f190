#include "std_file_system.h"

#include "native_file_ops.h"
#include "preset_file.h"

namespace tesk::db {

FolderListing StdFileSystem::list(const std::string& dir) const
{
    return native::listFolder(dir);
}

std::optional<std::vector<std::uint8_t>> StdFileSystem::readFile(const std::string& path) const
{
    return native::readRegularFile(path, kMaxPresetFileBytes);
}

bool StdFileSystem::writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return native::replaceFile(path, bytes);
}

bool StdFileSystem::removeFile(const std::string& path)
{
    return native::removeFile(path);
}

bool StdFileSystem::exists(const std::string& path) const
{
    return native::exists(path);
}

bool StdFileSystem::createDirectories(const std::string& path)
{
    return native::createDirectories(path);
}

std::optional<FileStamp> StdFileSystem::stamp(const std::string& path) const
{
    return native::regularFileStamp(path);
}

CreateOutcome StdFileSystem::writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return native::writeNewFile(path, bytes);
}

ExchangeOutcome StdFileSystem::exchange(const std::string& a, const std::string& b)
{
    return native::exchange(a, b);
}

std::optional<TemporaryFile> StdFileSystem::writeTemporarySibling(const std::string& path,
                                                                  std::span<const std::uint8_t> bytes)
{
    return native::writeTemporarySibling(path, bytes);
}

HeldFile StdFileSystem::holdFile(const std::string& path)
{
    return native::holdFile(path);
}

std::optional<std::chrono::nanoseconds> StdFileSystem::changedAt(const std::string& path) const
{
    return native::changedAt(path);
}

std::optional<std::chrono::nanoseconds> StdFileSystem::clockNowIn(const std::string& dir)
{
    return native::clockNowIn(dir);
}

bool StdFileSystem::swapsIn(const std::string& dir)
{
    const std::string beside = join(dir, "swap");
    const std::optional<std::string> first = native::makeProbeFile(beside);
    if (!first)
        return false;
    const std::optional<std::string> second = native::makeProbeFile(beside);
    const bool swaps = second && exchange(*first, *second) == ExchangeOutcome::Exchanged;
    native::removeFile(*first);
    if (second)
        native::removeFile(*second);
    return swaps;
}

std::vector<std::string> StdFileSystem::namesIn(const std::string& dir, std::string_view prefix) const
{
    return native::namesIn(dir, prefix);
}

CreateOutcome StdFileSystem::renameToNewName(const std::string& from, const std::string& to)
{
    return native::renameNoReplace(from, to);
}

CreateOutcome StdFileSystem::moveToHiddenName(const std::string& from, const std::string& to)
{
    return native::renameToFreshName(from, to);
}

std::string StdFileSystem::canonicalPath(const std::string& path) const
{
    return native::canonicalPath(path);
}

std::optional<FileStamp> StdFileSystem::writtenStamp() const
{
    return native::writtenStamp();
}

std::string StdFileSystem::lastError() const
{
    return native::lastError();
}

bool StdFileSystem::sameFile(const std::string& a, const std::string& b) const
{
    return native::sameFile(a, b);
}

} // namespace tesk::db
