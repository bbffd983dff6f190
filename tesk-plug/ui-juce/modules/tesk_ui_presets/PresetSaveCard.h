#pragma once

#include "TagEditor.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <preset_file.h>

#include <memory>
#include <string>
#include <vector>

namespace tesk::ui::presets
{
class PresetBrowser;

/** The form the preset browser lays over its card (PresetBrowser::SaveCard) to save the
    plug-in's state as a new preset, or to change an existing user preset's name, author,
    tags and description: the fields NAME, AUTHOR, TAGS and DESCRIPTION, the buttons SAVE
    (UPDATE when editing, OVERWRITE after a name conflict) and CANCEL, a keyboard hint and
    an error line. The browser's beginSave, beginEdit, openSaveCard and commitSave drive
    it.

    Return walks through the fields; Shift+Return commits from any of them; Escape closes
    the card. A commit that fails on a name conflict offers OVERWRITE, which replaces that
    preset only while the name (and, when editing, the edited preset) is still the one
    that conflicted; after a rename the next commit reports the new conflict instead. */
class PresetSaveCard : public juce::Component
{
public:
    enum class Mode
    {
        save = 0,
        edit = 1,
    };

    explicit PresetSaveCard(PresetBrowser& owner);
    ~PresetSaveCard() override;

    /** Fills the fields from `meta` and shows the card; `path` is the edited preset's. */
    void open(Mode newMode, const tesk::db::PresetMeta& meta, std::string path);

    /** The fields trimmed, with any tag still typed in the tag input. */
    tesk::db::PresetMeta meta();

    /** Shows a failed commit; `alreadyExists` offers to overwrite the conflicting preset. */
    void showError(const juce::String& text, bool alreadyExists);

    /** Whether the next commit may replace an existing preset: after a name conflict, and
        only while the name and the edited preset are still the ones that conflicted. */
    bool overwriteApplies() const;

    void repushColours();
    void layoutHorizontal(juce::Rectangle<int> area);
    void layoutStacked(juce::Rectangle<int> area);

    /** "SAVE PRESET" or "EDIT PRESET". */
    juce::String headerText() const;
    /** In edit mode the edited file's name without its extension (untitled when it shows
        nothing); else empty. */
    juce::String editedName() const;
    /** The error line as drawn (empty when there is no error). */
    juce::String errorLine() const;
    /** "SHIFT + ENTER to save  ·  ESC to cancel" ("update" when editing). */
    juce::String hintText() const;
    juce::Rectangle<int> buttonRow() const noexcept { return buttonRowArea; }

    Mode currentMode() const noexcept { return mode; }
    const std::string& editedPath() const noexcept { return editPath; }
    const juce::String& currentError() const noexcept { return errorText; }

    void paint(juce::Graphics&) override;
    bool keyPressed(const juce::KeyPress&) override;
    void resized() override;

    juce::TextEditor nameField;
    juce::TextEditor authorField;
    juce::TextEditor descriptionField;
    TagEditor tagEditor;
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton cancelButton{"CANCEL"};

private:
    void fieldReturn(juce::TextEditor& field);
    void updateCommitButton();
    juce::String trimmedName() const;
    int buttonWidth(const juce::TextButton& button) const;
    void placeButtons(juce::Rectangle<int> row, int cancelRight);
    void paintLabel(juce::Graphics&, const juce::String& text, const juce::Component& field);

    bool overwrite = false;
    juce::Rectangle<int> buttonRowArea;
    PresetBrowser& owner;
    Mode mode = Mode::save;
    std::string editPath;
    juce::String errorText;
    /** The trimmed name and the edited path of the commit that conflicted. */
    juce::String conflictName;
    std::string conflictEditPath;
    std::vector<std::unique_ptr<tesk::ui::ButtonPopAnimation>> popAnimations;
};
} // namespace tesk::ui::presets
