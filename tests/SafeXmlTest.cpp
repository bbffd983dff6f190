/*
 * Checks SafeXml against JUCE's XML reader. check returns a juce::Result, parse returns a pointer
 * that is null on refusal, and parseBinary reads the block that AudioProcessor::copyXmlToBinary
 * writes. Every refusal case must fail both check and parse, and every well-formed case must pass
 * both, so the two share one set of rules. Elements JUCE builds are written in its multi-line and
 * single-line formats and must parse back equivalent. The binary test sets parseBinary's header
 * and length handling beside JUCE's own.
 */
#include "SafeXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
namespace SafeXml = shaper::SafeXml;

// nested(2) gives "<a><a></a></a>", so depth is exactly the element nesting. nested(0) is the
// empty string, which is refused.
std::string nested(int depth)
{
    std::string text;

    for (int i = 0; i < depth; ++i)
        text += "<a>";

    for (int i = 0; i < depth; ++i)
        text += "</a>";

    return text;
}

// Gives <a n0="" n1="" .../> with distinct names, so only the attribute-count limit can trip and
// never the repeated-attribute check.
std::string withAttributes(int count)
{
    std::string text = "<a";

    for (int i = 0; i < count; ++i)
        text += " n" + std::to_string(i) + "=\"\"";

    return text + "/>";
}

TEST(SafeXml, RefusesWhatJuceCannotReadSafely)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    const std::vector<Case> cases{
        // JUCE's reader loops forever on these 13 bytes.
        {"instruction then text in an element", "<a><?x?>b</a>"},
        {"instruction after the declaration", "<?xml version=\"1.0\"?><?x?><a/>"},
        {"instruction after the root", "<a/><?x?>"},
        {"instruction named like the declaration", "<?xml-stylesheet href=\"x\"?><a/>"},
        // A DOCTYPE entity naming itself recurses until the stack ends; a SYSTEM one reads a file.
        {"self-referencing entity", "<!DOCTYPE a [<!ENTITY e \"&xe;\">]><a b=\"&e;\"/>"},
        {"DOCTYPE", "<!DOCTYPE a><a/>"},
        {"DOCTYPE inside", "<a><!DOCTYPE a></a>"},
        {"unknown entity", "<a b=\"&e;\"/>"},
        {"reference without end", "<a>&amp</a>"},
        // JUCE steps over a lead byte's missing continuation bytes, past the text's end.
        {"lead byte at the end", "<a b=\"\xFF"},
        {"lead byte before the end", "<a>\xF0</a>"},
        {"stray continuation byte", "<a b=\"\x80\"/>"},
        {"overlong form", "<a b=\"\xC0\xBC\"/>"},
        {"surrogate", "<a b=\"\xED\xA0\x80\"/>"},
        {"past U+10FFFF", "<a b=\"\xF4\x90\x80\x80\"/>"},
        {"control character", "<a b=\"\x01\"/>"},
        {"NUL", std::string("<a/>\0", 5)},
        // A repeated attribute survives into the next save and loses one value.
        {"repeated attribute", "<a v=\"2\" v=\"0\"/>"},
        {"repeated attribute, other quotes", "<a v=\"2\" w='1' v='0'/>"},
        {"character reference to a surrogate", "<a b=\"&#xD800;\"/>"},
        {"character reference past U+10FFFF", "<a b=\"&#x110000;\"/>"},
        {"character reference to NUL", "<a b=\"&#0;\"/>"},
        {"character reference with too many digits", "<a b=\"&#0000000000065;\"/>"},
        {"deeper than the limit", nested(SafeXml::kMaxDepth + 1)},
        {"40,000 levels", nested(40000)},
        {"more attributes than the limit", withAttributes(SafeXml::kMaxAttributes + 1)},
        {"larger than the limit", "<a>" + std::string(SafeXml::kMaxBytes, ' ') + "</a>"},
        // Not well-formed, where JUCE would read something anyway.
        {"nothing", ""},
        {"text only", "just text"},
        {"comment only", "<!-- c -->"},
        {"mismatched end tag", "<a><b></a></b>"},
        {"unclosed", "<a><b/>"},
        {"second root", "<a/><b/>"},
        {"text after the root", "<a/>x"},
        {"less-than in a value", "<a b=\"<\"/>"},
        {"attributes without space", "<a b=\"1\"c=\"2\"/>"},
        {"value without quotes", "<a b=1/>"},
        {"space after <", "< a/>"},
        {"non-ASCII name", "<\xC3\xA4/>"},
        {"unterminated comment", "<a><!-- </a>"},
        {"unterminated CDATA", "<a><![CDATA[ </a>"},
    };

    // check and parse must agree on every refused input, so no caller can reach JUCE's reader
    // through either one.
    for (const auto& c : cases)
    {
        EXPECT_TRUE(SafeXml::check(c.text).failed()) << c.what;
        EXPECT_EQ(SafeXml::parse(c.text), nullptr) << c.what;
    }
}

TEST(SafeXml, PassesWellFormedXmlOn)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    const std::vector<Case> cases{
        {"bare element", "<a/>"},
        {"declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<a>\r\n  <b c=\"1\"/>\r\n</a>\r\n"},
        {"declaration without attributes", "<?xml?><a/>"},
        {"comments around and inside", "<!-- c --><a><!-- d -->x<!-- e --></a><!-- f -->"},
        {"CDATA", "<a><![CDATA[<b>&</b>]]></a>"},
        {"references", "<a b=\"&amp;&lt;&gt;&quot;&apos;&#65;&#x1F3B9;&#X41;&#1;&#0000065;\">&#10;&amp;</a>"},
        {"single quotes and spaces around =", "<a b = 'x\"y' c\t=\r\n\"2\"/>"},
        {"raw UTF-8", "<a b=\"\xC3\xA9\xF0\x9F\x8E\xB9\">\xE2\x80\x94</a>"},
        {"names JUCE reads", "<a:b.c-d_1 e-f.g:h=\"\"/>"},
        {"at the depth limit", nested(SafeXml::kMaxDepth)},
        {"at the attribute limit", withAttributes(SafeXml::kMaxAttributes)},
        {"at the size limit", "<a>" + std::string(SafeXml::kMaxBytes - 7, ' ') + "</a>"},
    };

    for (const auto& c : cases)
    {
        // check is called a second time only to print its error message when the first call fails.
        EXPECT_TRUE(SafeXml::check(c.text).wasOk()) << c.what << ": " << SafeXml::check(c.text).getErrorMessage();
        EXPECT_NE(SafeXml::parse(c.text), nullptr) << c.what;
    }
}

// Whatever JUCE writes, in both of its forms, reads back the same.
TEST(SafeXml, ReadsWhatJuceWrites)
{
    juce::XmlElement root("TeskShaperState");
    root.setAttribute("selectedBand", 2);
    // The value holds each character JUCE must escape (quotes, <, >, &, tab, newline and a 0x01
    // control byte) plus multi-byte UTF-8, so each of its escapes has to read back.
    root.setAttribute("text", juce::String::fromUTF8("a\"b'c<d>e&f\tg\nh\x01i \xC3\xA9 \xF0\x9F\x8E\xB9"));

    for (int i = 0; i < 3; ++i)
    {
        auto* child = root.createNewChildElement("PARAM");
        child->setAttribute("id", "p" + juce::String(i));
        child->setAttribute("value", 0.1 * i);
    }

    root.addTextElement("text & more");

    for (const auto& format : {juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine()})
    {
        const auto text = root.toString(format).toStdString();
        const auto parsed = SafeXml::parse(text);
        ASSERT_NE(parsed, nullptr) << text;
        // With false, attributes must also appear in the same order as in root.
        EXPECT_TRUE(parsed->isEquivalentTo(&root, false)) << text;
    }
}

TEST(SafeXml, BinaryBlockReadsLikeJuces)
{
    // Builds a block with the same layout as the one JUCE's copyXmlToBinary makes: a marker int,
    // the declared text length and then the text bytes, with no terminator.
    auto block = [](const std::string& text, int declaredLength) {
        juce::MemoryBlock bytes;
        juce::MemoryOutputStream out(bytes, false);
        out.writeInt(0x21324356);
        out.writeInt(declaredLength);
        out.write(text.data(), text.size());
        return bytes;
    };

    auto read = [](const juce::MemoryBlock& bytes) {
        return SafeXml::parseBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
    };

    juce::MemoryBlock written;
    // A block JUCE writes itself is read first, as the reference for the hand-built ones.
    juce::AudioProcessor::copyXmlToBinary(juce::XmlElement("a"), written);
    ASSERT_NE(read(written), nullptr);

    EXPECT_NE(read(block("<a/>", 4)), nullptr);
    // As with JUCE's reader, a declared length past the block reads to its end, and a NUL ends the
    // text early. A length of 3 leaves "<a/", which is malformed.
    EXPECT_NE(read(block("<a/>", 1000)), nullptr) << "a length past the block reads to its end";
    EXPECT_NE(read(block(std::string("<a/>\0<", 6), 6)), nullptr) << "the text ends at a NUL, as JUCE reads it";
    EXPECT_EQ(read(block("<a/>", 3)), nullptr) << "the declared length cuts the text";
    // A zero or negative length, null data and an 8-byte block holding only the two header ints
    // are all refused.
    EXPECT_EQ(read(block("<a/>", 0)), nullptr);
    EXPECT_EQ(read(block("<a/>", -1)), nullptr);
    EXPECT_EQ(SafeXml::parseBinary(nullptr, 100), nullptr);
    EXPECT_EQ(SafeXml::parseBinary(written.getData(), 8), nullptr);

    auto otherMarker = block("<a/>", 4);
    // Flipping the lowest bit of the first byte changes the marker, which must make parseBinary
    // refuse the block.
    static_cast<char*>(otherMarker.getData())[0] ^= 1;
    EXPECT_EQ(read(otherMarker), nullptr);
}
} // namespace
