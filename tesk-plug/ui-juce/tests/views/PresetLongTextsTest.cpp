/*
 * Tests how the edit card, list rows and bar show texts that the library would not save itself:
 * megabyte-long fields, overlong tags, line breaks, control characters and names that draw
 * nothing. addSharedPreset writes an encoded preset file into the user folder and waits for the
 * scan to index it. writeRowAsAnEarlierVersionDid instead upserts a row into the index database
 * directly, skipping the library's cuts. Tests then open a row in the card with editRowNamed, or
 * paint it with paintRow and paintBar and compare it pixel by pixel with a reference preset.
 */
#include "PresetBrowserFixture.h"

#include <filesystem>
#include <fstream>

namespace
{
using tesk::uitest::PresetBrowser;
using tesk::uitest::PresetBrowserFixture;
using tesk::uitest::PresetRow;

const juce::KeyPress backspace{juce::KeyPress::backspaceKey};

juce::KeyPress typed(char c)
{
    return juce::KeyPress(c, {}, (juce::juce_wchar)c);
}

class PresetLongTextsTest : public PresetBrowserFixture
{
protected:
    PresetBrowser::SaveCard& card() { return browser->saveCard; }

    /** Writes a preset file into the user folder as another user shares it, and indexes it. */
    std::string addSharedPreset(const std::string& fileName, const tesk::db::PresetMeta& meta)
    {
        tesk::db::PresetDocument preset;
        preset.meta = meta;
        // Whatever meta the caller gives, the product is tesk-shaper, the product the store in
        // writeRowAsAnEarlierVersionDid is opened for.
        preset.meta.product = "tesk-shaper";
        preset.data = {3, 42};

        const auto folder = std::filesystem::path(root) / "presets";
        std::filesystem::create_directories(folder);
        const auto path = (folder / (fileName + ".tkshaperpreset")).string();
        // The temporary stream is flushed and closed at the end of this statement, before the scan
        // reads the file.
        std::ofstream(path, std::ios::binary) << tesk::db::encodeTkPreset(preset);

        // The scan must finish so the row exists when the test refreshes; an EXPECT, not an
        // ASSERT, so the path is returned either way.
        scanAndWait();
        EXPECT_TRUE(library.byPath(path).has_value()) << "the scan indexed " << path;
        return path;
    }

    /** Writes a row into the index through a connection of its own, as it stands. */
    void writeRowAsAnEarlierVersionDid(const PresetRow& row)
    {
        // Built from the fixture's root, so config.dbPath is the index under that root.
        const auto config = tesk::ui::presets::productConfig("tesk-shaper", "2026.09.170", juce::File(root),
                                                             {".tkshaperpreset"});
        tesk::db::Database db;
        ASSERT_TRUE(db.open(config.dbPath, tesk::db::DatabaseOptions{}));
        tesk::db::PresetStore store{db, "tesk-shaper"};
        // The row's texts are written at their full length.
        ASSERT_TRUE(store.upsert(row)) << store.lastError();
    }

    void editRowNamed(const std::string& name)
    {
        refresh();
        const auto index = rowIndexNamed(name);
        ASSERT_GE(index, 0) << name;
        select(index);
        browser->beginEdit();
        ASSERT_TRUE(card().isVisible());
    }

    /** A row as the list draws it, unselected, 600 px wide. */
    juce::Image paintRow(const PresetRow& shown)
    {
        PresetBrowser::RowComponent rowView(*browser);
        rowView.setSize(600, 48);
        // Row index 0 and unselected, so rows of different presets differ only by their texts.
        rowView.update(0, shown, false);
        return tesk::uitest::paintToImage(rowView);
    }

    juce::Image paintBar(const PresetRow& shown, float scale = 1.0f)
    {
        // The same 320 x 30 px bar as the layout tests, painted at the given scale.
        tesk::ui::presets::PresetBar bar{library, host, {"PRESETS"}};
        bar.setSize(320, 30);
        bar.setLoaded(shown);
        return tesk::uitest::paintToImage(bar, scale);
    }
};
} // namespace

// A JUCE TextEditor counts a word's characters in 16 bits: a megabyte-long author reported
// 4 characters, and typing at its end landed at the front.
TEST_F(PresetLongTextsTest, HugeTextsComeIntoTheCardCutAndTypingAtTheirEndStaysAtTheEnd)
{
    // The library cuts what it saves, but an index that an earlier version wrote may
    // still hold the texts as they were given.
    ASSERT_TRUE(library.save(document("Huge"), {}).success);
    // The row library.save wrote; it gets 1 << 20 = 1,048,576 characters per text and one
    // 1000-character tag.
    auto huge = library.byPath((std::filesystem::path(root) / "presets" / "Huge.tkshaperpreset").string());
    ASSERT_TRUE(huge.has_value());
    huge->name = std::string(1 << 20, 'n');
    huge->author = std::string(1 << 20, 'm');
    huge->description = std::string(1 << 20, 'd');
    huge->tags = {std::string(1000, 't')};
    writeRowAsAnEarlierVersionDid(*huge);
    // The list finds the row by its full megabyte-long name.
    editRowNamed(huge->name);

    struct Case
    {
        const char* what;
        juce::TextEditor& field;
        std::size_t limit;
        char filler;
    };

    // Each field must come in cut to its own limit and filled with its own letter.
    for (const Case& c : {Case{"name", card().nameField, tesk::db::kMaxNameChars, 'n'},
                          Case{"author", card().authorField, tesk::db::kMaxAuthorChars, 'm'},
                          Case{"description", card().descriptionField, tesk::db::kMaxDescriptionChars, 'd'}})
    {
        const auto limit = (int)c.limit;
        EXPECT_EQ(c.field.getTotalNumChars(), limit) << c.what;
        EXPECT_EQ(c.field.getText(),
                  juce::String::repeatedString(juce::String::charToString(c.filler), limit))
            << c.what;

        // A miscounted length would put the caret at the front rather than at the limit.
        c.field.moveCaretToEnd();
        EXPECT_EQ(c.field.getCaretPosition(), limit) << c.what;

        // With a limit of 64, three backspaces and x, y, z leave 61 fillers plus xyz, 64
        // characters, with the caret still at the end.
        for (int i = 0; i < 3; ++i)
            tesk::uitest::pressKey(c.field, backspace);
        for (const char key : {'x', 'y', 'z'})
            tesk::uitest::pressKey(c.field, typed(key));

        const auto expected =
            juce::String::repeatedString(juce::String::charToString(c.filler), limit - 3) + "xyz";
        EXPECT_EQ(c.field.getText(), expected) << c.what;
        EXPECT_EQ(c.field.getCaretPosition(), limit) << c.what;

        // The field is full again, so a fourth letter is refused.
        tesk::uitest::pressKey(c.field, typed('q'));
        EXPECT_EQ(c.field.getText(), expected) << c.what << ": nothing goes past the limit";
    }

    const auto tags = card().tagEditor.tags();
    ASSERT_EQ(tags.size(), 1u);
    // The 1000-character tag comes in cut to kMaxTagChars.
    EXPECT_EQ(tags[0], std::string(tesk::db::kMaxTagChars, 't'));

    // What UPDATE saves and hands on as the default author keeps to the limits too.
    browser->commitSave();
    // A card that stays open means the save failed; its error goes into the message.
    ASSERT_FALSE(card().isVisible()) << card().currentError();
    ASSERT_FALSE(host.usedAuthors.empty());
    // The author handed on is the edited, cut one: kMaxAuthorChars - 3 m's, then xyz.
    EXPECT_EQ(host.usedAuthors.back(), std::string(tesk::db::kMaxAuthorChars - 3, 'm') + "xyz");
    const auto saved = library.byPath(browser->model.selectedRow()->path);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name.size(), tesk::db::kMaxNameChars);
    EXPECT_EQ(saved->description.size(), tesk::db::kMaxDescriptionChars);
}

TEST_F(PresetLongTextsTest, TheTagInputTakesNoLongerTagThanAPresetKeeps)
{
    auto& input = card().tagEditor.textInput();
    browser->beginSave();
    // Set from code without a change notification; the limit applies only to typing.
    input.setText(juce::String::repeatedString("t", 1000), false);
    EXPECT_EQ(input.getTotalNumChars(), 1000) << "a text set from code is not limited";
    input.clear();

    for (int i = 0; i < 70; ++i)
        tesk::uitest::pressKey(input, typed('t'));
    EXPECT_EQ(input.getTotalNumChars(), (int)tesk::db::kMaxTagChars);

    // Added from code, 70 u's and a space still come out as exactly kMaxTagChars u's; the expected
    // list also holds the typed t's, after it.
    card().tagEditor.addTag(std::string(70, 'u') + " ");
    const auto tags = card().tagEditor.tags();
    EXPECT_EQ(tags, (std::vector<std::string>{std::string(tesk::db::kMaxTagChars, 'u'),
                                              std::string(tesk::db::kMaxTagChars, 't')}));
}

// Single-line fields showed a line break as a second line (and JUCE asserts on one).
TEST_F(PresetLongTextsTest, LineBreaksAndControlCharactersGoIntoTheFieldsAsSpaces)
{
    tesk::db::PresetMeta meta;
    meta.name = "Line\nBreak";
    meta.author = "Ann\r\nBee\tCee";
    // Separators of one to three bytes each sit between the words.
    meta.description = "one\ntwo\x7f"
                       "three\xc2\x85"
                       "four\xe2\x80\xa8"
                       "five";
    addSharedPreset("Broken lines", meta);
    editRowNamed(meta.name);

    EXPECT_EQ(card().nameField.getText(), "Line Break");
    // \r and \n each become a space, giving two spaces between Ann and Bee; the tab becomes one.
    EXPECT_EQ(card().authorField.getText(), "Ann  Bee Cee");
    // Each separator becomes a single space, however many bytes it takes.
    EXPECT_EQ(card().descriptionField.getText(), "one two three four five");

    const auto image = tesk::uitest::snapshot(*browser, "preset-save-card-line-breaks");
    // The author field's bounds, moved by the card's position into the browser coordinates of the
    // snapshot.
    const auto field =
        card().getLocalArea(&card().authorField, card().authorField.getLocalBounds()) + card().getPosition();
    EXPECT_TRUE(tesk::uitest::showsInk(
        image, card().authorField.findColour(juce::TextEditor::backgroundColourId), field.reduced(4)));
}

TEST_F(PresetLongTextsTest, ANameThatShowsNothingIsUntitledInRowsBarStatusAndCard)
{
    // The reference really is named Untitled and has the same author, so each blank-named preset
    // must paint exactly like it.
    tesk::db::PresetMeta reference;
    reference.name = "Untitled";
    reference.author = "Ann";
    addSharedPreset("Reference", reference);

    // Each name holds only characters that draw nothing; the labels tell them apart in failure
    // messages.
    const std::pair<const char*, std::string> blanks[] = {
        {"spaces", "   "},
        {"zero-width space and joiners", "\xe2\x80\x8b\xe2\x80\x8c\xe2\x80\x8d"},
        {"word joiner and byte-order mark", "\xe2\x81\xa0\xef\xbb\xbf"},
        {"tab and line feed", "\t\n"},
        {"no-break and ideographic spaces", "\xc2\xa0\xe3\x80\x80"},
        {"soft hyphen, variation selector, Hangul filler", "\xc2\xad\xef\xb8\x8f\xe3\x85\xa4"},
    };

    refresh();
    const auto referenceRow = row(rowIndexNamed("Untitled"));
    const auto referenceImage = paintRow(referenceRow);
    const auto referenceBar = paintBar(referenceRow);

    int fileNumber = 0;
    for (const auto& [what, name] : blanks)
    {
        auto meta = reference;
        meta.name = name;
        // Each blank goes into its own numbered file, so no file overwrites another.
        addSharedPreset("Blank " + std::to_string(++fileNumber), meta);
        refresh();
        const auto index = rowIndexNamed(name);
        ASSERT_GE(index, 0) << what;

        // Zero differing pixels: everything but the name matches the reference, so the row and bar
        // must show Untitled.
        EXPECT_EQ(tesk::uitest::countDifferences(paintRow(row(index)), referenceImage), 0) << what << ": row";
        EXPECT_EQ(tesk::uitest::countDifferences(paintBar(row(index)), referenceBar), 0) << what << ": bar";

        select(index);
        browser->loadSelected();
        EXPECT_EQ(status(), "Loaded Untitled") << what;

        browser->beginEdit();
        EXPECT_EQ(card().nameField.getText(), "Untitled") << what;
        browser->close();
    }

    // A file whose own name shows nothing is untitled in the EDIT card's header.
    auto meta = reference;
    meta.name = "Visible";
    // Only the file name is blank here; the preset's own name is Visible, so the row is found by
    // it.
    addSharedPreset("\xe2\x80\x8b", meta);
    editRowNamed("Visible");
    EXPECT_EQ(card().editedName(), "Untitled");
    tesk::uitest::snapshot(*browser, "preset-save-card-untitled-file");
}
