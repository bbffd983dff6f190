/*
 * Runs the shape bar: group tabs, the chips of the shown group, and saving and loading of curve
 * files. Picking a tab rebuilds the chips from the shared shape table. A chip or a loaded file
 * opens a named undo transaction, hands its points to the curve editor, then calls onChange. Every
 * file and dialog step goes through the chooseFile, askToReplace and showError hooks, which the
 * constructor points at this class's own dialogs. Each asynchronous answer holds a SafePointer, so
 * it does nothing once the strip has been deleted.
 */
#include "ShapeStrip.h"

#include "CurveIO.h"
#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>

namespace
{
using LF = TeskShaperLookAndFeel;

const juce::String kCurveExtension{"tkshaper"};
const juce::String kCurvePattern{"*.tkshaper"};
const juce::String kBoxTitle{"Tesk Shaper"};

constexpr int kButtonWidth = 56;
constexpr int kButtonGap = 4;
constexpr int kButtonsMargin = 12;
constexpr int kTabGap = 4;
constexpr int kChipsMargin = 8;
constexpr int kChipGap = 4;
constexpr int kMaxChipWidth = 78;

int tabWidth(const juce::String& text)
{
    // Width estimated from the character count: 7 px per character plus 18 px of padding, so a
    // 6-character label gets 60 px.
    return 7 * text.length() + 18;
}
} // namespace

ShapeStrip::ShapeStrip(CurveEditor& editor, juce::UndoManager& undo, std::function<void()> changeHandler)
    : curveEditor(editor), undoManager(undo), onChange(std::move(changeHandler))
{
    const auto& groups = shaper::shapes::groups();
    // The static index comes from whichever strip ran last; clamping keeps it inside the table.
    selectedGroup = std::clamp(lastGroupIndex, 0, (int)groups.size() - 1);

    for (int i = 0; i < (int)groups.size(); ++i)
    {
        auto* tab = tabs.add(new juce::TextButton(groups[(size_t)i].tabLabel, groups[(size_t)i].name));
        // The index is captured by value, so each tab selects its own group.
        tab->onClick = [this, i] { selectGroup(i); };
        addAndMakeVisible(tab);
    }

    rebuildChips();

    saveButton.onClick = [this] { saveCurveToFile(); };
    loadButton.onClick = [this] { loadCurveFromFile(); };
    addAndMakeVisible(saveButton);
    addAndMakeVisible(loadButton);

    // The hooks start as the on-screen dialogs; anything assigned to them after construction takes
    // their place.
    chooseFile = [this](const FileRequest& request, FileHandler handler)
    { launchChooser(request, std::move(handler)); };
    askToReplace = [this](const juce::String& question, AnswerHandler handler)
    { showQuestionBox(question, std::move(handler)); };
    showError = [this](const juce::String& message) { showErrorBox(message); };

    applyTheme();
}

ShapeStrip::~ShapeStrip() = default;

void ShapeStrip::setAccent(juce::Colour colour)
{
    accent = colour;

    // The selected tab is filled with the accent, so the tabs are recoloured along with the chips.
    for (auto* chip : chips)
        chip->setAccent(colour);

    syncTabs();
}

void ShapeStrip::applyTheme()
{
    for (auto* button : {&saveButton, &loadButton})
    {
        button->setColour(juce::TextButton::buttonColourId, LF::kPopout);
        button->setColour(juce::TextButton::textColourOffId, LF::kPopoutInk);
    }

    syncTabs();
    repaint();
}

void ShapeStrip::selectGroup(int index)
{
    // Returning on the shown group spares a rebuild that would delete and recreate identical
    // chips.
    const int group = std::clamp(index, 0, tabs.size() - 1);

    if (group == selectedGroup)
        return;

    selectedGroup = group;
    // Stored in the static as well, so the next strip created opens on this group.
    lastGroupIndex = group;
    rebuildChips();
    // The new chips have no bounds until laid out.
    resized();
    repaint();
}

void ShapeStrip::syncTabs()
{
    for (int i = 0; i < tabs.size(); ++i)
    {
        const bool selected = i == selectedGroup;
        tabs[i]->setColour(juce::TextButton::buttonColourId, selected ? accent : LF::kPopout);
        // The selected tab's text uses readableInk on the accent fill; the other tabs keep the
        // popout colours.
        tabs[i]->setColour(juce::TextButton::textColourOffId,
                           selected ? shaper::theme::readableInk(accent) : LF::kPopoutInk);
    }
}

void ShapeStrip::rebuildChips()
{
    // Clearing the OwnedArray deletes the old chips and their child components.
    chips.clear();

    for (const auto& shape : shaper::shapes::groups()[(size_t)selectedGroup].shapes)
    {
        // The lambda holds a reference into the shape table, which outlives every chip.
        auto* chip = chips.add(new ShapeChip(shape, [this, &shape] { applyShape(shape); }));
        chip->setAccent(accent);
        addAndMakeVisible(chip);
    }

    syncTabs();
}

void ShapeStrip::applyShape(const shaper::shapes::Shape& shape)
{
    // Opened before the points change, so applyPoints' writes, and whatever onChange adds, fall
    // into this one undo step.
    undoManager.beginNewTransaction(juce::String("Shape: ") + shape.name);
    curveEditor.applyPoints(shape.points);

    if (onChange)
        onChange();
}

void ShapeStrip::saveCurveToFile()
{
    const auto folder = shaper::CurveIO::curvesDirectory();
    const auto base =
        shaper::CurveIO::sanitizeBaseName(juce::String(bandName(curveEditor.getBand())) + " curve");
    // The proposal is the band's name plus " curve", passed through sanitizeBaseName, in the
    // curves folder, with the curve extension.
    askForFile({"Save curve", folder.getChildFile(base + "." + kCurveExtension), kCurvePattern, true},
               &ShapeStrip::saveChosenFile);
}

void ShapeStrip::saveChosenFile(const juce::File& chosen)
{
    // The extension is forced: "mine.txt" becomes "mine.tkshaper", and "mine" gains the extension.
    const auto file = chosen.withFileExtension(kCurveExtension);

    // The chooser asked about the name as typed; a name the extension changed into one
    // that exists has not been asked about yet.
    if (file != chosen && file.exists())
    {
        // The question answers later, so the strip may be gone by then; a cancel writes nothing.
        juce::Component::SafePointer<ShapeStrip> strip(this);
        askToReplace("A file named \"" + file.getFileName() + "\" already exists. Do you want to replace it?",
                     [strip, file](bool replace)
                     {
                         if (strip != nullptr && replace)
                             strip->writeCurve(file);
                     });
        return;
    }

    // The name is the one the chooser already vetted, or the changed name points to no file yet.
    writeCurve(file);
}

void ShapeStrip::writeCurve(const juce::File& file)
{
    juce::String error;

    // The file's base name is stored with the curve; failures reach the user only through the
    // showError hook.
    if (!shaper::CurveIO::save(curveEditor.currentPoints(), file.getFileNameWithoutExtension(), file, error))
        showError(error);
}

void ShapeStrip::loadCurveFromFile()
{
    askForFile({"Load curve", shaper::CurveIO::curvesDirectory(), kCurvePattern, false},
               &ShapeStrip::loadChosenFile);
}

void ShapeStrip::askForFile(const FileRequest& request, void (ShapeStrip::*onChosen)(const juce::File&))
{
    // The answer may come after the strip is gone, or be no file at all (cancelled).
    juce::Component::SafePointer<ShapeStrip> strip(this);
    chooseFile(request,
               [strip, onChosen](const juce::File& chosen)
               {
                   // A default-constructed File is the cancel answer, so nothing is saved or
                   // loaded.
                   if (strip != nullptr && chosen != juce::File())
                       (strip.getComponent()->*onChosen)(chosen);
               });
}

void ShapeStrip::loadChosenFile(const juce::File& chosen)
{
    // On failure the curve and the undo history are left untouched.
    const auto result = shaper::CurveIO::load(chosen);

    if (!result.success)
    {
        showError(result.error);
        return;
    }

    undoManager.beginNewTransaction("Load curve: " + result.name);
    curveEditor.applyPoints(result.points);

    if (onChange)
        onChange();
}

void ShapeStrip::launchChooser(const FileRequest& request, FileHandler handler)
{
    using Flags = juce::FileBrowserComponent::FileChooserFlags;
    // Saving lets the chooser warn about overwriting the name the user typed; saveChosenFile
    // covers names the extension changes.
    const int modes = request.saving ? (Flags::saveMode | Flags::canSelectFiles | Flags::warnAboutOverwriting)
                                     : (Flags::openMode | Flags::canSelectFiles);

    // Kept in a member because the chooser must stay alive until its asynchronous answer arrives.
    chooser = std::make_unique<juce::FileChooser>(request.title, request.start, request.patterns, true, false,
                                                  nullptr);
    chooser->launchAsync(modes, [handler = std::move(handler)](const juce::FileChooser& shown)
                         { handler(shown.getResult()); });
}

void ShapeStrip::showQuestionBox(const juce::String& question, AnswerHandler handler)
{
    auto box = std::make_unique<juce::AlertWindow>(kBoxTitle, question,
                                                   juce::MessageBoxIconType::QuestionIcon, this);
    // OK returns 1 and Cancel returns 0; the handler gets true only for 1.
    box->addButton("OK", 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    showBox(std::move(box), [handler = std::move(handler)](int result) { handler(result == 1); });
}

void ShapeStrip::showErrorBox(const juce::String& message)
{
    auto box =
        std::make_unique<juce::AlertWindow>(kBoxTitle, message, juce::MessageBoxIconType::WarningIcon, this);
    // The single button returns 0, and no handler is attached.
    box->addButton("OK", 0, juce::KeyPress(juce::KeyPress::returnKey),
                   juce::KeyPress(juce::KeyPress::escapeKey));
    showBox(std::move(box), {});
}

void ShapeStrip::showBox(std::unique_ptr<juce::AlertWindow> box, std::function<void(int)> onResult)
{
    // A box replaced by a newer one, or gone with the strip, answers 0 (cancel) later on;
    // the serial keeps that late answer from closing the newer box.
    const int serial = ++messageBoxSerial;
    // Assigning into the unique_ptr deletes any box still on screen, and that box's callback later
    // arrives with 0.
    messageBox = std::move(box);

    juce::Component::SafePointer<ShapeStrip> strip(this);
    // The box is not deleted on dismissal, because messageBox owns it.
    messageBox->enterModalState(true,
                                juce::ModalCallbackFunction::create(
                                    [strip, serial, onResult = std::move(onResult)](int result)
                                    {
                                        if (strip == nullptr)
                                            return;

                                        if (strip->messageBoxSerial == serial)
                                            strip->messageBox.reset();

                                        if (onResult)
                                            onResult(result);
                                    }),
                                false);
}

void ShapeStrip::resized()
{
    auto area = getLocalBounds();

    // Laid out from the right: LOAD, a 4 px gap, SAVE, a 12 px margin; tabs then fill from the
    // left.
    loadButton.setBounds(area.removeFromRight(kButtonWidth));
    area.removeFromRight(kButtonGap);
    saveButton.setBounds(area.removeFromRight(kButtonWidth));
    area.removeFromRight(kButtonsMargin);

    for (auto* tab : tabs)
    {
        tab->setBounds(area.removeFromLeft(tabWidth(tab->getButtonText())));
        area.removeFromLeft(kTabGap);
    }

    const int count = chips.size();

    if (count == 0)
        return;

    area.removeFromLeft(kChipsMargin);
    // The width left over, minus the gaps between the chips, is split evenly: 400 px and 8 chips
    // gives (400 - 32 + 4) / 8 = 46 px.
    const int width = std::max(0, (area.getWidth() - kChipGap * count + kChipGap) / count);

    for (auto* chip : chips)
    {
        // Each chip is also capped at 78 px and at the room still left.
        chip->setBounds(area.removeFromLeft(std::min({width, area.getWidth(), kMaxChipWidth})));
        area.removeFromLeft(kChipGap);
    }
}
