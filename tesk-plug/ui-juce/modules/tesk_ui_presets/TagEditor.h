#pragma once

#include "ChipLookAndFeel.h"

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tesk::ui::presets
{
/** A chip-style tag field: the tags as removable chips ("tag  ×", a click removes it),
    followed by a one-line input. Typing offers the known tags that contain the text
    (prefix matches first) in a list under the input; Return, a comma, Tab or a click on a
    suggestion turns text into tags.

    Tags are UTF-8 strings, trimmed of spaces, tabs and line ends, unique without regard to
    ASCII letter case, and spelled like the known tag they match.

    Keys in the input: Return adds the highlighted suggestion, else the typed text;
    Shift+Return adds the text, then calls onSubmit; Tab (list open) adds the highlighted
    or first suggestion; Up and Down move the highlight, wrapping; Escape closes the list,
    or calls onEscape when none is open; Backspace in an empty input removes the last tag;
    a comma adds the text typed so far.

    The owner gives it its size (chip rows are 32 px apart from 10 px down) and its colours
    (setColours). Chips that do not fit scroll, and the input is kept in view. The
    suggestion list is a child of `popupHost`, so it may overlap what lies around the
    editor: under the input, or above it when the host has more room there; it shows at
    most ten rows at a time and scrolls to keep the highlighted one in view. Message
    thread only. */
class TagEditor : public juce::Component
{
public:
    /** Every colour of the editor, its chips, input and list. */
    struct Colours
    {
        juce::Colour background;      ///< the editor's fill
        juce::Colour outline;         ///< the editor's and the input's 1 px outline
        juce::Colour chip;            ///< chip face, unless colourForTag is set
        juce::Colour chipOutline;     ///< chip outline, unless colourForTag is set
        juce::Colour chipText;        ///< chip text, unless colourForTag is set
        juce::Colour inputBackground; ///< the input's fill
        juce::Colour inputText;       ///< typed and selected text
        juce::Colour caret;
        juce::Colour popupBackground; ///< the suggestion list's fill
        juce::Colour popupOutline;
        juce::Colour popupText;
        juce::Colour accent;        ///< highlighted suggestion, focused outline, selection at 35 %
        juce::Colour highlightText; ///< the highlighted suggestion's text
        juce::Colour placeholder;   ///< the empty input's hint
    };

    /** `popupHost` holds the suggestion list and must contain this editor (at any depth)
        for as long as the editor lives. */
    explicit TagEditor(juce::Component& popupHost);
    ~TagEditor() override;

    /** When set, every font of the editor comes from it (height, bold); else fonts::body. */
    std::function<juce::Font(float height, bool bold)> font;

    /** When set, each chip is filled with its tag's colour and written in its readable ink. */
    std::function<juce::Colour(const std::string& tag)> colourForTag;

    /** Called after Shift+Return has added the typed text. */
    std::function<void()> onSubmit;

    /** Called on Escape while no suggestion list is open. */
    std::function<void()> onEscape;

    /** The tags suggestions come from (duplicates kept); sorted here. */
    void setKnownTags(std::vector<std::string> known);

    /** Replaces the tags (each added as addTag does), clears the input and closes the list. */
    void setTags(const std::vector<std::string>& newTags);

    /** The tags, after adding whatever text sits in the input. */
    std::vector<std::string> tags();

    /** Adds one tag: trimmed, ignored when empty or already present in any letter case,
        spelled as a known tag when one matches. */
    void addTag(std::string tag);

    void setColours(const Colours& newColours);

    void focusInput();
    void showPopup();
    void hidePopup();

    // Read access for the owner's layout and tests.
    juce::TextEditor& textInput() noexcept;
    juce::Component& suggestionList() noexcept;
    const std::vector<std::string>& currentSuggestions() const noexcept { return suggestions; }
    int highlightedSuggestion() const noexcept { return highlighted; }
    const std::vector<std::unique_ptr<juce::TextButton>>& chipButtons() const noexcept { return chips; }
    const ChipLookAndFeel& chipLookAndFeel() const noexcept { return chipLook; }

    void visibilityChanged() override;
    void paint(juce::Graphics&) override;
    void paintOverChildren(juce::Graphics&) override;
    void resized() override;

private:
    class Input;
    class Popup;
    class FlowView;

    juce::Font editorFont(float height, bool bold) const;
    /** addTag without rebuilding the chips; true when the tag was added. */
    bool appendTag(std::string tag);
    void commitText();
    void updateSuggestions();
    void acceptSuggestion(int index);
    void removeTag(int index);
    bool handleKey(const juce::KeyPress& key);
    bool isPopupOpen() const;
    void rebuildChips();
    void layoutFlow();
    void placePopup();
    /** Scrolls the chips as little as needed for the input to show whole. */
    void keepInputInView();
    void repushColours();
    void clearInputQuietly();

    juce::Component& popupHost;
    ChipLookAndFeel chipLook;
    tesk::ui::NeoLookAndFeel neo;
    Colours colours;
    std::vector<std::string> tagList;
    std::vector<std::string> knownTags;
    std::vector<std::string> suggestions;
    int highlighted = -1;
    /** Holds the chips and the input, scrolled by flowView. */
    juce::Component flow;
    std::vector<std::unique_ptr<juce::TextButton>> chips;
    std::unique_ptr<Input> input;
    std::unique_ptr<Popup> popup;
    std::unique_ptr<FlowView> flowView;
};
} // namespace tesk::ui::presets
