/*
 * Turns a value tree into XML text in the host's single-line form or the indented file form, and
 * writes it in the marker, length and text block that SafeXml::parseBinary reads. It also checks
 * text against SafeXml's size limit and rules, and turns an XML element back into a value tree.
 */
#include "StateText.h"

#include "SafeXml.h"


namespace shaper::StateText
{
juce::String render(const juce::ValueTree& state, Form form)
{
    const auto xml = state.createXml();

    // createXml gives null for an invalid tree, and the caller then gets an empty string.
    if (xml == nullptr)
        return {};

    // The same formats juce::AudioProcessor::copyXmlToBinary and XmlElement::toString use.
    const juce::XmlElement::TextFormat fileFormat;
    return xml->toString(form == Form::host ? fileFormat.singleLine() : fileFormat);
}

void writeBinary(const juce::String& text, juce::MemoryBlock& block)
{
    const auto bytes = text.getNumBytesAsUTF8();
    juce::MemoryOutputStream out(block, false);
    out.writeInt(static_cast<int>(SafeXml::kBinaryMarker));
    out.writeInt(static_cast<int>(bytes));
    out.write(text.toRawUTF8(), bytes);
    // The zero byte follows the text as in copyXmlToBinary's block, and the stored length does not
    // count it.
    out.writeByte(0);
}

bool isReadable(const juce::String& text, std::size_t spareBytes)
{
    const auto bytes = text.getNumBytesAsUTF8();

    // spareBytes holds room for text added later. For example, 260000 bytes of text with 3000
    // spare goes over the 262144-byte limit.
    return bytes + spareBytes <= SafeXml::kMaxBytes
           && SafeXml::check(std::string_view(text.toRawUTF8(), bytes)).wasOk();
}

juce::String longestLaterText(const juce::var& value)
{
    const auto text = value.toString();
    const juce::String longest(kLongestValueText.data(), kLongestValueText.size());

    // Digits, signs, points and exponents stand in the XML as they are.
    if (!text.containsOnly("0123456789+-.eE"))
        return text + longest;

    // Numeric text gives the longer of itself and kLongestValueText, so "0.5" gives
    // kLongestValueText. Any other text gets kLongestValueText appended, so both lengths count.
    return text.length() > longest.length() ? text : longest;
}

juce::ValueTree toTree(const juce::XmlElement& element)
{
    juce::ValueTree tree(element.getTagName());

    // setProperty replaces a name that is already set, so a repeated attribute keeps only its last
    // value.
    for (int i = 0; i < element.getNumAttributes(); ++i)
        tree.setProperty(element.getAttributeName(i), element.getAttributeValue(i), nullptr);

    // A value tree has no text; JUCE's own conversion drops text elements too.
    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild(toTree(*child), nullptr);

    return tree;
}
} // namespace shaper::StateText
