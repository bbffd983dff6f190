/*
 * Checks and mends UTF-8 that comes from outside, and reads files up to a size limit.
 * measureSequence is the one decoding step: it sizes the sequence at a position from the lead
 * byte's entry in leadOf. Both isValidUtf8 and fromOutside walk the bytes by its result, so the
 * check and the mending always agree on where a sequence ends. readFile returns raw bytes, which
 * callers then pass through fromOutside or exactlyFromOutside.
 */
#include "OutsideText.h"

#include <filesystem>
#include <string>

namespace tesk::ui::text
{
namespace
{
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The bytes a lead byte may be followed by; the first continuation's range is narrower
// after some leads, which is what rules out overlong forms, surrogates and values past
// U+10FFFF without decoding.
struct Lead
{
    int length = 0;
    unsigned char firstLow = 0x80;
    unsigned char firstHigh = 0xBF;
};

// Bytes 0x80 to 0xC1 and 0xF5 to 0xFF fall to the default length 0, so they never start a
// sequence; 0xC0 and 0xC1 could only begin overlong two-byte forms.
Lead leadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2};
    if (byte == 0xE0)
        return {3, 0xA0, 0xBF};
    if (byte == 0xED)
        return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF)
        return {3};
    if (byte == 0xF0)
        return {4, 0x90, 0xBF};
    if (byte == 0xF4)
        return {4, 0x80, 0x8F};
    if (byte >= 0xF1 && byte <= 0xF3)
        return {4};
    return {};
}

/** The length of the well-formed sequence at `pos` (1 for ASCII); otherwise minus the
    length of its maximal invalid part, which is at least one byte. */
int measureSequence(std::string_view bytes, std::size_t pos)
{
    const auto byte = static_cast<unsigned char>(bytes[pos]);

    if (byte < 0x80)
        return 1;

    const auto lead = leadOf(byte);

    if (lead.length == 0)
        return -1;

    // Continuations are checked in order, and the first bad or missing one ends the invalid part.
    // F0 80 fails at i == 1, since F0 wants 0x90 to 0xBF, and gives -1: only F0 is skipped, and 80
    // is then measured on its own. E2 82 at the end of the text gives -2.
    for (int i = 1; i < lead.length; ++i)
    {
        const auto at = pos + static_cast<std::size_t>(i);

        if (at >= bytes.size())
            return -i;

        const auto next = static_cast<unsigned char>(bytes[at]);
        const auto low = i == 1 ? lead.firstLow : static_cast<unsigned char>(0x80);
        const auto high = i == 1 ? lead.firstHigh : static_cast<unsigned char>(0xBF);

        if (next < low || next > high)
            return -i;
    }

    return lead.length;
}
} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();)
    {
        const auto length = measureSequence(bytes, pos);

        if (length < 0)
            return false;

        pos += static_cast<std::size_t>(length);
    }

    return true;
}

bool isValidUtf8WithoutNul(std::string_view bytes)
{
    return bytes.find('\0') == std::string_view::npos && isValidUtf8(bytes);
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };

    // The length follows the code point's size: 0xE9 is below 0x800, so it becomes 0xC0 | 0x03 =
    // 0xC3, then 0x80 | 0x29 = 0xA9.
    if (codePoint < 0x80)
    {
        put(codePoint);
    }
    else if (codePoint < 0x800)
    {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    }
    else if (codePoint < 0x10000)
    {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
    else
    {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

std::optional<std::string> readFile(const juce::File& file, std::size_t maxBytes)
{
    const auto path = file.getFullPathName().toStdString();
    const std::u8string utf8Path(path.begin(), path.end());
    std::error_code error;

    // Asked with an error code, so a missing file or an unusable path gives false rather than an
    // exception.
    if (!std::filesystem::is_regular_file(std::filesystem::path(utf8Path), error))
        return std::nullopt;

    juce::FileInputStream in(file);

    if (!in.openedOk())
        return std::nullopt;

    juce::MemoryBlock block;
    // Asking for one byte more than allowed is what tells an oversized file from one of exactly
    // maxBytes: with maxBytes 4, a 5-byte file yields 5 bytes and is refused, and a 4-byte file
    // yields 4 and is kept.
    in.readIntoMemoryBlock(block, static_cast<ssize_t>(maxBytes + 1));

    if (block.getSize() > maxBytes)
        return std::nullopt;

    std::string bytes(static_cast<const char*>(block.getData()), block.getSize());

    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);

    return bytes;
}

juce::String fromOutside(std::string_view bytes)
{
    std::string mended;
    mended.reserve(bytes.size());

    for (std::size_t pos = 0; pos < bytes.size();)
    {
        const auto length = measureSequence(bytes, pos);

        // NUL measures 1, so it is replaced and skipped alone; an invalid part is skipped by its
        // whole negated length.
        if (length < 0 || bytes[pos] == '\0')
        {
            mended += kReplacement;
            pos += static_cast<std::size_t>(length < 0 ? -length : length);
            continue;
        }

        mended.append(bytes.substr(pos, static_cast<std::size_t>(length)));
        pos += static_cast<std::size_t>(length);
    }

    return juce::String::fromUTF8(mended.data(), static_cast<int>(mended.size()));
}

std::optional<juce::String> exactlyFromOutside(std::string_view bytes)
{
    if (!isValidUtf8WithoutNul(bytes))
        return std::nullopt;

    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace tesk::ui::text
