#pragma once

#include <file_system.h>

namespace tesk::ui::presets
{

/** The preset library's file access in the plug-in. A path is bytes, not text, so every
    operation hands it to the system's own calls unchanged: a file named in another
    encoding is read, written and deleted as itself, and no path is ever made a
    juce::String. It keeps juce::File's habits where the library relies on them: a write
    creates the missing folder, removing a missing file succeeds, and join follows JUCE's
    rules. Stateless, so the indexer thread and the message thread may call it at the
    same time. */
class JuceFileSystem : public tesk::db::FileSystem
{
public:
    tesk::db::FolderListing list(const std::string& dir) const override;
    tesk::db::FolderNames listNames(const std::string& dir) const override;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override;
    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    std::optional<tesk::db::FileStamp> stamp(const std::string& path) const override;
    tesk::db::CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    tesk::db::CreateOutcome renameToNewName(const std::string& from, const std::string& to) override;
    bool renameOver(const std::string& from, const std::string& to) override;
    tesk::db::ExchangeOutcome exchange(const std::string& a, const std::string& b) override;
    std::optional<std::string> writeTemporarySibling(const std::string& path,
                                                     std::span<const std::uint8_t> bytes) override;
    std::string canonicalPath(const std::string& path) const override;
    std::optional<tesk::db::FileStamp> writtenStamp() const override;
    std::string lastError() const override;
    bool sameFile(const std::string& a, const std::string& b) const override;
    std::optional<std::string> writeTargetOf(const std::string& path) const override;

    /** Follows JUCE's rules: "." and ".." in b are resolved and an absolute b
        replaces a; a b that starts with "~" is a name inside a, not a home folder. */
    std::string join(const std::string& a, const std::string& b) const override;
};

} // namespace tesk::ui::presets
