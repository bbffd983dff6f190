#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The tests run with HOME in a private temporary folder, so nothing they do can
// reach the real user's files.
int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tesk-ui-test-home-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return 2;
    setenv("HOME", pattern.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();

    std::error_code ignored;
    std::filesystem::remove_all(pattern, ignored);
    return result;
}
