#pragma once

// A small blocking HTTPS client: one request over TLS, the whole response back.
// Failures come back as English text in Response::error; nothing throws for
// network or TLS errors.

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tesk::net
{

struct Request
{
    std::string method = "GET";
    // scheme://host[:port]/path?query; TLS is spoken whatever the scheme.
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // Sent only when method is exactly "POST".
    std::string body;
};

struct TlsConfig
{
    // PEM bundle of trusted CA certificates; empty: look for a system bundle.
    std::string caCertPath;
    bool verifyPeer = true;
    // Deadline for the TCP connection, over every address of the host.
    int connectTimeoutSeconds = 10;
    // One deadline for the TLS handshake and the whole response together.
    int ioTimeoutSeconds = 15;
    // Polled while waiting for the network; true ends the call with "aborted".
    std::function<bool()> cancel;
};

struct Response
{
    // A complete, well-formed HTTP response arrived, whatever its status.
    bool success = false;
    int status = 0;
    std::string body;
    std::string error;
};

// Blocking; keeps no state between calls and may run on any thread.
Response perform(const Request& request, const TlsConfig& tls);

// The first system CA bundle that exists, or "".
std::string resolveCaPath();

namespace internal
{

struct ParsedUrl
{
    std::string scheme;
    std::string host;
    std::string port;
    std::string path = "/";
};

ParsedUrl parseUrl(const std::string& url);

// Status line, Transfer-Encoding and body of a raw response read to the end of
// the connection. False when the response is malformed.
bool parseHttp(const std::string& raw, int& status, std::string& body);

// Decodes a chunked body into out (appending). False when it is malformed.
bool dechunk(std::string_view data, std::string& out);

} // namespace internal

} // namespace tesk::net
