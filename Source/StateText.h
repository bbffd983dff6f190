#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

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

/** The tree of an element the reader passed: the element's name is the type, each attribute
    a property holding its text, each child element a child. Unlike juce::ValueTree::fromXml
    it keeps an attribute named "base64:..." as text: JUCE would make it a block of the size
    the text names ("2000000000." asks for two gigabytes, "-1." throws) and write the block
    back in its own encoding. As text it comes back out as it came in. */
juce::ValueTree toTree(const juce::XmlElement& element);
} // namespace shaper::StateText
