/*
 * Runs the form for saving the plug-in's state as a preset or editing a user preset's texts,
 * handing every commit and close to the owning PresetBrowser. open() resets the fields, the tags
 * and any earlier name conflict, then shows the card and focuses the name. showError() records
 * which name and edited path conflicted, and overwriteApplies() compares them with the current
 * ones to decide between SAVE/UPDATE and OVERWRITE. resized() fills buttonRowArea and the field
 * bounds, and paint() reads them afterwards to place the labels, the hint and the error line. The
 * TagEditor uses this card as its host, so its suggestion list can reach over the other fields.
 */
#include "PresetSaveCard.h"

#include "PresetBrowser.h"
#include "PresetTexts.h"

#include <algorithm>
#include <string_view>

namespace tesk::ui::presets
{
namespace
{
// Both resized() and paint() use the header height: resized() lays out only below it, and paint()
// fills it with the accent.
constexpr int kCardHeaderHeight = 30;
constexpr int kCardInset = 18;
constexpr int kCardLabelHeight = 16;
constexpr int kCardFieldHeight = 34;
constexpr int kCardButtonRowHeight = 38;
// Added to a button's measured text width. For example, a 40 px label makes an 84 px button.
constexpr int kCardButtonPadding = 44;
// Room kept above the button row while an error shows. paint() draws the error from 44 px above
// that row, 36 px high, so it fits inside these 48 px.
constexpr int kCardErrorSpace = 48;
// Space between each button's label and the centred hint. It is 12 px more than the padding a
// button adds to its text.
constexpr int kCardHintGap = 56;
// Keeps the edited file's name at least this far right of the header title.
constexpr int kCardHeaderGap = 16;

// Appended to the error line only while overwriteApplies() holds. It is built once, on first use.
const juce::String& overwriteSuffix()
{
    static const juce::String text = juce::String::fromUTF8("  \xe2\x80\x94  press OVERWRITE to replace it");
    return text;
}

const juce::String& hintSeparator()
{
    static const juce::String text = juce::String::fromUTF8("  \xc2\xb7  ");
    return text;
}
} // namespace

// Passing *this makes the card the host of the tag suggestion list, so the list may cover the
// other fields instead of being cut off at the tag editor's bounds.
PresetSaveCard::PresetSaveCard(PresetBrowser& browser) : tagEditor(*this), owner(browser)
{
    for (auto* field : {&nameField, &authorField, &descriptionField})
    {
        field->setLookAndFeel(&owner.neoLookAndFeel);
        field->setSelectAllWhenFocused(false);
        field->setEscapeAndReturnKeysConsumed(true);
        // Passes the field itself so that fieldReturn() knows where to move focus from.
        field->onReturnKey = [this, field] { fieldReturn(*field); };
        field->onEscapeKey = [this] { owner.close(); };
        addAndMakeVisible(*field);
    }

    // Caps typed and pasted text at the preset format's limits, so a field never holds more than
    // meta() would keep.
    PresetTexts::limitField(nameField, tesk::db::kMaxNameChars);
    PresetTexts::limitField(authorField, tesk::db::kMaxAuthorChars);
    PresetTexts::limitField(descriptionField, tesk::db::kMaxDescriptionChars);

    nameField.setTextToShowWhenEmpty("Preset name", juce::Colours::grey);
    authorField.setTextToShowWhenEmpty("Author", juce::Colours::grey);
    descriptionField.setTextToShowWhenEmpty("Description (optional)", juce::Colours::grey);
    // Only the name feeds overwriteApplies(), so only name edits can change the commit button's
    // text.
    nameField.onTextChange = [this] { updateCommitButton(); };

    tagEditor.font = [this](float height, bool bold) { return owner.font(height, bold); };
    // A tag the browser has no colour for gets the active chip colour.
    tagEditor.colourForTag = [this](const std::string& tag)
    { return owner.tagColour(tag).value_or(owner.col(PresetBrowser::ColourIds::chipActive)); };
    // TagEditor turns any typed tag into a chip before calling this, so commitSave sees that tag
    // in meta().
    tagEditor.onSubmit = [this] { owner.commitSave(); };
    tagEditor.onEscape = [this] { owner.close(); };
    addAndMakeVisible(tagEditor);

    saveButton.onClick = [this] { owner.commitSave(); };
    cancelButton.onClick = [this] { owner.close(); };

    for (auto* button : {&saveButton, &cancelButton})
    {
        button->setLookAndFeel(&owner.neoLookAndFeel);
        button->setMouseCursor(juce::MouseCursor::PointingHandCursor);
        // One pop animation per button. The vector owns them, and the destructor clears it.
        popAnimations.push_back(std::make_unique<tesk::ui::ButtonPopAnimation>(*button));
        addAndMakeVisible(*button);
    }

    // Taking focus itself lets keyPressed() catch Escape and Shift+Return while no field has
    // focus.
    setInterceptsMouseClicks(true, true);
    setWantsKeyboardFocus(true);
}

// Detaches the browser's look-and-feel from each field and button. It clears the animations, which
// refer to the buttons, while the buttons still exist.
PresetSaveCard::~PresetSaveCard()
{
    for (auto* field : {&nameField, &authorField, &descriptionField})
        field->setLookAndFeel(nullptr);

    for (auto* button : {&saveButton, &cancelButton})
        button->setLookAndFeel(nullptr);

    popAnimations.clear();
}

// Clears the conflict state, so an OVERWRITE offer from an earlier session never carries into this
// one. resized() runs because the button text and the error space may have changed.
void PresetSaveCard::open(Mode newMode, const tesk::db::PresetMeta& meta, std::string path)
{
    mode = newMode;
    editPath = std::move(path);

    // A new preset starts without a name; one whose name shows nothing is called untitled.
    nameField.setText(meta.name.empty() ? juce::String() : PresetTexts::name(meta.name), false);
    authorField.setText(PresetTexts::author(meta.author), false);
    descriptionField.setText(PresetTexts::description(meta.description), false);

    // Known tags must come first: setTags() adopts a known tag's spelling, so "pad" becomes an
    // existing "Pad".
    tagEditor.setKnownTags(owner.knownTags());
    tagEditor.setTags(meta.tags);

    errorText.clear();
    overwrite = false;
    conflictName.clear();
    conflictEditPath.clear();
    saveButton.setButtonText(mode == Mode::edit ? "UPDATE" : "SAVE");

    // The name is selected after focusing, so typing replaces a prefilled name.
    setVisible(true);
    toFront(false);
    resized();
    nameField.grabKeyboardFocus();
    nameField.selectAll();
    repaint();
}

// Not const: tagEditor.tags() commits any text still in the tag input as chips and clears the
// input. The trimmed texts are then cut to the library's limits.
tesk::db::PresetMeta PresetSaveCard::meta()
{
    tesk::db::PresetMeta fields;
    fields.name = nameField.getText().trim().toStdString();
    fields.author = authorField.getText().trim().toStdString();
    fields.description = descriptionField.getText().trim().toStdString();
    fields.tags = tagEditor.tags();
    tesk::db::limitTexts(fields);
    return fields;
}

juce::String PresetSaveCard::trimmedName() const
{
    return nameField.getText().trim();
}

// Records the name and edited path at the time of the conflict. For example, "Pad" conflicts; the
// user then types "Pad 2", and the button returns to SAVE.
void PresetSaveCard::showError(const juce::String& text, bool alreadyExists)
{
    errorText = text;
    overwrite = alreadyExists;
    conflictName = alreadyExists ? trimmedName() : juce::String();
    conflictEditPath = alreadyExists ? editPath : std::string();
    updateCommitButton();
    resized();
    repaint();
}

// In save mode only the name is compared; editPath matters only when editing.
bool PresetSaveCard::overwriteApplies() const
{
    // A conflict on one name must not let a later commit under another name replace
    // whatever preset holds that other name.
    return overwrite && trimmedName() == conflictName && (mode != Mode::edit || editPath == conflictEditPath);
}

// Returns early when the text is unchanged, which skips a relayout on every keystroke. Otherwise
// it lays out again, since the button's width follows its text.
void PresetSaveCard::updateCommitButton()
{
    const juce::String text = overwriteApplies() ? "OVERWRITE" : (mode == Mode::edit ? "UPDATE" : "SAVE");

    if (saveButton.getButtonText() == text)
        return;

    saveButton.setButtonText(text);
    resized();
    repaint();
}

// Without Shift, Return moves focus forward to the next sibling. The fields and the tag input thus
// act as a chain.
void PresetSaveCard::fieldReturn(juce::TextEditor& field)
{
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        owner.commitSave();
    else
        field.moveKeyboardFocusToSibling(true);
}

// Other keys return false, so they reach the parent components.
bool PresetSaveCard::keyPressed(const juce::KeyPress& key)
{
    if (key.isKeyCode(juce::KeyPress::escapeKey))
    {
        owner.close();
        return true;
    }

    if (key.getKeyCode() == juce::KeyPress::returnKey && key.getModifiers().isShiftDown())
    {
        owner.commitSave();
        return true;
    }

    return false;
}

// Input and popup text is raised to a 4.5:1 contrast against its background. The placeholder gets
// the same treatment, then is faded.
void PresetSaveCard::repushColours()
{
    using Ids = PresetBrowser::ColourIds;
    const auto accent = owner.col(Ids::accent);
    const auto accentInk = tesk::ui::readableInk(accent);
    const auto canvas = owner.col(Ids::canvas);
    const auto chipActive = owner.col(Ids::chipActive);
    const auto panelRaised = owner.col(Ids::panelRaised);
    const auto textBody = owner.col(Ids::textBody);

    for (auto* field : {&nameField, &authorField, &descriptionField})
        owner.styleInput(*field);

    TagEditor::Colours colours;
    colours.background = canvas;
    colours.outline = owner.col(Ids::panelBorder);
    colours.chip = chipActive;
    colours.chipOutline = tesk::ui::readableInk(chipActive).withAlpha(0.5f);
    colours.chipText = tesk::ui::readableInk(chipActive);
    colours.inputBackground = canvas;
    colours.inputText = tesk::ui::ensureContrast(textBody, canvas, 4.5f);
    colours.caret = accent;
    colours.popupBackground = panelRaised;
    colours.popupOutline = owner.col(Ids::panelBorder);
    colours.popupText = tesk::ui::ensureContrast(textBody, panelRaised, 4.5f);
    colours.accent = accent;
    colours.highlightText = accentInk;
    colours.placeholder = tesk::ui::ensureContrast(owner.col(Ids::textMuted), canvas, 4.5f).withAlpha(0.7f);
    tagEditor.setColours(colours);

    saveButton.setColour(juce::TextButton::buttonColourId, accent);
    saveButton.setColour(juce::TextButton::buttonOnColourId, accent);
    saveButton.setColour(juce::TextButton::textColourOffId, accentInk);
    saveButton.setColour(juce::TextButton::textColourOnId, accentInk);

    // CANCEL is see-through until pressed, then takes the accent like SAVE.
    cancelButton.setColour(juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    cancelButton.setColour(juce::TextButton::buttonOnColourId, accent);
    cancelButton.setColour(juce::TextButton::textColourOffId, owner.col(Ids::textMuted));
    cancelButton.setColour(juce::TextButton::textColourOnId, accentInk);

    repaint();
}

// Wide cards put the text fields on the left and the tags with the buttons on the right. Otherwise
// everything stacks.
void PresetSaveCard::resized()
{
    auto area = getLocalBounds();
    area.removeFromTop(kCardHeaderHeight);
    area = insetClamped(area, kCardInset);

    if (owner.isHorizontal())
        layoutHorizontal(area);
    else
        layoutStacked(area);
}

int PresetSaveCard::buttonWidth(const juce::TextButton& button) const
{
    return ceilTextWidth(owner.font(14.0f, true), button.getButtonText()) + kCardButtonPadding;
}

// SAVE sits at the row's left. CANCEL is right-aligned to cancelRight.
void PresetSaveCard::placeButtons(juce::Rectangle<int> row, int cancelRight)
{
    auto saveSpace = row;
    saveButton.setBounds(saveSpace.removeFromLeft(buttonWidth(saveButton)));

    auto cancelSpace = row.withRight(cancelRight);
    cancelButton.setBounds(cancelSpace.removeFromRight(buttonWidth(cancelButton)));
}

// Lays out from the bottom first: the button row, then the error space (or 12 px), then the
// description. The name and author come from the top, and the tag editor takes whatever height is
// left between them.
void PresetSaveCard::layoutStacked(juce::Rectangle<int> area)
{
    buttonRowArea = area.removeFromBottom(kCardButtonRowHeight);
    placeButtons(buttonRowArea, buttonRowArea.getRight());
    area.removeFromBottom(errorText.isNotEmpty() ? kCardErrorSpace : 12);

    area.removeFromTop(kCardLabelHeight);
    nameField.setBounds(area.removeFromTop(kCardFieldHeight));
    // The 26 px gap holds the next field's 16 px label plus 10 px of space.
    area.removeFromTop(26);
    authorField.setBounds(area.removeFromTop(kCardFieldHeight));
    area.removeFromTop(26);

    descriptionField.setBounds(area.removeFromBottom(kCardFieldHeight));
    area.removeFromBottom(26);
    tagEditor.setBounds(area);
}

// The left column holds the three text fields with 24 px gaps (label plus 8). The right column
// holds the tags above the error space and the buttons.
void PresetSaveCard::layoutHorizontal(juce::Rectangle<int> area)
{
    // Clamped for narrow cards. A 524 px area gives 250 | 24 | 250; a 10 px area gives a 0 px left
    // column, a 10 px gap and an empty right column.
    const auto leftWidth = std::max(0, std::min(area.getWidth(), (area.getWidth() - 24) / 2));
    const auto gap = std::min(24, area.getWidth() - leftWidth);
    auto left = area.withWidth(leftWidth);
    auto right = area.withLeft(area.getX() + leftWidth + gap);

    left.removeFromTop(kCardLabelHeight);
    nameField.setBounds(left.removeFromTop(kCardFieldHeight));
    left.removeFromTop(24);
    authorField.setBounds(left.removeFromTop(kCardFieldHeight));
    left.removeFromTop(24);
    descriptionField.setBounds(left.removeFromTop(kCardFieldHeight));

    buttonRowArea = right.removeFromBottom(kCardButtonRowHeight);
    placeButtons(buttonRowArea, area.getRight());

    right.removeFromBottom(errorText.isNotEmpty() ? kCardErrorSpace : 10);
    right.removeFromTop(kCardLabelHeight);
    tagEditor.setBounds(right);
}

juce::String PresetSaveCard::headerText() const
{
    return mode == Mode::edit ? "EDIT PRESET" : "SAVE PRESET";
}

// Strips the folder and the last extension from editPath; "folder/Warm Pad.ext" gives "Warm Pad".
// The dot > 0 test keeps a name that starts with its only dot whole.
juce::String PresetSaveCard::editedName() const
{
    if (mode != Mode::edit)
        return {};

    auto name = std::string_view(editPath);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);

    if (const auto dot = name.find_last_of('.'); dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);

    return PresetTexts::name(name);
}

juce::String PresetSaveCard::errorLine() const
{
    if (errorText.isEmpty())
        return {};

    return overwriteApplies() ? errorText + overwriteSuffix() : errorText;
}

juce::String PresetSaveCard::hintText() const
{
    return "SHIFT + ENTER to " + juce::String(mode == Mode::edit ? "update" : "save") + hintSeparator() +
           "ESC to cancel";
}

// Draws the label in the 16 px strip just above the field. Both layouts reserve that strip before
// each field.
void PresetSaveCard::paintLabel(juce::Graphics& g, const juce::String& text, const juce::Component& field)
{
    g.drawText(text, field.getX(), field.getY() - kCardLabelHeight, field.getWidth(), kCardLabelHeight,
               juce::Justification::centredLeft, false);
}

// Relies on resized() having run: the labels, hint and error line are all placed from the field
// bounds and from buttonRowArea.
void PresetSaveCard::paint(juce::Graphics& g)
{
    using Ids = PresetBrowser::ColourIds;
    const auto accent = owner.col(Ids::accent);
    const auto muted = owner.col(Ids::textMuted);

    g.fillAll(owner.col(Ids::panel));
    g.setColour(owner.col(Ids::border));
    g.drawRect(getLocalBounds(), 2);

    // The header fill is capped at the card's height, so a very short card draws no header outside
    // itself.
    const auto header = getLocalBounds().withHeight(std::min(kCardHeaderHeight, getHeight()));
    g.setColour(accent);
    g.fillRect(header);

    auto headerTextArea = header.reduced(12, 0);
    const auto headerFont = owner.font(13.0f, true);
    g.setColour(tesk::ui::readableInk(accent));
    g.setFont(headerFont);
    g.drawText(headerText(), headerTextArea, juce::Justification::centredLeft, false);

    // The file name keeps to what the title leaves, however long it is.
    headerTextArea.removeFromLeft(ceilTextWidth(headerFont, headerText()) + kCardHeaderGap);
    if (mode == Mode::edit && !headerTextArea.isEmpty())
        g.drawText(editedName().toUpperCase(), headerTextArea, juce::Justification::centredRight, true);

    g.setColour(muted);
    g.setFont(owner.font(12.0f, true));
    paintLabel(g, "NAME", nameField);
    paintLabel(g, "AUTHOR", authorField);
    paintLabel(g, "TAGS", tagEditor);
    paintLabel(g, "DESCRIPTION", descriptionField);

    // The hint is centred in the space between the two labels' text widths plus a gap. For
    // example, a 400 px row with 40 px and 60 px labels gives the hint x + 96 and a width of 188.
    const auto buttonFont = owner.font(14.0f, true);
    const auto saveWidth = ceilTextWidth(buttonFont, saveButton.getButtonText());
    const auto cancelWidth = ceilTextWidth(buttonFont, cancelButton.getButtonText());
    const auto hintLeft = buttonRowArea.getX() + saveWidth + kCardHintGap;
    const auto hintWidth =
        std::max(0, buttonRowArea.getWidth() - (saveWidth + kCardHintGap) - cancelWidth - kCardHintGap);
    g.setFont(owner.font(12.5f, false));
    g.drawText(hintText(), hintLeft, buttonRowArea.getY(), hintWidth, buttonRowArea.getHeight(),
               juce::Justification::centred, true);

    // An OVERWRITE offer is drawn muted, as a choice rather than a failure. Other errors use the
    // error colour, in at most two lines above the buttons.
    if (errorText.isNotEmpty())
    {
        const auto offersOverwrite = overwriteApplies();
        g.setColour(offersOverwrite ? muted : owner.col(Ids::error));
        g.setFont(owner.font(13.0f, false));
        g.drawFittedText(errorLine(), buttonRowArea.getX(), buttonRowArea.getY() - 44,
                         buttonRowArea.getWidth(), 36, juce::Justification::centredLeft, 2);
    }
}
} // namespace tesk::ui::presets
