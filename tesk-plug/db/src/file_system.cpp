/*
 * Gives the FileSystem base its default behaviour and a few free path helpers. Fallback writes are
 * built from the virtual exists(), readFile(), writeFileAtomic() and removeFile(), while
 * renameToNewName() and exchange() refuse outright. Temporary sibling names come from a shared
 * counter mixed with the process id. writeTemporarySibling() relies on writeNewFileAtomic()
 * reporting a taken name so that it can draw another one. Path helpers work on the text alone.
 */
#include "file_system.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <random>

namespace tesk::db {

namespace {

constexpr std::string_view kTemporaryMark = ".new";
// Thirty-two characters, so each one encodes five bits of the random value.
constexpr std::string_view kHiddenDigits = "0123456789abcdefghijklmnopqrstuv";
constexpr std::size_t kHiddenDigitCount = 6;

} // namespace

FileSystem::~FileSystem() = default;

// An empty `a` yields `b` unchanged; "x/" and "y" give "x/y", and "x" and "y" give "x/" + "y".
std::string FileSystem::join(const std::string& a, const std::string& b) const
{
    if (a.empty())
        return b;
    if (a.back() == '/' || a.back() == '\\')
        return a + b;
    return a + "/" + b;
}

FolderNames FileSystem::listNames(const std::string& dir) const
{
    FolderListing listing = list(dir);
    FolderNames names;
    for (DirEntry& entry : listing.entries)
        names.names.push_back(std::move(entry.name));
    names.unlisted = std::move(listing.unlisted);
    names.error = std::move(listing.error);
    return names;
}

// Check-then-write: a writer that appears between exists() and the write is replaced, not
// detected.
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

bool FileSystem::renameOver(const std::string& from, const std::string& to)
{
    const std::optional<std::vector<std::uint8_t>> bytes = readFile(from);
    if (!bytes || !writeFileAtomic(to, *bytes))
        return false;
    // A hidden leftover at worst, which no scan takes for a preset.
    removeFile(from);
    return true;
}

ExchangeOutcome FileSystem::exchange(const std::string&, const std::string&)
{
    return ExchangeOutcome::Unsupported;
}

// Only a taken name leads to another draw, at most 64 times; a plain write failure ends at once.
std::optional<std::string> FileSystem::writeTemporarySibling(const std::string& path,
                                                             std::span<const std::uint8_t> bytes)
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string temporary = temporarySiblingOf(path);
        const CreateOutcome written = writeNewFileAtomic(temporary, bytes);
        if (written == CreateOutcome::Created)
            return temporary;
        if (written == CreateOutcome::Failed)
            return std::nullopt;
    }
    return std::nullopt;
}

std::string FileSystem::canonicalPath(const std::string& path) const
{
    return tidiedPath(std::filesystem::path(path).lexically_normal().string());
}

std::optional<std::string> FileSystem::writeTargetOf(const std::string& path) const
{
    return path;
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

namespace {

std::string hiddenSiblingOf(std::string_view path, std::string_view mark)
{
    static std::atomic<std::uint32_t> counter{std::random_device{}()};
    // Each call advances the shared counter, so threads of one process draw different values; the
    // process id separates processes whose counters coincide.
    std::uint32_t bits = counter.fetch_add(0x9E3779B9u) ^ static_cast<std::uint32_t>(::getpid());
    std::string suffix;
    // Six five-bit groups use the low 30 bits, lowest first.
    for (std::size_t i = 0; i < kHiddenDigitCount; ++i, bits >>= 5)
        suffix.push_back(kHiddenDigits[bits & 31]);
    const std::size_t slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    // "/p/pad" becomes "/p/.pad.new" followed by the six characters, in the same folder.
    return std::string(path.substr(0, nameStart)) + "." + std::string(path.substr(nameStart)) + std::string(mark)
         + suffix;
}

} // namespace

std::string temporarySiblingOf(std::string_view path)
{
    return hiddenSiblingOf(path, kTemporaryMark);
}

std::string tidiedPath(std::string path)
{
    // The size check keeps a lone "/" intact, so "//" tidies to "/".
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    return path;
}

bool isSameOrInside(std::string_view path, std::string_view folder)
{
    if (path.size() < folder.size() || path.compare(0, folder.size(), folder) != 0)
        return false;
    // Folder "/" contains every path that starts with "/".
    if (path.size() == folder.size() || folder == "/")
        return true;
    // Requires a separator after the prefix, so "/ab" is not inside "/a".
    return path[folder.size()] == '/' || path[folder.size()] == '\\';
}

} // namespace tesk::db
