/*
 * Builds the process-wide update client once, from the product's update service URL, slug and
 * version, with its network fetcher from makeNetFetcher.
 */
#include "SharedUpdateClient.h"

#include "ProductInfo.h"

#include <tesk_ui_update/NetFetcher.h>

namespace shaper
{
SharedUpdateClient::SharedUpdateClient()
    : client(std::make_unique<tesk::ui::update::GorveltUpdateClient>(
          tesk::ui::update::GorveltUpdateClient::Config{product::updateServiceUrl,
                                                        product::slug,
                                                        product::version},
          tesk::ui::update::makeNetFetcher()))
{
}
} // namespace shaper
