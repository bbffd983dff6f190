// The update client with the real fetcher against a local TLS server.

#include <tesk_ui_update/tesk_ui_update.h>

#include "TlsTestServer.h"
#include "net.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tesk::ui::update
{
namespace
{

using namespace std::chrono_literals;

// Polls the snapshot every 5 ms while the state is still checking, for at most 20 s, and returns
// the last one read. A check that never settles therefore comes back still checking, and the
// caller's state assertion reports it as a wrong state.
CheckSnapshot waitUntilSettled(const UpdateClient& client)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    auto snapshot = client.snapshot();
    while (snapshot.state == CheckState::checking && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for(5ms);
        snapshot = client.snapshot();
    }
    return snapshot;
}

// Sends the body as one chunk whose size line is the body length in hex, followed by the
// zero-length chunk that ends the message. A 26-byte body, for example, gives "1a\r\n", the body,
// "\r\n0\r\n\r\n".
net::test::ServerOptions serviceAnswering(std::string body)
{
    net::test::ServerOptions options;
    options.response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
                     + [&] {
                           char size[32];
                           std::snprintf(size, sizeof size, "%zx", body.size());
                           return std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n";
                       }();
    return options;
}

TEST(UpdateClientOverTls, FindsANewerVersionAtTheService)
{
    net::test::TlsTestServer server(serviceAnswering(
        R"({"success":true,"data":[{"version":"2026.10.1","descriptionTitle":"Faster"},{"version":"2026.09.170"}]})"));
    ASSERT_TRUE(server.isListening());

    // The config holds the service base URL, the product name and the running version. The fetcher
    // trusts only the test CA at caPath.
    GorveltUpdateClient client({server.url("/svc/"), "tesk-shaper", "2026.09.170"},
                               makeNetFetcher(net::test::TestCertificates::shared().caPath));
    client.checkOnce();
    const auto snapshot = waitUntilSettled(client);

    ASSERT_EQ(snapshot.state, CheckState::updateAvailable);
    // Only 2026.10.1 is newer than the running 2026.09.170, so the entry equal to it is dropped.
    // The request path is the base path followed by api/versions/<product>/<version>.
    ASSERT_EQ(snapshot.versions.size(), 1u);
    EXPECT_EQ(snapshot.versions[0].version, "2026.10.1");
    EXPECT_EQ(snapshot.versions[0].title, "Faster");
    EXPECT_EQ(server.receivedRequest(),
              "GET /svc/api/versions/tesk-shaper/2026.09.170 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
}

TEST(UpdateClientOverTls, DefaultFetcherDoesNotTrustAnUnknownCertificate)
{
    if (net::resolveCaPath().empty())
        GTEST_SKIP() << "no system CA bundle on this machine";
    net::test::TlsTestServer server(serviceAnswering(R"({"success":true,"data":[{"version":"2026.10.1"}]})"));
    ASSERT_TRUE(server.isListening());

    // Without a CA path the fetcher uses the system bundle, which does not sign the local server's
    // certificate, so the check ends failed.
    GorveltUpdateClient client({server.url("/"), "tesk-shaper", "2026.09.170"}, makeNetFetcher());
    client.checkOnce();
    EXPECT_EQ(waitUntilSettled(client).state, CheckState::failed);
}

TEST(UpdateClientOverTls, DestroyingWhileTheServerStallsReturnsPromptly)
{
    net::test::ServerOptions options;
    // A silent server accepts the connection but never answers, so the check stays in checking.
    options.mode = "silent";
    net::test::TlsTestServer server(options);
    ASSERT_TRUE(server.isListening());

    auto client = std::make_unique<GorveltUpdateClient>(GorveltUpdateClient::Config{server.url("/"), "tesk-shaper", "2026.09.170"},
                                                        makeNetFetcher(net::test::TestCertificates::shared().caPath));
    client->checkOnce();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client->snapshot().state, CheckState::checking);

    const auto start = std::chrono::steady_clock::now();
    // Destroying the client while its request is pending must not wait for the stalled server; 3 s
    // is the bound.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

} // namespace
} // namespace tesk::ui::update
