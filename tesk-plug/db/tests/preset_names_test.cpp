#include "preset_names.h"

#include <gtest/gtest.h>

#include <random>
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
        {"a. .", "a"},                                       // dots and spaces at the end go together
        {"a .. . ", "a"},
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
        // surrogates and values past U+10FFFF are no characters: one U+FFFD each
        {"a\xED\xA0\x80" "b", "a\xEF\xBF\xBD" "b"},           // U+D800
        {"\xED\xA0\xBD\xED\xB8\x80", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate pair in CESU-8
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD"},                   // U+110000
        {"\xF7\xBF\xBF\xBF", "\xEF\xBF\xBD"},                   // U+1FFFFF
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},              // U+10FFFF is kept
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(sanitizeBaseName(input), expected) << input;
}

TEST(PresetNamesTest, LongNamesAreCutAtACharacterBoundary)
{
    const std::string emoji = "\xF0\x9F\x8E\xB9"; // four bytes
    const std::string eAcute = "\xC3\xA9";           // two bytes
    std::string emojis;
    for (int i = 0; i < 60; ++i)
        emojis += emoji;

    const std::vector<std::pair<std::string, std::string>> cases{
        {std::string(300, 'a'), std::string(kMaxBaseNameBytes, 'a')},
        {std::string(kMaxBaseNameBytes, 'a'), std::string(kMaxBaseNameBytes, 'a')},
        // the character that would straddle the limit goes whole
        {std::string(kMaxBaseNameBytes - 1, 'a') + eAcute, std::string(kMaxBaseNameBytes - 1, 'a')},
        {std::string(kMaxBaseNameBytes - 2, 'a') + emojis, std::string(kMaxBaseNameBytes - 2, 'a')},
        {"x" + emojis, "x" + emojis.substr(0, 49 * emoji.size())},
        // a cut that ends in dots or spaces trims them too
        {std::string(kMaxBaseNameBytes - 3, 'a') + " . b", std::string(kMaxBaseNameBytes - 3, 'a')},
        // white space that collapses no longer counts
        {std::string(500, ' ') + "b", "b"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(sanitizeBaseName(input), expected) << input.size() << " bytes";
}

bool isValidUtf8(std::string_view text)
{
    for (std::size_t pos = 0; pos < text.size();) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2
                                 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
        if (length == 0 || pos + length > text.size())
            return false;
        char32_t value = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<unsigned char>(text[pos + i]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3F);
        }
        const char32_t lowest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < lowest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        pos += length;
    }
    return true;
}

// Whatever goes in, what comes out is valid UTF-8 within the limit and comes
// out again unchanged, so a preset renamed to its own file name keeps it.
TEST(PresetNamesTest, OutputIsValidShortAndStable)
{
    std::vector<std::string> inputs{
        "a. .", " . a . ", "Lead \xC2\xA0 Synth", "\xED\xA0\x80", "\xF8\x88\x80\x80\x80", "\xC0\xAE.x.",
        std::string(kMaxBaseNameBytes - 1, 'a') + " .b", std::string(kMaxBaseNameBytes - 1, 'a') + "\xE2\x80\x8B" "bc",
    };
    std::mt19937 random(20);
    const std::string alphabet = ". a/\t\x80\xBF\xC3\xA9\xED\xA0\xF0\x9F\xF4\x90\xE2\x80\x8B\xFF";
    for (int i = 0; i < 2000; ++i) {
        std::string input(random() % 260, ' ');
        for (char& c : input)
            c = alphabet[random() % alphabet.size()];
        inputs.push_back(input);
    }

    for (const auto& input : inputs) {
        const std::string once = sanitizeBaseName(input);
        EXPECT_TRUE(isValidUtf8(once)) << input;
        EXPECT_LE(once.size(), kMaxBaseNameBytes) << input;
        EXPECT_EQ(sanitizeBaseName(once), once) << input;
    }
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
