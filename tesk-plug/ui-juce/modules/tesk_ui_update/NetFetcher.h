#pragma once

#include "Fetcher.h"

#include <string>

namespace tesk::ui::update
{

/** A fetcher on tesk::net::perform: GET with peer verification, 10 s to
    connect and 15 s for handshake and response. caCertPath empty: the
    system's CA bundle. The response's error text is dropped. */
Fetcher makeNetFetcher(std::string caCertPath = {});

} // namespace tesk::ui::update
