#pragma once

#include <file_system.h>

namespace tesk::ui::presets
{

/** The preset library's file access on juce::File. Stateless, so the indexer
    thread and the message thread may call it at the same time. */
class JuceFileSystem : public tesk::db::FileSystem
{
public:
    std::vector<tesk::db::DirEntry> list(const std::string& dir) const override;
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override;
    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    bool removeFile(const std::string& path) override;
    bool exists(const std::string& path) const override;
    bool createDirectories(const std::string& path) override;
    std::optional<tesk::db::FileStamp> stamp(const std::string& path) const override;
    tesk::db::CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override;
    tesk::db::CreateOutcome renameToNewName(const std::string& from, const std::string& to) override;
    std::string canonicalPath(const std::string& path) const override;

    /** Follows JUCE's rules: "." and ".." in b are resolved and an absolute b
        replaces a; a b that starts with "~" is a name inside a, not a home folder. */
    std::string join(const std::string& a, const std::string& b) const override;
};

} // namespace tesk::ui::presets
