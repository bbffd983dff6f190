/*
 * Builds a product's preset library settings from one root folder. A root R gives the index
 * R/tesk.db, user presets in R/presets and factory presets in R/presets/Factory, inside the user
 * folder.
 */
#include "ProductConfig.h"

namespace tesk::ui::presets
{

tesk::db::PresetLibraryConfig productConfig(std::string product,
                                            std::string version,
                                            const juce::File& root,
                                            std::vector<std::string> extensions)
{
    tesk::db::PresetLibraryConfig config;
    config.product = std::move(product);
    config.pluginVersion = std::move(version);

    const auto userFolder = root.getChildFile("presets");
    config.dbPath = root.getChildFile("tesk.db").getFullPathName().toStdString();
    config.userDir = userFolder.getFullPathName().toStdString();
    config.factoryDir = userFolder.getChildFile("Factory").getFullPathName().toStdString();

    // An empty list leaves the config's own default extensions in place.
    if (! extensions.empty())
        config.extensions = std::move(extensions);
    return config;
}

} // namespace tesk::ui::presets
