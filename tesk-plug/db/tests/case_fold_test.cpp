// Letter case as folders that ignore it compare names: the key that tells
// which names such a folder may take for one, never narrower than the
// folder's own rule.

#include "case_fold.h"
#include "disk_doubles.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tesk::db {
namespace {

TEST(CaseFoldTest, NamesThatFoldersTakeForOneHaveOneKeyAndOthersDoNot)
{
    struct Pair {
        std::string a;
        std::string b;
        bool oneName;
    };
    const std::vector<Pair> pairs = {
        {"Pad", "pAD", true},
        {"\u00e9t\u00e9", "\u00c9T\u00c9", true},
        {"\u03c3", "\u03c2", true},
        {"\u03c2", "\u03a3", true},
        {"Stra\u00dfe", "STRA\u00dfE", true},
        {"\u0434\u0436\u0430\u0437", "\u0414\u0416\u0410\u0417", true},
        // Letters beyond ASCII that fold onto ASCII ones somewhere.
        {"KIRMIZI", "K\u0131rm\u0131z\u0131", true},
        {"i", "\u0130", true},
        {"soft", "\u017foft", true},
        {"kick", "\u212aick", true},
        {"\u00e9t\u00e9", "\u00e0t\u00e0", false},
        {"\u00e9", "e", false},
        {"Stra\u00dfe", "STRASSE", false},
        {"pad", "pad ", false},
        {"caf\u00e9", "cafe\u0301", false},
        // Bytes that are no UTF-8 are themselves, in any case.
        {"\xff" "a", "\xff" "a", true},
        {"\xc3" "a", "\xc3" "A", true},
        {"\xc3" "a", "\xc3\xa0", false},
        {"\xe0\x80\xaf", "/", false},
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.a + " and " + pair.b);
        EXPECT_EQ(mayBeOneName(pair.a, pair.b), pair.oneName);
        EXPECT_EQ(caseFoldKey(pair.a) == caseFoldKey(pair.b), pair.oneName);
    }
}

// Every letter of the Basic Multilingual Plane that exFAT's table of
// capitals (as the double of exfat-fuse has it) takes for another has that
// letter's key.
TEST(CaseFoldTest, TheKeyFoldsAtLeastAsExfatDoes)
{
    int differing = 0;
    for (char32_t point = 0x80; point <= 0xFFFF; ++point) {
        if (point >= 0xD800 && point <= 0xDFFF)
            continue;
        std::string letter;
        if (point < 0x800) {
            letter = {static_cast<char>(0xC0 | (point >> 6)), static_cast<char>(0x80 | (point & 0x3F))};
        } else {
            letter = {static_cast<char>(0xE0 | (point >> 12)), static_cast<char>(0x80 | ((point >> 6) & 0x3F)),
                      static_cast<char>(0x80 | (point & 0x3F))};
        }
        const std::u32string capital = testing::doubles::inCapitalsAsExfat(letter);
        ASSERT_EQ(capital.size(), 1u);
        if (capital.front() == point)
            continue;
        ++differing;
        std::string capitalLetter;
        const char32_t c = capital.front();
        if (c < 0x80)
            capitalLetter = {static_cast<char>(c)};
        else if (c < 0x800)
            capitalLetter = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        else
            capitalLetter = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                             static_cast<char>(0x80 | (c & 0x3F))};
        EXPECT_TRUE(mayBeOneName(letter, capitalLetter)) << "U+" << std::hex << static_cast<unsigned>(point);
    }
    // The double's table is Unicode's, not an empty one.
    EXPECT_GT(differing, 900);
}

TEST(CaseFoldTest, OnlyI_K_AndSHaveTwinsBeyondAscii)
{
    EXPECT_EQ(twinsBeyondAscii('i'), (std::vector<std::string>{"\u0130", "\u0131"}));
    EXPECT_EQ(twinsBeyondAscii('I'), (std::vector<std::string>{"\u0130", "\u0131"}));
    EXPECT_EQ(twinsBeyondAscii('s'), (std::vector<std::string>{"\u017f"}));
    EXPECT_EQ(twinsBeyondAscii('K'), (std::vector<std::string>{"\u212a"}));
    for (int c = 0; c < 0x80; ++c)
        if (std::string_view("iIsSkK").find(static_cast<char>(c)) == std::string_view::npos)
            EXPECT_TRUE(twinsBeyondAscii(static_cast<char>(c)).empty()) << c;
}

} // namespace
} // namespace tesk::db
