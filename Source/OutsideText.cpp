/*
 * Gathers the checks for bytes arriving from outside. isValidUtf8 adds a NUL test to the kit's
 * UTF-8 validator, appendUtf8 encodes one code point, and readFile loads a regular file of bounded
 * size and drops a leading byte-order mark.
 */
#include "OutsideText.h"

#include <tesk_ui_kit/OutsideText.h>

#include <filesystem>

namespace shaper::OutsideText
{
bool isValidUtf8(std::string_view bytes)
{
    return bytes.find('\0') == std::string_view::npos && tesk::ui::text::isValidUtf8(bytes);
}

void appendUtf8(std::string& out, char32_t codePoint)
{
    const auto put = [&out](char32_t byte) { out.push_back(static_cast<char>(byte)); };

    // The thresholds 0x80, 0x800 and 0x10000 choose one to four bytes: U+00E9 becomes 0xC3 0xA9.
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
    // toStdString gives UTF-8, so the path goes through u8string for std::filesystem to read it as
    // UTF-8.
    const std::u8string utf8Path(path.begin(), path.end());
    std::error_code error;

    if (!std::filesystem::is_regular_file(std::filesystem::path(utf8Path), error))
        return std::nullopt;

    juce::FileInputStream in(file);

    if (!in.openedOk())
        return std::nullopt;

    juce::MemoryBlock block;
    // One byte past the limit is requested, so a longer file shows up as larger than maxBytes.
    in.readIntoMemoryBlock(block, static_cast<ssize_t>(maxBytes + 1));

    if (block.getSize() > maxBytes)
        return std::nullopt;

    std::string bytes(static_cast<const char*>(block.getData()), block.getSize());

    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0)
        bytes.erase(0, 3);

    return bytes;
}
} // namespace shaper::OutsideText
