/*
 * Shows one available update over the host: a dimmed scrim, a card with an accent header strip, a
 * band with the title and the version line, scrollable release notes, and a row of Download, Watch
 * video, Later and Skip buttons. setUpdate fills in the texts and decides which link buttons are
 * usable. Clicks on them open a link through openLink, and only when usableLink accepts it. Later,
 * Skip, Escape and a click outside the card all report through onExit. Theme colours come through
 * col() and are pushed to the widgets in repushWidgetColours.
 */
#include "UpdateOverlay.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui::update
{
namespace
{
constexpr int kCardWidth = 500;
constexpr int kCardHeight = 320;
constexpr int kCardMargin = 8;
constexpr int kHeaderStripHeight = 30;
constexpr int kContentInset = 18;
constexpr int kHeaderRowHeight = 28;
constexpr int kButtonRowHeight = 30;
constexpr int kButtonGap = 8;
constexpr int kRightButtonGap = 4;
constexpr int kNotesGap = 12;
constexpr int kHeaderBandHeight = 46;
constexpr float kScrimAlpha = 0.72f;

int ceilToInt(float value)
{
    return (int)std::ceil(value);
}
} // namespace

// Returns the link as a juce::String only when exactlyFromOutside converts it and isSafeWebLink
// accepts it. It is checked both when setUpdate sets the buttons and again at click time.
std::optional<juce::String> usableLink(const std::string& link)
{
    auto text = tesk::ui::text::exactlyFromOutside(link);

    if (!text || !tesk::ui::links::isSafeWebLink(*text))
        return std::nullopt;

    return text;
}

// Chosen at compile time; any build that is neither Mac nor Windows gets the Linux URL.
const std::string& downloadUrlForThisPlatform(const VersionInfo& info)
{
#if JUCE_MAC
    return info.macDownloadUrl;
#elif JUCE_WINDOWS
    return info.windowsDownloadUrl;
#else
    return info.linuxDownloadUrl;
#endif
}

// Both measuring and painting build the text from this one method, so the measured height matches
// what is drawn and the viewport's scroll range fits the text.
juce::AttributedString UpdateOverlay::NotesBody::attributed() const
{
    juce::AttributedString notesText;
    notesText.setLineSpacing(4.0f);
    notesText.setWordWrap(juce::AttributedString::byWord);
    notesText.setJustification(juce::Justification::topLeft);
    notesText.append(text, font, colour);
    return notesText;
}

float UpdateOverlay::NotesBody::measureHeight(float width) const
{
    juce::TextLayout layout;
    layout.createLayout(attributed(), width);
    return layout.getHeight();
}

void UpdateOverlay::NotesBody::paint(juce::Graphics& g)
{
    juce::TextLayout layout;
    layout.createLayout(attributed(), (float)getWidth());
    layout.draw(g, getLocalBounds().toFloat());
}

UpdateOverlay::UpdateOverlay() : ThemedOverlay(&baseCounterpartOfUpdateColour)
{
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    neo.fontProvider = [this](float height, bool bold) { return textFont(height, bold); };

    addAndMakeVisible(viewport);
    // The viewport is told not to own notes, which is a member of this overlay.
    viewport.setViewedComponent(&notes, false);
    // Only a vertical scroll bar; the notes wrap to the width.
    viewport.setScrollBarsShown(true, false, false, false);
    viewport.setScrollBarThickness(kScrollBarThickness);

    download.onClick = [this] { openIfSafe(downloadUrlForThisPlatform(info)); };
    watchVideo.onClick = [this] { openIfSafe(info.videoUrl); };
    later.onClick = [this] { exit(Exit::later); };
    skipVersion.onClick = [this] { exit(Exit::skipVersion); };

    addAndMakeVisible(download);
    // Added hidden; setUpdate shows it only when the video link is accepted.
    addChildComponent(watchVideo);
    addAndMakeVisible(later);
    addAndMakeVisible(skipVersion);

    for (auto* button : {&download, &watchVideo, &later, &skipVersion})
    {
        button->setLookAndFeel(&neo);
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        pops.push_back(std::make_unique<tesk::ui::ButtonPopAnimation>(*button));
    }

    applyTheme();
}

UpdateOverlay::~UpdateOverlay()
{
    // Each button drops its pointer to neo, so none uses that look-and-feel after it is destroyed.
    for (auto* button : {&download, &watchVideo, &later, &skipVersion})
        button->setLookAndFeel(nullptr);

    // The pop animations hold references to the buttons, so they are destroyed here, in the
    // destructor body, before any member button goes away.
    while (!pops.empty())
        pops.pop_back();

    viewport.setViewedComponent(nullptr, false);
}

void UpdateOverlay::setUpdate(const VersionInfo& version, const std::string& current)
{
    info = version;
    currentVersion = tesk::ui::text::fromOutside(current);
    notes.text = tesk::ui::text::fromOutside(info.body);

    watchVideo.setVisible(usableLink(info.videoUrl).has_value());
    // Download stays visible but is disabled when this platform's URL is rejected.
    download.setEnabled(usableLink(downloadUrlForThisPlatform(info)).has_value());

    // Lays the notes out too.
    resized();
    // The resized call above is needed because watchVideo's visibility changes the button row and
    // the new notes change the text height.
    repaint();
}

void UpdateOverlay::exit(Exit how)
{
    // The overlay does not hide itself; the owner acts on onExit.
    if (onExit)
        onExit(how);
}

void UpdateOverlay::openIfSafe(const std::string& link)
{
    if (const auto text = usableLink(link); text && openLink)
        openLink(*text);
}

// The card is at most 500x320 and at most the host less an 8 px margin on each side. For a
// 1000x800 host: width 500, centredLeft 250, maxLeft 492, so left is 250. For a 400x300 host:
// width 384, height 284, centredLeft -50, maxLeft 8, so left clamps to 8, and likewise top is 8.
juce::Rectangle<int> UpdateOverlay::cardBounds() const
{
    const auto bounds = getLocalBounds();
    const auto x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    const auto width = std::min(kCardWidth, std::max(0, w - 2 * kCardMargin));
    const auto height = std::min(kCardHeight, std::max(0, h - 2 * kCardMargin));

    const auto centredLeft = x + w / 2 - kCardWidth / 2;
    const auto centredTop = y + h / 2 - kCardHeight / 2;
    const auto maxLeft = x + kCardMargin + std::max(0, w - 2 * kCardMargin - kCardWidth);
    const auto maxTop = y + kCardMargin + std::max(0, h - 2 * kCardMargin - kCardHeight);

    // Below the lower limit wins over above the upper one.
    const auto left = std::max(x + kCardMargin, std::min(centredLeft, maxLeft));
    const auto top = std::max(y + kCardMargin, std::min(centredTop, maxTop));

    return {left, top, width, height};
}

juce::String UpdateOverlay::headerText()
{
    return "UPDATE AVAILABLE";
}

juce::String UpdateOverlay::titleText() const
{
    // An empty title falls back to a fixed text; either way it is upper-cased.
    const auto title = info.title.empty() ? juce::String("A new version is available") : tesk::ui::text::fromOutside(info.title);
    return title.toUpperCase();
}

juce::String UpdateOverlay::versionLineText() const
{
    const auto newVersion = tesk::ui::text::fromOutside(info.version);

    // Without a known current version, only the new one is shown; otherwise the line is current, a
    // separator, then new.
    if (currentVersion.isEmpty())
        return newVersion;

    return currentVersion + juce::String::fromUTF8("  \xe2\x86\x92  ") + newVersion;
}

juce::Font UpdateOverlay::textFont(float height, bool bold) const
{
    return tesk::ui::overlayFont(*this, height, bold);
}

int UpdateOverlay::buttonWidth(const juce::TextButton& button) const
{
    // Bold 14 px text width, rounded up, plus 28 px of padding.
    return ceilToInt(textFont(14.0f, true).getStringWidthFloat(button.getButtonText())) + 28;
}

void UpdateOverlay::mouseDown(const juce::MouseEvent& event)
{
    // A click on the scrim counts as Later.
    if (!cardBounds().contains(event.getPosition()))
        exit(Exit::later);
}

bool UpdateOverlay::keyPressed(const juce::KeyPress& key)
{
    if (key.getKeyCode() != juce::KeyPress::escapeKey)
        return false;

    exit(Exit::later);
    return true;
}

void UpdateOverlay::resized()
{
    const auto card = cardBounds();
    // With a 320 px card, trimming the 30 px strip and an 18 px inset on each side leaves 254 px.
    // The header row takes 28, the buttons 30 and the gap 12, so the notes viewport gets 184 px.
    // Its top then lines up with the end of the 46 px band painted under the strip.
    auto inner = card.withTrimmedTop(std::min(card.getHeight(), kHeaderStripHeight)).reduced(kContentInset);

    inner.removeFromTop(kHeaderRowHeight);
    auto row = inner.removeFromBottom(kButtonRowHeight);

    download.setBounds(row.removeFromLeft(buttonWidth(download)));
    row.removeFromLeft(kButtonGap);

    if (watchVideo.isVisible())
    {
        watchVideo.setBounds(row.removeFromLeft(buttonWidth(watchVideo)));
        row.removeFromLeft(kButtonGap);
    }

    // Skip sits at the far right, with Later 4 px to its left; Download and Watch video fill in
    // from the left.
    skipVersion.setBounds(row.removeFromRight(buttonWidth(skipVersion)));
    row.removeFromRight(kRightButtonGap);
    later.setBounds(row.removeFromRight(buttonWidth(later)));

    inner.removeFromBottom(kNotesGap);
    viewport.setBounds(inner);
    layoutNotes();
}

void UpdateOverlay::layoutNotes()
{
    // The scroll bar's thickness is left free, and the width never drops below 50 px.
    const auto width = std::max(viewport.getWidth() - kScrollBarThickness, 54) - 4;
    const auto measured = (int)std::lround(notes.measureHeight((float)width)) + 2;

    // At least the viewport's height, so a short text still fills the scrolled area.
    notes.setSize(width, std::max(measured, viewport.getHeight()));
    notes.repaint();
}

void UpdateOverlay::paint(juce::Graphics& g)
{
    const auto card = cardBounds();
    const auto innerWidth = std::max(card.getWidth(), 2 * kContentInset) - 2 * kContentInset;
    const auto accent = col(ColourIds::accent);

    // The scrim covers the whole overlay at 72 % alpha; a copy of the card offset by 4 px in the
    // border colour then serves as its shadow.
    g.setColour(col(ColourIds::backdrop).withAlpha(kScrimAlpha));
    g.fillAll();

    g.setColour(col(ColourIds::border));
    g.fillRect(card.translated(4, 4));
    g.setColour(col(ColourIds::panel));
    g.fillRect(card);
    g.setColour(col(ColourIds::border));
    g.drawRect(card, 2);

    g.setColour(accent);
    g.fillRect(card.withHeight(kHeaderStripHeight));

    g.setColour(tesk::ui::readableInk(accent));
    g.setFont(textFont(13.0f, true));
    g.drawText(headerText(), card.getX() + 12, card.getY(), std::max(card.getWidth(), 24) - 24,
               kHeaderStripHeight, juce::Justification::centredLeft, false);

    const juce::Rectangle<int> band(card.getX() + kContentInset, card.getY() + kHeaderStripHeight, innerWidth,
                                    std::min(std::max(0, card.getHeight() - kHeaderStripHeight),
                                             kHeaderBandHeight));

    const auto versionFont = textFont(12.0f, true);
    const auto versionLine = versionLineText();
    // The version line gets its measured width plus 4 px, capped at the inner width, and is
    // right-aligned in the band.
    const auto versionWidth = std::min(ceilToInt(versionFont.getStringWidthFloat(versionLine)) + 4, innerWidth);
    g.setColour(col(ColourIds::muted));
    g.setFont(versionFont);
    g.drawText(versionLine, band.getX() + innerWidth - versionWidth, band.getY(), versionWidth,
               band.getHeight(), juce::Justification::centredRight, false);

    g.setColour(col(ColourIds::title));
    g.setFont(tesk::ui::overlayTitleFont(*this, 22.0f));
    // The title takes what is left after the version line and an 8 px gap, and is cut with an
    // ellipsis when too long.
    g.drawText(titleText(), band.getX(), band.getY(), std::max(innerWidth - versionWidth - 8, 0),
               band.getHeight(), juce::Justification::centredLeft, true);
}

void UpdateOverlay::repushWidgetColours()
{
    const auto accent = col(ColourIds::accent);
    const auto muted = col(ColourIds::muted);
    const auto ink = tesk::ui::readableInk(accent);

    // Download is filled with the accent and written in that accent's readable ink; the other
    // buttons are transparent with muted text and turn accent only when on.
    download.setColour(juce::TextButton::buttonColourId, accent);
    download.setColour(juce::TextButton::buttonOnColourId, accent);
    download.setColour(juce::TextButton::textColourOffId, ink);
    download.setColour(juce::TextButton::textColourOnId, ink);

    for (auto* button : {&watchVideo, &later, &skipVersion})
    {
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour(juce::TextButton::buttonOnColourId, accent);
        button->setColour(juce::TextButton::textColourOffId, muted);
        button->setColour(juce::TextButton::textColourOnId, ink);
    }

    notes.font = textFont(14.5f, false);
    notes.colour = col(ColourIds::body);

    // A new font changes the measured text height, so the notes are laid out again.
    layoutNotes();
    notes.repaint();
    repaint();
}
} // namespace tesk::ui::update
