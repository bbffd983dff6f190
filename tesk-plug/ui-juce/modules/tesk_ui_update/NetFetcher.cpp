/*
 * Builds the Fetcher that the update client uses. Each call sends one GET through
 * tesk::net::perform with peer verification, the captured CA path and fixed timeouts, then copies
 * the success flag, status and body into a FetchResult.
 */
#include "NetFetcher.h"

#include <net.h>

#include <utility>

namespace tesk::ui::update
{
namespace
{
constexpr int kConnectTimeoutSeconds = 10;
constexpr int kIoTimeoutSeconds = 15;
} // namespace

Fetcher makeNetFetcher(std::string caCertPath)
{
    return [caCertPath = std::move(caCertPath)](const std::string& url, const std::function<bool()>& cancelled) {
        tesk::net::Request request;
        request.method = "GET";
        request.url = url;

        tesk::net::TlsConfig tls;
        tls.caCertPath = caCertPath;
        tls.verifyPeer = true;
        tls.connectTimeoutSeconds = kConnectTimeoutSeconds;
        tls.ioTimeoutSeconds = kIoTimeoutSeconds;
        // Passing the caller's callback lets perform stop early once the client cancels.
        tls.cancel = cancelled;

        auto response = tesk::net::perform(request, tls);
        return FetchResult{response.success, response.status, std::move(response.body)};
    };
}

} // namespace tesk::ui::update
