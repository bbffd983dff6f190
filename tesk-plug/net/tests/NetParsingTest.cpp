/*
 * Table-driven unit tests check the pure parsing helpers in tesk::net::internal without any
 * network: how parseUrl splits a URL into scheme, host, default port and path; how parseHttp
 * handles the status line, Transfer-Encoding and body; and how dechunk accepts or rejects chunked
 * bodies. Each test walks an array of cases, names the failing row with SCOPED_TRACE, and compares
 * outputs only for rows expected to succeed. The last test only checks that resolveCaPath returns
 * one of a fixed set of bundle paths or the empty string, so it passes whether or not the machine
 * has a system bundle.
 */
#include "net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

namespace tesk::net::internal
{
namespace
{

// One expected split per row, compared field by field against parseUrl's std::string results.
struct UrlCase
{
    const char* url;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
};

TEST(ParseUrl, SplitsSchemeHostPortAndPath)
{
    // The rows show the rules: port 443 is the default except for the exact lowercase scheme
    // "http", which gives 80 ("HTTP" still gets 443); the scheme is kept as written; without "://"
    // the host starts at the first character; a colon after the first slash stays in the path; and
    // even an empty URL yields port 443 and path "/".
    const UrlCase cases[] = {
        {"https://example.com", "https", "example.com", "443", "/"},
        {"https://example.com:8443/api/v?x=1&y=2", "https", "example.com", "8443", "/api/v?x=1&y=2"},
        {"http://example.com/a", "http", "example.com", "80", "/a"},
        {"HTTP://example.com/a", "HTTP", "example.com", "443", "/a"},
        {"example.com/a/b", "", "example.com", "443", "/a/b"},
        {"example.com:99", "", "example.com", "99", "/"},
        {"https://host/path:with/colon", "https", "host", "443", "/path:with/colon"},
        {"", "", "", "443", "/"},
    };
    for (const auto& c : cases)
    {
        // Labels any failure below with the URL of the row being checked.
        SCOPED_TRACE(c.url);
        const auto parsed = parseUrl(c.url);
        EXPECT_EQ(parsed.scheme, c.scheme);
        EXPECT_EQ(parsed.host, c.host);
        EXPECT_EQ(parsed.port, c.port);
        EXPECT_EQ(parsed.path, c.path);
    }
}

// raw is a std::string so rows can hold arbitrary response bytes; status and body are checked only
// when ok is true.
struct HttpCase
{
    const char* name;
    std::string raw;
    bool ok;
    int status;
    std::string body;
};

TEST(ParseHttp, StatusLineHeadersAndBody)
{
    // Content-Length is never used, so the body is whatever follows the blank line ("ab" despite
    // 99). Missing status digits still parse, with status 0. Chunked decoding is chosen
    // case-insensitively even when the value lists another coding with tab and trailing space, a
    // later "identity" header does not switch it off, and spaces around the header name are
    // trimmed. A bad chunked body fails the whole parse.
    const HttpCase cases[] = {
        {"plain body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhello", true, 200, "hello"},
        {"content-length is ignored", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\nab", true, 200, "ab"},
        {"no headers", "HTTP/1.1 404 Not Found\r\n\r\n", true, 404, ""},
        {"status without reason", "HTTP/1.1 304\r\n\r\n", true, 304, ""},
        {"status digits missing", "HTTP/1.1 OK\r\n\r\nx", true, 0, "x"},
        {"chunked, odd case", "HTTP/1.1 200 OK\r\ntransfer-ENCODING:\tGzip, ChUnKeD \r\n\r\n3\r\nabc\r\n0\r\n\r\n", true, 200, "abc"},
        {"chunked stays set", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: identity\r\n\r\n1\r\nz\r\n0\r\n\r\n", true, 200, "z"},
        {"header name padded", "HTTP/1.1 200 OK\r\n Transfer-Encoding : chunked\r\n\r\n1\r\nq\r\n0\r\n\r\n", true, 200, "q"},
        {"malformed chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", false, 200, ""},
        {"too short", "HTT", false, 0, ""},
        {"no blank line", "HTTP/1.1 200 OK\r\nX: y\r\n", false, 0, ""},
        {"status line without space", "HTTP/1.1\r\nX: y\r\n\r\nbody", false, 0, ""},
        {"empty status line", "\r\n\r\nbody", false, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        int status = 0;
        // Starting from "stale" proves parseHttp replaces the body rather than appending: the
        // first row must yield "hello", not "stalehello".
        std::string body = "stale";
        EXPECT_EQ(parseHttp(c.raw, status, body), c.ok);
        // On failure the outputs are left unchecked, so the 200 in the malformed-chunked row is
        // not asserted.
        if (c.ok)
        {
            EXPECT_EQ(body, c.body);
            EXPECT_EQ(status, c.status);
        }
    }
}

struct ChunkCase
{
    const char* name;
    std::string data;
    bool ok;
    std::string out;
};

TEST(Dechunk, DecodesAndRejects)
{
    // Sizes are hex in either case, anything after ';' is ignored, trailers after the zero chunk
    // are not read, and input that ends after a complete chunk or is empty is accepted. Overflow
    // is counted in significant digits only: 17 significant hex digits exceed 64 bits and fail,
    // while leading zeros, even 20 of them, do not count toward the limit, and a 16-digit size
    // fails only because it is larger than the data.
    const ChunkCase cases[] = {
        {"one chunk then last", "3\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"chunk extension", "3;name=value\r\nabc\r\n0;x\r\n\r\n", true, "abc"},
        {"two chunks, upper-case hex", "A\r\n0123456789\r\n2\r\nxy\r\n0\r\n\r\n", true, "0123456789xy"},
        {"trailers not examined", "1\r\na\r\n0\r\nX-Trailer: whatever\r\n\r\n", true, "a"},
        {"ends after a chunk without the last one", "3\r\nabc\r\n", true, "abc"},
        {"empty data", "", true, ""},
        {"chunk not followed by CRLF", "3\r\nabcX\r\n0\r\n\r\n", false, ""},
        {"chunk cut short", "3\r\nab", false, ""},
        {"missing CRLF after chunk at the end", "3\r\nabc", false, ""},
        {"size line starts with non-hex", "g\r\nabc\r\n0\r\n\r\n", false, ""},
        {"size line starts with a space", " 3\r\nabc\r\n0\r\n\r\n", false, ""},
        {"empty size line", "\r\nabc\r\n", false, ""},
        {"size line without CRLF", "3", false, ""},
        {"size larger than the data", "ff\r\nabc\r\n", false, ""},
        {"17 hex digits overflow", "10000000000000003\r\nabc\r\n0\r\n\r\n", false, ""},
        {"16 hex digits, too large for the data", "ffffffffffffffff\r\nabc\r\n", false, ""},
        {"last chunk of 17 zeros", "3\r\nabc\r\n00000000000000000\r\n\r\n", true, "abc"},
        {"size behind 20 leading zeros", "000000000000000000003\r\nabc\r\n0\r\n\r\n", true, "abc"},
        {"16 significant digits behind zeros, too large for the data", "0000ffffffffffffffff\r\nabc\r\n", false, ""},
        {"17 significant digits behind zeros overflow", "0010000000000000003\r\nabc\r\n0\r\n\r\n", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts empty because dechunk appends, so out holds exactly what this row decoded.
        std::string out;
        EXPECT_EQ(dechunk(c.data, out), c.ok);
        if (c.ok)
            EXPECT_EQ(out, c.out);
    }
}

TEST(ResolveCaPath, ReturnsOneOfTheSystemBundlesOrNothing)
{
    // The empty string is allowed so the test also passes on a machine with no bundle at any of
    // these paths.
    const std::array<std::string, 5> allowed{"", "/etc/ssl/cert.pem", "/etc/ssl/certs/ca-certificates.crt",
                                             "/etc/pki/tls/certs/ca-bundle.crt", "/etc/ssl/ca-bundle.pem"};
    const auto path = resolveCaPath();
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), path), allowed.end()) << path;
}

} // namespace
} // namespace tesk::net::internal
