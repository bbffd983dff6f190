#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

/** XML from outside (a host's state, the default state file), checked before it reaches
    JUCE's XML reader. That reader trusts its input: a processing instruction inside an
    element makes it loop forever, a DOCTYPE entity that names itself recurses until the
    stack ends, a broken UTF-8 sequence makes it read past the text, deep nesting exhausts
    the stack and a repeated attribute survives into the next save. Only well-formed XML
    of the kind JUCE writes gets through: UTF-8, an optional XML declaration, elements,
    attributes, text, comments, CDATA and the predefined and numeric character references.
    No DOCTYPE and no other processing instruction. */
namespace shaper::SafeXml
{
/** A real state is about 12 KB: room for twenty times that. JUCE keeps every name it
    reads in one sorted list for the whole process, and each new name moves the list, so
    a megabyte of distinct names would take seconds to read. */
inline constexpr std::size_t kMaxBytes = 256 * 1024;

/** A real state nests two elements deep. JUCE reads each level with a few hundred bytes of
    stack, and writes the default state file indenting every level. */
inline constexpr int kMaxDepth = 32;

/** A real element carries two attributes. JUCE looks attributes up one by one, so an
    element with a hundred thousand of them would take a minute to save. */
inline constexpr int kMaxAttributes = 256;

/** The marker juce::AudioProcessor::copyXmlToBinary puts in front of the text. */
inline constexpr juce::uint32 kBinaryMarker = 0x21324356;

/** Whether the text may be handed to JUCE's XML reader, with the reason when not. */
juce::Result check(std::string_view text);

/** The document element of checked text; null when the check or JUCE's reader refuses it. */
std::unique_ptr<juce::XmlElement> parse(std::string_view text);

/** The document element of the block juce::AudioProcessor::copyXmlToBinary writes (a
    marker, the text's length, the text); null for anything else. */
std::unique_ptr<juce::XmlElement> parseBinary(const void* data, int sizeInBytes);

/** The document element of an XML file; null when it cannot be read or is refused. */
std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file);
} // namespace shaper::SafeXml
