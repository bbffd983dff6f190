#include "ThemeConfig.h"

namespace shaper::theme
{
namespace
{
const juce::Identifier lowKey{"low"};
const juce::Identifier midKey{"mid"};
const juce::Identifier highKey{"high"};
const juce::Identifier modeKey{"mode"};

// A colour without an alpha byte would make the band invisible; such values, and
// anything that is not a colour text, keep the band's current colour.
juce::Colour colourOr(const juce::var& member, juce::Colour fallback)
{
    if (!member.isString())
        return fallback;

    const auto text = member.toString().trim();

    if (text.isEmpty())
        return fallback;

    const auto parsed = juce::Colour::fromString(text);
    return parsed.getARGB() >= 0x01000000u ? parsed : fallback;
}

// juce::Colour::toString drops leading zeros; the file always holds all eight digits.
juce::String toHexText(juce::Colour colour)
{
    return colour.toString().paddedLeft('0', 8);
}
} // namespace

bool ThemeConfig::isDefault() const
{
    const ThemeConfig defaults;
    return low.getARGB() == defaults.low.getARGB() && mid.getARGB() == defaults.mid.getARGB()
           && high.getARGB() == defaults.high.getARGB() && dark;
}

ThemeConfig ThemeConfig::fromVar(const juce::var& value)
{
    ThemeConfig config;

    // juce::var counts arrays as objects too.
    if (value.getDynamicObject() == nullptr)
        return config;

    config.low = colourOr(value.getProperty(lowKey, {}), config.low);
    config.mid = colourOr(value.getProperty(midKey, {}), config.mid);
    config.high = colourOr(value.getProperty(highKey, {}), config.high);

    const auto mode = value.getProperty(modeKey, {}).toString().trim().toLowerCase();

    if (mode == "light")
        config.dark = false;
    else if (mode == "dark")
        config.dark = true;

    return config;
}

juce::var ThemeConfig::toVar() const
{
    auto object = juce::DynamicObject::Ptr(new juce::DynamicObject());
    object->setProperty(lowKey, toHexText(low));
    object->setProperty(midKey, toHexText(mid));
    object->setProperty(highKey, toHexText(high));
    object->setProperty(modeKey, dark ? "dark" : "light");
    return juce::var(object.get());
}
} // namespace shaper::theme
