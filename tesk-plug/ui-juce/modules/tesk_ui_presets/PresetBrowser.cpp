/*
 * Shows the preset browser as a dimmed overlay holding one card, with a search box, tag chips, a
 * result list, a row of action buttons, a status line and a hidden save card.
 * PresetBrowserController holds the search model, the selection and the status. This class turns
 * those into widgets: resultsChanged, showSelection and the repaint hooks come in, and the typed
 * text, selection changes and key steps go out. The card is laid out in a horizontal or a stacked
 * form, chosen by size unless the layout is forced. Load, delete (armed, then confirmed), edit and
 * save go through the library and the host, report on the status line and refresh the list.
 * close() hides the save card first and calls onClose only when no card is open.
 */
#include "PresetBrowser.h"

#include "PresetTexts.h"

#include <algorithm>
#include <cmath>

namespace tesk::ui::presets
{
namespace
{
// The space kept free between the component's edge and the card.
constexpr int kBrowserMargin = 8;
constexpr int kStackedCardWidth = 780;
constexpr int kHorizontalCardWidth = 1240;
constexpr int kCardMaxHeight = 520;
// In automatic layout the card goes horizontal when, after margins, it is at least 900 px wide and
// under 520 px tall. A 1000 × 400 browser (984 × 384 inside) is horizontal; 1000 × 600 is stacked.
constexpr int kHorizontalMinWidth = 900;
constexpr int kHorizontalMaxHeight = 520;
constexpr int kHeaderHeight = 30;
constexpr int kHeaderTextInset = 12;
constexpr int kSearchHeight = 48;
constexpr int kRowHeight = 48;
constexpr int kScrollBarThickness = 8;
constexpr int kSideInset = 18;
constexpr int kStatusHeight = 18;
constexpr int kLeftColumnWidth = 420;
// The horizontal left column minus its side insets: 420 − 2 × 18 = 384 px for each button row.
constexpr int kButtonRowSpace = 384;
constexpr int kHorizontalButtonRowHeight = 30;
constexpr int kHorizontalButtonGap = 6;
constexpr int kHorizontalButtonPadding = 32;
constexpr int kStackedChipAreaHeight = 66;
constexpr int kStackedButtonRowHeight = 38;
constexpr int kStackedButtonPadding = 44;
constexpr float kBackdropAlpha = 0.72f;
// How long the first press on delete stays armed, in the controller clock's milliseconds.
constexpr juce::int64 kDeleteConfirmMs = 3000;

const char* const kDeleteText = "DELETE";
const char* const kConfirmDeleteText = "CONFIRM DELETE";
// The font height the horizontal layout stores on each button. The stacked layout removes it
// again.
const juce::Identifier kButtonFontHeight{"tesk_fontHeight"};

/** The selection step of a key of the search box, or 0 for a key that is not one. */
int selectionStepOf(const juce::KeyPress& key)
{
    // Page keys move the selection ten rows at a time.
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::upKey)
        return -1;
    if (code == juce::KeyPress::downKey)
        return 1;
    if (code == juce::KeyPress::pageUpKey)
        return -10;
    if (code == juce::KeyPress::pageDownKey)
        return 10;
    return 0;
}
} // namespace

juce::Rectangle<int> insetClamped(juce::Rectangle<int> area, int amount)
{
    // Shifts the origin by the full amount even when the size collapses. A 10 px wide area inset
    // by 8 becomes 0 px wide.
    return {area.getX() + amount, area.getY() + amount, std::max(0, area.getWidth() - 2 * amount),
            std::max(0, area.getHeight() - 2 * amount)};
}

int ceilTextWidth(const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil(font.getStringWidthFloat(text));
}

PresetBrowser::SearchBox::SearchBox(PresetBrowser& browser) : owner(browser)
{
    // No query needs more than the longest text a preset holds.
    PresetTexts::limitField(*this, tesk::db::kMaxDescriptionChars);
}

bool PresetBrowser::SearchBox::keyPressed(const juce::KeyPress& key)
{
    // Arrow and page keys steer the list while focus and the caret stay in the box. Every other
    // key edits the text.
    if (const auto step = selectionStepOf(key); step != 0)
    {
        owner.moveSelection(step);
        return true;
    }

    return juce::TextEditor::keyPressed(key);
}

PresetBrowser::PresetBrowser(tesk::db::PresetLibrary& libraryToUse, PresetHost& hostToUse,
                             PresetBrowserCopy headerCopy, Clock clock)
    : ThemedOverlay(&baseCounterpartOfPresetColour),
      PresetBrowserController(libraryToUse, hostToUse, std::move(clock)), copy(std::move(headerCopy)),
      searchBox(*this), chipFlow(*this), saveCard(*this)
{
    // Both look-and-feels draw with the overlay's own font, so buttons, chips and the search box
    // follow the theme.
    const auto browserFont = [this](float height, bool bold) { return font(height, bold); };
    neoLookAndFeel.fontProvider = browserFont;
    chipLookAndFeel.fontProvider = browserFont;

    searchBox.setLookAndFeel(&neoLookAndFeel);
    searchBox.setSelectAllWhenFocused(false);
    // The box consumes escape and return and runs its own handlers, so the browser's keyPressed
    // does not act on the same key again.
    searchBox.setEscapeAndReturnKeysConsumed(true);
    searchBox.setTextToShowWhenEmpty("Search presets by name, author or tag", juce::Colours::grey);
    searchBox.onTextChange = [this] { searchTextChanged(searchBox.getText()); };
    searchBox.onReturnKey = [this] { loadOnReturn(); };
    searchBox.onEscapeKey = [this] { close(); };
    addAndMakeVisible(searchBox);

    // The viewport does not own the chip flow, since it is a member of this browser.
    chipViewport.setViewedComponent(&chipFlow, false);
    chipViewport.setScrollBarsShown(true, false);
    chipViewport.setScrollBarThickness(kScrollBarThickness);
    addAndMakeVisible(chipViewport);

    list.setModel(this);
    list.setRowHeight(kRowHeight);
    list.setMultipleSelectionEnabled(false);
    // The list never takes keyboard focus. Typing stays in the search box, and
    // SearchBox::keyPressed moves the selection.
    list.setClickingTogglesRowSelection(false);
    list.setWantsKeyboardFocus(false);
    list.getViewport()->setScrollBarThickness(kScrollBarThickness);
    addAndMakeVisible(list);

    saveButton.onClick = [this] { beginSave(); };
    editButton.onClick = [this] { beginEdit(); };
    revealButton.onClick = [this] { revealSelected(); };
    deleteButton.onClick = [this] { deleteSelected(); };
    closeButton.onClick = [this] { close(); };

    for (auto* button : buttons())
    {
        button->setLookAndFeel(&neoLookAndFeel);
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // One pop animation per button, kept until the destructor clears them.
        popAnimations.push_back(std::make_unique<tesk::ui::ButtonPopAnimation>(*button));
        addAndMakeVisible(*button);
    }

    addChildComponent(saveCard);

    // The browser takes clicks itself, so presses on the backdrop reach mouseDown and can close
    // it.
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);

    applyTheme();
}

PresetBrowser::~PresetBrowser()
{
    // Detaches the list model, the viewed chip flow and the custom look-and-feels first, so no
    // widget still points into this browser while its members are destroyed.
    list.setModel(nullptr);
    chipViewport.setViewedComponent(nullptr, false);
    searchBox.setLookAndFeel(nullptr);

    for (auto* button : buttons())
        button->setLookAndFeel(nullptr);

    // The animations go before the buttons they follow.
    popAnimations.clear();
}

std::vector<juce::TextButton*> PresetBrowser::buttons()
{
    // This order is the horizontal layout's wrapping order and the order the pop animations are
    // created in.
    return {&saveButton, &editButton, &revealButton, &deleteButton, &closeButton};
}

void PresetBrowser::focusSearch()
{
    searchBox.grabKeyboardFocus();
}

void PresetBrowser::setSearchText(const juce::String& text)
{
    // The text editor would announce the change only from the message loop.
    searchBox.setText(text, false);
    // Passes the new text on by hand, since the editor was told not to announce it.
    searchTextChanged(searchBox.getText());
}

void PresetBrowser::setPalette(const Palette& palette)
{
    const auto colours = palette.toArray();
    setOwnColours(ColourIds::first, colours.data(), (int)colours.size());
}

void PresetBrowser::clearPalette()
{
    removeOwnColours(ColourIds::first, ColourIds::count);
}

PresetBrowser::Palette PresetBrowser::defaultPalette()
{
    return Palette::defaultPalette();
}

void PresetBrowser::setLayout(Layout newLayout)
{
    // Setting the same layout again costs no relayout.
    if (layout == newLayout)
        return;

    layout = newLayout;
    resized();
    repaint();
}

bool PresetBrowser::isHorizontal() const
{
    if (layout != Layout::automatic)
        return layout == Layout::horizontal;

    return getWidth() - 2 * kBrowserMargin >= kHorizontalMinWidth &&
           getHeight() - 2 * kBrowserMargin < kHorizontalMaxHeight;
}

juce::Font PresetBrowser::font(float size, bool bold) const
{
    return tesk::ui::overlayFont(*this, size, bold);
}

juce::Font PresetBrowser::titleFont(float size) const
{
    return tesk::ui::overlayTitleFont(*this, size);
}

void PresetBrowser::styleInput(juce::TextEditor& editor)
{
    const auto accent = col(ColourIds::accent);
    const auto canvas = col(ColourIds::canvas);
    const auto isSearchBox = &editor == &searchBox;

    editor.setColour(juce::TextEditor::backgroundColourId, canvas);
    // Body text is raised to 4.5:1 against the input's background.
    editor.setColour(juce::TextEditor::textColourId,
                     tesk::ui::ensureContrast(col(ColourIds::textBody), canvas, 4.5f));
    editor.setColour(juce::TextEditor::highlightColourId, accent.withAlpha(0.35f));
    editor.setColour(juce::TextEditor::highlightedTextColourId, col(ColourIds::textPrimary));
    editor.setColour(juce::TextEditor::outlineColourId, col(ColourIds::panelBorder));
    editor.setColour(juce::TextEditor::focusedOutlineColourId, accent);
    editor.setColour(juce::CaretComponent::caretColourId, accent);
    editor.applyFontToAllText(font(isSearchBox ? 17.0f : 15.0f, false));
    // The search box gets a larger font and a wider indent than the save card's inputs.
    editor.setIndents(isSearchBox ? 14 : 8, 0);
    editor.setJustification(juce::Justification::centredLeft);
}

juce::Rectangle<int> PresetBrowser::cardBounds() const
{
    const auto inner = insetClamped(getLocalBounds(), kBrowserMargin);
    const auto maxWidth = isHorizontal() ? kHorizontalCardWidth : kStackedCardWidth;
    const auto width = std::min(inner.getWidth(), maxWidth);
    const auto height = std::min(inner.getHeight(), kCardMaxHeight);

    // A 1000 × 600 browser gives a 984 × 584 inner area, a stacked card 780 wide and 520 tall,
    // centred at (110, 40).
    return {inner.getX() + (inner.getWidth() - width) / 2, inner.getY() + (inner.getHeight() - height) / 2,
            width, height};
}

PresetBrowser::ChipColours PresetBrowser::plainChipColours(bool active) const
{
    if (active)
    {
        const auto fill = col(ColourIds::chipActive);
        const auto text = tesk::ui::readableInk(fill);
        return {fill, text.withAlpha(0.5f), text};
    }

    const auto fill = col(ColourIds::chip);
    return {fill, col(ColourIds::panelBorder),
            tesk::ui::ensureContrast(col(ColourIds::textBody), fill, 4.5f)};
}

void PresetBrowser::setChipColours(juce::TextButton& chip, const ChipColours& colours)
{
    chip.setColour(juce::TextButton::buttonColourId, colours.fill);
    // The chip's outline travels in buttonOnColourId, not as a separate colour id.
    chip.setColour(juce::TextButton::buttonOnColourId, colours.outline);
    chip.setColour(juce::TextButton::textColourOffId, colours.text);
}

bool PresetBrowser::isTagActive(const std::string& tag) const
{
    // Tags count as the same regardless of case, matching how the controller compares them.
    return std::any_of(model.activeTags.begin(), model.activeTags.end(),
                       [&tag](const std::string& active) { return sameTagIgnoringCase(active, tag); });
}

void PresetBrowser::repushWidgetColours()
{
    const auto accent = col(ColourIds::accent);
    const auto ink = tesk::ui::readableInk(accent);
    const auto muted = col(ColourIds::textMuted);
    const auto panelBorder = col(ColourIds::panelBorder);

    styleInput(searchBox);

    list.setColour(juce::ListBox::backgroundColourId, col(ColourIds::panelRaised));
    list.setColour(juce::ListBox::outlineColourId, panelBorder);

    for (auto* scrollBar : {&list.getVerticalScrollBar(), &chipViewport.getVerticalScrollBar()})
    {
        scrollBar->setColour(juce::ScrollBar::thumbColourId, accent);
        scrollBar->setColour(juce::ScrollBar::trackColourId, panelBorder.withAlpha(0.4f));
        scrollBar->setColour(juce::ScrollBar::backgroundColourId, juce::Colours::transparentBlack);
    }

    // Save is the one filled button, with accent in both states and readable ink on it.
    saveButton.setColour(juce::TextButton::buttonColourId, accent);
    saveButton.setColour(juce::TextButton::buttonOnColourId, accent);
    saveButton.setColour(juce::TextButton::textColourOffId, ink);
    saveButton.setColour(juce::TextButton::textColourOnId, ink);

    for (auto* button : {&editButton, &revealButton, &deleteButton, &closeButton})
    {
        // The other buttons are transparent until switched on, then accent with readable ink.
        button->setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        button->setColour(juce::TextButton::buttonOnColourId, accent);
        button->setColour(juce::TextButton::textColourOffId, muted);
        button->setColour(juce::TextButton::textColourOnId, ink);
    }

    chipFlow.repushColours();
    saveCard.repushColours();
    // Refreshes the list content, so the row components are updated with the new colours through
    // refreshComponentForRow.
    updateListQuietly();
    list.repaint();
    repaint();
}

void PresetBrowser::updateListQuietly()
{
    // The list reports the selection it drops when the rows shrink; the model's own
    // selection, kept by path, is what the list is shown next.
    const juce::ScopedValueSetter<bool> quiet(suppressSelectionEvents, true);
    list.updateContent();
}

void PresetBrowser::resultsChanged()
{
    updateListQuietly();
    // The chips are rebuilt after the list, from the same new results.
    chipFlow.rebuild();
}

void PresetBrowser::showSelection(int row)
{
    // A negative row means the model has no selection.
    if (row < 0)
    {
        list.deselectAllRows();
        return;
    }

    // Selects the row on its own, then scrolls to it so a keyboard step never leaves the selection
    // out of view.
    list.selectRow(row, false, true);
    list.scrollToEnsureRowIsOnscreen(row);
}

void PresetBrowser::repaintBrowser()
{
    repaint();
}

void PresetBrowser::repaintStatus()
{
    // Only the status strip is repainted.
    repaint(statusArea);
}

void PresetBrowser::deleteDisarmed()
{
    disarmDelete();
}

void PresetBrowser::tagColoursChanged()
{
    // New tag colours go through the whole theme so that the chips pick them up.
    applyTheme();
}

void PresetBrowser::focusSearchBox()
{
    searchBox.grabKeyboardFocus();
}

void PresetBrowser::resized()
{
    const auto card = cardBounds();
    saveCard.setBounds(card);
    // Cleared before either layout runs. Only the horizontal one sets a divider, so a stacked card
    // paints none.
    dividerArea = {};

    if (isHorizontal())
        layoutHorizontal(card);
    else
        layoutStacked(card);

    // Runs last, once the viewport has its final bounds, so the chips wrap to the width actually
    // visible.
    chipFlow.layoutFor(chipViewport.getMaximumVisibleWidth());
}

void PresetBrowser::layoutHorizontal(juce::Rectangle<int> card)
{
    auto body = card;
    body.removeFromTop(kHeaderHeight);

    const auto leftWidth = std::min(card.getWidth(), kLeftColumnWidth);
    // The divider is 1 px when the card is wider than the left column, else 0.
    const auto dividerWidth = std::min(1, card.getWidth() - leftWidth);
    dividerArea = {card.getX() + leftWidth, body.getY(), dividerWidth, body.getHeight()};
    list.setBounds(dividerArea.getRight(), body.getY(), card.getWidth() - leftWidth - dividerWidth,
                   body.getHeight());

    auto left = body.withWidth(leftWidth);
    searchBox.setBounds(left.removeFromTop(kSearchHeight));

    const auto naturalWidth = [this](juce::TextButton& button, float fontHeight)
    { return ceilTextWidth(font(fontHeight, true), button.getButtonText()) + kHorizontalButtonPadding; };

    // Checks whether all five buttons fit in one 384 px row at 12 pt, counting 24 px for gaps. If
    // they do not, every button drops to 11 pt.
    auto fontHeight = 12.0f;
    auto total = 24;
    for (auto* button : buttons())
        total += naturalWidth(*button, fontHeight);
    if (total > kButtonRowSpace)
        fontHeight = 11.0f;

    // Greedy wrapping. A button that would pass 384 px starts a new row, and a row always takes at
    // least one button, so a button wider than 384 px sits alone.
    std::vector<std::vector<std::pair<juce::TextButton*, int>>> rows;
    auto offset = 0;

    for (auto* button : buttons())
    {
        button->getProperties().set(kButtonFontHeight, fontHeight);
        const auto width = naturalWidth(*button, fontHeight);

        if (rows.empty() || offset + width > kButtonRowSpace)
        {
            rows.emplace_back();
            offset = 0;
        }

        rows.back().emplace_back(button, width);
        offset += width + kHorizontalButtonGap;
    }

    left.removeFromBottom(10);

    // Rows are placed from the bottom up in reverse, so the first row ends up on top.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    {
        const auto rowArea = left.removeFromBottom(kHorizontalButtonRowHeight);
        left.removeFromBottom(kHorizontalButtonGap);

        // Each row starts at the card's side inset and is left-aligned, whatever the left area's
        // own x.
        auto space = juce::Rectangle<int>(card.getX() + kSideInset, rowArea.getY(),
                                          std::max(0, leftWidth - 2 * kSideInset), rowArea.getHeight());

        for (const auto& [button, width] : *row)
        {
            button->setBounds(space.removeFromLeft(width));
            space.removeFromLeft(kHorizontalButtonGap);
        }
    }

    // The status line sits 6 px above the button rows. Whatever is left above it goes to the
    // chips.
    const auto status = left.removeFromBottom(kStatusHeight);
    statusArea = {card.getX() + kSideInset, status.getY(), std::max(0, leftWidth - 2 * kSideInset),
                  status.getHeight()};
    left.removeFromBottom(6);

    chipArea = left;
    chipViewport.setBounds(insetClamped(chipArea, 8));
}

void PresetBrowser::layoutStacked(juce::Rectangle<int> card)
{
    // Without the property, the stacked buttons use the look-and-feel's default font height.
    for (auto* button : buttons())
        button->getProperties().remove(kButtonFontHeight);

    auto area = card;
    area.removeFromTop(kHeaderHeight);
    searchBox.setBounds(area.removeFromTop(kSearchHeight));
    chipArea = area.removeFromTop(kStackedChipAreaHeight);
    chipViewport.setBounds(insetClamped(chipArea, 10));

    // From the bottom: an 18 px margin, the buttons, 8 px, the status line and 8 px. The list
    // takes the rest between the chips and the status line.
    area.removeFromBottom(18);
    const auto buttonArea = area.removeFromBottom(kStackedButtonRowHeight);
    area.removeFromBottom(8);
    const auto status = area.removeFromBottom(kStatusHeight);
    area.removeFromBottom(8);
    list.setBounds(area);

    const auto insetRow = [&card](juce::Rectangle<int> row)
    {
        return juce::Rectangle<int>(card.getX() + kSideInset, row.getY(),
                                    std::max(0, card.getWidth() - 2 * kSideInset), row.getHeight());
    };

    statusArea = insetRow(status);
    auto row = insetRow(buttonArea);

    const auto widthOf = [this](const juce::TextButton& button)
    { return ceilTextWidth(font(14.0f, true), button.getButtonText()) + kStackedButtonPadding; };

    // Save and edit line up from the left, and close, delete and reveal from the right. A
    // lengthened delete label only narrows the space between the groups.
    saveButton.setBounds(row.removeFromLeft(widthOf(saveButton)));
    row.removeFromLeft(8);
    editButton.setBounds(row.removeFromLeft(widthOf(editButton)));
    closeButton.setBounds(row.removeFromRight(widthOf(closeButton)));
    row.removeFromRight(4);
    deleteButton.setBounds(row.removeFromRight(widthOf(deleteButton)));
    row.removeFromRight(4);
    revealButton.setBounds(row.removeFromRight(widthOf(revealButton)));
}

void PresetBrowser::paint(juce::Graphics& g)
{
    const auto card = cardBounds();
    const auto accent = col(ColourIds::accent);

    // The whole component is dimmed, then a 4 px offset block in the border colour serves as the
    // card's shadow.
    g.fillAll(col(ColourIds::background).withAlpha(kBackdropAlpha));

    g.setColour(col(ColourIds::border));
    g.fillRect(card.translated(4, 4));

    g.setColour(col(ColourIds::panel));
    g.fillRect(card);

    // The header is clipped to the card's height, so a very short card shows only the header.
    const auto header = card.withHeight(std::min(kHeaderHeight, card.getHeight()));
    g.setColour(accent);
    g.fillRect(header);

    const auto headerText = header.reduced(kHeaderTextInset, 0);
    g.setColour(tesk::ui::readableInk(accent));
    g.setFont(font(13.0f, true));
    g.drawText(copy.title, headerText, juce::Justification::centredLeft, false);
    if (copy.subtitle.isNotEmpty())
        g.drawText(copy.subtitle.toUpperCase(), headerText, juce::Justification::centredRight, false);

    g.setColour(col(ColourIds::panelRaised));
    // The chip area gets a raised fill, with 1 px lines at its top and bottom edges.
    g.fillRect(chipArea);
    if (!chipArea.isEmpty())
    {
        g.setColour(col(ColourIds::panelBorder));
        g.fillRect(chipArea.withHeight(1));
        g.fillRect(chipArea.withTop(chipArea.getBottom() - 1));
    }

    if (dividerArea.getWidth() > 0 && dividerArea.getHeight() > 0)
    {
        g.setColour(col(ColourIds::panelBorder));
        g.fillRect(dividerArea);
    }

    const auto status = statusLine();
    // The status line comes from the controller. Errors use the error colour, and messages are
    // drawn bold.
    g.setColour(col(status.isError ? ColourIds::error : ColourIds::textMuted));
    g.setFont(font(12.5f, status.isMessage));
    g.drawText(status.text, statusArea, juce::Justification::centredLeft, true);
}

void PresetBrowser::paintOverChildren(juce::Graphics& g)
{
    g.setColour(col(ColourIds::border));
    // Drawn over the children, so the list and inputs never cover the card's 2 px border.
    g.drawRect(cardBounds(), 2);
}

int PresetBrowser::getNumRows()
{
    return (int)model.rows.size();
}

void PresetBrowser::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    // The list may ask for rows beyond the current results while it catches up.
    if (row < 0 || row >= getNumRows())
        return;

    if (selected)
        g.fillAll(col(ColourIds::selection));

    g.setColour(col(ColourIds::panelBorder).withAlpha(0.6f));
    g.fillRect(0, height - 1, width, 1);
}

juce::Component* PresetBrowser::refreshComponentForRow(int row, bool selected, juce::Component* existing)
{
    if (row < 0 || row >= getNumRows())
    {
        // Out of range: any component passed in is deleted here and none is returned.
        delete existing;
        return nullptr;
    }

    // A component of another type is deleted and replaced. A RowComponent is reused and only
    // updated.
    auto* rowComponent = dynamic_cast<RowComponent*>(existing);

    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new RowComponent(*this);
    }

    rowComponent->update(row, model.rows[(size_t)row], selected);
    return rowComponent;
}

void PresetBrowser::selectedRowsChanged(int row)
{
    // Forwards to the controller, which owns the selection model.
    PresetBrowserController::selectedRowsChanged(row);
}

void PresetBrowser::returnKeyPressed(int)
{
    loadOnReturn();
}

bool PresetBrowser::keyPressed(const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey)
    {
        // May delete this browser: nothing after it.
        close();
        return true;
    }

    // Reached only when the browser itself has focus, since the search box handles these keys
    // itself.
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        moveSelection(code == juce::KeyPress::upKey ? -1 : 1);
        return true;
    }

    if (code == juce::KeyPress::returnKey)
    {
        loadOnReturn();
        return true;
    }

    return false;
}

void PresetBrowser::mouseDown(const juce::MouseEvent& event)
{
    // A press on a child is the child's; only the dimmed backdrop around the card closes.
    if (event.eventComponent != this || cardBounds().contains(event.getPosition()))
        return;

    close();
}

void PresetBrowser::visibilityChanged()
{
    if (!isVisible())
        return;

    // Each time the browser is shown it searches again and starts with delete disarmed.
    model.requestSearch();
    deleteArmedUntil = 0;
    disarmDelete();
}

void PresetBrowser::close()
{
    if (saveCard.isVisible())
    {
        saveCard.setVisible(false);
        searchBox.grabKeyboardFocus();
        return;
    }

    // The owner may delete this browser inside the call; the copy keeps the handler
    // itself alive until it returns.
    if (auto handler = onClose)
        handler();
}

const tesk::db::PresetRow* PresetBrowser::selectionOrComplaint(const juce::String& complaint)
{
    // A null result has already put the complaint on the status line, so callers just return.
    const auto* selected = model.selectedRow();

    if (selected == nullptr)
        setStatus(complaint, true);

    return selected;
}

void PresetBrowser::loadSelected()
{
    const auto* selected = selectionOrComplaint("Nothing selected");

    if (selected == nullptr)
        return;

    // Kept by value, so the later steps do not depend on a pointer into the model's rows.
    const auto row = *selected;
    const auto result = library.load(row.path);

    if (!result.success)
    {
        setStatus(tesk::ui::text::fromOutside(result.error), true);
        return;
    }

    host.applyState(result.document.data);
    host.presetLoaded(result.document.meta.name);
    // Remembered for beginSave, which prefills its card from the last preset loaded here.
    loadedRow = row;
    setStatus("Loaded " + PresetTexts::name(result.document.meta.name), false);

    if (onPresetLoaded)
        onPresetLoaded(row);
}

void PresetBrowser::loadOnReturn()
{
    // The box announces its text from the message loop; what it holds now is what was typed.
    searchTextChanged(searchBox.getText());
    // Runs the pending search at once, so the selection that gets loaded belongs to the text just
    // typed.
    searchPendingNow();
    loadSelected();
}

void PresetBrowser::deleteSelected()
{
    const auto* selected = selectionOrComplaint("Nothing selected");

    if (selected == nullptr)
        return;

    if (selected->isFactory)
    {
        setStatus("Factory presets cannot be deleted", true);
        return;
    }

    // Armed only inside the window. Armed at 10 000 ms, it holds until 13 000 ms, and a press at
    // exactly 13 000 still deletes.
    const auto armed = deleteArmedUntil != 0 && now() <= deleteArmedUntil;

    // The second press removes the preset the confirmation named, never another one the
    // selection moved to in between: that one is armed for on its own.
    if (!armed || selected->path != deleteArmedPath)
    {
        armDelete(*selected);
        return;
    }

    const auto row = *selected;
    // Disarmed before the removal, so the button reads DELETE again whether it then succeeds or
    // fails.
    deleteArmedUntil = 0;
    disarmDelete();

    std::string error;
    if (!library.remove(row.path, error))
    {
        setStatus(tesk::ui::text::fromOutside(error), true);
        return;
    }

    setStatus("Deleted " + PresetTexts::name(row.name), false);
    // The deleted row leaves the list at once, and focus returns to the search box.
    model.requestSearch();
    refreshNow();
    focusSearchBox();
}

void PresetBrowser::armDelete(const tesk::db::PresetRow& row)
{
    deleteArmedUntil = now() + kDeleteConfirmMs;
    deleteArmedPath = row.path;
    deleteButton.setButtonText(kConfirmDeleteText);
    // The longer label changes the button widths, so the layout runs again.
    resized();
    setStatus("Press again to delete \"" + PresetTexts::name(row.name) + "\"", false);
}

void PresetBrowser::disarmDelete()
{
    deleteArmedPath.clear();
    deleteButton.setButtonText(kDeleteText);
    resized();
}

void PresetBrowser::revealSelected()
{
    const auto* selected = selectionOrComplaint("Nothing selected");

    if (selected == nullptr)
        return;

    // Without a revealFile handler the press does nothing after the selection check.
    if (revealFile)
        revealFile(selected->path);
}

void PresetBrowser::openSaveCard(std::optional<tesk::db::PresetRow> row)
{
    // Passing nullopt keeps whatever loadedRow already held.
    if (row)
        loadedRow = std::move(row);

    beginSave();
}

void PresetBrowser::beginSave()
{
    tesk::db::PresetMeta meta;

    if (loadedRow)
    {
        meta.name = loadedRow->name;
        meta.tags = loadedRow->tags;
        meta.description = loadedRow->description;
    }

    // The author is always the host's default, never the loaded preset's author.
    meta.author = host.defaultAuthor();
    // A new save has no edited path.
    saveCard.open(SaveCard::Mode::save, meta, {});
}

void PresetBrowser::beginEdit()
{
    const auto* selected = selectionOrComplaint("Select a preset to edit");

    if (selected == nullptr)
        return;

    if (selected->isFactory)
    {
        setStatus("Factory presets cannot be edited", true);
        return;
    }

    tesk::db::PresetMeta meta;
    meta.name = selected->name;
    meta.author = selected->author;
    meta.description = selected->description;
    meta.tags = selected->tags;
    saveCard.open(SaveCard::Mode::edit, meta, selected->path);
}

void PresetBrowser::commitSave()
{
    const auto meta = saveCard.meta();
    // The card decides whether the overwrite option applies.
    const tesk::db::SaveOptions options{saveCard.overwriteApplies()};
    const auto editing = saveCard.currentMode() == SaveCard::Mode::edit;
    tesk::db::SaveResult result;

    // An edit rewrites only the metadata at the edited path. A save captures the host's whole
    // state, along with product and version.
    if (editing)
    {
        result = library.updateMetadata(saveCard.editedPath(), meta, options);
    }
    else
    {
        tesk::db::PresetDocument document;
        document.meta = meta;
        document.meta.product = host.productSlug();
        document.meta.pluginVersion = host.pluginVersion();
        document.data = host.captureState();
        result = library.save(document, options);
    }

    if (!result.success)
    {
        // The library's alreadyExists flag goes to the card along with the error.
        saveCard.showError(tesk::ui::text::fromOutside(result.error), result.alreadyExists);
        return;
    }

    saveCard.setVisible(false);
    host.authorUsed(meta.author);

    // A new save replaces loadedRow with the saved preset, and an edit updates it only when it
    // changed the loaded preset. Either way the row is read again at result.path, which covers a
    // changed path.
    if (loadedRow && (!editing || saveCard.editedPath() == loadedRow->path))
        if (auto reread = library.byPath(result.path))
            loadedRow = std::move(*reread);

    model.requestSearch();
    refreshNow();

    // After the refresh the saved preset is found by path and selected, and the list is brought in
    // line.
    const auto saved =
        std::find_if(model.rows.begin(), model.rows.end(),
                     [&result](const tesk::db::PresetRow& row) { return row.path == result.path; });
    if (saved != model.rows.end())
        model.selected = (int)(saved - model.rows.begin());
    syncListSelection();

    setStatus((editing ? "Updated " : "Saved ") + PresetTexts::name(meta.name), false);
    focusSearchBox();
}
} // namespace tesk::ui::presets
