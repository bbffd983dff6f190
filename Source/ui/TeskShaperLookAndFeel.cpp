/*
 * Draws the editor's widgets as flat shapes with hard offset shadows, in the static colour roles
 * declared in the header. The constructor runs applyThemeColours, which copies those roles into
 * JUCE's colour ids and the framework's overlay id range. The draw overrides then read colours
 * either through findColour or straight from the roles. Non-flat buttons get their geometry from
 * buttonFace, so drawButtonBackground and drawButtonText place the face and its text at the same
 * offset for the same highlight and down state. A button leaves that geometry by setting the
 * property isFlat reads.
 */
#include "TeskShaperLookAndFeel.h"

#include "ParameterLayout.h"
#include "ShaperTheme.h"

#include <algorithm>
#include <cmath>

namespace
{
// A button without this property holds a void var, which converts to false, so buttons are
// non-flat unless they set it.
const juce::Identifier neoFlatProperty{"neoFlat"};
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Shared threshold: buttons 26 px tall or less get a 1 px outline and 10 px text; 27 px and up get
// 2 px and 12 px.
bool isSmall(int buttonHeight)
{
    return buttonHeight < 27;
}

/** Where a non-flat button draws its face: offset down-right by d, or at the origin when
    it lifts over its shadow. */
struct ButtonFace
{
    juce::Rectangle<float> area;
    float offset;
    bool lifted;
};

// Offset is 10 % of the height, clamped to 1..2 px. A 100 x 30 button gives 3, clamped to 2, so
// its face is 98 x 28: at (2, 2) when resting, or at the origin when lifted, which uncovers a 2 px
// shadow strip. The max(0, …) keeps tiny buttons from getting a negative size.
ButtonFace buttonFace(const juce::Button& button, bool highlighted, bool down)
{
    const auto width = (float)button.getWidth();
    const auto height = (float)button.getHeight();
    const auto offset = std::clamp(height * 0.1f, 1.0f, 2.0f);
    const juce::Rectangle<float> size{std::max(0.0f, width - offset), std::max(0.0f, height - offset)};
    // Pressing a highlighted button drops its face back to the resting position, so it reads as
    // pushed into its shadow.
    const bool lifted = highlighted && !down && button.isEnabled();

    return {lifted ? size : size.translated(offset, offset), offset, lifted};
}

// Each field is rounded on its own. A 100 x 15 button has offset 1.5 and a resting face of (1.5,
// 1.5, 98.5, 13.5), which becomes (2, 2, 99, 14).
juce::Rectangle<int> roundedToInts(juce::Rectangle<float> area)
{
    return {(int)std::lround(area.getX()), (int)std::lround(area.getY()), (int)std::lround(area.getWidth()),
            (int)std::lround(area.getHeight())};
}

// Curved joints with rounded caps, used for the toggle glyph, the menu tick and the rotary arcs.
juce::PathStrokeType roundStroke(float thickness)
{
    return {thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}
} // namespace

TeskShaperLookAndFeel::TeskShaperLookAndFeel()
{
    applyThemeColours();
}

TeskShaperLookAndFeel::~TeskShaperLookAndFeel() = default;

void TeskShaperLookAndFeel::applyThemeColours()
{
    // Fully transparent text-box fill and outline let a slider's value text sit straight on
    // whatever is painted behind it.
    const auto transparent = juce::Colour(0x00000000u);
    // The roles are read on every call, so running this again after a theme rewrites them replaces
    // the earlier value of each id.
    const std::pair<int, juce::Colour> table[] = {
        {juce::ResizableWindow::backgroundColourId, kBackground},
        {juce::Slider::thumbColourId, kAccentInk},
        {juce::Slider::trackColourId, kTrack},
        {juce::Slider::rotarySliderFillColourId, kAccentInk},
        {juce::Slider::rotarySliderOutlineColourId, kTrack},
        {juce::Slider::textBoxTextColourId, kTextMuted},
        {juce::Slider::textBoxBackgroundColourId, transparent},
        {juce::Slider::textBoxOutlineColourId, transparent},
        {juce::Label::textColourId, kTextPrimary},
        {juce::ComboBox::backgroundColourId, kPanel},
        {juce::ComboBox::textColourId, kTextPrimary},
        {juce::ComboBox::outlineColourId, kBorder},
        {juce::ComboBox::arrowColourId, kTextMuted},
        {juce::PopupMenu::backgroundColourId, kPanel},
        {juce::PopupMenu::textColourId, kTextPrimary},
        {juce::PopupMenu::highlightedBackgroundColourId, kAccent},
        {juce::ToggleButton::textColourId, kTextPrimary},
        {juce::ToggleButton::tickColourId, kAccentInk},
        {juce::ToggleButton::tickDisabledColourId, kTrack},
    };

    for (const auto& [id, colour] : table)
        setColour(id, colour);

    // The framework's overlays hosted by the editor follow its theme through these.
    const juce::Colour overlayBase[tesk::ui::OverlayColourIds::count] = {
        kBackground,  kPanel,    kPanelRaised, kPanelBorder, kAccent, kAccentDim,
        kTextPrimary, kTextBody, kTextMuted,   kBorder,      kError,  kCanvasBg,
    };

    // Entry i goes to id first + i, so the initializer's order decides which role each overlay id
    // receives.
    for (int i = 0; i < tesk::ui::OverlayColourIds::count; ++i)
        setColour(tesk::ui::OverlayColourIds::first + i, overlayBase[i]);
}

juce::Colour TeskShaperLookAndFeel::bandAccent(Band band)
{
    switch (band)
    {
        case Band::Low: return kAccentLow;
        case Band::High: return kAccentHigh;
        case Band::Mid: break;
    }
    return kAccentMid;
}

void TeskShaperLookAndFeel::drawCanvasCard(juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // With bounds 200 x 100 at the origin, the face is 196 x 96 and the shadow is the same size at
    // (4, 4). The canvas is 188 x 88 at (4, 4). That leaves 2 px of kPopout between the
    // inside-drawn 2 px outline and the canvas on every side.
    const juce::Rectangle<float> face{bounds.getX(), bounds.getY(), std::max(0.0f, bounds.getWidth() - 4.0f),
                                      std::max(0.0f, bounds.getHeight() - 4.0f)};
    g.setColour(kShadow);
    g.fillRect(face.translated(4.0f, 4.0f));
    g.setColour(kPopout);
    g.fillRect(face);
    g.setColour(kBorder);
    g.drawRect(face, 2.0f);
    g.setColour(kCanvasBg);
    // Drawn last so the canvas covers the middle of the face; the shadow is drawn first so the
    // face covers their overlap.
    g.fillRect(bounds.getX() + 4.0f, bounds.getY() + 4.0f, std::max(0.0f, bounds.getWidth() - 12.0f),
               std::max(0.0f, bounds.getHeight() - 12.0f));
}

juce::Font TeskShaperLookAndFeel::font(float height, bool bold)
{
    return tesk::ui::fonts::body(height, bold);
}

bool TeskShaperLookAndFeel::isFlat(const juce::Button& button)
{
    return (bool)button.getProperties()[neoFlatProperty];
}

tesk::ui::presets::PresetBrowserPalette TeskShaperLookAndFeel::presetBrowserPalette(juce::Colour accent)
{
    // The fields are positional, and `accent` fills three of them.
    return {kBackground, kPanel,  kPanelRaised, kPanelBorder, accent, kTextPrimary, kTextBody,
            kTextMuted,  kBorder, kCanvasBg,    kError,       accent, kPopout,      accent};
}

juce::Typeface::Ptr TeskShaperLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // A null pointer from the kit means the family is not its own, so JUCE resolves it.
    if (auto typeface = tesk::ui::fonts::typefaceFor(font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

juce::MouseCursor TeskShaperLookAndFeel::getMouseCursorFor(juce::Component& component)
{
    // A button that was given its own cursor keeps it. Disabled buttons and every other component
    // get the base class's cursor.
    if (auto* button = dynamic_cast<juce::Button*>(&component))
        if (button->isEnabled() && button->getMouseCursor() == juce::MouseCursor::NormalCursor)
            return juce::MouseCursor::PointingHandCursor;

    return juce::LookAndFeel::getMouseCursorFor(component);
}

void TeskShaperLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                 bool highlighted, bool down)
{
    // Down is checked first because a pressed button under the mouse is also highlighted.
    auto face = button.findColour(button.getToggleState() ? juce::TextButton::buttonOnColourId
                                                          : juce::TextButton::buttonColourId);
    if (down)
        face = face.darker(0.15f);
    else if (highlighted)
        face = face.brighter(0.1f);

    // A flat button fills its whole bounds with no outline or shadow, and drawButtonText uses the
    // same full bounds.
    if (isFlat(button))
    {
        g.setColour(face);
        g.fillRect(button.getLocalBounds());
        return;
    }

    const auto geometry = buttonFace(button, highlighted, down);

    // The shadow goes where the resting face would sit. A resting or pressed face already covers
    // that spot, so it needs no shadow.
    if (geometry.lifted)
    {
        g.setColour(kShadow);
        g.fillRect(geometry.area.translated(geometry.offset, geometry.offset));
    }

    g.setColour(face);
    g.fillRect(geometry.area);
    g.setColour(kBorder);
    g.drawRect(geometry.area, isSmall(button.getHeight()) ? 1.0f : 2.0f);
}

juce::Font TeskShaperLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    return font(isSmall(buttonHeight) ? 10.0f : 12.0f, true);
}

void TeskShaperLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool highlighted,
                                           bool down)
{
    auto colour = button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId);
    if (!button.isEnabled())
        colour = colour.withMultipliedAlpha(0.4f);

    // Same geometry as the background, so the text moves with the face as it lifts or drops.
    const auto area =
        isFlat(button) ? button.getLocalBounds() : roundedToInts(buttonFace(button, highlighted, down).area);

    g.setFont(getTextButtonFont(button, button.getHeight()));
    g.setColour(colour);
    // 4 px horizontal and 2 px vertical padding; the widths are clamped at 0 so very small faces
    // still give a valid rectangle.
    g.drawFittedText(button.getButtonText(), area.getX() + 4, area.getY() + 2,
                     std::max(0, area.getWidth() - 8), std::max(0, area.getHeight() - 4),
                     juce::Justification::centred, 2, 0.0f);
}

void TeskShaperLookAndFeel::drawToggleButton(juce::Graphics& g, juce::ToggleButton& button, bool highlighted,
                                             bool down)
{
    // The glyph square is the shorter side less 4 px; nothing is drawn when that is 4 px or less,
    // i.e. on buttons whose shorter side is 8 px or less.
    const auto side = (float)std::min(button.getWidth(), button.getHeight()) - 4.0f;

    if (side <= 4.0f)
        return;

    const auto square = button.getLocalBounds().toFloat().withSizeKeepingCentre(side, side);
    const auto centre = square.getCentre();
    const auto radius = 0.36f * side;
    const bool on = button.getToggleState();
    const auto ink = button.findColour(juce::ToggleButton::tickColourId);

    auto colour = on ? ink : kTextMuted;
    if (down)
        colour = colour.darker(0.2f);
    else if (highlighted)
        colour = colour.brighter(0.25f);

    if (on)
    {
        g.setColour(ink.withAlpha(0.18f));
        // A halo 2 px wider than the square on every side: a 24 x 20 button gives side 16 and a 20
        // x 20 ellipse.
        g.fillEllipse(square.getX() - 2.0f, square.getY() - 2.0f, side + 4.0f, side + 4.0f);
    }

    // A ring open at twelve o'clock with the stem through the gap.
    juce::Path glyph;
    // JUCE measures angles clockwise from twelve o'clock, so the arc runs from 0.62 to 2π − 0.62
    // and leaves a 1.24 rad gap centred at the top. The stem runs from 1.28 r above the centre,
    // outside the ring, down to 0.18 r. With side 16: r = 5.76, and the stem spans y − 7.37 to y −
    // 1.04.
    glyph.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, 0.62f, twoPi - 0.62f, true);
    glyph.startNewSubPath(centre.x, centre.y - 1.28f * radius);
    glyph.lineTo(centre.x, centre.y - 0.18f * radius);

    g.setColour(colour);
    g.strokePath(glyph, roundStroke(on ? 2.4f : 1.8f));
}

void TeskShaperLookAndFeel::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area,
                                              bool isSeparator, bool isActive, bool isHighlighted,
                                              bool isTicked, bool hasSubMenu, const juce::String& text,
                                              const juce::String& shortcutKeyText, const juce::Drawable*,
                                              const juce::Colour* textColour)
{
    if (isSeparator)
    {
        g.setColour(kGrid);
        // The separator is a 1 px line at the row's vertical middle, inset 6 px on each side.
        g.fillRect(area.getX() + 6, area.getY() + area.getHeight() / 2, std::max(0, area.getWidth() - 12), 1);
        return;
    }

    const auto row = area.reduced(1);
    auto ink = textColour != nullptr ? *textColour : kTextPrimary;

    // Only active rows get the fill, so a disabled row under the mouse stays plain and is dimmed
    // below.
    if (isActive && isHighlighted)
    {
        g.setColour(kAccent);
        g.fillRect(row);
        ink = shaper::theme::ensureContrast(ink, kAccent, 4.5f);
    }

    if (!isActive)
        ink = ink.withMultipliedAlpha(0.45f);

    // The tick column is reserved even on unticked rows, so all item text lines up. It is at most
    // 18 px and shrinks on narrow rows: a 20 px row gets 8 px.
    const auto tickWidth = std::min(18, std::max(0, row.getWidth() - 12));
    const auto middleY = (float)(row.getY() + row.getHeight() / 2);

    g.setColour(ink);

    if (isTicked)
    {
        // Centres the 7 px wide tick in its column: with the area at x 0 and an 18 px column, x0 =
        // 7 + 9 − 3.5 = 12.5, and the tick spans 12.5 to 19.5.
        const auto x0 = (float)(area.getX() + 7 + tickWidth / 2) - 3.5f;
        juce::Path tick;
        tick.startNewSubPath(x0, middleY);
        tick.lineTo(x0 + 2.52f, middleY + 2.94f);
        tick.lineTo(x0 + 7.0f, middleY - 3.5f);
        g.strokePath(tick, roundStroke(1.6f));
    }

    // Since tickWidth never exceeds max(0, width − 12), this width never goes below zero.
    const juce::Rectangle<int> textArea{area.getX() + 7 + tickWidth, row.getY(),
                                        std::max(0, row.getWidth() - 12) - tickWidth, row.getHeight()};
    g.setFont(getPopupMenuFont());
    g.drawFittedText(text, textArea, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        g.setFont(font(10.0f, false));
        // The shortcut shares the item's text area, right-aligned in a smaller face.
        g.drawText(shortcutKeyText, textArea, juce::Justification::centredRight, true);
    }

    if (hasSubMenu)
    {
        // The chevron is 30 % of the row height and ends 6 px inside the right edge. A 22 px row
        // gives size 6.6, starting at right − 12.6 and 3.96 px wide.
        const auto size = 0.3f * (float)row.getHeight();
        const auto x = (float)row.getRight() - size - 6.0f;
        juce::Path chevron;
        chevron.startNewSubPath(x, middleY - 0.5f * size);
        chevron.lineTo(x + 0.6f * size, middleY);
        chevron.lineTo(x, middleY + 0.5f * size);
        g.strokePath(chevron, juce::PathStrokeType(1.4f));
    }
}

juce::Font TeskShaperLookAndFeel::getPopupMenuFont()
{
    return font(12.0f, false);
}

juce::Font TeskShaperLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return font(11.0f, true);
}

juce::Font TeskShaperLookAndFeel::getLabelFont(juce::Label&)
{
    return font(10.0f, true);
}

void TeskShaperLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                             float position, float startAngle, float endAngle,
                                             juce::Slider& slider)
{
    // A 60 x 60 slider gives radius 27, arc radius 22.14, knob radius 16.2 and a pointer 11.34
    // long. Position 0.5 between −2.4 and 2.4 rad gives angle 0, which points straight up.
    const juce::Point<float> centre{(float)x + (float)width * 0.5f, (float)y + (float)height * 0.5f};
    const auto radius = (float)std::min(width, height) * 0.5f - 3.0f;
    const auto arcRadius = 0.82f * radius;
    const auto angle = startAngle + position * (endAngle - startAngle);
    const auto arcSquare = juce::Rectangle<float>(2.0f * arcRadius, 2.0f * arcRadius).withCentre(centre);

    const auto strokeArc = [&](float from, float to, int colourId)
    {
        juce::Path arc;
        arc.addArc(arcSquare.getX(), arcSquare.getY(), arcSquare.getWidth(), arcSquare.getHeight(), from, to,
                   true);
        g.setColour(slider.findColour(colourId));
        g.strokePath(arc, roundStroke(3.0f));
    };
    // The full sweep in the outline colour goes first; the value arc is stroked over it from the
    // start angle to the current one.
    strokeArc(startAngle, endAngle, juce::Slider::rotarySliderOutlineColourId);
    strokeArc(startAngle, angle, juce::Slider::rotarySliderFillColourId);

    const auto knobRadius = 0.6f * radius;
    const auto knob = juce::Rectangle<float>(2.0f * knobRadius, 2.0f * knobRadius).withCentre(centre);
    g.setColour(kSurface);
    g.fillEllipse(knob);
    g.setColour(kBorder);
    g.drawEllipse(knob, 2.0f);

    // Subtracting π/2 turns JUCE's clockwise-from-twelve angle into cos/sin with y pointing down:
    // angle 0 gives (0, −1), i.e. up.
    const auto tip = centre + juce::Point<float>(std::cos(angle - juce::MathConstants<float>::halfPi),
                                                 std::sin(angle - juce::MathConstants<float>::halfPi)) *
                                  (0.7f * knobRadius);
    // The pointer uses kBorder, which is still the current colour from the knob outline.
    g.drawLine({centre, tip}, 2.0f);
}
