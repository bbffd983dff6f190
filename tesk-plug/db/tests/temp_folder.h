/*
 * Gives each test a folder of its own under the system temporary folder and removes it with all
 * its contents when the object goes out of scope.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace tesk::db::test {

// A fresh folder under the system's temporary folder, removed with all its
// contents on destruction.
class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tesk-db-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place and creates the folder. If it fails, root stays
        // empty, so file() and write() build paths relative to "/" and the destructor removes
        // nothing.
        if (::mkdtemp(pattern.data()) != nullptr)
            root = pattern;
    }

    ~TempFolder()
    {
        std::error_code ignored;
        if (!root.empty())
            std::filesystem::remove_all(root, ignored);
    }

    TempFolder(const TempFolder&) = delete;
    // Copies are deleted so that two objects never remove the same folder.
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return root; }
    std::string file(std::string_view name) const { return root + "/" + std::string(name); }

    std::string write(std::string_view name, std::string_view content) const
    {
        const std::string target = file(name);
        // Truncates any existing file and returns the path without reporting whether the write
        // worked.
        std::ofstream(target, std::ios::binary) << content;
        return target;
    }

private:
    std::string root;
};

} // namespace tesk::db::test
