#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <string_view>

/** A preset's texts (from its file, the index or the settings) as the preset UI shows and
    edits them: checked as outside text, within the preset format's limits, and on one
    line. Fields and views that get their text here never hold more than a JUCE
    TextEditor can (it counts a word's characters in 16 bits). */
namespace tesk::ui::presets::PresetTexts
{
/** What a preset is called whose name shows nothing: the name the library gives a preset
    saved without one. */
const juce::String& untitled();

/** The bytes as outside text, cut after `maxChars` characters, with every line break and
    other control character a space, as JUCE's single-line editors take pasted lines. */
juce::String oneLine(std::string_view bytes, std::size_t maxChars);

/** A name as shown and edited; untitled() when it holds nothing visible. */
juce::String name(std::string_view bytes);
juce::String author(std::string_view bytes);
juce::String description(std::string_view bytes);
juce::String tag(std::string_view bytes);

/** True when the text shows nothing: only white space, control characters and characters
    drawn with no width (zero-width spaces and joiners, bidirectional marks, variation
    selectors, fillers and the like). */
bool isBlank(const juce::String& text);

/** A single-line field that takes at most `maxChars` characters, typed or pasted. */
void limitField(juce::TextEditor& field, std::size_t maxChars);
} // namespace tesk::ui::presets::PresetTexts
