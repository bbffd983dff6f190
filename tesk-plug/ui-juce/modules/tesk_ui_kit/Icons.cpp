/*
 * Makes a drawable by putting the ink's opaque hex colour in place of each currentColor, then
 * letting JUCE parse the result.
 */
#include "Icons.h"

namespace tesk::ui::icons
{
std::unique_ptr<juce::Drawable> make(const char* svg, juce::Colour ink)
{
    if (svg == nullptr)
        return {};

    const auto text =
        juce::String::fromUTF8(svg).replace("currentColor", "#" + ink.toDisplayString(false), false);
    return juce::Drawable::createFromImageData(text.toRawUTF8(), text.getNumBytesAsUTF8());
}
} // namespace tesk::ui::icons
