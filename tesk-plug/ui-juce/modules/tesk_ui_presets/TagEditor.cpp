/*
 * Edits a preset's tags as removable chips followed by a one-line input, all inside a vertically
 * scrolling viewport. tagList is the source of truth: every change to it goes through
 * rebuildChips(), which recreates the chips, recolours them and reflows the layout. The input
 * routes each key through handleKey() before the TextEditor sees it. Typing recomputes suggestions
 * from knownTags, which feed a Popup that lives in popupHost rather than in this component, so it
 * can extend past the editor. The editor and the popup share suggestions and highlighted, and
 * placePopup() repositions the list whenever the layout or the scroll position moves the input.
 */
#include "TagEditor.h"

#include "PresetBrowserModel.h"
#include "PresetTexts.h"

#include <preset_file.h>

#include <algorithm>

namespace tesk::ui::presets
{
namespace
{
constexpr int kFlowInset = 10;
constexpr int kChipHeight = 26;
constexpr int kChipGap = 6;
// One chip row's height plus the gap between rows.
constexpr int kRowPitch = 32;
// The input stays on the last chip row only if at least this much width is left there.
constexpr int kMinInputWidthBesideChips = 180;
constexpr int kSuggestionRowHeight = 24;
constexpr int kPopupGap = 2;
constexpr int kPopupMinWidth = 220;
constexpr int kPopupMaxWidth = 320;
// The popup grows to at most ten rows; more suggestions scroll.
constexpr int kPopupMaxRows = 10;
constexpr int kTagScrollBarThickness = 8;
constexpr double kPopupWheelStep = 8.0;
const char* const kPlaceholder = "Add a tag, Enter to add";

// Only ASCII spaces, tabs and line breaks are trimmed from tags.
bool isTagWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Trims both ends. "  rock \t" gives "rock", and all-space text gives an empty string.
std::string trimmedTag(std::string_view text)
{
    auto first = text.begin();
    auto last = text.end();

    while (first != last && isTagWhitespace(*first))
        ++first;
    while (last != first && isTagWhitespace(*(last - 1)))
        --last;

    return std::string(first, last);
}
} // namespace

/** The one-line input: the editor sees every key first. */
class TagEditor::Input : public juce::TextEditor
{
public:
    explicit Input(TagEditor& editorToServe) : owner(editorToServe) {}

    bool keyPressed(const juce::KeyPress& key) override
    {
        // The editor gets every key first; the TextEditor sees only the keys handleKey() declines.
        return owner.handleKey(key) || juce::TextEditor::keyPressed(key);
    }

    void focusGained(FocusChangeType cause) override
    {
        juce::TextEditor::focusGained(cause);
        owner.keepInputInView();
    }

    void focusLost(FocusChangeType cause) override
    {
        juce::TextEditor::focusLost(cause);
        // Clicks on the popup don't take focus, so choosing a suggestion doesn't hide the list
        // first.
        owner.hidePopup();
    }

private:
    TagEditor& owner;
};

/** The suggestion list, one 24 px row per suggestion; at most kPopupMaxRows show at a
    time, and a scroll bar moves through the rest. */
class TagEditor::Popup : public juce::Component, private juce::ScrollBar::Listener
{
public:
    explicit Popup(TagEditor& editorToServe) : owner(editorToServe)
    {
        // Clicks on the rows are the list's own; the scroll bar takes its own.
        setInterceptsMouseClicks(true, true);
        // A click on a suggestion must leave the keyboard focus in the input.
        setMouseClickGrabsKeyboardFocus(false);

        scrollBar.setMouseClickGrabsKeyboardFocus(false);
        scrollBar.setAutoHide(true);
        scrollBar.setSingleStepSize(kPopupWheelStep);
        scrollBar.addListener(this);
        // Shown only while the rows do not all fit (auto-hide).
        addAndMakeVisible(scrollBar);
    }

    ~Popup() override { scrollBar.removeListener(this); }

    /** Sizes the scroll range to the suggestions, scrolled to the top. */
    void resetRows()
    {
        // Called after the suggestions change. The range is the full list height, the view the
        // popup's inner height, and the position resets to 0.
        scrollBar.setRangeLimits(0.0, (double)contentHeight(), juce::dontSendNotification);
        scrollBar.setCurrentRange(0.0, (double)visibleHeight(), juce::dontSendNotification);
        repaint();
    }

    /** Scrolls as little as needed for the row to show whole. */
    void showRow(int row)
    {
        // highlighted == -1 (no highlight) scrolls nothing.
        if (!isRow(row))
            return;

        const auto top = row * kSuggestionRowHeight;
        const auto bottom = top + kSuggestionRowHeight;
        auto start = scrollY();

        if (bottom > start + visibleHeight())
            start = bottom - visibleHeight();
        if (top < start)
            start = top;

        scrollBar.setCurrentRangeStart((double)start);
    }

    /** The first pixel of the rows that shows at the list's top. */
    int scrollY() const { return (int)scrollBar.getCurrentRangeStart(); }

    // Keeps the current scroll start and only resizes the visible span to the new height.
    void resized() override
    {
        scrollBar.setBounds(getLocalBounds().reduced(1).removeFromRight(kTagScrollBarThickness));
        scrollBar.setRangeLimits(0.0, (double)contentHeight(), juce::dontSendNotification);
        scrollBar.setCurrentRange(scrollBar.getCurrentRangeStart(), (double)visibleHeight(),
                                  juce::dontSendNotification);
    }

    // Hovering moves the shared highlight, so keyboard and mouse always mark the same row.
    void mouseMove(const juce::MouseEvent& event) override
    {
        const auto row = rowAt(event.getPosition().y);

        if (isRow(row) && row != owner.highlighted)
        {
            owner.highlighted = row;
            repaint();
        }
    }

    void mouseDown(const juce::MouseEvent& event) override
    {
        const auto row = rowAt(event.getPosition().y);

        if (isRow(row))
            owner.acceptSuggestion(row);
    }

    // Forwards wheel events over the rows to the scroll bar, so the list scrolls wherever the
    // pointer is.
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override
    {
        scrollBar.mouseWheelMove(event, wheel);
    }

    // Draws only the rows from the first one at the scroll position down to the inner bottom. The
    // clip keeps a partly scrolled row inside the outline.
    void paint(juce::Graphics& g) override
    {
        const auto& colours = owner.colours;
        g.fillAll(colours.popupBackground);
        g.setColour(colours.popupOutline);
        g.drawRect(getLocalBounds(), 1);

        const auto inner = getLocalBounds().reduced(1);
        // Highlighted rows stop short of the scroll bar while it shows.
        auto rowArea = scrollBar.isVisible() ? inner.withTrimmedRight(kTagScrollBarThickness) : inner;
        g.reduceClipRegion(inner);
        g.setFont(owner.editorFont(13.5f, false));

        const auto first = scrollY() / kSuggestionRowHeight;
        const auto count = (int)owner.suggestions.size();

        for (int i = first; i < count; ++i)
        {
            const auto top = inner.getY() + i * kSuggestionRowHeight - scrollY();

            if (top >= inner.getBottom())
                break;

            // The last visible row is cut to the space left above the bottom.
            const auto row =
                rowArea.withY(top).withHeight(std::min(kSuggestionRowHeight, inner.getBottom() - top));
            const auto isHighlighted = i == owner.highlighted;

            if (isHighlighted)
            {
                g.setColour(colours.accent);
                g.fillRect(row);
            }

            g.setColour(isHighlighted ? colours.highlightText : colours.popupText);
            g.drawText(PresetTexts::tag(owner.suggestions[(size_t)i]), row.reduced(10, 0),
                       juce::Justification::centredLeft, true);
        }
    }

    juce::ScrollBar& rowScrollBar() noexcept { return scrollBar; }

private:
    // Rows count from the list's 1 px outline; integer division truncates towards zero,
    // so the few pixels above the first row still count as the first row.
    int rowAt(int y) const { return y < -22 ? -1 : (y - 1 + scrollY()) / kSuggestionRowHeight; }

    bool isRow(int row) const { return row >= 0 && row < (int)owner.suggestions.size(); }

    int contentHeight() const { return kSuggestionRowHeight * (int)owner.suggestions.size(); }
    // The rows' view is the popup minus its 1 px outline at the top and bottom.
    int visibleHeight() const { return std::max(0, getHeight() - 2); }

    void scrollBarMoved(juce::ScrollBar*, double) override { repaint(); }

    TagEditor& owner;
    juce::ScrollBar scrollBar{true};
};

/** Scrolls the chips and the input; the list follows the input when they move. */
class TagEditor::FlowView : public juce::Viewport
{
public:
    explicit FlowView(TagEditor& editorToServe) : owner(editorToServe) {}

    // Scrolling the flow moves the input, so an open list is moved with it.
    void visibleAreaChanged(const juce::Rectangle<int>&) override
    {
        if (owner.popup != nullptr && owner.popup->isVisible())
            owner.placePopup();
    }

private:
    TagEditor& owner;
};

// The viewport does not own flow, which is a member. Only the vertical scroll bar is shown. The
// popup starts as a hidden child of the host.
TagEditor::TagEditor(juce::Component& host) : popupHost(host)
{
    chipLook.fontProvider = [this](float height, bool bold) { return editorFont(height, bold); };
    neo.fontProvider = [this](float height, bool bold) { return editorFont(height, bold); };

    flowView = std::make_unique<FlowView>(*this);
    flowView->setViewedComponent(&flow, false);
    flowView->setScrollBarsShown(true, false);
    flowView->setScrollBarThickness(kTagScrollBarThickness);
    addAndMakeVisible(*flowView);

    input = std::make_unique<Input>(*this);
    input->setLookAndFeel(&neo);
    input->setSelectAllWhenFocused(false);
    input->setEscapeAndReturnKeysConsumed(true);
    input->setTextToShowWhenEmpty(kPlaceholder, juce::Colours::grey);
    PresetTexts::limitField(*input, tesk::db::kMaxTagChars);
    input->onTextChange = [this]
    {
        keepInputInView();
        updateSuggestions();
    };
    flow.addAndMakeVisible(*input);

    popup = std::make_unique<Popup>(*this);
    popupHost.addChildComponent(*popup);
}

// The popup is a child of a host this editor does not own, so it is detached before it is deleted.
TagEditor::~TagEditor()
{
    popupHost.removeChildComponent(popup.get());
    input->setLookAndFeel(nullptr);

    for (auto& chip : chips)
        chip->setLookAndFeel(nullptr);

    popup.reset();
    input.reset();
    chips.clear();
    flowView.reset();
}

juce::Font TagEditor::editorFont(float height, bool bold) const
{
    return font ? font(height, bold) : tesk::ui::fonts::body(height, bold);
}

// The sort order sets the order of suggestions in updateSuggestions().
void TagEditor::setKnownTags(std::vector<std::string> known)
{
    knownTags = std::move(known);
    // Byte order of the lowered text: a tag that is a prefix of another comes first.
    std::sort(knownTags.begin(), knownTags.end(),
              [](const std::string& a, const std::string& b) { return asciiLowered(a) < asciiLowered(b); });
    updateSuggestions();
}

// appendTag() drops empty tags and case-insensitive duplicates, so the chips may be fewer than
// newTags. The input is cleared without a change notification, and the list is hidden directly.
void TagEditor::setTags(const std::vector<std::string>& newTags)
{
    tagList.clear();

    for (const auto& tag : newTags)
        appendTag(tag);

    rebuildChips();
    clearInputQuietly();
    hidePopup();
}

// Not const: commits any text still typed in the input as tags first.
std::vector<std::string> TagEditor::tags()
{
    commitText();
    return tagList;
}

void TagEditor::addTag(std::string tag)
{
    if (appendTag(std::move(tag)))
        rebuildChips();
}

// Returns false for an empty or duplicate tag. A known tag's spelling wins, so typing "warm" with
// "Warm" known stores "Warm".
bool TagEditor::appendTag(std::string tag)
{
    // Cut first: the cut may leave a space at the end.
    tag = trimmedTag(tesk::db::limitText(trimmedTag(tag), tesk::db::kMaxTagChars));

    if (tag.empty())
        return false;

    const auto same = [&tag](const std::string& other) { return sameTagIgnoringCase(other, tag); };

    if (std::any_of(tagList.begin(), tagList.end(), same))
        return false;

    const auto known = std::find_if(knownTags.begin(), knownTags.end(), same);

    if (known != knownTags.end())
        tag = *known;

    tagList.push_back(std::move(tag));
    return true;
}

void TagEditor::setColours(const Colours& newColours)
{
    colours = newColours;
    repushColours();
}

void TagEditor::focusInput()
{
    input->grabKeyboardFocus();
}

void TagEditor::showPopup()
{
    placePopup();
    popup->setVisible(true);
    popup->toFront(false);
    popup->repaint();
}

void TagEditor::hidePopup()
{
    if (popup != nullptr)
        popup->setVisible(false);
}

juce::TextEditor& TagEditor::textInput() noexcept
{
    return *input;
}

juce::Component& TagEditor::suggestionList() noexcept
{
    return *popup;
}

// Passing false sends no onTextChange, so this neither recomputes suggestions nor scrolls.
void TagEditor::clearInputQuietly()
{
    input->setText({}, false);
}

// Splits the trimmed input at commas. "a, b,,A" gives "a", " b", "" and "A": "a" and "b" are
// added, the empty piece is skipped and "A" is a duplicate. The <= test also takes the piece after
// the last comma, and the loop ends once start passes the end.
void TagEditor::commitText()
{
    const auto text = trimmedTag(input->getText().toStdString());
    clearInputQuietly();
    hidePopup();

    auto added = false;
    std::string::size_type start = 0;

    while (start <= text.size())
    {
        const auto comma = std::min(text.find(',', start), text.size());
        added = appendTag(text.substr(start, comma - start)) || added;
        start = comma + 1;
    }

    // Chips are rebuilt only when something was added.
    if (added)
        rebuildChips();
}

// Lists known tags that contain the lowered query and are not on the card yet. Prefix matches come
// first, then other matches, each in the sorted order. With the query "pa" and known "pad", "spa"
// and "pads", the result is pad, pads, spa. An exact case-insensitive match is highlighted;
// otherwise nothing is.
void TagEditor::updateSuggestions()
{
    suggestions.clear();
    const auto query = asciiLowered(trimmedTag(input->getText().toStdString()));

    if (!query.empty())
    {
        std::vector<std::string> substringMatches;

        for (const auto& known : knownTags)
        {
            const auto onCard = std::any_of(tagList.begin(), tagList.end(), [&known](const std::string& tag)
                                            { return sameTagIgnoringCase(tag, known); });

            if (onCard)
                continue;

            const auto at = asciiLowered(known).find(query);

            if (at == 0)
                suggestions.push_back(known);
            else if (at != std::string::npos)
                substringMatches.push_back(known);
        }

        suggestions.insert(suggestions.end(), substringMatches.begin(), substringMatches.end());
    }

    highlighted = -1;

    for (int i = 0; i < (int)suggestions.size(); ++i)
        if (asciiLowered(suggestions[(size_t)i]) == query)
            highlighted = i;

    if (suggestions.empty())
    {
        hidePopup();
        return;
    }

    // Placing the popup first sets its height, which resetRows() and showRow() need for the
    // visible span.
    showPopup();
    popup->resetRows();
    popup->showRow(highlighted);
}

// The suggestion is copied because updateSuggestions() below clears the vector. The cleared input
// then yields no suggestions, so the list closes.
void TagEditor::acceptSuggestion(int index)
{
    if (index < 0 || index >= (int)suggestions.size())
        return;

    const auto chosen = suggestions[(size_t)index];
    clearInputQuietly();
    addTag(chosen);
    hidePopup();
    updateSuggestions();
    focusInput();
}

// Refreshes suggestions so the removed tag can be offered again.
void TagEditor::removeTag(int index)
{
    if (index < 0 || index >= (int)tagList.size())
        return;

    tagList.erase(tagList.begin() + index);
    rebuildChips();
    updateSuggestions();
    focusInput();
}

bool TagEditor::isPopupOpen() const
{
    return popup->isVisible() && !suggestions.empty();
}

// Plain Return takes the highlighted suggestion if the list is open, else commits the text;
// Shift+Return commits and then submits. Up and Down wrap: with three rows, Up from row 0 or from
// no highlight goes to row 2. Escape closes an open list first and only then calls onEscape.
// Backspace in an empty input removes the last chip. Keys not handled here return false.
bool TagEditor::handleKey(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto count = (int)suggestions.size();

    if (code == juce::KeyPress::returnKey)
    {
        if (key.getModifiers().isShiftDown())
        {
            commitText();

            if (onSubmit)
                onSubmit();
        }
        else if (isPopupOpen() && highlighted >= 0)
        {
            acceptSuggestion(highlighted);
        }
        else
        {
            commitText();
        }

        return true;
    }

    if (code == juce::KeyPress::tabKey && isPopupOpen())
    {
        // Tab with no highlight takes the first suggestion.
        acceptSuggestion(highlighted >= 0 ? highlighted : 0);
        return true;
    }

    if (code == juce::KeyPress::downKey && isPopupOpen())
    {
        highlighted = (highlighted + 1) % count;
        popup->showRow(highlighted);
        popup->repaint();
        return true;
    }

    if (code == juce::KeyPress::upKey && isPopupOpen())
    {
        highlighted = (highlighted > 0 ? highlighted : count) - 1;
        popup->showRow(highlighted);
        popup->repaint();
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        if (isPopupOpen())
            hidePopup();
        else if (onEscape)
            onEscape();

        return true;
    }

    if (code == juce::KeyPress::backspaceKey && input->isEmpty() && !tagList.empty())
    {
        removeTag((int)tagList.size() - 1);
        return true;
    }

    if (key.getTextCharacter() == ',')
    {
        commitText();
        return true;
    }

    return false;
}

// Detaches each chip's look-and-feel before the chip is deleted. Each chip's click removes tag i,
// which stays valid because every change to tagList rebuilds all the chips.
void TagEditor::rebuildChips()
{
    for (auto& chip : chips)
        chip->setLookAndFeel(nullptr);

    while (!chips.empty())
        chips.pop_back();

    for (int i = 0; i < (int)tagList.size(); ++i)
    {
        const auto text = PresetTexts::tag(tagList[(size_t)i]);
        auto chip = std::make_unique<juce::TextButton>(text + juce::String::fromUTF8("  \xc3\x97"));
        chip->setLookAndFeel(&chipLook);
        chip->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        chip->setTooltip("Remove " + text);
        chip->onClick = [this, i] { removeTag(i); };
        flow.addAndMakeVisible(*chip);
        chips.push_back(std::move(chip));
    }

    repushColours();
    layoutFlow();
}

void TagEditor::resized()
{
    layoutFlow();
}

// Wraps the chips into rows. With a 300 px inner width and three 120 px chips, the first two sit
// at x 10 and 136, and the third wraps to y 42. Only 174 px then remain beside it, under 180, so
// the input goes to the next row at y 74.
void TagEditor::layoutFlow()
{
    const auto bounds = getLocalBounds();
    const auto left = kFlowInset;
    const auto top = kFlowInset;
    const auto innerWidth = std::max(0, bounds.getWidth() - 2 * kFlowInset);
    const auto right = left + innerWidth;

    auto x = left;
    auto y = top;

    for (auto& chip : chips)
    {
        // A chip wider than a row is cut to the row's width.
        const auto width = std::min(chipLook.widthFor(chip->getButtonText()), innerWidth);

        if (x > left && x + width > right)
        {
            y += kRowPitch;
            x = left;
        }

        chip->setBounds(x, y, width, kChipHeight);
        x += width + kChipGap;
    }

    juce::Point<int> inputAt{left, top};

    if (!chips.empty())
        inputAt = right - x >= kMinInputWidthBesideChips ? juce::Point<int>{x, y}
                                                         : juce::Point<int>{left, y + kRowPitch};

    input->setBounds(inputAt.x, inputAt.y, std::max(0, right - inputAt.x), kChipHeight);

    // The flow scrolls inside the editor's bounds; the scroll bar, when it shows, takes
    // the right edge, which the flow's inset leaves free.
    flowView->setBounds(bounds);
    // The flow is at least as tall as the editor. When it is taller, the scroll bar shows and the
    // flow narrows by its thickness.
    const auto flowHeight = std::max(bounds.getHeight(), input->getBottom() + kFlowInset);
    const auto scrolls = flowHeight > bounds.getHeight();
    flow.setSize(std::max(0, bounds.getWidth() - (scrolls ? kTagScrollBarThickness : 0)), flowHeight);
    keepInputInView();

    if (popup->isVisible())
        placePopup();
}

// Scrolls just enough to show the input with its 10 px inset. For example, with a 100 px view and
// the input ending at 106, the view top moves to 16.
void TagEditor::keepInputInView()
{
    const auto area = input->getBounds();
    const auto viewHeight = flowView->getMaximumVisibleHeight();
    auto viewTop = flowView->getViewPositionY();

    if (area.getBottom() + kFlowInset > viewTop + viewHeight)
        viewTop = area.getBottom() + kFlowInset - viewHeight;
    if (area.getY() - kFlowInset < viewTop)
        viewTop = area.getY() - kFlowInset;

    flowView->setViewPosition(0, std::max(0, viewTop));
}

void TagEditor::placePopup()
{
    // Under the input while the host has room for it there, else above it when there is
    // more room above; never more than kPopupMaxRows rows high.
    const auto inputArea = popupHost.getLocalArea(input.get(), input->getLocalBounds());
    // The height includes 2 px for the outline. For example, with the input at 374 to 400 in a 500
    // px host and 242 px wanted, there is 98 px below and 372 px above. The list goes above at y
    // 130, 242 px high.
    const auto wanted = kSuggestionRowHeight * std::min((int)suggestions.size(), kPopupMaxRows) + 2;
    const auto below = popupHost.getHeight() - (inputArea.getBottom() + kPopupGap);
    const auto above = inputArea.getY() - kPopupGap;
    const auto under = wanted <= below || below >= above;
    const auto height = std::max(kSuggestionRowHeight + 2, std::min(wanted, under ? below : above));

    // The width follows the input but is clamped to 220 to 320 px, so the list can be wider than a
    // narrow input.
    popup->setBounds(inputArea.getX(), under ? inputArea.getBottom() + kPopupGap : above - height,
                     std::max(kPopupMinWidth, std::min(inputArea.getWidth(), kPopupMaxWidth)), height);
}

void TagEditor::repushColours()
{
    input->setColour(juce::TextEditor::backgroundColourId, colours.inputBackground);
    input->setColour(juce::TextEditor::textColourId, colours.inputText);
    input->setColour(juce::TextEditor::highlightedTextColourId, colours.inputText);
    input->setColour(juce::TextEditor::highlightColourId, colours.accent.withAlpha(0.35f));
    input->setColour(juce::TextEditor::outlineColourId, colours.outline);
    input->setColour(juce::TextEditor::focusedOutlineColourId, colours.accent);
    input->setColour(juce::CaretComponent::caretColourId, colours.caret);
    input->setTextToShowWhenEmpty(kPlaceholder, colours.placeholder);
    input->setFont(editorFont(14.0f, false));
    input->applyFontToAllText(editorFont(14.0f, false));
    input->setIndents(8, 0);
    input->setJustification(juce::Justification::centredLeft);

    // chips and tagList are rebuilt together, so index i names the same tag in both. A tag colour
    // from colourForTag overrides the shared chip colours, with ink chosen to be readable on it.
    for (size_t i = 0; i < chips.size(); ++i)
    {
        auto face = colours.chip, outline = colours.chipOutline, text = colours.chipText;

        if (colourForTag)
        {
            face = colourForTag(tagList[i]);
            text = tesk::ui::readableInk(face);
            outline = text.withAlpha(0.35f);
        }

        chips[i]->setColour(juce::TextButton::buttonColourId, face);
        chips[i]->setColour(juce::TextButton::buttonOnColourId, outline);
        chips[i]->setColour(juce::TextButton::textColourOffId, text);
    }

    // The scroll bars as the browser's own.
    for (auto* scrollBar : {&flowView->getVerticalScrollBar(), &popup->rowScrollBar()})
    {
        scrollBar->setColour(juce::ScrollBar::thumbColourId, colours.accent);
        scrollBar->setColour(juce::ScrollBar::trackColourId, colours.outline.withAlpha(0.4f));
        scrollBar->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    }

    repaint();
    popup->repaint();
}

// The popup lives in the host, so hiding the editor would not hide the list on its own.
void TagEditor::visibilityChanged()
{
    if (!isVisible())
        hidePopup();
}

// Only the background is drawn here; paintOverChildren() draws the outline.
void TagEditor::paint(juce::Graphics& g)
{
    g.fillAll(colours.background);
}

// Over the chips, so that chips scrolled to the edge end at the outline.
void TagEditor::paintOverChildren(juce::Graphics& g)
{
    g.setColour(colours.outline);
    g.drawRect(getLocalBounds(), 1);
}
} // namespace tesk::ui::presets
