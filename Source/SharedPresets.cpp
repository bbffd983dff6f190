#include "SharedPresets.h"

#include "ProductInfo.h"
#include "SettingsIO.h"

namespace shaper
{
juce::File SharedPresets::rootDir()
{
    return presetRootOverride != juce::File() ? presetRootOverride : SettingsIO::productDir();
}

SharedPresets::SharedPresets()
    : library(tesk::ui::presets::productConfig(product::slug,
                                               product::version,
                                               rootDir(),
                                               {".tkshaperpreset"}),
              fileSystem,
              nullptr)
{
}
} // namespace shaper
