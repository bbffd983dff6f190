#include "file_system.h"

#include <algorithm>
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

namespace {

std::size_t nameStart(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

std::string folderPart(const std::string& path)
{
    const std::size_t start = nameStart(path);
    if (start == 0)
        return ".";
    return start == 1 ? path.substr(0, 1) : path.substr(0, start - 1);
}

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

bool isListedUnderItsName(const FileSystem& fs, const std::string& path)
{
    const std::string name = path.substr(nameStart(path));
    for (const DirEntry& entry : fs.list(folderPart(path)))
        if (entry.name == name)
            return true;
    return false;
}

} // namespace

bool FileSystem::sameFile(const std::string& a, const std::string& b) const
{
    if (!exists(a) || !exists(b))
        return false;
    if (canonicalPath(a) == canonicalPath(b))
        return true;
    // Without file identities to compare, only two spellings of one name in
    // one folder are recognised: a folder lists each file under the one name
    // it keeps, so a spelling that is not listed yet finds a file was matched
    // to another name, and only the same file reads back the same bytes.
    if (canonicalPath(folderPart(a)) != canonicalPath(folderPart(b))
        || !equalIgnoringAsciiCase(a.substr(nameStart(a)), b.substr(nameStart(b)))
        || isListedUnderItsName(*this, a) == isListedUnderItsName(*this, b))
        return false;
    const std::optional<std::vector<std::uint8_t>> bytes = readFile(a);
    return bytes && bytes == readFile(b);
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
