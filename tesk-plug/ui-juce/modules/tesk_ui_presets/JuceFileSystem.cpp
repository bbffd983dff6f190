/*
 * Serves the preset database's file operations. Most methods forward straight to tesk::db::native.
 * join builds child paths on raw bytes the way juce::File would, through childPath and
 * tidiedLikeJuce, so paths in any encoding keep their bytes. removeFile and the two write methods
 * add small steps around the native calls.
 */
#include "JuceFileSystem.h"

#include <native_file_ops.h>
#include <preset_file.h>

#include <sys/stat.h>

#include <cerrno>

namespace tesk::ui::presets
{
namespace
{

// Splits at every slash and keeps empty pieces: /a/b gives "", a, b, and a/ gives a, "".
std::vector<std::string> segmentsOf(const std::string& path)
{
    std::vector<std::string> segments;
    std::size_t start = 0;
    for (;;)
    {
        const auto slash = path.find('/', start);
        segments.push_back(path.substr(start, slash - start));
        if (slash == std::string::npos)
            return segments;
        start = slash + 1;
    }
}

// juce::File's removal of "." and ".." segments, on the bytes of the path.
std::string withoutDotSegments(const std::string& path)
{
    if (path.find("./") == std::string::npos)
        return path;

    // For /a/./b/../c the segments are "", a, ., b, .., c. The . is dropped, then b and .. go
    // together, which leaves /a/c.
    auto segments = segmentsOf(path);
    bool changed = false;
    for (int i = 1; i < static_cast<int>(segments.size()); ++i)
    {
        const auto at = segments.begin() + i;
        if (*at == ".." && *(at - 1) != "..")
        {
            changed = true;
            segments.erase(at - 1, at + 1);
            // Stepping back two after removing a pair re-examines the segment that now comes
            // before. With it, a/b/../../c collapses all the way to c.
            i = std::max(0, i - 2);
        }
        else if (*at == ".")
        {
            changed = true;
            segments.erase(at);
            --i;
        }
    }
    if (! changed)
        return path;

    std::string joined;
    for (std::size_t i = 0; i < segments.size(); ++i)
        joined += (i == 0 ? "" : "/") + segments[i];
    return joined;
}

// juce::File's merging of doubled separators; a network path's leading "//" stays.
std::string withSingleSeparators(std::string path)
{
    // //srv//x keeps its network prefix and becomes //srv/x; ///x is not a network path and
    // becomes /x.
    const bool networkPath = path.size() > 2 && path.compare(0, 2, "//") == 0 && path[2] != '/';
    std::string merged;
    for (const char c : path)
        if (c != '/' || merged.empty() || merged.back() != '/')
            merged.push_back(c);
    return networkPath ? "/" + merged : merged;
}

// The full path juce::File makes of an absolute path, computed on its bytes: only the
// ASCII "/" and "." matter, and no byte of another character can be either.
std::string tidiedLikeJuce(const std::string& path)
{
    auto tidied = withSingleSeparators(withoutDotSegments(path));
    // Trailing separators are removed, except the lone root: /a/ becomes /a, and / stays /.
    while (tidied.size() > 1 && tidied.back() == '/')
        tidied.pop_back();
    return tidied;
}

// juce::File::getChildFile on bytes: leading "./" and "../" of the child are taken
// against the folder, then the rest is appended.
std::string childPath(const std::string& folder, const std::string& child)
{
    // An absolute child replaces the folder entirely.
    if (! child.empty() && child.front() == '/')
        return tidiedLikeJuce(child);

    auto path = tidiedLikeJuce(folder);
    std::size_t at = 0;
    const auto charAt = [&child](std::size_t i) { return i < child.size() ? child[i] : '\0'; };
    const auto skipSeparators = [&] { while (charAt(at) == '/') ++at; };
    // For folder /p/q and child ../r: the .. drops q, which leaves /p, the slash after it is
    // skipped, and r stops the loop, giving /p/r. A name such as .hidden or ..x also stops the
    // loop and is appended whole.
    while (charAt(at) == '.')
    {
        if (charAt(at + 1) == '.' && (charAt(at + 2) == '/' || charAt(at + 2) == '\0'))
        {
            // With no slash left, the path is kept as it is. On /p, a .. leaves an empty path,
            // which the slash added below turns into /.
            const auto lastSlash = path.find_last_of('/');
            if (lastSlash != std::string::npos)
                path.erase(lastSlash);
            at += 2;
            skipSeparators();
        }
        else if (charAt(at + 1) == '/' || charAt(at + 1) == '\0')
        {
            at += 1;
            skipSeparators();
        }
        else
        {
            break;
        }
    }
    if (path.empty() || path.back() != '/')
        path += '/';
    return tidiedLikeJuce(path + child.substr(at));
}

std::string parentOf(const std::string& path)
{
    // /a/b gives /a, /x gives /, and a path with no slash gives empty text.
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

tesk::db::FolderListing JuceFileSystem::list(const std::string& dir) const
{
    return tesk::db::native::listFolder(dir);
}

tesk::db::FolderNames JuceFileSystem::listNames(const std::string& dir) const
{
    return tesk::db::native::listNames(dir);
}

std::optional<std::vector<std::uint8_t>> JuceFileSystem::readFile(const std::string& path) const
{
    return tesk::db::native::readRegularFile(path, tesk::db::kMaxPresetFileBytes);
}

bool JuceFileSystem::writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    // A failure here shows in the write, with its own reason.
    tesk::db::native::createDirectories(parentOf(path));
    return tesk::db::native::replaceFile(path, bytes);
}

tesk::db::CreateOutcome JuceFileSystem::writeNewFileAtomic(const std::string& path,
                                                           std::span<const std::uint8_t> bytes)
{
    tesk::db::native::createDirectories(parentOf(path));
    return tesk::db::native::writeNewFile(path, bytes);
}

tesk::db::CreateOutcome JuceFileSystem::renameToNewName(const std::string& from, const std::string& to)
{
    return tesk::db::native::renameNoReplace(from, to);
}

bool JuceFileSystem::renameOver(const std::string& from, const std::string& to)
{
    return tesk::db::native::renameOver(from, to);
}

tesk::db::ExchangeOutcome JuceFileSystem::exchange(const std::string& a, const std::string& b)
{
    return tesk::db::native::exchange(a, b);
}

std::optional<std::string> JuceFileSystem::writeTemporarySibling(const std::string& path,
                                                                 std::span<const std::uint8_t> bytes)
{
    return tesk::db::native::writeTemporarySibling(path, bytes);
}

std::string JuceFileSystem::canonicalPath(const std::string& path) const
{
    return tesk::db::native::canonicalPath(path);
}

bool JuceFileSystem::removeFile(const std::string& path)
{
    if (tesk::db::native::removeFile(path))
        return true;
    // Gone is what was asked for, as with juce::File::deleteFile.
    struct stat info {};
    // errno comes from lstat here. Only a path that is gone, or whose folder part is not a folder,
    // counts as removed. lstat does not follow a final symlink, so a link that points nowhere
    // still counts as present.
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

bool JuceFileSystem::exists(const std::string& path) const
{
    return tesk::db::native::exists(path);
}

bool JuceFileSystem::createDirectories(const std::string& path)
{
    return tesk::db::native::createDirectories(path);
}

std::optional<tesk::db::FileStamp> JuceFileSystem::stamp(const std::string& path) const
{
    return tesk::db::native::regularFileStamp(path);
}

std::optional<tesk::db::FileStamp> JuceFileSystem::writtenStamp() const
{
    return tesk::db::native::writtenStamp();
}

std::string JuceFileSystem::lastError() const
{
    return tesk::db::native::lastError();
}

bool JuceFileSystem::sameFile(const std::string& a, const std::string& b) const
{
    return tesk::db::native::sameFile(a, b);
}

std::optional<std::string> JuceFileSystem::writeTargetOf(const std::string& path) const
{
    return tesk::db::native::writeTargetOf(path);
}

// For a = /p and b = ~Pad, the child becomes ./~Pad; childPath then drops the ./, and the result
// is /p/~Pad.
std::string JuceFileSystem::join(const std::string& a, const std::string& b) const
{
    // JUCE reads a leading "~" as the home folder; a preset named "~Pad" must
    // still land inside a.
    return childPath(a, ! b.empty() && b.front() == '~' ? "./" + b : b);
}

} // namespace tesk::ui::presets
