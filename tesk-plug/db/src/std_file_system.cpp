/*
 * Implements the FileSystem interface by forwarding each call unchanged to the matching native::
 * function. StdFileSystem holds no state of its own, so every result comes straight from the
 * native layer: listings, outcomes, stamps, canonical paths and the lastError text. The only thing
 * this layer adds is the size bound on readFile.
 */
#include "std_file_system.h"

#include "native_file_ops.h"
#include "preset_file.h"

namespace tesk::db {

FolderListing StdFileSystem::list(const std::string& dir) const
{
    return native::listFolder(dir);
}

FolderNames StdFileSystem::listNames(const std::string& dir) const
{
    return native::listNames(dir);
}

std::optional<std::vector<std::uint8_t>> StdFileSystem::readFile(const std::string& path) const
{
    // Passes kMaxPresetFileBytes from preset_file.h as the bound, so every read through this class
    // is held to the preset-file size limit, whatever the file is.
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

// The interface name and the native one differ here: writeNewFileAtomic maps onto
// native::writeNewFile, and its CreateOutcome is returned as is.
CreateOutcome StdFileSystem::writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    return native::writeNewFile(path, bytes);
}

ExchangeOutcome StdFileSystem::exchange(const std::string& a, const std::string& b)
{
    return native::exchange(a, b);
}

std::optional<std::string> StdFileSystem::writeTemporarySibling(const std::string& path,
                                                                std::span<const std::uint8_t> bytes)
{
    return native::writeTemporarySibling(path, bytes);
}

// renameToNewName maps onto native::renameNoReplace, while renameOver below maps onto
// native::renameOver.
CreateOutcome StdFileSystem::renameToNewName(const std::string& from, const std::string& to)
{
    return native::renameNoReplace(from, to);
}

bool StdFileSystem::renameOver(const std::string& from, const std::string& to)
{
    return native::renameOver(from, to);
}

std::string StdFileSystem::canonicalPath(const std::string& path) const
{
    return native::canonicalPath(path);
}

std::optional<FileStamp> StdFileSystem::writtenStamp() const
{
    // Takes no path and this object keeps no fields, so whatever stamp this reports is held by the
    // native layer.
    return native::writtenStamp();
}

std::string StdFileSystem::lastError() const
{
    // Comes from the native layer too, so it is shared by every StdFileSystem rather than kept per
    // instance.
    return native::lastError();
}

bool StdFileSystem::sameFile(const std::string& a, const std::string& b) const
{
    return native::sameFile(a, b);
}

std::optional<std::string> StdFileSystem::writeTargetOf(const std::string& path) const
{
    return native::writeTargetOf(path);
}

} // namespace tesk::db
