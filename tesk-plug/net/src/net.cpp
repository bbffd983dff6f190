/*
 * Makes one HTTP request over TLS with Mbed TLS and returns the status and body. perform parses
 * the URL and rejects line breaks in the request text. It then seeds the random generator, loads
 * trust anchors, connects over TCP under a connect deadline, configures the TLS session, and runs
 * the handshake, the request write and the response read under one shared I/O deadline. Every wait
 * is cut into 250 ms slices so that TlsConfig::cancel is polled throughout. The request asks the
 * server to close, the whole response is read until the connection ends, and parseHttp splits it,
 * undoing chunked encoding. TlsSession owns all Mbed TLS state, and its destructor releases
 * everything on every early return.
 */
#include "net.h"

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>
#include <mbedtls/version.h>
#include <mbedtls/x509_crt.h>
#if MBEDTLS_VERSION_MAJOR >= 3
#include <psa/crypto.h>
#endif

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace tesk::net
{
namespace
{

using Clock = std::chrono::steady_clock;

// 8 MiB. It is checked after each append, so the limit can be passed by at most one read buffer
// before the read fails.
constexpr std::size_t kMaxResponseBytes = 8u * 1024u * 1024u;
constexpr std::size_t kReadBufferBytes = 4096;
// Every wait on the network is cut into slices this long so that a cancel
// takes effect within about a quarter of a second.
constexpr int kWaitSliceMs = 250;
// A chunk size with more significant hex digits than this would overflow 64 bits;
// leading zeros are not counted.
constexpr std::size_t kMaxChunkSizeDigits = 16;

// Tried in this order by resolveCaPath; the first path that exists is used.
constexpr const char* kSystemCaBundles[] = {
    "/etc/ssl/cert.pem",
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
};

// Every early exit of perform goes through here and carries only the error text.
Response failure(std::string error)
{
    Response response;
    response.error = std::move(error);
    return response;
}

bool isCancelled(const TlsConfig& tls)
{
    return tls.cancel && tls.cancel();
}

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to the range of int. A deadline already passed gives 0, which callers treat as timed
    // out.
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

bool isRetryable(int code)
{
    // MBEDTLS_ERR_SSL_TIMEOUT is included because the read timeout ends each 250 ms slice with it,
    // and the loops then check cancel and the deadline before retrying.
    return code == MBEDTLS_ERR_SSL_WANT_READ || code == MBEDTLS_ERR_SSL_WANT_WRITE || code == MBEDTLS_ERR_SSL_TIMEOUT;
}

// TLS 1.3 notices that only mean "read again"; the library may be built without TLS 1.3.
bool isTls13Notice(int code)
{
#ifdef MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET
    if (code == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET)
        return true;
#endif
#ifdef MBEDTLS_ERR_SSL_RECEIVED_EARLY_DATA
    if (code == MBEDTLS_ERR_SSL_RECEIVED_EARLY_DATA)
        return true;
#endif
    (void) code;
    return false;
}

std::string hexCode(int code)
{
    char text[16];
    // Mbed TLS codes are negative, so -0x2700 is printed as "-0x2700".
    std::snprintf(text, sizeof text, "-0x%04x", static_cast<unsigned>(-code));
    return text;
}

bool hasLineBreakOrNul(const std::string& text)
{
    // The explicit length of 3 makes the NUL part of the search set; a plain C string would end
    // before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
}

// Line breaks would let a caller's value add header lines or a second request.
bool isRequestTextSafe(const Request& request, const internal::ParsedUrl& url)
{
    // The body is not checked, because it follows the blank line that ends the header block.
    if (hasLineBreakOrNul(request.method) || hasLineBreakOrNul(url.host) || hasLineBreakOrNul(url.path))
        return false;
    return std::none_of(request.headers.begin(), request.headers.end(), [](const auto& header) {
        return hasLineBreakOrNul(header.first) || hasLineBreakOrNul(header.second);
    });
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
    {
        // ASCII only; bytes outside A to Z compare as they are.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

//==============================================================================
// The socket side of the TLS session.

struct Transport
{
    // Filled in by setUpTls from the connected socket. A negative value makes both callbacks
    // report an invalid context.
    int fd = -1;
    const TlsConfig* tls = nullptr;
    // While the handshake and response run, every receive also ends at this
    // deadline or on cancel, so a peer that trickles bytes cannot hold the
    // call inside Mbed TLS past either.
    bool bounded = false;
    Clock::time_point deadline{};
};

int sendWithoutSignal(void* context, const unsigned char* data, std::size_t length)
{
    const auto& transport = *static_cast<Transport*>(context);
    if (transport.fd < 0)
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;

    // A write to a socket the peer has reset must not raise SIGPIPE: that
    // would end the host process the plug-in lives in.
#ifdef MSG_NOSIGNAL
    const int flags = MSG_NOSIGNAL;
#else
    const int flags = 0;
#endif
    // Clamped because the callback must return the count as int.
    const auto sent = ::send(transport.fd, data, std::min<std::size_t>(length, INT_MAX), flags);
    if (sent >= 0)
        return static_cast<int>(sent);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return MBEDTLS_ERR_SSL_WANT_WRITE;
    if (errno == EPIPE || errno == ECONNRESET)
        return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_SEND_FAILED;
}

// poll() rather than select(): a host may hold more than FD_SETSIZE files, and
// select() on such a descriptor writes past its set.
int receiveWithTimeout(void* context, unsigned char* buffer, std::size_t length, uint32_t timeoutMs)
{
    const auto& transport = *static_cast<Transport*>(context);
    if (transport.fd < 0)
        return MBEDTLS_ERR_NET_INVALID_CONTEXT;

    // Mbed TLS passes 0 to mean "wait without limit", which poll spells -1. With the configured
    // read timeout, it passes 250 ms here.
    int waitMs = timeoutMs == 0 ? -1 : static_cast<int>(std::min<uint32_t>(timeoutMs, INT_MAX));
    if (transport.bounded)
    {
        if (isCancelled(*transport.tls))
            return MBEDTLS_ERR_SSL_TIMEOUT;
        const int left = millisecondsUntil(transport.deadline);
        if (left == 0)
            return MBEDTLS_ERR_SSL_TIMEOUT;
        // With 100 ms left before the deadline, a 250 ms slice shrinks to 100 ms.
        waitMs = waitMs < 0 ? left : std::min(waitMs, left);
    }

    pollfd entry{transport.fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, waitMs);
    if (ready == 0)
        return MBEDTLS_ERR_SSL_TIMEOUT;
    if (ready < 0)
        return errno == EINTR ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;

    const auto received = ::recv(transport.fd, buffer, std::min<std::size_t>(length, INT_MAX), 0);
    if (received >= 0)
        return static_cast<int>(received);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
        return MBEDTLS_ERR_SSL_WANT_READ;
    if (errno == EPIPE || errno == ECONNRESET)
        return MBEDTLS_ERR_NET_CONN_RESET;
    return MBEDTLS_ERR_NET_RECV_FAILED;
}

//==============================================================================
// Mbed TLS state of one call; the destructor is the clean-up of every path.

class TlsSession
{
public:
    // Each context is initialised before any use, so the destructor can free all of them whichever
    // step failed.
    TlsSession()
    {
        mbedtls_net_init(&net);
        mbedtls_ssl_init(&ssl);
        mbedtls_ssl_config_init(&config);
        mbedtls_x509_crt_init(&caChain);
        mbedtls_entropy_init(&entropy);
        mbedtls_ctr_drbg_init(&random);
    }

    ~TlsSession()
    {
        // Sends a close alert if a session is up. mbedtls_net_free then closes the socket, which
        // connectToHost stored into net.fd.
        mbedtls_ssl_close_notify(&ssl);
        mbedtls_net_free(&net);
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&config);
        mbedtls_x509_crt_free(&caChain);
        mbedtls_ctr_drbg_free(&random);
        mbedtls_entropy_free(&entropy);
    }

    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    mbedtls_net_context net;
    mbedtls_ssl_context ssl;
    mbedtls_ssl_config config;
    mbedtls_x509_crt caChain;
    mbedtls_entropy_context entropy;
    mbedtls_ctr_drbg_context random;
    Transport transport;
};

std::string loadCaPemFile(mbedtls_x509_crt& chain, const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (! file)
        return "cannot open CA bundle: " + path;

    // Reads the whole bundle into memory at once.
    std::string pem{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // Mbed TLS only takes a PEM buffer whose terminator lies inside its length.
    pem.push_back('\0');
    const int result = mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char*>(pem.data()), pem.size());
    // A positive result counts certificates it skipped: a bundle we only half
    // understand is not trusted either.
    if (result != 0)
        return "failed to parse CA bundle: " + path;
    return {};
}

std::string loadTrustAnchors(TlsSession& session, const TlsConfig& tls)
{
    // Without verification no anchors are loaded, and the chain stays empty.
    if (! tls.verifyPeer)
        return {};
    // A configured bundle takes the place of the system ones; the system ones are not used as a
    // fallback.
    if (! tls.caCertPath.empty())
        return loadCaPemFile(session.caChain, tls.caCertPath);
    const auto systemBundle = resolveCaPath();
    if (systemBundle.empty())
        return "TLS verification on but no CA bundle found (set TlsConfig::caCertPath)";
    return loadCaPemFile(session.caChain, systemBundle);
}

std::string seedRandomGenerator(TlsSession& session)
{
    static constexpr unsigned char personalisation[] = "tesk-net";
    // The length leaves out the string's terminating NUL, so only its eight characters go into the
    // seed.
    if (mbedtls_ctr_drbg_seed(&session.random, mbedtls_entropy_func, &session.entropy, personalisation, sizeof personalisation - 1) != 0)
        return "TLS random generator setup failed";
    return {};
}

//==============================================================================
// TCP connection with one deadline over every address.

enum class ConnectOutcome
{
    connected,
    failed,
    timedOut,
    cancelled
};

ConnectOutcome waitForConnect(int fd, Clock::time_point deadline, const TlsConfig& tls)
{
    for (;;)
    {
        if (isCancelled(tls))
            return ConnectOutcome::cancelled;
        const int left = millisecondsUntil(deadline);
        if (left == 0)
            return ConnectOutcome::timedOut;

        pollfd entry{fd, POLLOUT, 0};
        // Waits at most one slice, so a cancel is seen within 250 ms; a quiet slice or an
        // interrupted poll just loops.
        const int ready = ::poll(&entry, 1, std::min(left, kWaitSliceMs));
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            return ConnectOutcome::failed;

        int socketError = 0;
        socklen_t size = sizeof socketError;
        // Writability only means the attempt finished. SO_ERROR tells whether it succeeded or was
        // refused.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &socketError, &size) != 0)
            return ConnectOutcome::failed;
        return socketError == 0 ? ConnectOutcome::connected : ConnectOutcome::failed;
    }
}

int openSocket(const addrinfo& address)
{
    int type = address.ai_socktype;
#ifdef SOCK_CLOEXEC
    // The host may start other programs; they must not inherit the connection.
    type |= SOCK_CLOEXEC;
#endif
    const int fd = ::socket(address.ai_family, type, address.ai_protocol);
#ifdef SO_NOSIGPIPE
    if (fd >= 0)
    {
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
    }
#endif
    return fd;
}

ConnectOutcome connectOne(const addrinfo& address, Clock::time_point deadline, const TlsConfig& tls, int& connectedFd)
{
    const int fd = openSocket(address);
    if (fd < 0)
        return ConnectOutcome::failed;

    const int flags = ::fcntl(fd, F_GETFL, 0);
    auto outcome = ConnectOutcome::failed;
    // Non-blocking, so connect returns at once with EINPROGRESS and the wait can honour the
    // deadline and cancel.
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
    {
        if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
            outcome = ConnectOutcome::connected;
        else if (errno == EINPROGRESS)
            outcome = waitForConnect(fd, deadline, tls);
    }

    // Blocking mode is restored before the socket is handed over. If that fails, the connection is
    // closed and counted as a failure.
    if (outcome == ConnectOutcome::connected && ::fcntl(fd, F_SETFL, flags) == 0)
    {
        connectedFd = fd;
        return outcome;
    }
    ::close(fd);
    // Timeouts and cancels pass through unchanged; only a connection that could not be restored
    // becomes failed.
    return outcome == ConnectOutcome::connected ? ConnectOutcome::failed : outcome;
}

std::string connectToHost(const internal::ParsedUrl& url, const TlsConfig& tls, int& connectedFd)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;

    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(url.host.c_str(), url.port.c_str(), &hints, &found);
    // Owns the address list so it is freed on every return. A failed lookup leaves it null.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(resolved == 0 ? found : nullptr, &::freeaddrinfo);
    if (addresses == nullptr)
        return "could not resolve host: " + url.host + " (DNS failure or no network)";

    // Negative seconds become zero, which gives a deadline that has already passed.
    const auto timeoutMs = std::max<long long>(static_cast<long long>(tls.connectTimeoutSeconds) * 1000, 0);
    // One deadline covers every address, so a long list cannot multiply the total wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);

    bool anyTimedOut = false;
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next)
    {
        const auto outcome = connectOne(*address, deadline, tls, connectedFd);
        if (outcome == ConnectOutcome::connected)
            return {};
        // A cancel stops trying the remaining addresses.
        if (outcome == ConnectOutcome::cancelled)
            break;
        anyTimedOut = anyTimedOut || outcome == ConnectOutcome::timedOut;
    }

    if (isCancelled(tls))
        return "aborted";
    if (anyTimedOut)
        return "connect timed out after " + std::to_string(tls.connectTimeoutSeconds) + "s: " + url.host + ":" + url.port
             + " (no route, or a firewall/proxy is dropping the connection)";
    // Reached when every address failed without a timeout, whatever the individual errors were.
    return "connection refused: " + url.host + ":" + url.port;
}

//==============================================================================
// The TLS exchange.

std::string setUpTls(TlsSession& session, const std::string& host, const TlsConfig& tls)
{
    if (mbedtls_ssl_config_defaults(&session.config, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM, MBEDTLS_SSL_PRESET_DEFAULT) != 0)
        return "ssl_config_defaults failed";

#if MBEDTLS_VERSION_MAJOR >= 3
    // TLS 1.2 is the oldest version offered.
    mbedtls_ssl_conf_min_tls_version(&session.config, MBEDTLS_SSL_VERSION_TLS1_2);
#else
    // 2.x would otherwise still offer TLS 1.0 and 1.1.
    mbedtls_ssl_conf_min_version(&session.config, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
#endif
#if MBEDTLS_VERSION_MAJOR < 4
    mbedtls_ssl_conf_rng(&session.config, mbedtls_ctr_drbg_random, &session.random);
#endif
    // With verification off, the certificate is not checked and the empty chain is harmless.
    mbedtls_ssl_conf_authmode(&session.config, tls.verifyPeer ? MBEDTLS_SSL_VERIFY_REQUIRED : MBEDTLS_SSL_VERIFY_NONE);
    mbedtls_ssl_conf_ca_chain(&session.config, &session.caChain, nullptr);
    // Each mbedtls_ssl_read gives up after one 250 ms slice with SSL_TIMEOUT, handing control back
    // to the loops that check cancel and the deadline.
    mbedtls_ssl_conf_read_timeout(&session.config, kWaitSliceMs);

    if (mbedtls_ssl_setup(&session.ssl, &session.config) != 0)
        return "ssl_setup failed";
    // Sets the name sent in the handshake and the name the certificate must match.
    if (mbedtls_ssl_set_hostname(&session.ssl, host.c_str()) != 0)
        return "set_hostname failed";

    session.transport.fd = session.net.fd;
    session.transport.tls = &tls;
    // The custom callbacks take over from the library's own socket I/O; no plain receive callback
    // is given, so reads always go through the timed one.
    mbedtls_ssl_set_bio(&session.ssl, &session.transport, sendWithoutSignal, nullptr, receiveWithTimeout);
    return {};
}

std::string performHandshake(TlsSession& session, const std::string& host, const TlsConfig& tls, Clock::time_point deadline)
{
    for (;;)
    {
        // Each call moves the handshake forward. Retryable results mean the same call is made
        // again.
        const int result = mbedtls_ssl_handshake(&session.ssl);
        if (result == 0)
            return {};
        if (isRetryable(result))
        {
            if (isCancelled(tls))
                return "aborted";
            if (Clock::now() >= deadline)
                return "TLS handshake timed out";
            continue;
        }
        if (result == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED)
            return "TLS certificate verification failed for " + host + " (a proxy or security product may be intercepting HTTPS)";
        return "TLS handshake failed (" + hexCode(result) + ")";
    }
}

std::string requestText(const Request& request, const internal::ParsedUrl& url)
{
    const bool isPost = request.method == "POST";
    std::string text = request.method + " " + url.path + " HTTP/1.1\r\n";
    text += "Host: " + url.host + "\r\n";

    bool hasContentLength = false;
    for (const auto& [name, value] : request.headers)
    {
        text += name + ": " + value + "\r\n";
        hasContentLength = hasContentLength || equalsIgnoringCase(name, "Content-Length");
    }
    // A Content-Length the caller supplied, in any letter case, is not duplicated.
    if (isPost && ! hasContentLength)
        text += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    // Asking the server to close is what lets readResponse treat the end of the connection as the
    // end of the response.
    text += "Connection: close\r\n\r\n";
    // The body is sent only for POST; for other methods it is ignored.
    if (isPost)
        text += request.body;
    return text;
}

bool writeAll(TlsSession& session, const std::string& text, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < text.size())
    {
        // Writes may be partial, so the loop resumes from the first byte not yet sent.
        const int result = mbedtls_ssl_write(&session.ssl, reinterpret_cast<const unsigned char*>(text.data()) + sent, text.size() - sent);
        if (result == MBEDTLS_ERR_SSL_WANT_READ || result == MBEDTLS_ERR_SSL_WANT_WRITE)
        {
            // Only a signal interrupts a blocking send; the deadline keeps a
            // misbehaving socket from spinning here for good.
            if (Clock::now() >= deadline)
                return false;
            continue;
        }
        // Zero or any other error ends the write as a failure.
        if (result < 1)
            return false;
        sent += static_cast<std::size_t>(result);
    }
    return true;
}

std::string readResponse(TlsSession& session, const TlsConfig& tls, Clock::time_point deadline, std::string& raw)
{
    unsigned char buffer[kReadBufferBytes];
    for (;;)
    {
        const int result = mbedtls_ssl_read(&session.ssl, buffer, sizeof buffer);
        if (result > 0)
        {
            raw.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(result));
            if (raw.size() > kMaxResponseBytes)
                return "response exceeded size limit";
            continue;
        }
        // A clean close, a close alert and a reset all count as the end of the response; whether
        // it is complete is left to parseHttp.
        if (result == 0 || result == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || result == MBEDTLS_ERR_NET_CONN_RESET)
            return {};
        // Notices about tickets or early data just mean reading again.
        if (isTls13Notice(result))
            continue;
        if (isRetryable(result))
        {
            if (isCancelled(tls))
                return "aborted";
            if (Clock::now() >= deadline)
                return "response timed out";
            continue;
        }
        return "TLS read failed";
    }
}

std::string_view trimmed(std::string_view text, std::string_view leading, std::string_view trailing)
{
    // For example, trimmed("  chunked \r\n", " \t", " \t\r\n") gives "chunked"; text made only of
    // leading characters gives an empty view.
    const auto first = text.find_first_not_of(leading);
    if (first == std::string_view::npos)
        return {};
    text.remove_prefix(first);
    const auto last = text.find_last_not_of(trailing);
    return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}

std::string lowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return result;
}

bool isChunkedHeader(std::string_view line)
{
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto name = trimmed(line.substr(0, colon), " \t", " \t");
    const auto value = lowercased(trimmed(line.substr(colon + 1), " \t", " \t\r\n"));
    // The value is matched by substring, so "gzip, chunked" also counts as chunked.
    return equalsIgnoringCase(name, "Transfer-Encoding") && value.find("chunked") != std::string::npos;
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // -1 marks a character that is not a hex digit, which ends a chunk-size number.
    return -1;
}

} // namespace

//==============================================================================

std::string resolveCaPath()
{
    for (const char* path : kSystemCaBundles)
    {
        std::error_code error;
        // The error_code overload keeps status() from throwing; a path that cannot be inspected
        // counts as not existing.
        if (std::filesystem::exists(std::filesystem::status(path, error)))
            return path;
    }
    return {};
}

namespace internal
{

ParsedUrl parseUrl(const std::string& url)
{
    ParsedUrl parsed;
    std::string_view rest = url;
    const auto schemeEnd = url.find("://");
    if (url.size() >= 3 && schemeEnd != std::string::npos)
    {
        parsed.scheme = url.substr(0, schemeEnd);
        rest.remove_prefix(schemeEnd + 3);
    }

    const auto slash = rest.find('/');
    const auto authority = rest.substr(0, slash);
    // Without a slash, the path keeps the value ParsedUrl starts with.
    if (slash != std::string_view::npos)
        parsed.path = std::string(rest.substr(slash));

    // Splits at the first colon of the authority.
    const auto colon = authority.find(':');
    if (colon != std::string_view::npos)
    {
        parsed.host = std::string(authority.substr(0, colon));
        parsed.port = std::string(authority.substr(colon + 1));
    }
    else
    {
        parsed.host = std::string(authority);
        parsed.port = parsed.scheme == "http" ? "80" : "443";
    }
    return parsed;
}

bool parseHttp(const std::string& raw, int& status, std::string& body)
{
    if (raw.size() <= 3)
        return false;
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;

    const std::string_view head(raw.data(), headEnd);
    const std::string_view bodyText = std::string_view(raw).substr(headEnd + 4);

    const auto statusLineEnd = head.find("\r\n");
    const auto statusLine = head.substr(0, statusLineEnd);
    if (statusLine.empty())
        return false;
    const auto space = statusLine.find(' ');
    if (space == std::string_view::npos)
        return false;
    // Reads up to four characters after the first space. In "HTTP/1.1 200 OK" that is "200 ", and
    // atoi gives 200.
    status = std::atoi(std::string(statusLine.substr(space + 1, 4)).c_str());

    bool chunked = false;
    // If the head holds only the status line, statusLineEnd is npos and no header is read.
    // Otherwise each pass skips the two-byte CRLF, reads one line, and any Transfer-Encoding line
    // with chunked sets the flag.
    auto lineStart = statusLineEnd;
    while (lineStart != std::string_view::npos)
    {
        lineStart += 2;
        const auto lineEnd = head.find("\r\n", lineStart);
        chunked = isChunkedHeader(head.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart)) || chunked;
        lineStart = lineEnd;
    }

    if (chunked)
    {
        body.clear();
        return dechunk(bodyText, body);
    }
    body = std::string(bodyText);
    return true;
}

// Reads chunks as a hex size line, CRLF, the data, then CRLF, and stops at a size of zero. For
// "3\r\nabc\r\n0\r\n\r\n" it appends "abc" and returns true; trailers after the last chunk are not
// examined.
bool dechunk(std::string_view data, std::string& out)
{
    std::size_t position = 0;
    while (position < data.size())
    {
        const auto lineEnd = data.find("\r\n", position);
        if (lineEnd == std::string_view::npos || lineEnd == position)
            return false;
        // A size line must start with a hex digit; anything after the digits, such as an extension
        // after ";", is ignored.
        if (hexDigitValue(data[position]) < 0)
            return false;

        std::uint64_t size = 0;
        std::size_t significantDigits = 0;
        for (auto i = position; i < lineEnd && hexDigitValue(data[i]) >= 0; ++i)
        {
            // Leading zeros are skipped and not counted, so "0000000000000000001" is still
            // accepted as 1.
            if (size == 0 && hexDigitValue(data[i]) == 0)
                continue;
            if (++significantDigits > kMaxChunkSizeDigits)
                return false;
            size = size * 16 + static_cast<std::uint64_t>(hexDigitValue(data[i]));
        }
        if (size == 0)
            return true;

        const auto chunkStart = lineEnd + 2;
        // Compared against what is left of the data, so an oversized length cannot reach past the
        // end or overflow the offset.
        if (size > data.size() - chunkStart)
            return false;
        out.append(data.substr(chunkStart, static_cast<std::size_t>(size)));

        const auto chunkEnd = chunkStart + static_cast<std::size_t>(size);
        if (data.size() - chunkEnd < 2 || data.substr(chunkEnd, 2) != "\r\n")
            return false;
        position = chunkEnd + 2;
    }
    // Data that ends cleanly after a complete chunk but before the zero-size chunk is still
    // accepted.
    return true;
}

} // namespace internal

//==============================================================================

Response perform(const Request& request, const TlsConfig& tls)
{
#if MBEDTLS_VERSION_MAJOR >= 3
    // Mbed TLS 3 and later need PSA crypto initialised before any TLS use.
    if (psa_crypto_init() != PSA_SUCCESS)
        return failure("psa_crypto_init failed");
#endif

    const auto url = internal::parseUrl(request.url);
    if (! isRequestTextSafe(request, url))
        return failure("invalid request: line break or NUL byte in the request line or a header");

    TlsSession session;
    if (auto error = seedRandomGenerator(session); ! error.empty())
        return failure(std::move(error));
    if (auto error = loadTrustAnchors(session, tls); ! error.empty())
        return failure(std::move(error));
    // A cancel before connecting skips the network entirely.
    if (isCancelled(tls))
        return failure("aborted");
    // The socket is written straight into the session's net context, so the TlsSession destructor
    // closes it on every later return.
    if (auto error = connectToHost(url, tls, session.net.fd); ! error.empty())
        return failure(std::move(error));
    if (auto error = setUpTls(session, url.host, tls); ! error.empty())
        return failure(std::move(error));

    // A single budget covers the handshake, the write and the read together, so a slow handshake
    // leaves less time for the response. Negative seconds become zero.
    const auto ioDeadline = Clock::now() + std::chrono::seconds(std::max(tls.ioTimeoutSeconds, 0));
    session.transport.deadline = ioDeadline;
    // Bounding starts only now, after setUpTls has filled in the transport's socket and config.
    session.transport.bounded = true;

    if (auto error = performHandshake(session, url.host, tls, ioDeadline); ! error.empty())
        return failure(std::move(error));
    if (! writeAll(session, requestText(request, url), ioDeadline))
        return failure("TLS write failed");

    std::string raw;
    if (auto error = readResponse(session, tls, ioDeadline, raw); ! error.empty())
        return failure(std::move(error));

    Response response;
    // Status and body are written directly into the response, which is marked successful only once
    // parsing succeeds.
    if (! internal::parseHttp(raw, response.status, response.body))
        return failure("malformed HTTP response");
    response.success = true;
    return response;
}

} // namespace tesk::net
