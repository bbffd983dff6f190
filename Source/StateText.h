#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <string_view>

/** The state as the text the plug-in writes, and the tree of the text the state reader
    passed. What the plug-in writes has to get through its own reader (SafeXml) again: a
    state it refuses loses every value the user set. */
namespace shaper::StateText
{
/** Where a state goes. host: projects and presets, on one line inside JUCE's binary XML
    block. file: the default state file, in JUCE's default text format (the XML declaration,
    each element on a line of its own indented by its depth, long attribute lists wrapped
    and indented to the element's name, "\r\n" line ends). */
enum class Form
{
    host,
    file
};

/** The text of a state tree in the given form, as JUCE writes it. */
juce::String render(const juce::ValueTree& state, Form form);

/** JUCE's binary XML block around the text, as juce::AudioProcessor::copyXmlToBinary
    writes it: the marker, the text's length in bytes, the text and a NUL. */
void writeBinary(const juce::String& text, juce::MemoryBlock& block);

/** Whether the state reader takes the text, with at least spareBytes left below its size
    limit. */
bool isReadable(const juce::String& text, std::size_t spareBytes = 0);

/** The longest text JUCE writes for a value of any parameter: a value of magnitude 1e-5 to
    1e-4 gets 20 decimals, and a negative one (a curve point's curvature) a sign before "0.".
    Every other value in any parameter's range is shorter. */
inline constexpr std::string_view kLongestValueText = "-0.00001234567911711335";

/** The longest text a parameter's value may have at a later save: the text it has now until
    it changes (a loaded text may be longer than any JUCE writes), then one of at most
    kLongestValueText's length. A text whose characters may take escapes counts in full
    beside the longest; no value at all counts as the longest. */
juce::String longestLaterText(const juce::var& value);

/** The tree of an element the reader passed: the element's name is the type, each attribute
    a property holding its text, each child element a child. Unlike juce::ValueTree::fromXml
    it keeps an attribute named "base64:..." as text: JUCE would make it a block of the size
    the text names ("2000000000." asks for two gigabytes, "-1." throws) and write the block
    back in its own encoding. As text it comes back out as it came in. */
juce::ValueTree toTree(const juce::XmlElement& element);
} // namespace shaper::StateText
