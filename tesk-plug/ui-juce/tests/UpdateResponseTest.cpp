/*
 * Tests parseVersionNumber and decodeResponse, the pure parsing half of the update client, with no
 * network involved. A version must be exactly four digits, a dot, two digits, a dot and one or
 * more digits, and it is encoded as a single int64; -1 marks any rejection. decodeResponse reads a
 * service body against the running version's text and keeps only entries whose version parses and
 * is strictly greater. The tables show which malformed or hostile bodies yield nothing, and that
 * string fields are taken only from string members.
 */
#include <tesk_ui_update/tesk_ui_update.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::ui::update
{
namespace
{

// The encoding is year × 10^8 + month × 10^6 + build. For example, 2026.09.170 gives 202600000000
// + 9000000 + 170 = 202609000170.
constexpr int64_t kRunning = 2026LL * 100000000 + 9LL * 1000000 + 170;

TEST(ParseVersionNumber, AcceptsOnlyYearDotMonthDotBuild)
{
    struct Case
    {
        std::string text;
        int64_t expected;
    };
    // The build is not limited to six digits and spills into the month, so 2026.09.1000000 encodes
    // the same as 2026.10.0, and month 99 is accepted. With 9999.99 the largest build that fits is
    // 9223371036855775807, which reaches INT64_MAX exactly; one more overflows and gives -1.
    const Case cases[] = {
        {"2026.09.170", kRunning},
        {"2026.09.0", 2026LL * 100000000 + 9LL * 1000000},
        {"0000.00.0", 0},
        {"2026.09.1000000", 2026LL * 100000000 + 10LL * 1000000},
        {"2026.99.5", 2026LL * 100000000 + 99LL * 1000000 + 5},
        {"9999.99.9223372036854775807", -1},
        {"2026.09.99999999999999999999", -1},
        {"9999.99.9223371036855775807", 9223372036854775807LL},
        {"9999.99.9223371036855775808", -1},
        {"2026.9.170", -1},
        {"2026.09", -1},
        {"2026.09.170.1", -1},
        {"v2026.09.170", -1},
        {"2026.09.", -1},
        {"2026..170", -1},
        {".09.170", -1},
        {"", -1},
        {"202.09.170", -1},
        {"20260.09.170", -1},
        {"2026.09.+17", -1},
        {"2026.09.-1", -1},
        {" 2026.09.170", -1},
        {"2026.09.170 ", -1},
        {"2026.0a.170", -1},
        {"2026.09.17\xd9\xa3", -1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseVersionNumber(c.text), c.expected);
    }
}

std::vector<std::string> versionsOf(const std::vector<VersionInfo>& infos)
{
    std::vector<std::string> result;
    for (const auto& info : infos)
        result.push_back(info.version);
    return result;
}

// Depth 3, for example, gives {"a":{"a":{"a":1}}}.
std::string nestedObjects(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "{\"a\":";
    text += "1";
    text.append(size_t(depth), '}');
    return text;
}

TEST(DecodeResponse, KeepsOnlyNewerParsableVersionsNewestFirst)
{
    struct Case
    {
        const char* name;
        std::string body;
        std::vector<std::string> expected;
    };
    // Results come newest first and duplicates are kept. success must be the boolean true. data
    // may be one object or an array, and non-object array elements are skipped. A number out of
    // range such as 1e999 empties the whole result, and only the first JSON value in the body is
    // read.
    const Case cases[] = {
        {"mixed list",
         R"({"success":true,"data":[{"version":"2026.08.5"},{"version":"2026.10.1"},{"version":"2026.09.171"}]})",
         {"2026.10.1", "2026.09.171"}},
        {"only the running version", R"({"success":true,"data":[{"version":"2026.09.170"}]})", {}},
        {"single object", R"({"success":true,"data":{"version":"2027.01.1"}})", {"2027.01.1"}},
        {"number among objects", R"({"success":true,"data":[5,{"version":"2026.09.200"},"x",null]})", {"2026.09.200"}},
        {"unparsable versions dropped", R"({"success":true,"data":[{"version":"v2027.01.1"},{"version":2027},{}]})", {}},
        {"duplicates stay", R"({"success":true,"data":[{"version":"2026.09.171"},{"version":"2026.09.171"}]})",
         {"2026.09.171", "2026.09.171"}},
        {"text after the value is not examined", R"({"success":true,"data":{"version":"2027.01.1"}} trailing {)", {"2027.01.1"}},
        {"success as a string", R"({"success":"true","data":[{"version":"2027.01.1"}]})", {}},
        {"success false", R"({"success":false,"data":[{"version":"2027.01.1"}]})", {}},
        {"success missing", R"({"data":[{"version":"2027.01.1"}]})", {}},
        {"data missing", R"({"success":true})", {}},
        {"data a string", R"({"success":true,"data":"2027.01.1"})", {}},
        {"data an empty array", R"({"success":true,"data":[]})", {}},
        {"top level array", R"([{"success":true,"data":[]}])", {}},
        {"not JSON", "<html>maintenance</html>", {}},
        {"empty body", "", {}},
        {"number out of range", R"({"success":true,"data":[{"version":"2027.01.1","size":1e999}]})", {}},
        {"nested too deep", std::string(5000, '[') + std::string(5000, ']'), {}},
        // picojson's own parser does not bound object nesting: this overflowed the stack.
        {"objects nested far too deep", nestedObjects(200000), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(versionsOf(decodeResponse("2026.09.170", c.body)), c.expected);
    }
}

TEST(DecodeResponse, UnparsableRunningVersionIsNeverOfferedAnything)
{
    // When the running version does not parse there is nothing to compare against, so even a far
    // newer entry is dropped.
    EXPECT_TRUE(decodeResponse("dev", R"({"success":true,"data":[{"version":"2099.01.1"}]})").empty());
}

TEST(DecodeResponse, FillsEveryFieldFromItsMemberAndOnlyFromStrings)
{
    // The second entry's fields hold numbers, null, an object, an array and a boolean. The entry
    // is still kept because its version is a string, but each of those fields stays empty.
    const auto versions = decodeResponse("2026.09.170", R"({"success":true,"data":[
        {"version":"2026.10.2","descriptionTitle":"Title","descriptionBody":"Notes","descriptionVideoLink":"https://v.example/1",
         "macDownloadUrl":"https://d.example/mac","windowsDownloadUrl":"https://d.example/win","linuxTarballDownloadUrl":"https://d.example/linux"},
        {"version":"2026.10.1","descriptionTitle":7,"descriptionBody":null,"descriptionVideoLink":{"a":"b"},
         "macDownloadUrl":["x"],"windowsDownloadUrl":true}]})");
    ASSERT_EQ(versions.size(), 2u);

    const auto& full = versions[0];
    EXPECT_EQ(full.version, "2026.10.2");
    EXPECT_EQ(full.title, "Title");
    EXPECT_EQ(full.body, "Notes");
    EXPECT_EQ(full.videoUrl, "https://v.example/1");
    EXPECT_EQ(full.macDownloadUrl, "https://d.example/mac");
    EXPECT_EQ(full.windowsDownloadUrl, "https://d.example/win");
    EXPECT_EQ(full.linuxDownloadUrl, "https://d.example/linux");

    const auto& sparse = versions[1];
    EXPECT_EQ(sparse.version, "2026.10.1");
    for (const auto* field : {&sparse.title, &sparse.body, &sparse.videoUrl, &sparse.macDownloadUrl,
                              &sparse.windowsDownloadUrl, &sparse.linuxDownloadUrl})
        EXPECT_EQ(*field, "");
}

} // namespace
} // namespace tesk::ui::update
