#include "file_system.h"

#include <filesystem>

namespace tesk::db {

FileSystem::~FileSystem() = default;

std::string FileSystem::join(const std::string& a, const std::string& b) const
{
    if (a.empty())
        return b;
    if (a.back() == '/' || a.back() == '\\')
        return a + b;
    return a + "/" + b;
}

CreateOutcome FileSystem::writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    if (exists(path))
        return CreateOutcome::AlreadyExists;
    return writeFileAtomic(path, bytes) ? CreateOutcome::Created : CreateOutcome::Failed;
}

CreateOutcome FileSystem::renameToNewName(const std::string&, const std::string&)
{
    return CreateOutcome::Failed;
}

std::string FileSystem::canonicalPath(const std::string& path) const
{
    return tidiedPath(std::filesystem::path(path).lexically_normal().string());
}

std::optional<FileStamp> FileSystem::writtenStamp() const
{
    return std::nullopt;
}

std::string FileSystem::lastError() const
{
    return {};
}

std::string withFailureReason(std::string text, const FileSystem& fs)
{
    const std::string reason = fs.lastError();
    if (!reason.empty())
        text += ": " + reason;
    return text;
}

FileStamp stampOf(const DirEntry& entry)
{
    return {entry.mtimeMs, entry.sizeBytes, entry.mtimeNs};
}

std::string tidiedPath(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

bool isSameOrInside(std::string_view path, std::string_view folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    if (path.size() == folder.size() || folder == "/")
        return true;
    return path[folder.size()] == '/' || path[folder.size()] == '\\';
}

} // namespace tesk::db
