/*
 * Builds the editor's icons as JUCE paths. outline picks each icon's SVG path strings and parses
 * them onto the 24-unit grid. glyph scales and centres that outline in a rectangle, then turns its
 * strokes into an outline shape. Callers fill the result instead of stroking it, so the line width
 * scales with the icon.
 */
#include "LucideIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>

namespace shaper::lucide
{
namespace
{
// Each string is parsed on its own and appended as separate subpaths, so several open strokes form
// one icon.
juce::Path fromPathData(std::initializer_list<const char*> pathData)
{
    juce::Path path;

    for (const auto* data : pathData)
        path.addPath(juce::Drawable::parseSVGPath(data));

    return path;
}
} // namespace

juce::Path outline(Icon icon)
{
    switch (icon)
    {
        case Icon::undo:
            return fromPathData({"M9 14 4 9l5-5", "M4 9h10.5a5.5 5.5 0 0 1 5.5 5.5a5.5 5.5 0 0 1-5.5 5.5H11"});
        case Icon::redo:
            return fromPathData({"m15 14 5-5-5-5", "M20 9H9.5A5.5 5.5 0 0 0 4 14.5A5.5 5.5 0 0 0 9.5 20H13"});
        case Icon::settings:
        {
            auto gear = fromPathData(
                {"M9.671 4.136a2.34 2.34 0 0 1 4.659 0 2.34 2.34 0 0 0 3.319 1.915 2.34 2.34 0 0 1 2.33 "
                 "4.033 2.34 2.34 0 0 0 0 3.831 2.34 2.34 0 0 1-2.33 4.033 2.34 2.34 0 0 0-3.319 1.915 2.34 "
                 "2.34 0 0 1-4.659 0 2.34 2.34 0 0 0-3.32-1.915 2.34 2.34 0 0 1-2.33-4.033 2.34 2.34 0 0 0 "
                 "0-3.831A2.34 2.34 0 0 1 6.35 6.051a2.34 2.34 0 0 0 3.319-1.915"});
            // The gear's hub is a circle 6 units across, centred on the grid's middle at (12, 12).
            gear.addEllipse(9.0f, 9.0f, 6.0f, 6.0f);
            return gear;
        }
        case Icon::chevronLeft:
            return fromPathData({"m15 18-6-6 6-6"});
        case Icon::chevronRight:
            return fromPathData({"m9 18 6-6-6-6"});
        case Icon::save:
            return fromPathData({"M15.2 3a2 2 0 0 1 1.4.6l3.8 3.8a2 2 0 0 1 .6 1.4V19a2 2 0 0 1-2 2H5a2 2 0 0 "
                                 "1-2-2V5a2 2 0 0 1 2-2z",
                                 "M17 21v-7a1 1 0 0 0-1-1H8a1 1 0 0 0-1 1v7", "M7 3v4a1 1 0 0 0 1 1h7"});
    }

    // Reached only for a value outside the enumeration; glyph then strokes an empty path.
    return {};
}

juce::Path glyph(Icon icon, juce::Rectangle<float> area)
{
    // A 16 x 20 area gives scale 16 / 24, so the grid becomes 16 x 16 and is shifted (20 - 16) / 2
    // = 2 px down.
    const auto scale = juce::jmin(area.getWidth(), area.getHeight()) / 24.0f;
    auto path = outline(icon);
    path.applyTransform(juce::AffineTransform::scale(scale).translated(
        area.getX() + (area.getWidth() - 24.0f * scale) / 2.0f, area.getY() + (area.getHeight() - 24.0f * scale) / 2.0f));

    juce::Path stroked;
    // Strokes are 2 grid units wide after scaling (about 1.33 px at that scale), with curved
    // joints and round caps.
    juce::PathStrokeType(2.0f * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
        .createStrokedPath(stroked, path);
    return stroked;
}
} // namespace shaper::lucide
