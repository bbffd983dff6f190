#pragma once

/** The product's identity as the preset files and the update service know it, and the
    maker's addresses; the addresses are chosen when the plug-in is configured. */
namespace shaper::product
{
inline constexpr char slug[] = "tesk-shaper";
inline constexpr char version[] = TESK_SHAPER_VERSION_STRING;

/** HTTPS base of the update service; the check asks below "/api/versions/". */
inline constexpr char updateServiceUrl[] = TESK_UPDATE_SERVICE_URL;
inline constexpr char supportPageUrl[] = TESK_SUPPORT_PAGE_URL;
} // namespace shaper::product
