/*
 * Checks search folding. normalizeForSearch lowercases ASCII letters, drops the other ASCII bytes
 * that are not letters or digits, and keeps every byte from 0x80 up unchanged.
 * splitAndNormalizeTerms cuts at ASCII white space and folds each piece. registerNormFunction
 * makes the same folding callable from SQL as tesk_norm.
 */
#include "database.h"
#include "search_normalize.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::db {
namespace {

TEST(SearchNormalizeTest, FoldsAsciiAndKeepsOtherBytes)
{
    // Each pair holds an input and its folded form. Upper-case ASCII is lowered, ASCII
    // punctuation, spaces and control bytes disappear, and multi-byte sequences pass through
    // untouched.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"Big Bass!", "bigbass"},
        {"\xC3\x84" "B c", "\xC3\x84" "bc"},          // Ä unchanged
        {"\xC3\x9C" "ber Pad", "\xC3\x9C" "berpad"},  // Über Pad
        {"--", ""},
        {"", ""},
        {"A-Z a_z 0.9", "azaz09"},
        {std::string("x\0y\x7F\tZ", 6), "xyz"},
        {"\xFF\x80 Q", "\xFF\x80q"},                  // invalid UTF-8 bytes kept as they are
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(normalizeForSearch(input), expected) << input;
}

TEST(SearchNormalizeTest, SplitsAtAsciiWhiteSpaceOnly)
{
    using Terms = std::vector<std::string>;
    const std::vector<std::pair<std::string, Terms>> cases{
        {"warm\tPad  808", {"warm", "pad", "808"}},
        {"   ", {}},
        {"", {}},
        {"  Lead, 80s  -- ", {"lead", "80s"}},
        {"a\nb\vc\fd\re", {"a", "b", "c", "d", "e"}},
        {"Pad pad", {"pad", "pad"}},
        // A no-break space (C2 A0) does not separate words.
        {"x\xC2\xA0y", {"x\xC2\xA0y"}},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(splitAndNormalizeTerms(input), expected) << input;
}

TEST(SearchNormalizeTest, NormFunctionInSql)
{
    Database db;
    ASSERT_TRUE(db.openMemory({}));
    ASSERT_TRUE(registerNormFunction(db));

    // NULL comes back as NULL, while an integer argument is folded as its text.
    Statement call = db.prepare("SELECT tesk_norm('Big Bass!'), tesk_norm(NULL), tesk_norm(42)");
    ASSERT_TRUE(call.step());
    EXPECT_EQ(call.text(0), "bigbass");
    EXPECT_TRUE(call.isNull(1));
    EXPECT_EQ(call.text(2), "42");

    // A Database that was never opened refuses the registration.
    Database closed;
    EXPECT_FALSE(registerNormFunction(closed));
}

} // namespace
} // namespace tesk::db
