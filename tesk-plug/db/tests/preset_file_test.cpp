/*
 * Tests the tesk-preset codec. encodeTkPreset writes a fixed JSON layout; decodeTkPreset and
 * readTkPresetMeta read it back; base64Encode and base64Decode carry the binary data; limitText
 * cuts metadata to character limits; and TkPresetCodec names a nameless preset after its file.
 * bytesOf views a string's bytes as the span the readers take, and presetWith and the nesting
 * builders wrap small member lists in an object with the required format member. The tests pin the
 * exact output text and the exact error texts for broken input. They also pin what a reader
 * tolerates: extra members, wrongly typed optional members, odd version numbers and trailing text.
 */
#include "preset_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tesk::db {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    // The span borrows text's storage without copying, so that storage must outlive the read; a
    // temporary passed in the same full expression, as in the round-trip test, does.
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

PresetDocument sampleDocument()
{
    PresetDocument document;
    document.meta.product = "tesk-shaper";
    document.meta.pluginVersion = "2026.09.170";
    // Quotes, a slash, a tab, a low control byte and DEL, so the expected text below covers each
    // kind of escape the encoder writes.
    document.meta.name = "Big \"Lead\"/1\t\x01\x7F";
    // Non-ASCII bytes, which the expected text shows written through unescaped.
    document.meta.author = "\xC3\x9C" "li";
    document.meta.description = "line1\nline2\r\\\b\f";
    document.meta.tags = {"a", "b"};
    // Four bytes make one full base64 group and one group holding a single byte, hence the two '='
    // at the end of the expected data member.
    document.data = {0xFB, 0xFF, 0x00, 0x41};
    return document;
}

TEST(PresetFileTest, EncodesTheExactLayout)
{
    const std::string expected =
        "{\n"
        "  \"format\": \"tesk-preset\",\n"
        "  \"formatVersion\": 1,\n"
        "  \"product\": \"tesk-shaper\",\n"
        "  \"pluginVersion\": \"2026.09.170\",\n"
        "  \"name\": \"Big \\\"Lead\\\"\\/1\\t\\u0001\\u007f\",\n"
        "  \"author\": \"\xC3\x9C" "li\",\n"
        "  \"description\": \"line1\\nline2\\r\\\\\\b\\f\",\n"
        "  \"tags\": [\"a\", \"b\"],\n"
        "  \"data\": \"+\\/8AQQ==\"\n"
        "}\n";
    EXPECT_EQ(encodeTkPreset(sampleDocument()), expected);
}

TEST(PresetFileTest, EmptyDocumentWritesEmptyStringsAndNoTags)
{
    const std::string expected =
        "{\n"
        "  \"format\": \"tesk-preset\",\n"
        "  \"formatVersion\": 1,\n"
        "  \"product\": \"\",\n"
        "  \"pluginVersion\": \"\",\n"
        "  \"name\": \"\",\n"
        "  \"author\": \"\",\n"
        "  \"description\": \"\",\n"
        "  \"tags\": [],\n"
        "  \"data\": \"\"\n"
        "}\n";
    // {} value-initialises the document, so every text member is empty, there are no tags and data
    // has no bytes.
    const std::string text = encodeTkPreset({});
    EXPECT_EQ(text, expected);

    const DecodeResult decoded = decodeTkPreset(bytesOf(text));
    ASSERT_TRUE(decoded.success) << decoded.error;
    // An empty data string decodes to no bytes rather than failing as base64.
    EXPECT_TRUE(decoded.document.data.empty());
}

TEST(PresetFileTest, AwkwardDocumentsRoundTrip)
{
    std::vector<PresetDocument> documents;
    documents.push_back(sampleDocument());

    PresetDocument binary;
    binary.meta.name = "all bytes";
    // Every byte value once, so every position of the base64 alphabet appears in the encoded text.
    for (int i = 0; i < 256; ++i)
        binary.data.push_back(static_cast<std::uint8_t>(i));
    documents.push_back(binary);

    // Sizes 1 to 5 cover each base64 tail: 1 and 4 leave one byte over (two '='), 2 and 5 leave
    // two (one '='), and 3 leaves none.
    for (std::size_t size = 1; size <= 5; ++size) {
        PresetDocument tail;
        tail.meta.name = "size " + std::to_string(size);
        // Non-ASCII bytes, a space and a comma inside tags must come back as the same separate
        // tags.
        tail.meta.tags = {"\xE6\x97\xA5", "x y", "a,b"};
        tail.data.assign(size, 0xFF);
        documents.push_back(tail);
    }

    for (const PresetDocument& document : documents) {
        const DecodeResult decoded = decodeTkPreset(bytesOf(encodeTkPreset(document)));
        ASSERT_TRUE(decoded.success) << decoded.error;
        EXPECT_EQ(decoded.error, "");
        EXPECT_EQ(decoded.document.meta.product, document.meta.product);
        EXPECT_EQ(decoded.document.meta.pluginVersion, document.meta.pluginVersion);
        EXPECT_EQ(decoded.document.meta.name, document.meta.name);
        EXPECT_EQ(decoded.document.meta.author, document.meta.author);
        EXPECT_EQ(decoded.document.meta.description, document.meta.description);
        EXPECT_EQ(decoded.document.meta.tags, document.meta.tags);
        EXPECT_EQ(decoded.document.data, document.data);
    }
}

TEST(PresetFileTest, WriterIgnoresTheDocumentsOwnFormatIdeas)
{
    // Readers accept any layout with the required members.
    const std::string text =
        R"({"data":"QUJD","extra":[1,2,{"x":null}],"formatVersion":1.9,"format":"tesk-preset",)"
        R"("name":7,"tags":[3,"","x",null,"x"],"author":"me"} trailing text is ignored)";
    // Members come in any order, unknown members are skipped, formatVersion 1.9 still counts as
    // version 1, and the text after the closing brace is never parsed.
    const DecodeResult decoded = decodeTkPreset(bytesOf(text));
    ASSERT_TRUE(decoded.success) << decoded.error;
    // name is the number 7, so it reads as empty instead of failing the file.
    EXPECT_EQ(decoded.document.meta.name, "");
    EXPECT_EQ(decoded.document.meta.author, "me");
    // Non-string tags and the empty tag are dropped; the duplicate "x" is kept, in order.
    EXPECT_EQ(decoded.document.meta.tags, (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(decoded.document.data, (std::vector<std::uint8_t>{'A', 'B', 'C'}));
}

std::string presetWith(const std::string& members)
{
    return R"({"format": "tesk-preset", )" + members + "}";
}

std::string deeplyNested(int depth)
{
    // The value of x is depth '[' then depth ']', inside the top-level object, so the document
    // nests depth + 1 levels.
    return presetWith(R"("formatVersion": 1, "data": "", "x": )" + std::string(depth, '[')
                      + std::string(depth, ']'));
}

// Each nested object on a line of its own, so the parser's error names the
// line where the nesting became too deep.
std::string deeplyNestedObjects(int depth)
{
    std::string opening;
    for (int i = 0; i < depth; ++i)
        opening += "{\"a\":\n";
    // Same depth count as deeplyNested, but with objects whose innermost value is 1; the newline
    // after each opening makes line n hold the n-th object.
    return presetWith(R"("formatVersion": 1, "data": "", "x": )" + opening + "1" + std::string(depth, '}'));
}

TEST(PresetFileTest, MalformedFilesGiveTheirErrorTexts)
{
    const std::string newer = "this preset was saved by a newer version (format ";
    struct Case {
        std::string text;
        std::string error;
        // Whether readTkPresetMeta still returns metadata; the cases expect it only where the data
        // string alone is bad base64.
        bool metaReadable;
    };
    // The format must match exactly, so "Tesk-Preset" and a number both fail. A string "1" or null
    // counts as no formatVersion. A newer version is reported with its fraction dropped: 7.9 gives
    // 7, and 1e12 prints as a whole number.
    const std::vector<Case> cases{
        {"", "not valid JSON: syntax error at line 1 near: ", false},
        {"{\"a\":\n tru\x01" "e}", "not valid JSON: syntax error at line 2 near: e}", false},
        {"[1, 2]", "top level is not an object", false},
        {"\"tesk-preset\"", "top level is not an object", false},
        {R"({"formatVersion": 1, "data": ""})", "not an tesk-preset file", false},
        {R"({"format": "Tesk-Preset", "formatVersion": 1, "data": ""})", "not an tesk-preset file", false},
        {R"({"format": 1, "formatVersion": 1, "data": ""})", "not an tesk-preset file", false},
        {presetWith(R"("data": "")"), "missing formatVersion", false},
        {presetWith(R"("formatVersion": "1", "data": "")"), "missing formatVersion", false},
        {presetWith(R"("formatVersion": null, "data": "")"), "missing formatVersion", false},
        {presetWith(R"("formatVersion": 2, "data": "")"), newer + "2); please update the plugin", false},
        {presetWith(R"("formatVersion": 7.9, "data": "")"), newer + "7); please update the plugin", false},
        {presetWith(R"("formatVersion": 1e12, "data": "")"), newer + "1000000000000); please update the plugin", false},
        {presetWith(R"("formatVersion": 1)"), "missing data", false},
        {presetWith(R"("formatVersion": 1, "data": 5)"), "missing data", false},
        {presetWith(R"("formatVersion": 1, "data": "QUJ")"), "data is not valid base64", true},
        {presetWith(R"("formatVersion": 1, "data": "QUJD\nQUJD")"), "data is not valid base64", true},
        {presetWith(R"("formatVersion": 1, "data": "QU=D")"), "data is not valid base64", true},
        {presetWith(R"("formatVersion": 1, "data": "QQ==QUJD")"), "data is not valid base64", true},
        {presetWith(R"("formatVersion": 1, "data": "-_8A")"), "data is not valid base64", true},
        // Numbers a double cannot hold make the parser throw; they must come
        // back as an error like any other broken file.
        {presetWith(R"("formatVersion": 1e999, "data": "")"), "not valid JSON: number out of range", false},
        {presetWith(R"("formatVersion": 1, "data": "", "x": [-1e400])"), "not valid JSON: number out of range", false},
        // The top-level object is the first of at most 100 levels.
        {deeplyNested(101), "not valid JSON: syntax error at line 1 near: [" + std::string(101, ']') + "}", false},
        {deeplyNestedObjects(101), "not valid JSON: syntax error at line 100 near: \"a\":", false},
        {deeplyNestedObjects(200000), "not valid JSON: syntax error at line 100 near: \"a\":", false},
    };
    for (const Case& c : cases) {
        DecodeResult decoded;
        // Each case is also read through readTkPresetMeta below, and neither call may throw.
        ASSERT_NO_THROW(decoded = decodeTkPreset(bytesOf(c.text))) << c.text;
        EXPECT_FALSE(decoded.success) << c.text;
        EXPECT_EQ(decoded.error, c.error) << c.text;
        // A failed decode carries no data bytes in any of these cases.
        EXPECT_TRUE(decoded.document.data.empty());

        std::optional<PresetMeta> meta;
        ASSERT_NO_THROW(meta = readTkPresetMeta(bytesOf(c.text))) << c.text;
        EXPECT_EQ(meta.has_value(), c.metaReadable) << c.text;
    }
}

TEST(PresetFileTest, OldAndOddVersionsReadAsVersionOne)
{
    // Any version at or below 1 after dropping its fraction loads, including 0, negatives and
    // 1.99999.
    for (const char* version : {"1", "1.9", "0", "-3", "-1e300", "1.99999"}) {
        const std::string text = presetWith(std::string(R"("formatVersion": )") + version + R"(, "data": "")");
        EXPECT_TRUE(decodeTkPreset(bytesOf(text)).success) << version;
    }
    // The top-level object plus 99 nested arrays, or 99 nested objects, is exactly 100 levels and
    // must load.
    EXPECT_TRUE(decodeTkPreset(bytesOf(deeplyNested(99))).success);
    EXPECT_TRUE(decodeTkPreset(bytesOf(deeplyNestedObjects(99))).success);
    // One level more than the object and 99 arrays is too deep.
    EXPECT_FALSE(decodeTkPreset(bytesOf(deeplyNested(100))).success);
}

TEST(PresetFileTest, Base64)
{
    struct Case {
        std::string text;
        std::optional<std::string> bytes;
    };
    // Decoding is strict. The length must be a multiple of four, and '=' may only be one or two
    // final characters. Spaces, newlines and the URL-safe '-' and '_' are refused. As "Zh=="
    // shows, the unused low bits of the last character are ignored.
    const std::vector<Case> cases{
        {"", std::string()},
        {"Zg==", std::string("f")},
        {"Zm8=", std::string("fo")},
        {"Zm9v", std::string("foo")},
        {"Zm9vYg==", std::string("foob")},
        {"Zh==", std::string("f")}, // leftover bits are not checked
        {"+/+/", std::string("\xFB\xFF\xBF")},
        {"Zm9", std::nullopt},
        {"Zm9vY", std::nullopt},
        {"Z===", std::nullopt},
        {"Zg=a", std::nullopt},
        {"Zg==Zg==", std::nullopt},
        {"Zm 9", std::nullopt},
        {"Zm9v\n", std::nullopt},
        {"-_==", std::nullopt},
        {"====", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto decoded = base64Decode(c.text);
        ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
        if (decoded)
            EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }

    for (const std::string plain : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
        const std::string encoded = base64Encode(bytesOf(plain));
        // Encoding always pads: n bytes give (n + 2) / 3 * 4 characters, so 5 bytes give 7 / 3 * 4
        // = 8.
        EXPECT_EQ(encoded.size(), (plain.size() + 2) / 3 * 4);
        const auto decoded = base64Decode(encoded);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    EXPECT_EQ(base64Encode(bytesOf("foobar")), "Zm9vYmFy");
}

TEST(PresetFileTest, CodecNamesAPresetWithoutNameAfterItsFile)
{
    const TkPresetCodec codec({".tkshaperpreset", ".tkpreset"});
    EXPECT_EQ(codec.extensions(), (std::vector<std::string>{".tkshaperpreset", ".tkpreset"}));

    const std::string nameless = presetWith(R"("formatVersion": 1, "data": "")");
    // The stem is taken after the last '/' or '\', and only the configured extension at the end is
    // removed, so c.d.tkpreset keeps c.d. A name that is nothing but the extension is kept whole,
    // and a path without the extension is used as it stands.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/presets/Factory/Big Lead.tkshaperpreset", "Big Lead"},
        {"C:\\presets\\Warm Pad.tkshaperpreset", "Warm Pad"},
        {"a/b\\c.d.tkpreset", "c.d"},
        {"/p/.tkshaperpreset", ".tkshaperpreset"},
        {"Pad", "Pad"},
        {"", ""},
    };
    for (const auto& [path, name] : cases) {
        const auto meta = codec.readMetadata(bytesOf(nameless), path);
        ASSERT_TRUE(meta.has_value()) << path;
        EXPECT_EQ(meta->name, name) << path;
    }

    // A name stored in the file wins over the file name. The data "!" is not valid base64, yet the
    // metadata still reads.
    const std::string named = presetWith(R"("formatVersion": 1, "name": "Own", "data": "!")");
    const auto meta = codec.readMetadata(bytesOf(named), "/p/File.tkpreset");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->name, "Own");
    // The top level is not an object, so there is no metadata at all, not even a name from the
    // path.
    EXPECT_FALSE(codec.readMetadata(bytesOf("[]"), "/p/x.tkpreset").has_value());
}

TEST(PresetFileTest, LimitTextCutsWholeCharacters)
{
    const std::string sun = "\xE6\x97\xA5";
    const std::string smile = "\xF0\x9F\x98\x80";
    struct Case {
        const char* what;
        std::string text;
        std::size_t maxChars;
        std::string expected;
    };
    // Characters are counted by UTF-8 lead bytes. A lead counts together with at most the
    // continuation bytes it announces, and a sequence cut short counts once. A stray continuation
    // byte, or a byte that leads nothing, counts as one character of its own.
    const Case cases[] = {
        {"empty", "", 5, ""},
        {"within", "abc", 3, "abc"},
        {"one over", "abcd", 3, "abc"},
        {"no characters", "abc", 0, ""},
        {"two-byte characters", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9"},
        {"three-byte character at the cut", "a" + sun + "b", 2, "a" + sun},
        {"four-byte characters", smile + smile, 1, smile},
        {"a sequence cut short counts once", "ab\xE6\x97", 3, "ab\xE6\x97"},
        {"stray continuation bytes count one each", "a\x80\x80\x80\x80", 2, "a\x80"},
        {"a lead takes only what it announces", "\xC3\xA9\xA9\xA9", 2, "\xC3\xA9\xA9"},
        {"bytes that lead nothing", "\xFF\xFE\xFD", 2, "\xFF\xFE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(limitText(c.text, c.maxChars), c.expected) << c.what;

    // A megabyte of continuation bytes is no single character.
    EXPECT_EQ(limitText("a" + std::string(1 << 20, '\x80'), 4).size(), 4u);
}

TEST(PresetFileTest, LongTextsAreCutOnTheWayInAndTheFileStillLoads)
{
    const std::string sun = "\xE6\x97\xA5";
    std::string manySuns;
    for (int i = 0; i < 300; ++i)
        manySuns += sun;

    PresetDocument document;
    document.meta.name = "a" + manySuns;
    document.meta.author = std::string(300 * 1024, 'm');
    document.meta.description = std::string(10000, 'd');
    document.meta.tags = {std::string(100, 't'), "short"};
    document.data = {1, 2, 3};
    const std::string text = encodeTkPreset(document);

    const DecodeResult decoded = decodeTkPreset(bytesOf(text));
    ASSERT_TRUE(decoded.success) << decoded.error;
    const PresetMeta& meta = decoded.document.meta;
    // One ASCII byte, then three-byte characters, so kMaxNameChars characters take 1 + 3 *
    // (kMaxNameChars - 1) bytes.
    EXPECT_EQ(meta.name, document.meta.name.substr(0, 1 + 3 * (kMaxNameChars - 1)));
    EXPECT_EQ(meta.author, std::string(kMaxAuthorChars, 'm'));
    EXPECT_EQ(meta.description, std::string(kMaxDescriptionChars, 'd'));
    EXPECT_EQ(meta.tags, (std::vector<std::string>{std::string(kMaxTagChars, 't'), "short"}));
    EXPECT_EQ(decoded.document.data, document.data);

    // readTkPresetMeta must cut the same texts to the same limits as the full decode.
    const auto indexed = readTkPresetMeta(bytesOf(text));
    ASSERT_TRUE(indexed.has_value());
    EXPECT_EQ(indexed->name, meta.name);
    EXPECT_EQ(indexed->author, meta.author);
    EXPECT_EQ(indexed->description, meta.description);
    EXPECT_EQ(indexed->tags, meta.tags);

    // A name taken from the file's name keeps to the same limit.
    const TkPresetCodec codec({".tkpreset"});
    const std::string nameless = presetWith(R"("formatVersion": 1, "data": "")");
    const auto named = codec.readMetadata(bytesOf(nameless), "/p/" + manySuns + ".tkpreset");
    ASSERT_TRUE(named.has_value());
    // Every character of the stem is three bytes long, so the cut name is 3 * kMaxNameChars bytes.
    EXPECT_EQ(named->name, manySuns.substr(0, 3 * kMaxNameChars));
}

} // namespace
} // namespace tesk::db
