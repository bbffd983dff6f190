#pragma once

#include "CurveEditor.h"
#include "ShapeChip.h"
#include "ShapeLibrary.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The one-line bar under the curve canvas: a tab per shape group, a chip per shape of
    the shown group, and SAVE and LOAD for curve files (".tkshaper" in the curve folder).

    A chip replaces the curve editor's band with its shape as one undo step named
    "Shape: <name>"; LOAD does the same as "Load curve: <name>". Both then call onChange,
    which the editor uses to record the writes in that step. The shown group is shared by
    every strip of the process, so a new editor opens on the group used last.

    The file chooser, the OK/Cancel question and the error box are reached through
    chooseFile, askToReplace and showError: they start as the on-screen dialogs (owned by
    the strip and gone with it) and tests put their own answers in place.
    Message thread only. */
class ShapeStrip : public juce::Component
{
public:
    /** A file chooser to show: its title, the file or folder it opens on, its file
        pattern, and whether it picks a file to write. */
    struct FileRequest
    {
        juce::String title;
        juce::File start;
        juce::String patterns;
        bool saving = false;
    };

    using FileHandler = std::function<void(const juce::File&)>;
    using AnswerHandler = std::function<void(bool)>;

    /** The group shown last by any strip of the process. */
    inline static int lastGroupIndex = 0;

    ShapeStrip(CurveEditor& curveEditor, juce::UndoManager& undoManager, std::function<void()> onChange);
    ~ShapeStrip() override;

    /** The band accent: the selected tab and the chips' curves. */
    void setAccent(juce::Colour colour);

    /** Recolours SAVE, LOAD and the tabs from the editor's colour roles; call after a
        theme change. */
    void applyTheme();

    /** Shows group `index` (clamped); showing the shown group again does nothing. */
    void selectGroup(int index);
    int getSelectedGroup() const noexcept { return selectedGroup; }

    /** Replaces the band's curve with `shape` as one named undo step. */
    void applyShape(const shaper::shapes::Shape& shape);

    /** SAVE: asks for a file, proposing "<Band> curve.tkshaper" in the curve folder, and
        writes the band's curve there with the extension ".tkshaper". When that extension
        turns the chosen name into another file that exists, asks before replacing it. */
    void saveCurveToFile();

    /** LOAD: asks for a curve file and applies it as one named undo step. */
    void loadCurveFromFile();

    int getNumTabs() const noexcept { return tabs.size(); }
    juce::TextButton* getTab(int index) const noexcept { return tabs[index]; }
    int getNumChips() const noexcept { return chips.size(); }
    ShapeChip* getChip(int index) const noexcept { return chips[index]; }
    juce::TextButton& getSaveButton() noexcept { return saveButton; }
    juce::TextButton& getLoadButton() noexcept { return loadButton; }

    /** The error box or question on screen, null when there is none. */
    juce::AlertWindow* getMessageBox() const noexcept { return messageBox.get(); }

    /** Shows a file chooser; the handler gets the chosen file, or an empty one when the
        user cancels. */
    std::function<void(const FileRequest&, FileHandler)> chooseFile;

    /** Asks whether to replace an existing file; the handler gets true for OK. */
    std::function<void(const juce::String& question, AnswerHandler)> askToReplace;

    /** Shows a failure text. */
    std::function<void(const juce::String& message)> showError;

    void resized() override;

private:
    void syncTabs();
    void rebuildChips();
    void askForFile(const FileRequest& request, void (ShapeStrip::*onChosen)(const juce::File&));
    void saveChosenFile(const juce::File& chosen);
    void writeCurve(const juce::File& file);
    void loadChosenFile(const juce::File& chosen);

    void launchChooser(const FileRequest& request, FileHandler handler);
    void showQuestionBox(const juce::String& question, AnswerHandler handler);
    void showErrorBox(const juce::String& message);
    void showBox(std::unique_ptr<juce::AlertWindow> box, std::function<void(int)> onResult);

    CurveEditor& curveEditor;
    juce::UndoManager& undoManager;
    std::function<void()> onChange;
    int selectedGroup = 0;
    juce::Colour accent{0xffff2d78u};
    juce::OwnedArray<juce::TextButton> tabs;
    juce::OwnedArray<ShapeChip> chips;
    juce::TextButton saveButton{"SAVE"};
    juce::TextButton loadButton{"LOAD"};
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<juce::AlertWindow> messageBox;
    int messageBoxSerial = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ShapeStrip)
};
