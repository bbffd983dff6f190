/*
 * Gives search one folding of text, for stored values and query words alike. The same function is
 * registered for SQL as tesk_norm. Query text is split at ASCII white space, and each word is
 * folded.
 */
#include "search_normalize.h"

#include "database.h"

namespace tesk::db {

namespace {

bool isAsciiAlnum(unsigned char byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9');
}

bool isAsciiSpace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\v' || byte == '\f' || byte == '\r';
}

unsigned char asciiLower(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

} // namespace

std::string normalizeForSearch(std::string_view text)
{
    std::string folded;
    folded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 0x80 and above pass through untouched, so multibyte UTF-8 stays whole: "Dé-Mo
        // 2" folds to "démo2".
        if (byte >= 0x80)
            folded.push_back(c);
        else if (isAsciiAlnum(byte))
            folded.push_back(static_cast<char>(asciiLower(byte)));
    }
    return folded;
}

std::vector<std::string> splitAndNormalizeTerms(std::string_view text)
{
    std::vector<std::string> terms;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && isAsciiSpace(static_cast<unsigned char>(text[pos])))
            ++pos;
        const std::size_t start = pos;
        while (pos < text.size() && !isAsciiSpace(static_cast<unsigned char>(text[pos])))
            ++pos;
        if (pos > start) {
            std::string term = normalizeForSearch(text.substr(start, pos - start));
            // A word of only ASCII punctuation, such as "--", folds to empty and adds no term.
            if (!term.empty())
                terms.push_back(std::move(term));
        }
    }
    return terms;
}

bool registerNormFunction(Database& db)
{
    // Passing normalizeForSearch itself keeps SQL-side folding byte-identical to the folding of
    // query terms.
    return db.createScalarFunction(
        "tesk_norm", [](std::string_view text) { return normalizeForSearch(text); }, true);
}

} // namespace tesk::db
