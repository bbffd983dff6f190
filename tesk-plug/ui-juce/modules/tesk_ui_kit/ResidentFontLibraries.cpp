#include "ResidentFontLibraries.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <dlfcn.h>

namespace tesk::ui::fonts
{
namespace
{
const void* baseOf(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) != 0 ? info.dli_fbase : nullptr;
}

/** Marks the loaded library that holds `function` as never to be unloaded. Asked by its own
    file name and only if loaded, so that no second copy is loaded beside the one the kit
    uses; never the binary the kit is in, where a static build put the library's code. */
void keepLibraryOf(const void* function)
{
    Dl_info info{};
    if (dladdr(function, &info) == 0 || info.dli_fname == nullptr ||
        info.dli_fbase == baseOf(reinterpret_cast<const void*>(&ResidentFontLibraries::keep)))
        return;

    // The handle is dropped on purpose: a library marked so stays whatever is closed later.
    dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
} // namespace

void ResidentFontLibraries::keep() noexcept
{
    static const bool kept = []
    {
        keepLibraryOf(reinterpret_cast<const void*>(&FcInit));
        keepLibraryOf(reinterpret_cast<const void*>(&FT_Init_FreeType));
        return true;
    }();
    (void)kept;
}
} // namespace tesk::ui::fonts
