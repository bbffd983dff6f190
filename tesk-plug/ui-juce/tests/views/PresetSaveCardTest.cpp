/*
 * Tests for the preset browser's save card, which gathers name, author, description and tags and
 * commits through the browser. beginSave opens it to save the host's current state, beginEdit
 * opens it for an existing preset, and commitSave writes through the fixture's library and then
 * closes the card or keeps it with an error line. After a name conflict the card offers to
 * overwrite only that same name, switching its button text between SAVE or UPDATE and OVERWRITE as
 * the name field changes. Other tests cover the header's file name, Shift+Return from each input,
 * library errors and the field layout in both browser orientations.
 */
#include "PresetBrowserFixture.h"

#include <filesystem>

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using Rect = juce::Rectangle<int>;
using Bytes = std::vector<std::uint8_t>;
using Mode = PresetBrowser::SaveCard::Mode;

// Expected ending of the conflict error while an overwrite is on offer; the string is built from
// UTF-8 bytes.
const juce::String kOverwriteSuffix = juce::String::fromUTF8("  \xe2\x80\x94  press OVERWRITE to replace it");

/** Shift held, as the keyboard reports it while the test presses a key. */
class ShiftHeld
{
public:
    // Sets the global modifier state to Shift for the object's lifetime and clears it to no
    // modifiers on destruction rather than restoring what was there.
    ShiftHeld() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys::shiftModifier; }
    ~ShiftHeld() { juce::ModifierKeys::currentModifiers = {}; }
};

class PresetSaveCardTest : public PresetBrowserFixture
{
protected:
    // The card is a member of the fixture's browser; each test opens it through beginSave,
    // beginEdit or open.
    PresetBrowser::SaveCard& card() { return browser->saveCard; }

    /** The name field's text as typing leaves it, with its change handler run. */
    void typeName(const juce::String& text)
    {
        // setText with false sends no change message, so the change handler is run by hand; it
        // must have been set by the card beforehand.
        card().nameField.setText(text, false);
        card().nameField.onTextChange();
    }

    std::string saveWith(const std::string& name, const std::string& author, std::vector<std::string> tags,
                         const std::string& description, std::uint8_t stateByte)
    {
        // document is the fixture's builder; the description is added afterwards and saved with
        // default options, and a failed save is reported but its path still returned.
        auto preset = document(name, std::move(tags), author, stateByte);
        preset.meta.description = description;
        const auto result = library.save(preset, {});
        EXPECT_TRUE(result.success) << result.error;
        return result.path;
    }

    std::string presetPath(const std::string& name) const
    {
        // Where the library puts a preset of that name: "Untitled" gives
        // <root>/presets/Untitled.tkshaperpreset.
        return (std::filesystem::path(root) / "presets" / (name + ".tkshaperpreset")).string();
    }

    // The tests expect a preset saved with state byte n to read back as {n, 42}.
    Bytes stateOf(const std::string& path) const { return library.load(path).document.data; }

    juce::String selectedName() const
    {
        const auto* selected = browser->model.selectedRow();
        return selected == nullptr ? "<none>" : juce::String(selected->name);
    }
};
} // namespace

TEST_F(PresetSaveCardTest, WithNothingLoadedTheCardStartsEmptyAndAnEmptyNameSavesUntitled)
{
    // A saved preset is listed but not loaded, so the card has nothing to prefill from.
    save("Alpha", {"bass"});
    refresh();

    browser->beginSave();
    ASSERT_TRUE(card().isVisible());
    EXPECT_EQ(card().currentMode(), Mode::save);
    EXPECT_EQ(card().nameField.getText(), "");
    // The author comes from the host even when nothing is loaded.
    EXPECT_EQ(card().authorField.getText(), "Host Author");
    EXPECT_EQ(card().descriptionField.getText(), "");
    EXPECT_TRUE(card().tagEditor.tags().empty());
    EXPECT_EQ(card().saveButton.getButtonText(), "SAVE");
    EXPECT_EQ(card().headerText(), "SAVE PRESET");
    EXPECT_EQ(card().editedName(), "");
    EXPECT_EQ(card().hintText(), juce::String::fromUTF8("SHIFT + ENTER to save  \xc2\xb7  ESC to cancel"));

    // An empty name falls back to "Untitled"; the host's state is captured exactly once and the
    // host is told which author was used.
    browser->commitSave();

    EXPECT_FALSE(card().isVisible());
    const auto path = presetPath("Untitled");
    const auto saved = library.load(path);
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(saved.document.data, host.state);
    EXPECT_EQ(saved.document.meta.name, "Untitled");
    EXPECT_EQ(saved.document.meta.author, "Host Author");
    EXPECT_EQ(saved.document.meta.product, "tesk-shaper");
    EXPECT_EQ(saved.document.meta.pluginVersion, "2026.09.170");
    EXPECT_EQ(host.captures, 1);
    EXPECT_EQ(host.usedAuthors, std::vector<std::string>{"Host Author"});
    EXPECT_EQ(status(), "Saved Untitled");
    EXPECT_EQ(browser->model.selectedRow()->path, path) << "the list selects what was saved";
    EXPECT_EQ(browser->list.getSelectedRow(), browser->model.selected);
    // Saving selects the new row in both the model and the list, but does not mark it loaded.
    EXPECT_FALSE(browser->loadedRow.has_value()) << "saving loads nothing";
}

TEST_F(PresetSaveCardTest, ANameConflictOffersOverwriteAndTheSameNameReplacesTheLoadedPreset)
{
    const auto alpha = saveWith("Alpha", "Ann", {"bass", "dark"}, "Low and slow", 1);
    refresh();
    // Loading Alpha is what makes beginSave prefill its name, description and tags.
    browser->loadSelected();
    ASSERT_EQ(status(), "Loaded Alpha");

    browser->beginSave();
    EXPECT_EQ(card().nameField.getText(), "Alpha");
    EXPECT_EQ(card().authorField.getText(), "Host Author") << "never the loaded preset's author";
    EXPECT_EQ(card().descriptionField.getText(), "Low and slow");
    EXPECT_EQ(card().tagEditor.tags(), (std::vector<std::string>{"bass", "dark"}));

    // The first commit under the loaded name hits the existing file, so the card stays open, shows
    // the conflict with the overwrite offer and leaves Alpha's bytes as they were.
    browser->commitSave();
    ASSERT_TRUE(card().isVisible()) << "a failed commit keeps the card and its input";
    EXPECT_EQ(card().errorLine(), "a preset named \"Alpha\" already exists" + kOverwriteSuffix);
    EXPECT_EQ(card().saveButton.getButtonText(), "OVERWRITE");
    EXPECT_EQ(status(), "Loaded Alpha") << "save failures stay on the card";
    EXPECT_EQ(stateOf(alpha), (Bytes{1, 42}));

    // Clicking the same button now overwrites with the host's state, closes the card and reads the
    // loaded row again, which now carries the host's author.
    tesk::uitest::click(card().saveButton);
    EXPECT_FALSE(card().isVisible());
    EXPECT_EQ(stateOf(alpha), host.state);
    ASSERT_TRUE(browser->loadedRow.has_value());
    EXPECT_EQ(browser->loadedRow->author, "Host Author") << "the loaded row was read again";
    EXPECT_EQ(status(), "Saved Alpha");
    EXPECT_EQ(selectedName(), "Alpha");

    // Opening the card again clears the offer and the error line.
    browser->beginSave();
    EXPECT_EQ(card().saveButton.getButtonText(), "SAVE");
    EXPECT_EQ(card().errorLine(), "");
}

TEST_F(PresetSaveCardTest, AfterAConflictARenameNeverReplacesAnotherPreset)
{
    // Two presets with different states, so an overwrite of the wrong one shows up in its bytes.
    const auto alpha = save("Alpha", {}, "", 1);
    const auto bravo = save("Bravo", {}, "", 2);
    refresh();

    browser->beginSave();
    typeName("Alpha");
    browser->commitSave();
    ASSERT_EQ(card().saveButton.getButtonText(), "OVERWRITE");

    // The same name, trimmed, still overwrites; another one does not.
    typeName("  Alpha ");
    EXPECT_EQ(card().saveButton.getButtonText(), "OVERWRITE");
    typeName("Bravo");
    EXPECT_EQ(card().saveButton.getButtonText(), "SAVE");
    EXPECT_EQ(card().errorLine(), "a preset named \"Alpha\" already exists") << "no offer for this name";

    // Committing "Bravo" does not use the old offer: it conflicts on its own and gets a fresh one.
    browser->commitSave();
    EXPECT_EQ(stateOf(bravo), (Bytes{2, 42})) << "Bravo was not replaced";
    EXPECT_EQ(stateOf(alpha), (Bytes{1, 42}));
    EXPECT_EQ(card().errorLine(), "a preset named \"Bravo\" already exists" + kOverwriteSuffix);
    EXPECT_EQ(card().saveButton.getButtonText(), "OVERWRITE");

    // Only the second commit under the same name replaces Bravo; Alpha keeps its state throughout.
    browser->commitSave();
    EXPECT_EQ(stateOf(bravo), host.state);
    EXPECT_EQ(stateOf(alpha), (Bytes{1, 42}));
    EXPECT_EQ(status(), "Saved Bravo");
}

TEST_F(PresetSaveCardTest, AfterAConflictARenamedEditNeverReplacesAnotherPreset)
{
    save("Alpha", {}, "", 1);
    const auto bravo = save("Bravo", {}, "", 2);
    const auto charlie = save("Charlie", {}, "", 3);
    refresh();
    // Charlie is selected but not loaded; beginEdit works on it all the same.
    select(rowIndexNamed("Charlie"));

    browser->beginEdit();
    typeName("Alpha");
    browser->commitSave();
    ASSERT_EQ(card().saveButton.getButtonText(), "OVERWRITE");

    // In edit mode leaving the conflicting name returns the button to UPDATE rather than SAVE.
    typeName("Bravo");
    EXPECT_EQ(card().saveButton.getButtonText(), "UPDATE");
    browser->commitSave();
    EXPECT_EQ(stateOf(bravo), (Bytes{2, 42})) << "Bravo was not replaced";
    EXPECT_TRUE(std::filesystem::exists(charlie));
    EXPECT_EQ(card().errorLine(), "a preset named \"Bravo\" already exists" + kOverwriteSuffix);

    // The confirmed overwrite moves Charlie's state to Bravo's file and removes Charlie's own
    // file, reporting an update.
    browser->commitSave();
    EXPECT_EQ(stateOf(bravo), (Bytes{3, 42})) << "Charlie's state under Bravo's name";
    EXPECT_FALSE(std::filesystem::exists(charlie));
    EXPECT_EQ(status(), "Updated Bravo");
}

TEST_F(PresetSaveCardTest, EditingTheLoadedPresetRenamesItAndTheLoadedRowFollows)
{
    const auto deep = saveWith("Deep Bass", "Ann", {"bass"}, "Low end", 5);
    save("Zebra");
    refresh();
    browser->loadSelected();
    // The loaded path must be Deep Bass's before the edit, so the later check shows it followed
    // the rename.
    ASSERT_EQ(browser->loadedRow->path, deep);

    browser->beginEdit();
    ASSERT_TRUE(card().isVisible());
    EXPECT_EQ(card().currentMode(), Mode::edit);
    EXPECT_EQ(card().headerText(), "EDIT PRESET");
    EXPECT_EQ(card().editedName().toUpperCase(), "DEEP BASS");
    EXPECT_EQ(card().saveButton.getButtonText(), "UPDATE");
    EXPECT_EQ(card().hintText(), juce::String::fromUTF8("SHIFT + ENTER to update  \xc2\xb7  ESC to cancel"));
    // Unlike saving, editing keeps the preset's own author, description and tags.
    EXPECT_EQ(card().authorField.getText(), "Ann") << "editing keeps the preset's author";
    EXPECT_EQ(card().descriptionField.getText(), "Low end");
    EXPECT_EQ(card().tagEditor.tags(), std::vector<std::string>{"bass"});

    typeName("Deeper Bass");
    // A rename in edit mode moves the file: the old path is gone, the state is kept without a host
    // capture, and the loaded row and selection follow the new path.
    browser->commitSave();

    const auto deeper = presetPath("Deeper Bass");
    EXPECT_FALSE(card().isVisible());
    EXPECT_FALSE(std::filesystem::exists(deep));
    EXPECT_EQ(stateOf(deeper), (Bytes{5, 42})) << "an edit keeps the state";
    EXPECT_EQ(host.captures, 0);
    EXPECT_EQ(host.usedAuthors, std::vector<std::string>{"Ann"});
    ASSERT_TRUE(browser->loadedRow.has_value());
    EXPECT_EQ(browser->loadedRow->path, deeper);
    EXPECT_EQ(status(), "Updated Deeper Bass");
    EXPECT_EQ(selectedName(), "Deeper Bass");
}

TEST_F(PresetSaveCardTest, TheHeaderNamesTheEditedFileWithoutItsExtension)
{
    struct Case
    {
        const char* path;
        const char* name;
    };

    // The name is the text after the last slash or backslash with one extension removed:
    // "Pad.v2.tkshaperpreset" gives "Pad.v2", while ".hidden" and "Plain" stay whole.
    for (const auto c : {Case{"/presets/Deep Bass.tkshaperpreset", "Deep Bass"},
                         Case{"C:\\Presets\\Pad.v2.tkshaperpreset", "Pad.v2"},
                         Case{"/presets/.hidden", ".hidden"}, Case{"/presets/Plain", "Plain"}})
    {
        // Opening directly with an empty document and just a path is enough for the header name.
        card().open(Mode::edit, {}, c.path);
        EXPECT_EQ(card().editedName(), c.name) << c.path;
    }
}

TEST_F(PresetSaveCardTest, ShiftReturnCommitsFromEveryField)
{
    struct Case
    {
        const char* field;
        std::function<void(PresetBrowser::SaveCard&)> press;
    };

    const auto returnKey = juce::KeyPress(juce::KeyPress::returnKey, juce::ModifierKeys::shiftModifier, 0);
    // The text fields are pressed inside ShiftHeld, so the global modifier state reports Shift as
    // well as the key event; the tag input and the card get only the key event.
    const auto inField = [returnKey](juce::TextEditor& field)
    {
        const ShiftHeld shift;
        tesk::uitest::pressKey(field, returnKey);
    };

    const Case cases[] = {
        {"name", [&](PresetBrowser::SaveCard& c) { inField(c.nameField); }},
        {"author", [&](PresetBrowser::SaveCard& c) { inField(c.authorField); }},
        {"description", [&](PresetBrowser::SaveCard& c) { inField(c.descriptionField); }},
        {"tags",
         [&](PresetBrowser::SaveCard& c) { tesk::uitest::pressKey(c.tagEditor.textInput(), returnKey); }},
        {"card", [&](PresetBrowser::SaveCard& c) { tesk::uitest::pressKey(c, returnKey); }},
    };

    for (const auto& c : cases)
    {
        // Each case opens a fresh card with a name of its own so every saved file can be told
        // apart.
        browser->beginSave();
        typeName(juce::String("From ") + c.field);
        // Tag text typed but not yet entered is expected to become a tag when the card commits.
        card().tagEditor.textInput().setText("typed", false);

        c.press(card());

        EXPECT_FALSE(card().isVisible()) << c.field;
        const auto saved = library.load(presetPath(std::string("From ") + c.field));
        ASSERT_TRUE(saved.success) << c.field << ": " << saved.error;
        EXPECT_EQ(saved.document.meta.tags, std::vector<std::string>{"typed"}) << c.field;
    }

    // Without Shift, Return walks on through the form and commits nothing.
    browser->beginSave();
    typeName("Not yet");
    tesk::uitest::pressKey(card().nameField, juce::KeyPress(juce::KeyPress::returnKey));
    EXPECT_TRUE(card().isVisible());
    EXPECT_FALSE(std::filesystem::exists(presetPath("Not yet")));
}

TEST_F(PresetSaveCardTest, OtherFailuresShowTheLibrarysTextInTheErrorColourAndKeepUpdate)
{
    const auto alpha = save("Alpha");
    refresh();
    browser->beginEdit();
    // The preset's file is deleted after the card opened, so the commit fails on reading it.
    std::filesystem::remove(alpha);

    browser->commitSave();

    ASSERT_TRUE(card().isVisible());
    // The library's own message is shown as it stands, with no overwrite offer and the UPDATE
    // button kept.
    EXPECT_EQ(card().currentError(), juce::String("could not read ") + alpha + ": No such file or directory");
    EXPECT_EQ(card().errorLine(), card().currentError()) << "no offer to overwrite";
    EXPECT_FALSE(card().overwriteApplies());
    EXPECT_EQ(card().saveButton.getButtonText(), "UPDATE");
}

TEST_F(PresetSaveCardTest, BothLayoutsPlaceTheFieldsAndShowTheirText)
{
    save("Deep Bass", {"bass", "sub"});
    // Colours are set so tag chips in the tag editor are drawn with their own fills.
    browser->setTagColours({juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u), juce::Colour(0xff00cc44u),
                            juce::Colour(0xffffe135u), juce::Colour(0xff9a5cffu)});
    refresh();

    struct Case
    {
        Rect browserBounds;
        Rect name, author, tags, description, buttonRow;
    };

    // 1000 by 600 gives one 744 px column with tags above the description; 1200 by 500 gives two
    // 562 px columns with the tags on the right.
    for (const auto& c : {Case{{0, 0, 1000, 600},
                               {18, 64, 744, 34},
                               {18, 124, 744, 34},
                               {18, 184, 744, 208},
                               {18, 418, 744, 34},
                               {18, 464, 744, 38}},
                          Case{{0, 0, 1200, 500},
                               {18, 64, 562, 34},
                               {18, 122, 562, 34},
                               {604, 64, 562, 354},
                               {18, 180, 562, 34},
                               {604, 428, 562, 38}}})
    {
        browser->setBounds(c.browserBounds);
        // beginEdit opens the card on the selected Deep Bass preset, so the header shows its name.
        browser->beginEdit();
        const auto layout = juce::String(browser->isHorizontal() ? "horizontal" : "stacked");

        EXPECT_EQ(card().getBounds(), browser->cardBounds()) << layout;
        EXPECT_EQ(card().nameField.getBounds(), c.name) << layout;
        EXPECT_EQ(card().authorField.getBounds(), c.author) << layout;
        EXPECT_EQ(card().tagEditor.getBounds(), c.tags) << layout;
        EXPECT_EQ(card().descriptionField.getBounds(), c.description) << layout;
        EXPECT_EQ(card().buttonRow(), c.buttonRow) << layout;
        EXPECT_EQ(card().saveButton.getBounds().getTopLeft(), c.buttonRow.getTopLeft()) << layout;
        // The cancel button ends 18 px from the card's right edge, matching the fields' 18 px left
        // margin.
        EXPECT_EQ(card().cancelButton.getRight(), card().getWidth() - 18) << layout;
        EXPECT_EQ(card().saveButton.getHeight(), 38);

        // An error takes 48 px above the buttons instead of the usual gap.
        card().showError("a preset named \"Deep Bass\" already exists", true);
        // The tag editor is the field that gives up the room: 38 px in the horizontal layout, 36
        // in the stacked one.
        const auto shorter = browser->isHorizontal() ? 38 : 36;
        EXPECT_EQ(card().tagEditor.getHeight(), c.tags.getHeight() - shorter) << layout;

        // Card-relative rectangles are shifted by the card's position to reach browser coordinates
        // before scaling to the image.
        const auto inCard = [this](Rect r) { return r + card().getPosition(); };
        for (const auto scale : {1.0f, 2.0f})
        {
            const auto image = tesk::uitest::snapshot(
                *browser, "preset-save-card-" + layout + "@" + juce::String((int)scale) + "x", scale);
            const auto area = [&](Rect r) { return tesk::uitest::toImageArea(inCard(r), scale); };
            const auto panel = juce::Colour(0xff1a0b1fu);
            const auto header = Rect(0, 0, card().getWidth(), 30);

            // The left and right 140 px of the 30 px header are expected to hold the mode title
            // and the edited name.
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xffffe135u), area(header.withWidth(140))))
                << layout << ": EDIT PRESET";
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xffffe135u),
                                               area(header.withTrimmedLeft(header.getWidth() - 140))))
                << layout << ": DEEP BASS";

            // Each field expects its label in the 16 px above it, checked over its first 90 px.
            for (const auto* field : std::initializer_list<const juce::Component*>{
                     &card().nameField, &card().authorField, &card().tagEditor, &card().descriptionField})
                EXPECT_TRUE(tesk::uitest::showsInk(
                    image, panel,
                    area(field->getBounds().withY(field->getY() - 16).withHeight(16).withWidth(90))))
                    << layout << ": label above the field at " << field->getBounds().toString();

            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xff0c040fu),
                                               area(card().nameField.getBounds().reduced(6))))
                << layout << ": the name";
            // The hint sits in the button row between the save and cancel buttons, with 12 px kept
            // clear next to each.
            const auto row = card().buttonRow();
            EXPECT_TRUE(
                tesk::uitest::showsInk(image, panel,
                                       area(row.withTrimmedLeft(card().saveButton.getWidth() + 12)
                                                .withTrimmedRight(card().cancelButton.getWidth() + 12))))
                << layout << ": the hint";
            // The error line is looked for in the 36 px that start 44 px above the button row.
            EXPECT_TRUE(
                tesk::uitest::showsInk(image, panel, area(Rect(row.getX(), row.getY() - 44, 300, 36))))
                << layout << ": the error line";
            EXPECT_TRUE(tesk::uitest::showsInk(image, juce::Colour(0xffffe135u),
                                               area(card().saveButton.getBounds().reduced(8))))
                << layout << ": OVERWRITE";
            EXPECT_TRUE(
                tesk::uitest::showsInk(image, panel, area(card().cancelButton.getBounds().reduced(8))))
                << layout << ": CANCEL";
        }

        // Closing hides the card so the next case opens it afresh at the new size.
        browser->close();
        ASSERT_FALSE(card().isVisible());
    }
}
