#include "preset_names.h"

#include <cstdint>
#include <vector>

namespace tesk::db {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

bool isScalarValue(char32_t value)
{
    return value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

bool isLeadByte(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

// Lenient on purpose: overlong forms decode to their value (so an overlong
// "/" is still caught as "/"), and every undecodable byte becomes U+FFFD on
// its own. A surrogate or a value past U+10FFFF is no character and becomes
// one U+FFFD, so the name's UTF-8 stays valid.
std::vector<char32_t> decodeUtf8Leniently(std::string_view text)
{
    std::vector<char32_t> codePoints;
    codePoints.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto lead = static_cast<unsigned char>(text[pos]);
        if (lead < 0x80) {
            codePoints.push_back(lead);
            ++pos;
            continue;
        }
        std::size_t length = 0;
        char32_t value = 0;
        if (lead >= 0xC0 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF7) {
            length = 4;
            value = lead & 0x07;
        }
        bool complete = length != 0 && pos + length <= text.size();
        for (std::size_t i = 1; complete && i < length; ++i) {
            const auto byte = static_cast<unsigned char>(text[pos + i]);
            complete = isContinuation(byte);
            value = (value << 6) | (byte & 0x3F);
        }
        if (complete) {
            codePoints.push_back(isScalarValue(value) ? value : kReplacement);
            pos += length;
        } else {
            codePoints.push_back(kReplacement);
            ++pos;
        }
    }
    return codePoints;
}

bool isWhiteSpace(char32_t c)
{
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A)
        || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isDropped(char32_t c)
{
    switch (c) {
    case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
    case 0xFEFF:
        return true;
    default:
        break;
    }
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || (c >= 0x200B && c <= 0x200F)
        || (c >= 0x202A && c <= 0x202E);
}

void appendUtf8(std::string& out, char32_t c)
{
    const auto put = [&out](std::uint32_t byte) { out.push_back(static_cast<char>(byte)); };
    const auto value = static_cast<std::uint32_t>(c);
    if (value < 0x80) {
        put(value);
    } else if (value < 0x800) {
        put(0xC0 | (value >> 6));
        put(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        put(0xE0 | (value >> 12));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    } else {
        put(0xF0 | (value >> 18));
        put(0x80 | ((value >> 12) & 0x3F));
        put(0x80 | ((value >> 6) & 0x3F));
        put(0x80 | (value & 0x3F));
    }
}

std::string collapseAndFilter(const std::vector<char32_t>& codePoints)
{
    std::string out;
    bool emitted = false;
    bool pendingSpace = false;
    for (const char32_t c : codePoints) {
        if (isWhiteSpace(c)) {
            pendingSpace = emitted;
        } else if (!isDropped(c)) {
            if (pendingSpace)
                out.push_back(' ');
            appendUtf8(out, c);
            emitted = true;
            pendingSpace = false;
        }
    }
    return out;
}

// Dots and spaces at the end go together, as many as there are: trimming
// only the dots first would leave "a." of "a. ." for the next pass to trim.
void trimEnd(std::string& name)
{
    const std::size_t lastKept = name.find_last_not_of(". ");
    name.erase(lastKept == std::string::npos ? 0 : lastKept + 1);
}

void trimEdges(std::string& name)
{
    trimEnd(name);
    const std::size_t firstKept = name.find_first_not_of(". ");
    name.erase(0, firstKept == std::string::npos ? name.size() : firstKept);
}

// Cuts at the last character boundary within the limit; the cut may leave a
// dot or space at the end.
void limitLength(std::string& name)
{
    if (name.size() <= kMaxBaseNameBytes)
        return;
    std::size_t end = kMaxBaseNameBytes;
    while (end > 0 && !isLeadByte(name[end]))
        --end;
    name.erase(end);
    trimEnd(name);
}

} // namespace

std::string sanitizeBaseName(std::string_view name)
{
    std::string result = collapseAndFilter(decodeUtf8Leniently(name));
    trimEdges(result);
    limitLength(result);
    return result;
}

std::string uniqueFileName(std::string_view base,
                           std::string_view ext,
                           const std::function<bool(std::string_view)>& exists)
{
    std::string candidate = std::string(base) + std::string(ext);
    if (!exists(candidate))
        return candidate;
    for (int i = 2; i <= 99999; ++i) {
        candidate = std::string(base) + " (" + std::to_string(i) + ")" + std::string(ext);
        if (!exists(candidate))
            break;
    }
    return candidate;
}

} // namespace tesk::db
