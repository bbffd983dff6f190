#include "SharedPresets.h"

#include "ProductInfo.h"
#include "SettingsIO.h"

#include <system_error>

namespace shaper
{
juce::File SharedPresets::rootDir()
{
    return presetRootOverride != juce::File() ? presetRootOverride : SettingsIO::productDir();
}

SharedPresets::SharedPresets()
    : root(rootDir()),
      library(tesk::ui::presets::productConfig(product::slug, product::version, root, {".tkshaperpreset"}),
              fileSystem,
              nullptr)
{
}

void SharedPresets::openLibraryOnce()
{
    if (libraryOpenAttempted)
        return;
    libraryOpenAttempted = true;

    // SQLite creates the index file but not its folder, and on a fresh install
    // nothing has made the product folder yet.
    root.createDirectory();

    if (! library.open())
    {
        libraryOpenFailed = true;
        return;
    }

    try
    {
        library.requestScan();
    }
    catch (const std::system_error&)
    {
        // No thread for the indexer: the index stays as the last scan left it,
        // which must not bring the host down.
    }
}
} // namespace shaper
