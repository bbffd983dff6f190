// Any bytes as an answer of the update service and as a preset file, and every text in
// them as the editor would show it: what reaches a juce::String is always valid UTF-8, and
// a link is either the exact bytes that were sent or no link.

#include <tesk_ui_kit/tesk_ui_kit.h>
#include <tesk_ui_update/UpdateOverlay.h>
#include <tesk_ui_update/UpdateResponse.h>

#include <preset_file.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
void checkShown(std::string_view bytes)
{
    const auto shown = tesk::ui::text::fromOutside(bytes);

    if (!juce::CharPointer_UTF8::isValidString(shown.toRawUTF8(), (int)shown.getNumBytesAsUTF8()))
        std::abort();

    // Searching the text was where broken bytes read outside it.
    tesk::ui::links::isSafeWebLink(shown);
}

void checkLink(const std::string& bytes)
{
    const auto link = tesk::ui::update::usableLink(bytes);

    if (link && link->toStdString() != bytes)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    checkShown(bytes);
    checkLink(bytes);

    for (const auto& version : tesk::ui::update::decodeResponse("2026.09.170", bytes))
    {
        for (const auto* text : {&version.version, &version.title, &version.body})
            checkShown(*text);

        for (const auto* link :
             {&version.videoUrl, &version.macDownloadUrl, &version.windowsDownloadUrl, &version.linuxDownloadUrl})
            checkLink(*link);
    }

    const auto preset = tesk::db::decodeTkPreset({data, size});

    if (preset.success)
    {
        const auto& meta = preset.document.meta;

        for (const auto* text : {&meta.name, &meta.author, &meta.description, &meta.product, &meta.pluginVersion})
            checkShown(*text);

        for (const auto& tag : meta.tags)
            checkShown(tag);
    }

    return 0;
}
