#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
std::string& testHome()
{
    static std::string path;
    return path;
}

void removeTestHome()
{
    std::error_code ignored;
    std::filesystem::remove_all(testHome(), ignored);
}
} // namespace

// The tests run with HOME in a private temporary folder, so nothing they do can
// reach the real user's files. Removed at exit, also when a death test's child
// ends with std::exit.
int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-ui-test-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    testHome() = pattern;
    std::atexit(removeTestHome);
    setenv("HOME", pattern.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
