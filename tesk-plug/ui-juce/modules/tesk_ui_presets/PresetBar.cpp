/*
 * Draws and drives the one-line preset strip: a previous button, the name area, a next button and
 * a save button. tick() and step() compare the library's change counter with the model's
 * generation and fetch the list again only when it moved. Previous and next ask the model for a
 * target row, load it through the library, then apply it to the host before the bar shows it as
 * loaded. The name area is laid out and painted here rather than as a child: the name comes first,
 * the author's byline gets what is left, and a hover highlight is tracked by hand. Colours come
 * from col() with the ColourIds family, and an optional look-and-feel mixin may change the border
 * and the outline.
 */
#include "PresetBar.h"

#include "PresetTexts.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui::presets
{
namespace
{
// Each of the three buttons is this wide. nameArea() takes 3 × 30 = 90 px from the cell, so a 300
// px cell leaves a 210 px name area that starts 30 px in.
constexpr int kBarButtonWidth = 30;
constexpr int kBarTextInset = 10;
constexpr float kBarButtonIconInset = 16.0f;
// The contrast ratio nameInk() asks ensureContrast for, applied to the ink against the bar's
// background.
constexpr float kNameContrast = 7.0f;
constexpr float kPlaceholderAlpha = 0.6f;

const char* const kPreviousIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
    R"(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="m15 18-6-6 6-6"/></svg>)";

const char* const kNextIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
    R"(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="m9 18 6-6-6-6"/></svg>)";

const char* const kSaveIcon =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" )"
    R"(stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">)"
    R"(<path d="M15.2 3a2 2 0 0 1 1.4.6l3.8 3.8a2 2 0 0 1 .6 1.4V19a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z"/>)"
    R"(<path d="M17 21v-7a1 1 0 0 0-1-1H8a1 1 0 0 0-1 1v7"/>)"
    R"(<path d="M7 3v4a1 1 0 0 0 1 1h7"/></svg>)";

// Rounds up so that clamps and offsets in paint() never give a text fewer whole pixels than it
// needs.
int textWidth(const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil(font.getStringWidthFloat(text));
}
} // namespace

PresetBar::PresetBar(tesk::db::PresetLibrary& libraryToUse, PresetHost& hostToUse, PresetBarCopy barCopy)
    : ThemedOverlay(&baseCounterpartOfPresetBarColour),
      library(libraryToUse),
      host(hostToUse),
      copy(std::move(barCopy)),
      prev("Previous preset", kPreviousIcon),
      next("Next preset", kNextIcon),
      save("Save preset", kSaveIcon)
{
    // The inset is set before the repaint so each icon is drawn at its final size from the start.
    for (auto* button : {&prev, &next, &save})
    {
        button->inset = kBarButtonIconInset;
        button->repaint();
        addAndMakeVisible(*button);
    }

    prev.onClick = [this] { step(-1); };
    next.onClick = [this] { step(1); };
    // Hands over a copy of the loaded row, or nullopt when nothing is loaded, so the owner can
    // prefill or start an empty save.
    save.onClick = [this]
    {
        if (onSaveRequested)
            onSaveRequested(model.loaded);
    };

    setMouseCursor(juce::MouseCursor::PointingHandCursor);
    // Runs once here so the bar's own colours are in place before its first paint.
    applyTheme();
}

PresetBar::~PresetBar() = default;

void PresetBar::tick()
{
    refreshIfNeeded();
}

void PresetBar::refreshIfNeeded()
{
    // The counter is read once, before the search. If the library changes during the search, the
    // stored generation is older than the new counter, and the next tick fetches again.
    const std::uint64_t counter = library.changeCounter.load();

    // haveRows is needed because generation starts at 0. A library whose counter is still 0 would
    // otherwise never be fetched.
    if (model.haveRows && counter == model.generation)
        return;

    // Uses a default query, so the bar steps through the library's unfiltered order.
    model.setRows(library.search(tesk::db::PresetQuery{}), counter);
    // The targets depend on both the rows and the loaded preset, so the enabled states are worked
    // out again after every change to either.
    updateStepButtons();
    repaint();
}

void PresetBar::setLoaded(const tesk::db::PresetRow& row)
{
    // Only records what is shown. Nothing is loaded or applied, which is why this suits presets
    // loaded elsewhere.
    model.loaded = row;
    updateStepButtons();
    repaint();
}

void PresetBar::clearLoaded()
{
    model.loaded.reset();
    updateStepButtons();
    repaint();
}

void PresetBar::updateStepButtons()
{
    // With three rows and the first one loaded, prev is disabled and next is enabled. With nothing
    // loaded, both are enabled whenever the list has rows.
    prev.setEnabled(model.target(-1).has_value());
    next.setEnabled(model.target(1).has_value());
}

void PresetBar::step(int delta)
{
    // Refreshes first so the step runs against the current list, not one up to a timer period old.
    refreshIfNeeded();
    const auto target = model.target(delta);

    if (!target)
        return;

    const auto result = library.load(target->path);

    // A failed load leaves the host, the shown preset and the buttons as they were.
    if (!result.success)
        return;

    // Order: the host gets the state and then the preset's name, the bar shows the row, and only
    // then is the owner told.
    host.applyState(result.document.data);
    host.presetLoaded(result.document.meta.name);
    setLoaded(*target);

    if (onPresetLoaded)
        onPresetLoaded(*target);
}

void PresetBar::setPalette(const Palette& palette)
{
    const auto colours = palette.toArray();
    // The palette's fields are in id order, so they fill the ids first through first + 4 in one
    // call.
    setOwnColours(ColourIds::first, colours.data(), (int)colours.size());
}

void PresetBar::clearPalette()
{
    removeOwnColours(ColourIds::first, ColourIds::count);
}

PresetBar::Palette PresetBar::defaultPalette()
{
    return Palette::defaultPalette();
}

PresetBar::LookAndFeelMethods* PresetBar::barMethods() const
{
    // Null when the current look-and-feel lacks the mixin. Every caller then falls back to the
    // plain border and outline.
    return dynamic_cast<LookAndFeelMethods*>(&getLookAndFeel());
}

juce::Rectangle<int> PresetBar::cellArea() const
{
    auto bounds = getLocalBounds();

    if (auto* methods = barMethods())
        bounds = methods->getPresetBarBorder(*this).subtractedFrom(bounds);

    return bounds;
}

juce::Rectangle<int> PresetBar::nameArea() const
{
    const auto cell = cellArea();
    // The floor at 0 keeps the width valid when the cell is narrower than the three buttons.
    return {cell.getX() + kBarButtonWidth, cell.getY(), std::max(0, cell.getWidth() - 3 * kBarButtonWidth),
            cell.getHeight()};
}

juce::Colour PresetBar::nameInk(bool forPlaceholder) const
{
    const auto ink = tesk::ui::ensureContrast(col(ColourIds::ink), col(ColourIds::background), kNameContrast);
    return forPlaceholder ? ink.withMultipliedAlpha(kPlaceholderAlpha) : ink;
}

void PresetBar::resized()
{
    auto cell = cellArea();
    // Removal order matters: save takes the rightmost 30 px and next the 30 px left of it. This
    // matches nameArea() and the dividers in paintOverChildren().
    prev.setBounds(cell.removeFromLeft(kBarButtonWidth));
    save.setBounds(cell.removeFromRight(kBarButtonWidth));
    next.setBounds(cell.removeFromRight(kBarButtonWidth));
}

void PresetBar::paint(juce::Graphics& g)
{
    const auto background = col(ColourIds::background);
    const auto name = nameArea();

    g.setColour(background);
    g.fillRect(cellArea());

    if (nameHovered)
    {
        g.setColour(background.brighter(0.1f));
        g.fillRect(name);
    }

    const auto nameFont = tesk::ui::overlayFont(*this, 13.0f, true);
    const auto authorFont = tesk::ui::overlayFont(*this, 11.0f, false);
    // The text keeps 10 px free on each side of the name area, floored at 0.
    const auto textSpace = std::max(0, name.getWidth() - 2 * kBarTextInset);
    const auto textLeft = name.getX() + kBarTextInset;

    const auto presetName = model.loaded ? PresetTexts::name(model.loaded->name) : juce::String();
    const auto author = model.loaded ? PresetTexts::author(model.loaded->author) : juce::String();
    // An empty name, whether nothing is loaded or the loaded name is blank, shows the placeholder
    // in the faded ink.
    const auto shown = presetName.isEmpty() ? copy.placeholder : presetName;
    // The placeholder never gets a byline, and neither does a name whose author is blank.
    const auto showAuthor = presetName.isNotEmpty() && !PresetTexts::isBlank(author);
    const auto byline = "by " + author;

    // The name comes first: the author gets only what the name leaves.
    const auto space = showAuthor ? textWidth(authorFont, " ") : 0;
    // With 150 px of text space, a name needing 180 px is cut to 150 and the byline gets 0 px. A
    // name needing 100 px leaves 50 px: about a space's width of gap, then "by …" in the rest.
    const auto nameWidth = std::clamp(textWidth(nameFont, shown), 0, textSpace);

    g.setColour(nameInk(presetName.isEmpty()));
    g.setFont(nameFont);
    // The trailing true lets drawText end a name that does not fit with an ellipsis.
    g.drawText(shown, textLeft, name.getY(), nameWidth, name.getHeight(), juce::Justification::centredLeft, true);

    if (!showAuthor)
        return;

    // The gap shrinks to whatever is left when the name uses nearly all the space, so the byline's
    // width never goes negative.
    const auto gap = std::min(textSpace - nameWidth, space);
    g.setColour(col(ColourIds::mutedInk));
    g.setFont(authorFont);
    g.drawText(byline, textLeft + nameWidth + gap, name.getY(), textSpace - nameWidth - gap, name.getHeight(),
               juce::Justification::centredLeft, true);
}

void PresetBar::paintOverChildren(juce::Graphics& g)
{
    const auto cell = cellArea();
    const auto name = nameArea();

    g.setColour(col(ColourIds::divider));

    // Three 1 px lines: at the left edge of the name, between the name and next, and between next
    // and save.
    for (const auto x : {name.getX(), name.getRight(), name.getRight() + kBarButtonWidth})
        g.fillRect(x, cell.getY(), 1, cell.getHeight());

    // The dividers are drawn in both cases. Only the outline is replaced by the look-and-feel.
    if (auto* methods = barMethods())
    {
        methods->drawPresetBarOutline(g, *this, cell);
        return;
    }

    g.setColour(col(ColourIds::outline));
    g.drawRect(cell, 1);
}

void PresetBar::repushWidgetColours()
{
    for (auto* button : {&prev, &next, &save})
    {
        // The buttons take the bar's background as their face and its ink for their icons.
        button->setColour(juce::TextButton::buttonColourId, col(ColourIds::background));
        button->setColour(juce::TextButton::textColourOffId, col(ColourIds::ink));
    }

    repaint();
}

void PresetBar::lookAndFeelChanged()
{
    ThemedOverlay::lookAndFeelChanged();
    // The look-and-feel's border may differ.
    resized();
}

// Only a change of the hover highlight repaints: a bar repainted on every mouse move
// lays its texts out again each time.
void PresetBar::setNameHovered(bool hovered)
{
    if (hovered == nameHovered)
        return;

    nameHovered = hovered;
    // Only the name area is repainted, since the buttons are not affected by the highlight.
    repaint(nameArea());
}

void PresetBar::mouseMove(const juce::MouseEvent& event)
{
    setNameHovered(nameArea().contains(event.getPosition()));
}

void PresetBar::mouseEnter(const juce::MouseEvent& event)
{
    // Checks the position on entry too, since the pointer can arrive straight over the name.
    setNameHovered(nameArea().contains(event.getPosition()));
}

void PresetBar::mouseExit(const juce::MouseEvent&)
{
    setNameHovered(false);
}

void PresetBar::mouseDown(const juce::MouseEvent& event)
{
    // Presses on the buttons go to those child components, so only presses on the name area reach
    // this check.
    if (nameArea().contains(event.getPosition()) && onNameClicked)
        onNameClicked();
}
} // namespace tesk::ui::presets
