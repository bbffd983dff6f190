#pragma once

namespace tesk::ui::fonts
{
/** Keeps fontconfig and FreeType in the process for as long as it lives, once the kit has
    used them. A host that has neither loaded itself gets them with the plug-in's binary and
    would otherwise lose them with it when the binary unloads: fontconfig never frees its
    configuration and cache, so every unload would leave them behind and every load build them
    again. Freeing them with FcFini() is no way out either, as the host or the other edition may
    still use fontconfig then. Only those two libraries (and what they need) stay: the kit's
    own binary still unloads. */
class ResidentFontLibraries
{
public:
    /** Called before the kit first uses either library; cheap once it has run in this load
        of the binary. Any thread. */
    static void keep() noexcept;
};
} // namespace tesk::ui::fonts
