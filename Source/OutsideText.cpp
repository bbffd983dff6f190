#include "OutsideText.h"

#include <filesystem>

namespace shaper::OutsideText
{
namespace
{
bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the sequence a lead byte starts and the smallest code point it may carry
// (anything smaller is an overlong form); 0 for bytes that cannot start one.
struct Lead
{
    int length;
    char32_t lowest;
    char32_t bits;
};

Lead leadOf(unsigned char byte)
{
    if (byte >= 0xC2 && byte <= 0xDF)
        return {2, 0x80, byte & 0x1Fu};

    if (byte >= 0xE0 && byte <= 0xEF)
        return {3, 0x800, byte & 0x0Fu};

    if (byte >= 0xF0 && byte <= 0xF4)
        return {4, 0x10000, byte & 0x07u};

    return {0, 0, 0};
}
} // namespace

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t pos = 0; pos < bytes.size();)
    {
        const auto byte = static_cast<unsigned char>(bytes[pos]);

        if (byte == 0)
            return false;

        if (byte < 0x80)
        {
            ++pos;
            continue;
        }

        const auto lead = leadOf(byte);

        if (lead.length == 0 || bytes.size() - pos < static_cast<std::size_t>(lead.length))
            return false;

        char32_t value = lead.bits;

        for (int i = 1; i < lead.length; ++i)
        {
            const auto next = static_cast<unsigned char>(bytes[pos + static_cast<std::size_t>(i)]);

            if (!isContinuation(next))
                return false;

            value = (value << 6) | (next & 0x3Fu);
        }

        if (value < lead.lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;

        pos += static_cast<std::size_t>(lead.length);
    }

    return true;
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };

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
    // Only a regular file: opening a named pipe would wait for a writer that never comes.
    const auto path = file.getFullPathName().toStdString();
    const std::u8string utf8Path(path.begin(), path.end());
    std::error_code error;

    if (!std::filesystem::is_regular_file(std::filesystem::path(utf8Path), error))
        return std::nullopt;

    juce::FileInputStream in(file);

    if (!in.openedOk())
        return std::nullopt;

    juce::MemoryBlock block;
    in.readIntoMemoryBlock(block, static_cast<ssize_t>(maxBytes + 1));

    if (block.getSize() > maxBytes)
        return std::nullopt;

    std::string bytes(static_cast<const char*>(block.getData()), block.getSize());

    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);

    return bytes;
}
} // namespace shaper::OutsideText
