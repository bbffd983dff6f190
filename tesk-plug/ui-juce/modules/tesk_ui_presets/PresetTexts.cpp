/*
 * Turns preset texts from files, the index or settings into strings the UI can show and edit.
 * oneLine() cuts the text to the format's character limit and replaces every control character
 * with a space. name() also replaces a name that shows nothing with untitled(). isBlank() counts
 * white space, control characters and zero-width characters as empty.
 */
#include "PresetTexts.h"

#include <tesk_ui_kit/OutsideText.h>

#include <preset_file.h>

#include <algorithm>
#include <climits>

namespace tesk::ui::presets::PresetTexts
{
namespace
{
// Every character this accepts becomes a space in oneLine(), including the line and paragraph
// separators, so no line break survives.
bool isControl(juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Used only by isBlank(). The space characters themselves are kept in the text.
bool isWhiteSpace(juce::juce_wchar c)
{
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Unicode's default-ignorable code points (drawn as nothing when a font has no glyph for
// them), and the blank Braille pattern, which fonts draw empty.
bool isInvisible(juce::juce_wchar c)
{
    return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
           c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x2800 || c == 0x3164 ||
           (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
           (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// Lets oneLine() return the text untouched in the common case that needs no replacing.
bool hasControl(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
        if (isControl(p.getAndAdvance()))
            return true;

    return false;
}
} // namespace

const juce::String& untitled()
{
    static const juce::String text{"Untitled"};
    return text;
}

// Each control character becomes exactly one space, so the cut length from the step above still
// holds afterwards.
juce::String oneLine(std::string_view bytes, std::size_t maxChars)
{
    auto text = tesk::ui::text::fromOutside(tesk::db::limitText(bytes, maxChars));

    // A broken sequence the cut counts as one character becomes one U+FFFD per byte.
    const auto limit = (int)std::min<std::size_t>(maxChars, INT_MAX);
    if (text.length() > limit)
        text = text.substring(0, limit);

    if (!hasControl(text))
        return text;

    juce::String single;
    single.preallocateBytes(text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        single += isControl(c) ? juce::juce_wchar(' ') : c;
    }

    return single;
}

// A name made only of spaces, zero-width characters or controls shows as untitled(). Any other
// text is returned as cut.
juce::String name(std::string_view bytes)
{
    auto text = oneLine(bytes, tesk::db::kMaxNameChars);
    return isBlank(text) ? untitled() : text;
}

juce::String author(std::string_view bytes)
{
    return oneLine(bytes, tesk::db::kMaxAuthorChars);
}

juce::String description(std::string_view bytes)
{
    return oneLine(bytes, tesk::db::kMaxDescriptionChars);
}

juce::String tag(std::string_view bytes)
{
    return oneLine(bytes, tesk::db::kMaxTagChars);
}

bool isBlank(const juce::String& text)
{
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (!isControl(c) && !isWhiteSpace(c) && !isInvisible(c))
            return false;
    }

    return true;
}

// setInputRestrictions takes an int, so larger limits are clamped to INT_MAX.
void limitField(juce::TextEditor& field, std::size_t maxChars)
{
    field.setInputRestrictions((int)std::min<std::size_t>(maxChars, INT_MAX));
}
} // namespace tesk::ui::presets::PresetTexts
