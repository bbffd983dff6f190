#include "preset_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tesk::db {
namespace {

TEST(PresetNamesTest, SanitizeBaseName)
{
    const std::vector<std::pair<std::string, std::string>> cases{
        // forbidden ASCII characters vanish, outer white space goes
        {"  My:Preset?  ", "MyPreset"},
        {"a/b", "ab"},
        {"\"*/:<>?\\|x", "x"},
        // leading dots and spaces, trailing dots, then trailing spaces
        {"..hidden", "hidden"},
        {" . .x", "x"},
        {"name...", "name"},
        {"a. .", "a."},
        {"...", ""},
        {"", ""},
        {" \t ", ""},
        // runs of white space of every kind become one space
        {"Lead  \xC2\xA0 Synth", "Lead Synth"},
        {"a\xE3\x80\x80\xE2\x80\x80" "b", "a b"},          // U+3000, U+2000
        {"a\xE1\x9A\x80\xE2\x80\xAF\xE2\x81\x9F" "b", "a b"}, // U+1680, U+202F, U+205F
        // invisible and control characters are dropped without splitting a run
        {"a \xE2\x80\x8B b", "a b"},                        // U+200B between spaces
        {"a\xE2\x80\x8B" "b", "ab"},
        {"\xEF\xBB\xBF" "Pad", "Pad"},                      // U+FEFF
        {"R\xE2\x80\xAEL", "RL"},                           // U+202E
        {std::string("a\0b\x1F" "c\x7F", 6), "abc"},
        {"a\xC2\x85" "b\xC2\x9F", "ab"},                    // U+0085, U+009F
        // other characters are kept, including non-ASCII
        {"\xC3\x9C" "ber Pad \xF0\x9F\x8E\xB9", "\xC3\x9C" "ber Pad \xF0\x9F\x8E\xB9"},
        {"a-b_c (2) #1", "a-b_c (2) #1"},
        // invalid UTF-8 becomes U+FFFD, decoding goes on at the next byte
        {"\xFF", "\xEF\xBF\xBD"},
        {"a\x80" "b", "a\xEF\xBF\xBD" "b"},
        {"\xE2\x82" "x", "\xEF\xBF\xBD\xEF\xBF\xBD" "x"},   // cut-off sequence
        {"x\xC3", "x\xEF\xBF\xBD"},                          // sequence past the end
        {"\xF8\x88\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        // overlong forms decode to their value and are judged by it
        {"a\xC0\xAF" "b", "ab"},                             // overlong "/"
        {"\xC0\xAE" "x", "x"},                               // overlong "." at the start
        {"\xE0\x80\xA0" "x", "x"},                           // overlong space at the start
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(sanitizeBaseName(input), expected) << input;
}

TEST(PresetNamesTest, UniqueFileNameCountsFromTwo)
{
    std::set<std::string, std::less<>> taken;
    const auto exists = [&taken](std::string_view name) { return taken.count(name) > 0; };

    EXPECT_EQ(uniqueFileName("Pad", ".tkpreset", exists), "Pad.tkpreset");
    taken.insert("Pad.tkpreset");
    EXPECT_EQ(uniqueFileName("Pad", ".tkpreset", exists), "Pad (2).tkpreset");
    taken.insert("Pad (2).tkpreset");
    EXPECT_EQ(uniqueFileName("Pad", ".tkpreset", exists), "Pad (3).tkpreset");
}

TEST(PresetNamesTest, UniqueFileNameGivesUpAtTheLastNumber)
{
    int calls = 0;
    const auto everythingExists = [&calls](std::string_view) {
        ++calls;
        return true;
    };
    EXPECT_EQ(uniqueFileName("Pad", ".x", everythingExists), "Pad (99999).x");
    EXPECT_EQ(calls, 99999);
}

} // namespace
} // namespace tesk::db
