#include "sqlite_text.h"

#include <algorithm>
#include <vector>

namespace tesk::db::sqlite_text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

unsigned char foldAscii(unsigned char byte)
{
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte + 32) : byte;
}

// The payload bits of a lead byte of 0xC0 or more, as SQLite's decoder takes them.
std::uint32_t leadBits(unsigned char lead)
{
    if (lead < 0xE0)
        return lead & 0x1F;
    if (lead < 0xF0)
        return lead & 0x0F;
    if (lead < 0xF8)
        return lead & 0x07;
    if (lead < 0xFC)
        return lead & 0x03;
    if (lead < 0xFE)
        return lead & 0x01;
    return 0;
}

// The characters LIKE compares: up to the first NUL, a lead byte takes every
// continuation byte after it, a stray continuation byte stands alone, and an
// overlong form, a surrogate, U+FFFE and U+FFFF read as U+FFFD. ASCII capitals
// are folded, since LIKE ignores their case.
std::vector<char32_t> likeCharacters(std::string_view text)
{
    std::vector<char32_t> characters;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead == 0)
            break;
        if (lead < 0xC0) {
            characters.push_back(foldAscii(lead));
            continue;
        }
        std::uint32_t c = leadBits(lead);
        while (i < text.size() && isContinuation(static_cast<unsigned char>(text[i])))
            c = (c << 6) + (static_cast<unsigned char>(text[i++]) & 0x3F);
        if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
            c = kReplacement;
        characters.push_back(c);
    }
    return characters;
}

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t wellFormedSequence(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    std::uint32_t c = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[at + k]);
        if (!isContinuation(byte))
            return 0;
        c = (c << 6) | (byte & 0x3F);
    }
    const std::uint32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
        return 0;
    return length;
}

} // namespace

bool likeContains(std::string_view text, std::string_view term)
{
    const std::vector<char32_t> haystack = likeCharacters(text);
    const std::vector<char32_t> needle = likeCharacters(term);
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

bool isPlain(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == 0 || (byte >= 'A' && byte <= 'Z'))
                return false;
            ++i;
            continue;
        }
        const std::size_t length = wellFormedSequence(text, i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

std::int64_t instr(std::string_view haystack, std::string_view needle)
{
    if (needle.empty())
        return 1;
    std::int64_t position = 1;
    std::size_t at = 0;
    while (needle.size() <= haystack.size() - at) {
        if (haystack.compare(at, needle.size(), needle) == 0)
            return position;
        ++position;
        do
            ++at;
        while (at < haystack.size() && isContinuation(static_cast<unsigned char>(haystack[at])));
    }
    return 0;
}

int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t shorter = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < shorter; ++i) {
        const int difference =
            foldAscii(static_cast<unsigned char>(a[i])) - foldAscii(static_cast<unsigned char>(b[i]));
        if (difference != 0)
            return difference;
        if (a[i] == 0)
            break;  // NOCASE stops at a NUL; the lengths decide
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string noCaseKey(std::string_view text)
{
    // NOCASE compares the texts up to the first NUL of either and then their
    // lengths, so the key is the length and the folded bytes up to that NUL.
    std::string key = std::to_string(text.size()) + ':';
    for (const char c : text) {
        key.push_back(static_cast<char>(foldAscii(static_cast<unsigned char>(c))));
        if (c == 0)
            break;
    }
    return key;
}

} // namespace tesk::db::sqlite_text
