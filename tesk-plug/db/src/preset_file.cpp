/*
 * Reads and writes the tesk-preset format: one JSON object holding a format tag, formatVersion,
 * metadata strings, tags and the preset bytes as Base64 in "data". Writing builds the JSON text by
 * hand, with jsonString escaping every value. Reading parses the text into a Header, which checks
 * format and version, collects metadata capped by limitTexts, and points at the data string inside
 * its own parsed document. decodeTkPreset then Base64-decodes that string, while readTkPresetMeta
 * stops at the header. TkPresetCodec names a preset after its file when the stored name is empty.
 */
#include "preset_file.h"

#include "json_parse.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tesk::db {

namespace {

constexpr std::string_view kFormat = "tesk-preset";
constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Header {
    bool success = false;
    std::string error;
    PresetMeta meta;
    // Points into the string held by `document` in this same Header, so it is valid only while
    // that document lives; it is set only on success.
    const std::string* data = nullptr;
    picojson::value document;
};

// ------------------------------------------------------------------ writing

std::string jsonString(std::string_view text)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted.push_back('"');
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '"': quoted += "\\\""; break;
        case '\\': quoted += "\\\\"; break;
        // JSON allows "\/"; the data member, being Base64, has its '/' characters written this
        // way.
        case '/': quoted += "\\/"; break;
        case '\b': quoted += "\\b"; break;
        case '\f': quoted += "\\f"; break;
        case '\n': quoted += "\\n"; break;
        case '\r': quoted += "\\r"; break;
        case '\t': quoted += "\\t"; break;
        default:
            if (byte < 0x20 || byte == 0x7F) {
                quoted += "\\u00";
                quoted.push_back(kHex[byte >> 4]);
                quoted.push_back(kHex[byte & 0x0F]);
            } else {
                quoted.push_back(c);
            }
        }
    }
    quoted.push_back('"');
    return quoted;
}

std::string jsonStringArray(const std::vector<std::string>& items)
{
    // An empty list gives "[]"; items are joined by ", ".
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += jsonString(items[i]);
    }
    text += "]";
    return text;
}

// `value` must already be JSON text. Each member goes on its own two-space-indented line, and the
// last one gets no comma so the object stays valid JSON.
void appendMember(std::string& out, std::string_view key, std::string_view value, bool last)
{
    out += "  ";
    out += jsonString(key);
    out += ": ";
    out += value;
    if (!last)
        out += ",";
    out += "\n";
}

// ------------------------------------------------------------------ reading

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // Padding '=' and every character outside the alphabet give -1, which base64Decode treats as a
    // reason to reject.
    return -1;
}

std::string memberString(const picojson::object& object, const std::string& key)
{
    const auto found = object.find(key);
    // A missing or non-string member reads as an empty string rather than an error.
    if (found == object.end() || !found->second.is<std::string>())
        return {};
    return found->second.get<std::string>();
}

std::vector<std::string> memberTags(const picojson::object& object)
{
    std::vector<std::string> tags;
    const auto found = object.find("tags");
    if (found == object.end() || !found->second.is<picojson::array>())
        return tags;
    for (const auto& item : found->second.get<picojson::array>()) {
        // Non-string and empty tags are dropped silently; a missing or non-array "tags" gives no
        // tags.
        if (item.is<std::string>() && !item.get<std::string>().empty())
            tags.push_back(item.get<std::string>());
    }
    return tags;
}

// Parses one JSON value from the bytes; text after it is ignored.
std::string parseJson(std::span<const std::uint8_t> bytes, picojson::value& out)
{
    // The bytes are viewed as characters without a copy, and no UTF-8 check happens here.
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return parseJsonSafely(text, out);
}

std::string formatVersionText(double truncated)
{
    // %.0f of the largest double prints 309 digits, so 400 characters hold any finite value plus
    // its sign and terminator.
    std::array<char, 400> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.0f", truncated);
    return buffer.data();
}

// Takes the header by value so that whatever was parsed so far travels back with the error.
Header fail(Header header, std::string error)
{
    header.success = false;
    header.error = std::move(error);
    return header;
}

// Checks run in a fixed order (valid JSON, an object, the format tag, a numeric formatVersion
// below 2, then data), so the first failure decides the error text.
Header parseHeader(std::span<const std::uint8_t> bytes)
{
    Header header;
    if (const std::string error = parseJson(bytes, header.document); !error.empty())
        return fail(std::move(header), "not valid JSON: " + error);
    if (!header.document.is<picojson::object>())
        return fail(std::move(header), "top level is not an object");

    const auto& object = header.document.get<picojson::object>();
    const auto format = object.find("format");
    if (format == object.end() || !format->second.is<std::string>()
        || format->second.get<std::string>() != kFormat)
        return fail(std::move(header), "not an tesk-preset file");

    const auto version = object.find("formatVersion");
    if (version == object.end() || !version->second.is<double>())
        return fail(std::move(header), "missing formatVersion");
    // Anything below 2, zero and negative values included, reads as version 1.
    const double truncated = std::trunc(version->second.get<double>());
    // For example, 2.5 truncates to 2 and is refused as "format 2", while 1.9 truncates to 1 and
    // is read.
    if (truncated >= 2.0)
        return fail(std::move(header), "this preset was saved by a newer version (format "
                                           + formatVersionText(truncated)
                                           + "); please update the plugin");

    header.meta.product = memberString(object, "product");
    header.meta.pluginVersion = memberString(object, "pluginVersion");
    header.meta.name = memberString(object, "name");
    header.meta.author = memberString(object, "author");
    header.meta.description = memberString(object, "description");
    header.meta.tags = memberTags(object);
    // Only name, author, description and tags are capped; product and pluginVersion are kept
    // whole.
    limitTexts(header.meta);

    const auto data = object.find("data");
    if (data == object.end() || !data->second.is<std::string>())
        return fail(std::move(header), "missing data");
    // Keeps a pointer instead of copying a possibly large Base64 string.
    header.data = &data->second.get<std::string>();
    header.success = true;
    return header;
}

bool isContinuation(char c)
{
    // A continuation byte has the bit pattern 10xxxxxx.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The continuation bytes a lead byte announces; none for ASCII and for bytes that lead
// nothing.
int announcedContinuations(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    // 0xC0–0xDF lead two-byte sequences, 0xE0–0xEF three-byte ones, and 0xF0–0xF7 four-byte ones.
    if (byte >= 0xC0 && byte <= 0xDF)
        return 1;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 2;
    if (byte >= 0xF0 && byte <= 0xF7)
        return 3;
    return 0;
}

std::string_view fileNameOf(std::string_view path)
{
    // Both separators count, so Windows and POSIX paths give the same file name.
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view stemOf(std::string_view fileName)
{
    const std::size_t dot = fileName.find_last_of('.');
    // A dot at position 0 marks a name such as ".preset", which is kept whole; "a.b.tkp" gives
    // "a.b".
    if (dot == std::string_view::npos || dot == 0)
        return fileName;
    return fileName.substr(0, dot);
}

} // namespace

// ------------------------------------------------------------- text limits

std::string limitText(std::string_view text, std::size_t maxChars)
{
    std::size_t end = 0;
    // Each pass counts one character: a lead byte plus up to the continuations it announces,
    // stopping early at any byte that is not a continuation. For "héllo" with maxChars 2, 'h'
    // moves end to 1 and é (C3 A9) to 3, giving "hé", so a valid sequence is never cut in half.
    for (std::size_t chars = 0; end < text.size() && chars < maxChars; ++chars) {
        const int continuations = announcedContinuations(text[end]);
        ++end;
        for (int i = 0; i < continuations && end < text.size() && isContinuation(text[end]); ++i)
            ++end;
    }
    return std::string(text.substr(0, end));
}

void limitTexts(PresetMeta& meta)
{
    const auto limit = [](std::string& text, std::size_t maxChars) {
        // Characters never outnumber bytes, so text no longer in bytes than the limit already fits
        // and is left alone.
        if (text.size() > maxChars)
            text = limitText(text, maxChars);
    };
    limit(meta.name, kMaxNameChars);
    limit(meta.author, kMaxAuthorChars);
    limit(meta.description, kMaxDescriptionChars);
    for (std::string& tag : meta.tags)
        limit(tag, kMaxTagChars);
}

// ------------------------------------------------------------------- Base64

std::string base64Encode(std::span<const std::uint8_t> bytes)
{
    std::string text;
    // Four characters for each started group of three bytes; 5 bytes reserve 8.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes form 24 bits, written as four 6-bit alphabet indexes.
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8)
                                  | std::uint32_t(bytes[i + 2]);
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back(kBase64Alphabet[group & 0x3F]);
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "==", two give three characters and "="; the
    // single byte 0x4D encodes as "TQ==".
    if (rest == 1) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16;
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (std::uint32_t(bytes[i]) << 16) | (std::uint32_t(bytes[i + 1]) << 8);
        text.push_back(kBase64Alphabet[(group >> 18) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
        text.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
        text.push_back('=');
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text)
{
    // Only whole groups of four are accepted; empty text decodes to no bytes.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool lastGroup = i + 4 == text.size();
        const int a = base64Value(text[i]);
        const int b = base64Value(text[i + 1]);
        if (a < 0 || b < 0)
            return std::nullopt;
        const char third = text[i + 2];
        const char fourth = text[i + 3];
        // "xx==" carries one byte and is allowed only as the last group; a '=' in the third place
        // needs another in the fourth.
        if (third == '=') {
            if (!lastGroup || fourth != '=')
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
            continue;
        }
        const int c = base64Value(third);
        if (c < 0)
            return std::nullopt;
        // "xxx=" carries two bytes, again only in the last group.
        if (fourth == '=') {
            if (!lastGroup)
                return std::nullopt;
            bytes.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
            bytes.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
            continue;
        }
        const int d = base64Value(fourth);
        if (d < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>((a << 2) | (b >> 4)));
        bytes.push_back(static_cast<std::uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
        bytes.push_back(static_cast<std::uint8_t>(((c & 0x03) << 6) | d));
    }
    return bytes;
}

// ------------------------------------------------------------ encode/decode

std::string encodeTkPreset(const PresetDocument& document)
{
    const PresetMeta& meta = document.meta;
    std::string out = "{\n";
    appendMember(out, "format", jsonString(kFormat), false);
    // Always written as 1, which parseHeader's rule reads back as version 1.
    appendMember(out, "formatVersion", "1", false);
    appendMember(out, "product", jsonString(meta.product), false);
    appendMember(out, "pluginVersion", jsonString(meta.pluginVersion), false);
    appendMember(out, "name", jsonString(meta.name), false);
    appendMember(out, "author", jsonString(meta.author), false);
    appendMember(out, "description", jsonString(meta.description), false);
    appendMember(out, "tags", jsonStringArray(meta.tags), false);
    appendMember(out, "data", jsonString(base64Encode(document.data)), true);
    out += "}\n";
    return out;
}

// Header errors pass through unchanged; only a Base64 failure gets its own message.
DecodeResult decodeTkPreset(std::span<const std::uint8_t> bytes)
{
    DecodeResult result;
    Header header = parseHeader(bytes);
    if (!header.success) {
        result.error = std::move(header.error);
        return result;
    }
    auto data = base64Decode(*header.data);
    if (!data) {
        result.error = "data is not valid base64";
        return result;
    }
    result.success = true;
    result.document.meta = std::move(header.meta);
    result.document.data = std::move(*data);
    return result;
}

// Skips Base64 decoding, so a file whose data is corrupt still yields its metadata.
std::optional<PresetMeta> readTkPresetMeta(std::span<const std::uint8_t> bytes)
{
    Header header = parseHeader(bytes);
    if (!header.success)
        return std::nullopt;
    return std::move(header.meta);
}

// ------------------------------------------------------------ TkPresetCodec

TkPresetCodec::TkPresetCodec(std::vector<std::string> extensions)
    : extensionList(std::move(extensions))
{
}

std::vector<std::string> TkPresetCodec::extensions() const
{
    // Returns a copy, so callers cannot change the codec's list.
    return extensionList;
}

std::optional<PresetMeta> TkPresetCodec::readMetadata(std::span<const std::uint8_t> bytes,
                                                      std::string_view path) const
{
    auto meta = readTkPresetMeta(bytes);
    // An empty name, stored or missing, falls back to the file's stem: "/p/Warm Pad.tkp" gives
    // "Warm Pad", capped to kMaxNameChars like a stored name.
    if (meta && meta->name.empty())
        meta->name = limitText(stemOf(fileNameOf(path)), kMaxNameChars);
    return meta;
}

} // namespace tesk::db
