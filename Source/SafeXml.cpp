/*
 * Checks XML text from outside before JUCE's XmlDocument sees it, and refuses anything beyond a
 * plain document: an optional XML declaration, comments and white space, then one root element
 * holding attributes, text, comments, CDATA, the five predefined entities and character
 * references. The Checker walks the text once with a TextCursor. It reads the declaration and the
 * surrounding comments, then the element tree without recursion, using a stack of open names, so
 * kMaxDepth bounds nesting instead of the call stack. parse builds a JUCE document only after
 * check passes; parseBinary first unpacks the marker and declared length of the binary header, and
 * parseFile hands over at most kMaxBytes.
 */
#include "SafeXml.h"

#include "TextCursor.h"

#include <tesk_ui_kit/OutsideText.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace shaper::SafeXml
{
namespace
{
// Long enough for every reference that may pass: "#" and twelve decimal digits.
constexpr std::size_t kLongestReference = 13;

// The characters JUCE's reader takes for names. Only ASCII: what it takes beyond that
// depends on the C library's locale.
bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':'
           || c == '.' || c == '-';
}

// JUCE writes control characters as references; literally they have no place in XML.
bool hasControlCharacters(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        // The cast to unsigned char keeps UTF-8 bytes (0x80 and up) out of this test even where
        // char is signed; only bytes below 0x20 that isSpace does not accept count.
        return static_cast<unsigned char>(c) < 0x20 && !TextCursor::isSpace(c);
    });
}

// Gives -1 for a character that is no digit in the base: 'F' is 15 in base 16 but -1 in base 10,
// so letters never pass in a decimal reference.
int digitValue(char c, int base)
{
    if (c >= '0' && c <= '9')
        return c - '0';

    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;

    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;

    return -1;
}

// "#65" or "#x41", within the digit counts JUCE's reader accepts, naming a character.
bool isCharacterReference(std::string_view body)
{
    if (body.size() < 2 || body[0] != '#')
        return false;

    const bool hex = body[1] == 'x' || body[1] == 'X';
    const int base = hex ? 16 : 10;
    const auto digits = body.substr(hex ? 2 : 1);

    // These caps keep the loop below uint64 overflow: twelve decimal digits stay under 10^12 and
    // eight hex digits under 2^32.
    if (digits.empty() || digits.size() > (hex ? 8u : 12u))
        return false;

    std::uint64_t value = 0;

    for (const char c : digits)
    {
        const int digit = digitValue(c, base);

        if (digit < 0)
            return false;

        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }

    // Zero, the surrogate range and anything past U+10FFFF name no character: "#x41" gives 65 and
    // passes, while "#xD800" is refused.
    return value >= 1 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

class Checker : private TextCursor
{
public:
    explicit Checker(std::string_view textToCheck) : TextCursor(textToCheck, kMaxBytes) {}

    juce::Result run()
    {
        // fail returns false after it records the reason, so the chain stops at the first refusal
        // and result reports it; the control-character scan covers the whole text before any
        // structure is read.
        return result(usable() && (!hasControlCharacters(text) || fail("control character")) && readDocument());
    }

private:
    bool readDocument()
    {
        if (!readDeclaration() || !readMisc())
            return false;

        // readMisc has already consumed every comment, so "<!" here can only start a DOCTYPE or
        // another declaration.
        if (startsWith("<?"))
            return fail("processing instruction");

        if (startsWith("<!"))
            return fail("DOCTYPE or other declaration");

        if (peek() != '<')
            return fail("no root element");

        if (!readElements() || !readMisc())
            return false;

        return pos == text.size() || fail("content after the root element");
    }

    bool readDeclaration()
    {
        skipSpace();

        if (!startsWith("<?xml"))
            return true;

        // "<?xml-stylesheet" and the like are processing instructions, refused later.
        const char after = pos + 5 < text.size() ? text[pos + 5] : '\0';

        // For "<?xml-stylesheet" the character after is '-', so pos stays at "<?" and readDocument
        // refuses it as a processing instruction.
        if (!isSpace(after) && after != '?')
            return true;

        // The declaration's content is not examined; only its terminator is found.
        return skipPast("?>", "unterminated XML declaration");
    }

    // White space and comments around the root element.
    bool readMisc()
    {
        for (;;)
        {
            skipSpace();

            if (!startsWith("<!--"))
                return true;

            pos += 4;

            if (!skipPast("-->", "unterminated comment"))
                return false;
        }
    }

    // Walks the root element and everything inside it without recursion, keeping the
    // names of the open elements.
    bool readElements()
    {
        std::vector<std::string_view> open;

        if (!readStartTag(open))
            return false;

        // The loop ends when the root's end tag pops the last name; anything after that goes back
        // to readMisc and the end check in readDocument.
        while (!open.empty())
        {
            if (pos >= text.size())
                return fail("unclosed element");

            const char c = text[pos];

            if (c == '&')
            {
                if (!readReference())
                    return false;
            }
            else if (c != '<')
            {
                // Text between tags passes byte by byte, a stray '>' included; only '&' and '<'
                // need parsing.
                ++pos;
            }
            else if (startsWith("</"))
            {
                if (!readEndTag(open))
                    return false;
            }
            else if (startsWith("<!--"))
            {
                pos += 4;

                if (!skipPast("-->", "unterminated comment"))
                    return false;
            }
            else if (startsWith("<![CDATA["))
            {
                pos += 9;

                if (!skipPast("]]>", "unterminated CDATA section"))
                    return false;
            }
            else if (startsWith("<?"))
            {
                return fail("processing instruction");
            }
            else if (startsWith("<!"))
            {
                return fail("declaration inside an element");
            }
            else if (!readStartTag(open))
            {
                return false;
            }
        }

        return true;
    }

    // At '<': the name, the attributes, then '>' (the element stays open) or '/>'.
    bool readStartTag(std::vector<std::string_view>& open)
    {
        // The check comes before the name is read, so with kMaxDepth elements open even a
        // self-closing child is refused.
        if (open.size() >= static_cast<std::size_t>(kMaxDepth))
            return fail("nested too deeply");

        ++pos;
        std::string_view name;

        if (!readName(name))
            return false;

        // The list is per element, so the same attribute name on different elements is allowed.
        attributes.clear();

        for (;;)
        {
            const auto beforeSpace = pos;
            skipSpace();

            if (startsWith("/>"))
            {
                pos += 2;
                break;
            }

            if (startsWith(">"))
            {
                ++pos;
                // Only a tag ending in '>' stays open; a '/>' tag leaves the stack unchanged and
                // needs no end tag.
                open.push_back(name);
                break;
            }

            // In '<a b="1"c="2">' nothing separates the first value from 'c', so skipSpace does
            // not move pos and the tag is refused.
            if (pos == beforeSpace)
                return fail("attribute not separated by white space");

            if (attributes.size() >= static_cast<std::size_t>(kMaxAttributes))
                return fail("too many attributes");

            if (!readAttribute())
                return false;
        }

        // Sorting brings equal names side by side, so one adjacent_find finds any repeat;
        // string_views compare by content.
        std::sort(attributes.begin(), attributes.end());

        if (std::adjacent_find(attributes.begin(), attributes.end()) != attributes.end())
            return fail("repeated attribute");

        return true;
    }

    bool readAttribute()
    {
        std::string_view name;

        if (!readName(name))
            return false;

        skipSpace();

        if (peek() != '=')
            return fail("attribute without a value");

        ++pos;
        skipSpace();

        const char quote = peek();

        if (quote != '"' && quote != '\'')
            return fail("attribute value without quotes");

        for (++pos;;)
        {
            if (pos >= text.size())
                return fail("unterminated attribute value");

            const char c = text[pos];

            if (c == quote)
                break;

            // A literal '<' is not allowed in an attribute value; it has to come as "&lt;".
            if (c == '<')
                return fail("'<' in an attribute value");

            if (c == '&')
            {
                if (!readReference())
                    return false;
            }
            else
            {
                ++pos;
            }
        }

        ++pos;
        attributes.push_back(name);
        return true;
    }

    bool readEndTag(std::vector<std::string_view>& open)
    {
        pos += 2;
        std::string_view name;

        if (!readName(name))
            return false;

        skipSpace();

        if (peek() != '>')
            return fail("malformed end tag");

        ++pos;

        // back() always has an element here, because readElements calls this only while open is
        // not empty.
        if (name != open.back())
            return fail("end tag does not match its start tag");

        open.pop_back();
        return true;
    }

    // At '&': one of the five predefined entities or a character reference. Anything else
    // would need a DTD.
    bool readReference()
    {
        // The window holds '&', at most kLongestReference body characters and ';'. A reference
        // with a longer body, such as one padded with leading zeros, finds no ';' and is refused.
        const auto end = text.substr(pos, kLongestReference + 2).find(';');

        if (end == std::string_view::npos)
            return fail("unterminated or unknown reference");

        const auto body = text.substr(pos + 1, end - 1);
        // pos moves past the ';' before the body is judged; on refusal the position no longer
        // matters.
        pos += end + 1;

        if (body == "amp" || body == "lt" || body == "gt" || body == "quot" || body == "apos"
            || isCharacterReference(body))
            return true;

        return fail("unknown entity or bad character reference");
    }

    bool readName(std::string_view& name)
    {
        const auto start = pos;

        while (pos < text.size() && isNameChar(text[pos]))
            ++pos;

        name = text.substr(start, pos - start);
        // An empty name, as in "< a>" or "</>", is refused here.
        return !name.empty() || fail("missing name");
    }

    bool skipPast(std::string_view terminator, const char* what)
    {
        // The search starts at pos; text inside a comment or CDATA section is not examined.
        const auto end = text.find(terminator, pos);

        if (end == std::string_view::npos)
            return fail(what);

        pos = end + terminator.size();
        return true;
    }

    std::vector<std::string_view> attributes;
};
} // namespace

juce::Result check(std::string_view text)
{
    return Checker(text).run();
}

std::unique_ptr<juce::XmlElement> parse(std::string_view text)
{
    if (check(text).failed())
        return nullptr;

    juce::XmlDocument document(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())));
    return document.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> parseBinary(const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    // The header is a 4-byte marker and a 4-byte length, both little-endian; at least one byte of
    // text must follow it.
    if (data == nullptr || sizeInBytes <= headerSize)
        return nullptr;

    const auto* bytes = static_cast<const char*>(data);

    if (juce::ByteOrder::littleEndianInt(bytes) != kBinaryMarker)
        return nullptr;

    const auto declaredLength = static_cast<juce::int32>(juce::ByteOrder::littleEndianInt(bytes + 4));

    // The length is read as signed, so zero or a value with the top bit set is refused.
    if (declaredLength <= 0)
        return nullptr;

    // The declared length is capped at the bytes actually present: with sizeInBytes 100 and a
    // declared 500, length is 92.
    const auto length = std::min(sizeInBytes - headerSize, static_cast<int>(declaredLength));
    std::string_view text(bytes + headerSize, static_cast<std::size_t>(length));

    // JUCE's own reader takes the text as a C string: it ends at the first NUL.
    return parse(text.substr(0, text.find('\0')));
}

std::unique_ptr<juce::XmlElement> parseFile(const juce::File& file)
{
    const auto text = tesk::ui::text::readFile(file, kMaxBytes);
    // When readFile gives no text, the result is null, as it is for refused text.
    return text.has_value() ? parse(*text) : nullptr;
}
} // namespace shaper::SafeXml
