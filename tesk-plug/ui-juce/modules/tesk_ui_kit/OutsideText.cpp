#include "OutsideText.h"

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

juce::String fromOutside(std::string_view bytes)
{
    std::string mended;
    mended.reserve(bytes.size());

    for (std::size_t pos = 0; pos < bytes.size();)
    {
        const auto length = measureSequence(bytes, pos);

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
    if (!isValidUtf8(bytes) || bytes.find('\0') != std::string_view::npos)
        return std::nullopt;

    return juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()));
}
} // namespace tesk::ui::text
