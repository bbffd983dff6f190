// perform() against a real TLS server on the loopback interface.

#include "TlsTestServer.h"
#include "net.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace tesk::net
{
namespace
{

using test::ServerOptions;
using test::TempFolder;
using test::TestCertificates;
using test::TlsTestServer;
using Clock = std::chrono::steady_clock;

// 8 MiB, 8,388,608 bytes; the cap test builds a whole raw response of this size, status line
// included, so the limit applies to everything read, not only the body.
constexpr std::size_t kCap = 8u * 1024u * 1024u;

// Verification is on and only the test CA is trusted; timeout tests pass 1 s to fail quickly, and
// cancel tests pass 60 s so that only cancel can end the call in time.
TlsConfig trustingTestCa(int ioTimeoutSeconds = 10)
{
    TlsConfig tls;
    tls.caCertPath = TestCertificates::shared().caPath;
    tls.verifyPeer = true;
    tls.connectTimeoutSeconds = 5;
    tls.ioTimeoutSeconds = ioTimeoutSeconds;
    return tls;
}

Request get(const std::string& url)
{
    Request request;
    request.method = "GET";
    request.url = url;
    return request;
}

// The server sends this raw text back as it stands, so tests can hand the client malformed or
// unusual responses.
ServerOptions responding(std::string response)
{
    ServerOptions options;
    options.response = std::move(response);
    return options;
}

// The clock starts when the predicate is created, not at its first poll, so the delay counts from
// when the config is built.
std::function<bool()> trueAfter(std::chrono::milliseconds delay)
{
    const auto start = Clock::now();
    return [start, delay] { return Clock::now() - start >= delay; };
}

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Checks that a failure leaves status 0 and an empty body, even when a status line had already
// been read, and that the error text matches exactly.
void expectFailure(const Response& response, const std::string& error)
{
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.status, 0);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.error, error);
}

// A port on 127.0.0.1 with nothing listening on it.
int closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one was chosen.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    // The socket never listened, so once it is closed a connect to this port is refused.
    close(fd);
    return ntohs(address.sin_port);
}

// A listener whose accept queue is full: further SYNs are dropped, so a
// connect to it hangs like one to a host behind a dropping firewall.
class FullBacklogListener
{
public:
    // A backlog of 0 plus three non-blocking connects that are never accepted fill the queue; the
    // 100 ms sleep lets those connects settle before the test dials in.
    FullBacklogListener()
    {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener, 0);
        socklen_t size = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        listeningPort = ntohs(address.sin_port);
        for (int i = 0; i < 3; ++i)
        {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(filler);
        }
        usleep(100 * 1000);
    }

    // Closes the fillers before the listener; none was ever accepted.
    ~FullBacklogListener()
    {
        for (const int filler : fillers)
            close(filler);
        close(listener);
    }

    int port() const { return listeningPort; }

private:
    int listener = -1;
    int listeningPort = 0;
    std::vector<int> fillers;
};

// Every test needs the test CA, so a missing path fails in SetUp rather than surfacing later as a
// puzzling TLS error.
class NetTls : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_FALSE(TestCertificates::shared().caPath.empty()); }
};

#define ASSERT_LISTENING(server) ASSERT_TRUE((server).isListening()) << "the test TLS server did not start"

//==============================================================================

TEST_F(NetTls, GetReturnsStatusAndBodyAndSendsExactlyTheRequestLines)
{
    // The expected bytes show the request format: Host carries the host name without the port,
    // caller headers follow in order, an empty value is still sent as "X-Empty: ", Connection:
    // close comes last, and a GET body is neither sent nor given a Content-Length.
    TlsTestServer server(responding("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nhello body"));
    ASSERT_LISTENING(server);

    auto request = get(server.url("/api/versions/p/1?x=1&y=2"));
    request.headers = {{"Accept-Language", "en"}, {"X-Empty", ""}};
    request.body = "a GET carries no body";
    const auto response = perform(request, trustingTestCa());

    EXPECT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "hello body");
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(server.receivedRequest(),
              "GET /api/versions/p/1?x=1&y=2 HTTP/1.1\r\n"
              "Host: localhost\r\n"
              "Accept-Language: en\r\n"
              "X-Empty: \r\n"
              "Connection: close\r\n\r\n");
}

TEST_F(NetTls, PostSendsBodyWithContentLengthUnlessTheCallerGaveOne)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string expected;
    };
    // With no caller header, "payload" gets Content-Length 7 after Host; a caller's Content-Length
    // is found regardless of letter case, sent once in the caller's spelling, and not duplicated.
    const Case cases[] = {
        {"computed length", {}, "POST /in HTTP/1.1\r\nHost: localhost\r\nContent-Length: 7\r\nConnection: close\r\n\r\npayload"},
        {"caller's length",
         {{"content-LENGTH", "7"}},
         "POST /in HTTP/1.1\r\nHost: localhost\r\ncontent-LENGTH: 7\r\nConnection: close\r\n\r\npayload"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TlsTestServer server(responding("HTTP/1.1 201 Created\r\n\r\n"));
        ASSERT_LISTENING(server);
        Request request;
        request.method = "POST";
        request.url = server.url("/in");
        request.headers = c.headers;
        request.body = "payload";
        const auto response = perform(request, trustingTestCa());
        EXPECT_TRUE(response.success) << response.error;
        EXPECT_EQ(response.status, 201);
        EXPECT_EQ(server.receivedRequest(), c.expected);
    }
}

TEST_F(NetTls, EveryHttpStatusIsATransportSuccess)
{
    struct Case
    {
        std::string raw;
        int status;
        std::string body;
    };
    // The 301 comes back as 301 with its Location unfollowed, and an HTTP/1.0 status line parses
    // too; only transport problems count as failure.
    const Case cases[] = {
        {"HTTP/1.1 304 Not Modified\r\nETag: x\r\n\r\n", 304, ""},
        {"HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found", 404, "not found"},
        {"HTTP/1.1 301 Moved Permanently\r\nLocation: https://elsewhere.example/\r\n\r\n", 301, ""},
        {"HTTP/1.0 500 Internal Server Error\r\n\r\noops", 500, "oops"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.raw);
        TlsTestServer server(responding(c.raw));
        ASSERT_LISTENING(server);
        const auto response = perform(get(server.url()), trustingTestCa());
        EXPECT_TRUE(response.success) << response.error;
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.body, c.body);
    }
}

TEST_F(NetTls, HttpSchemeStillSpeaksTlsAndAMissingCloseNotifyEndsTheResponse)
{
    ServerOptions options = responding("HTTP/1.1 200 OK\r\n\r\nplain end");
    // Closing without a TLS close_notify must still end the read normally and return the full
    // body.
    options.closeNotify = false;
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    const auto response = perform(get("http://localhost:" + std::to_string(server.port()) + "/x"), trustingTestCa());
    EXPECT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "plain end");
}

TEST_F(NetTls, PeerWithoutTlsFailsTheHandshakeWithItsCode)
{
    ServerOptions options = responding("HTTP/1.1 400 Bad Request\r\n\r\n");
    options.mode = "plaintext";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    const auto response = perform(get(server.url()), trustingTestCa());
    EXPECT_FALSE(response.success);
    EXPECT_EQ(response.status, 0);
    // The error carries a negative TLS library code as four lower-case hex digits, for example
    // "(-0x7280)" would match.
    EXPECT_TRUE(std::regex_match(response.error, std::regex(R"(TLS handshake failed \(-0x[0-9a-f]{4}\))"))) << response.error;
}

TEST_F(NetTls, ChunkedBodiesAreDecodedAndMalformedOnesFail)
{
    struct Case
    {
        const char* name;
        std::string chunks;
        bool ok;
        std::string body;
    };
    // Sent with "Transfer-Encoding: Chunked"; any row dechunk rejects surfaces as "malformed HTTP
    // response", and expectFailure confirms that the 200 already read does not leak into status.
    const Case cases[] = {
        {"plain chunks", "3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n", true, "abcdefg"},
        {"chunk extensions", "3;ext=1\r\nabc\r\n0;done\r\n\r\n", true, "abc"},
        {"no CRLF after a chunk", "3\r\nabcd\r\n0\r\n\r\n", false, ""},
        {"size line not hex", "x3\r\nabc\r\n0\r\n\r\n", false, ""},
        {"size beyond the data", "40\r\nabc\r\n", false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TlsTestServer server(responding("HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n" + c.chunks));
        ASSERT_LISTENING(server);
        const auto response = perform(get(server.url()), trustingTestCa());
        if (c.ok)
        {
            EXPECT_TRUE(response.success) << response.error;
            EXPECT_EQ(response.body, c.body);
        }
        else
        {
            expectFailure(response, "malformed HTTP response");
        }
    }
}

TEST_F(NetTls, ResponseOfExactlyTheCapIsAcceptedAndOneByteMoreIsNot)
{
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // Filler makes head plus body exactly kCap bytes, so this row sits on the boundary.
    const std::string atCap = head + std::string(kCap - head.size(), 'x');

    {
        TlsTestServer server(responding(atCap));
        ASSERT_LISTENING(server);
        const auto response = perform(get(server.url()), trustingTestCa());
        EXPECT_TRUE(response.success) << response.error;
        EXPECT_EQ(response.body.size(), kCap - head.size());
    }
    {
        // One byte past the cap turns an otherwise valid response into a size failure.
        TlsTestServer server(responding(atCap + "y"));
        ASSERT_LISTENING(server);
        expectFailure(perform(get(server.url()), trustingTestCa()), "response exceeded size limit");
    }
}

TEST_F(NetTls, ServerThatNeverHandshakesTimesOut)
{
    ServerOptions options;
    options.mode = "silent";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    const auto start = Clock::now();
    // A server that accepts but never answers the handshake hits the 1 s deadline; the handshake
    // has its own error text, distinct from "response timed out".
    expectFailure(perform(get(server.url()), trustingTestCa(1)), "TLS handshake timed out");
    // At least 0.9 s shows the client waited for the deadline instead of failing early.
    EXPECT_GE(secondsSince(start), 0.9);
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(NetTls, CancelEndsAHandshakeThatNeverCompletes)
{
    ServerOptions options;
    options.mode = "silent";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    // With a 60 s deadline, only the 300 ms cancel can end the stuck handshake within 10 s.
    auto tls = trustingTestCa(60);
    tls.cancel = trueAfter(std::chrono::milliseconds(300));
    const auto start = Clock::now();
    expectFailure(perform(get(server.url()), tls), "aborted");
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(NetTls, StallAfterTheHeadersTimesOut)
{
    ServerOptions options;
    options.mode = "stall-after-headers";
    // Content-Length is ignored, so after "partial" the client keeps reading for the end of the
    // connection until the 1 s deadline.
    options.response = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    const auto start = Clock::now();
    expectFailure(perform(get(server.url()), trustingTestCa(1)), "response timed out");
    EXPECT_LT(secondsSince(start), 10.0);
}

TEST_F(NetTls, SlowButSteadyBodyIsReadWithinTheDeadline)
{
    ServerOptions options;
    options.mode = "slow";
    // The response arrives 3 bytes at a time with 100 ms pauses, spanning several pauses yet
    // ending well inside the 10 s deadline.
    options.response = "HTTP/1.1 200 OK\r\n\r\n0123456789";
    options.pieceBytes = 3;
    options.delayMs = 100;
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    const auto response = perform(get(server.url()), trustingTestCa(10));
    EXPECT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.body, "0123456789");
}

// The deadline covers the whole response, not only silences: a peer that
// trickles bytes for ever must not hold the caller (and its cancel) hostage.
TEST_F(NetTls, SlowButSteadyBodyStillEndsAtTheDeadlineOrOnCancel)
{
    for (const bool byCancel : {false, true})
    {
        SCOPED_TRACE(byCancel ? "cancel" : "deadline");
        ServerOptions options;
        options.mode = "slow";
        // At one byte per 50 ms the 200 body bytes alone take about 10 s, so finishing under 5 s
        // proves that arriving bytes do not extend the 1 s deadline and do not stop cancel from
        // being polled.
        options.response = "HTTP/1.1 200 OK\r\n\r\n" + std::string(200, 'z');
        options.pieceBytes = 1;
        options.delayMs = 50;
        TlsTestServer server(options);
        ASSERT_LISTENING(server);

        auto tls = trustingTestCa(byCancel ? 60 : 1);
        if (byCancel)
            tls.cancel = trueAfter(std::chrono::milliseconds(800));
        const auto start = Clock::now();
        expectFailure(perform(get(server.url()), tls), byCancel ? "aborted" : "response timed out");
        EXPECT_LT(secondsSince(start), 5.0);
    }
}

TEST_F(NetTls, ClosedPortIsRefused)
{
    const int port = closedPort();
    const auto response = perform(get("https://127.0.0.1:" + std::to_string(port) + "/"), trustingTestCa());
    // The refused message names the numeric host and the port exactly as dialled.
    expectFailure(response, "connection refused: 127.0.0.1:" + std::to_string(port));
}

TEST_F(NetTls, ConnectThatNeverCompletesTimesOutOrIsCancelled)
{
    FullBacklogListener listener;
    const auto port = std::to_string(listener.port());
    {
        auto tls = trustingTestCa();
        // With a full backlog the SYN is dropped and the connect never completes; the message
        // reports the configured seconds and the address.
        tls.connectTimeoutSeconds = 1;
        expectFailure(perform(get("https://127.0.0.1:" + port + "/"), tls),
                      "connect timed out after 1s: 127.0.0.1:" + port
                          + " (no route, or a firewall/proxy is dropping the connection)");
    }
    {
        auto tls = trustingTestCa();
        tls.connectTimeoutSeconds = 60;
        // A 60 s connect deadline leaves the 300 ms cancel as the only way to end the call in
        // time.
        tls.cancel = trueAfter(std::chrono::milliseconds(300));
        const auto start = Clock::now();
        expectFailure(perform(get("https://127.0.0.1:" + port + "/"), tls), "aborted");
        EXPECT_LT(secondsSince(start), 10.0);
    }
}

TEST_F(NetTls, SystemBundleDoesNotTrustTheTestCertificate)
{
    if (resolveCaPath().empty())
        GTEST_SKIP() << "no system CA bundle on this machine";
    TlsTestServer server(responding("HTTP/1.1 200 OK\r\n\r\n"));
    ASSERT_LISTENING(server);

    TlsConfig tls = trustingTestCa();
    // An empty path falls back to a system bundle, which does not contain the test CA, so
    // verification fails with the host name in the message.
    tls.caCertPath.clear();
    expectFailure(perform(get(server.url()), tls),
                  "TLS certificate verification failed for localhost (a proxy or security product may be intercepting HTTPS)");
}

TEST_F(NetTls, CertificateForAnotherHostNameIsRejected)
{
    TlsTestServer server(responding("HTTP/1.1 200 OK\r\n\r\n"));
    ASSERT_LISTENING(server);
    expectFailure(perform(get(server.url("/", "127.0.0.1")), trustingTestCa()),
                  "TLS certificate verification failed for 127.0.0.1 (a proxy or security product may be intercepting HTTPS)");
}

TEST_F(NetTls, WithoutVerificationAnyCertificateIsAccepted)
{
    TlsTestServer server(responding("HTTP/1.1 200 OK\r\n\r\nok"));
    ASSERT_LISTENING(server);
    TlsConfig tls;
    // Without verification, neither the unknown CA nor the host-name mismatch stops the request.
    tls.verifyPeer = false;
    tls.caCertPath.clear();
    const auto response = perform(get(server.url("/", "127.0.0.1")), tls);
    EXPECT_TRUE(response.success) << response.error;
    EXPECT_EQ(response.body, "ok");
}

TEST_F(NetTls, UnusableCaBundlesFailBeforeAnyConnection)
{
    TempFolder folder;
    const auto goodPem = test::readWholeFile(TestCertificates::shared().caPath);
    const auto missing = folder.path() + "/missing.pem";
    const auto corrupt = folder.write("corrupt.pem", "-----BEGIN CERTIFICATE-----\nnot base64 at all!\n-----END CERTIFICATE-----\n");
    const auto empty = folder.write("empty.pem", "");
    // Appends a second PEM block that the test expects to fail parsing after a valid one.
    const auto halfGood = folder.write(
        "half.pem", goodPem + "-----BEGIN CERTIFICATE-----\nTUlJQmFkQ2VydGlmaWNhdGU=\n-----END CERTIFICATE-----\n");

    struct Case
    {
        std::string path;
        std::string error;
    };
    // A missing file fails to open; an empty file, a corrupt one and one bad block after a good
    // certificate all fail to parse, so the bundle is not partly used and an empty file does not
    // fall back to the system bundle.
    const Case cases[] = {
        {missing, "cannot open CA bundle: " + missing},
        {corrupt, "failed to parse CA bundle: " + corrupt},
        {empty, "failed to parse CA bundle: " + empty},
        {halfGood, "failed to parse CA bundle: " + halfGood},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        TlsConfig tls = trustingTestCa();
        tls.caCertPath = c.path;
        // The closed port would give "connection refused" if anything were sent.
        expectFailure(perform(get("https://127.0.0.1:" + std::to_string(closedPort()) + "/"), tls), c.error);
    }
}

TEST_F(NetTls, CancelledFromTheStartDoesNotResolveTheHost)
{
    auto tls = trustingTestCa();
    // Returns true from the first poll.
    tls.cancel = [] { return true; };
    // The .invalid name can never resolve, so getting "aborted" rather than a lookup error shows
    // cancel is checked before name resolution.
    expectFailure(perform(get("https://no-such-host.invalid/"), tls), "aborted");
}

TEST_F(NetTls, PeerResetWhileWritingFailsWithoutKillingTheProcess)
{
    // A write after the reset would raise SIGPIPE, whose default action ends the process.
    signal(SIGPIPE, SIG_DFL);
    ServerOptions options;
    options.mode = "reset-after-handshake";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    Request request;
    request.method = "POST";
    request.url = server.url("/upload");
    // 16 MiB keeps the write still going when the server's reset arrives, so the failure comes
    // from the write itself.
    request.body.assign(16u * 1024u * 1024u, 'p');
    expectFailure(perform(request, trustingTestCa()), "TLS write failed");
}

TEST_F(NetTls, PeerResetAfterTheRequestEndsTheResponse)
{
    // Restores the default SIGPIPE action, so the test would abort if perform let the signal
    // through.
    signal(SIGPIPE, SIG_DFL);
    ServerOptions options;
    options.mode = "reset-after-request";
    TlsTestServer server(options);
    ASSERT_LISTENING(server);

    // A reset counts as the end of the response; nothing had arrived, so it is malformed.
    expectFailure(perform(get(server.url()), trustingTestCa()), "malformed HTTP response");
}

// Each request goes to a closed port, so a "connection refused" error would mean it got past
// validation to the network.
TEST_F(NetTls, LineBreaksInRequestFieldsAreRefused)
{
    const int port = closedPort();
    const auto base = "https://127.0.0.1:" + std::to_string(port);
    std::vector<Request> requests(3, get(base + "/"));
    requests[0].headers = {{"X-A", "1\r\nInjected: yes"}};
    requests[1].url = base + "/path\r\nInjected: yes";
    // The length argument keeps the trailing NUL; built from the literal alone, the string would
    // stop at the NUL and read just "GET".
    requests[2].method = std::string("GET\0", 4);
    for (const auto& request : requests)
        expectFailure(perform(request, trustingTestCa()),
                      "invalid request: line break or NUL byte in the request line or a header");
}

} // namespace
} // namespace tesk::net
