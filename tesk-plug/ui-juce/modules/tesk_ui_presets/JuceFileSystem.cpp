#include "JuceFileSystem.h"

#include <native_file_ops.h>

namespace tesk::ui::presets
{
namespace
{

juce::File fileAt(const std::string& path)
{
    return juce::File(tesk::ui::text::fromOutside(path));
}

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

// Hidden, unique, and ending in neither the target's nor any other preset
// extension, so an indexer scanning the folder meanwhile never takes it for a
// preset. It adds no more than 13 bytes to the target's name, as JUCE's own
// temporary files do, so every name that JUCE could save still fits the
// file system's name limit.
juce::File temporarySiblingOf(const juce::File& target)
{
    return target.getSiblingFile("." + target.getFileName() + ".tmp" + juce::Uuid().toString().substring(0, 8));
}

// juce::FileOutputStream::flush() drops the result of a short write (a full
// disk, a file size limit), so the written size is checked on the file itself.
bool writeWhole(const juce::File& file, std::span<const std::uint8_t> bytes)
{
    {
        juce::FileOutputStream out(file);
        if (! out.openedOk())
            return false;
        if (! bytes.empty() && ! out.write(bytes.data(), bytes.size()))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }
    return file.getSize() == static_cast<juce::int64>(bytes.size());
}

} // namespace

std::vector<tesk::db::DirEntry> JuceFileSystem::list(const std::string& dir) const
{
    const auto folder = fileAt(dir);
    if (! folder.isDirectory())
        return {};

    std::vector<tesk::db::DirEntry> entries;
    for (const auto& child : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::yes))
    {
        tesk::db::DirEntry entry;
        entry.path = pathOf(child);
        entry.name = child.getFileName().toStdString();
        entry.isDirectory = child.isDirectory();
        if (! entry.isDirectory)
        {
            entry.mtimeMs = child.getLastModificationTime().toMilliseconds();
            entry.sizeBytes = child.getSize();
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<std::vector<std::uint8_t>> JuceFileSystem::readFile(const std::string& path) const
{
    juce::MemoryBlock data;
    if (! fileAt(path).loadFileAsData(data))
        return std::nullopt;
    const auto* begin = static_cast<const std::uint8_t*>(data.getData());
    return std::vector<std::uint8_t>(begin, begin + data.getSize());
}

bool JuceFileSystem::writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const auto target = fileAt(path);
    target.getParentDirectory().createDirectory();

    const auto temporary = temporarySiblingOf(target);
    if (writeWhole(temporary, bytes) && temporary.replaceFileIn(target))
        return true;
    temporary.deleteFile();
    return false;
}

tesk::db::CreateOutcome JuceFileSystem::writeNewFileAtomic(const std::string& path,
                                                           std::span<const std::uint8_t> bytes)
{
    const auto target = fileAt(path);
    target.getParentDirectory().createDirectory();

    // JUCE has no rename that refuses an existing target; the platform's own
    // makes sure that of two writers of one new name exactly one wins.
    const auto temporary = temporarySiblingOf(target);
    auto outcome = tesk::db::CreateOutcome::Failed;
    if (writeWhole(temporary, bytes))
        outcome = tesk::db::native::renameNoReplace(pathOf(temporary), pathOf(target));
    if (outcome != tesk::db::CreateOutcome::Created)
        temporary.deleteFile();
    return outcome;
}

tesk::db::CreateOutcome JuceFileSystem::renameToNewName(const std::string& from, const std::string& to)
{
    return tesk::db::native::renameNoReplace(from, to);
}

std::string JuceFileSystem::canonicalPath(const std::string& path) const
{
    return tesk::db::native::canonicalPath(path);
}

bool JuceFileSystem::removeFile(const std::string& path)
{
    return fileAt(path).deleteFile();
}

bool JuceFileSystem::exists(const std::string& path) const
{
    return fileAt(path).exists();
}

bool JuceFileSystem::createDirectories(const std::string& path)
{
    return fileAt(path).createDirectory().wasOk();
}

std::optional<tesk::db::FileStamp> JuceFileSystem::stamp(const std::string& path) const
{
    const auto file = fileAt(path);
    if (! file.existsAsFile())
        return std::nullopt;
    return tesk::db::FileStamp{file.getLastModificationTime().toMilliseconds(), file.getSize()};
}

std::string JuceFileSystem::join(const std::string& a, const std::string& b) const
{
    auto child = tesk::ui::text::fromOutside(b);
    // JUCE reads a leading "~" as the home folder; a preset named "~Pad" must
    // still land inside a.
    if (child.startsWithChar('~'))
        child = "./" + child;
    return pathOf(fileAt(a).getChildFile(child));
}

} // namespace tesk::ui::presets
