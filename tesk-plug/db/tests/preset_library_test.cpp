/*
 * Tests the preset library end to end against real temporary folders and an index database on
 * disk. It covers opening and its failures, saving with file-name sanitising and overwrite rules,
 * loading with product checks, removal and metadata edits of user but not factory presets, and the
 * cutting of over-long texts. File systems derived from StdFileSystem fail, pause or throw on
 * chosen calls, so tests can steer what the library meets. Other database connections, threads and
 * forked child processes act as other writers, and private tmpfs mounts give a full or read-only
 * disk. Scans run on the library's own thread, so tests request one and wait until the
 * scansCompleted counter passes the value it had before.
 */
#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <regex>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesk::db {
namespace {

using testing::configIn;
using testing::kExt;
using testing::waitForScans;
using testing::LibraryInTempDir;
using testing::makeMeta;
using testing::readText;
using testing::TempDir;
using testing::touchLater;
using testing::writePresetFile;
using testing::writeText;

// The path a save gives a preset of this base name in the user folder: "presets/" plus the base
// and the preset extension, under the temporary folder.
std::string userPath(const TempDir& dir, const std::string& base)
{
    return dir / ("presets/" + base + kExt);
}

// A preset whose author is "Author", whose tags default to none and whose data defaults to the
// three bytes {9, 8, 7}; tests that need another product or version change the meta after.
PresetDocument document(std::string name, std::vector<std::string> tags = {}, std::vector<std::uint8_t> data = {9, 8, 7})
{
    PresetDocument doc;
    doc.meta = makeMeta(std::move(name), std::move(tags), "Author");
    doc.data = std::move(data);
    return doc;
}

// The preset files of a folder, as the folder lists them.
std::vector<std::string> presetFilesIn(const std::string& folder)
{
    // Only regular files with the preset extension count, so folders and other files in the user
    // folder are left out of the comparison.
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == kExt)
            paths.push_back(entry.path().string());
    // Sorted, so that the comparison with the sorted row paths does not depend on the order in
    // which the folder is listed.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every row names a preset file and holds its name and tags, and every
// preset file of the folder has exactly one row.
void expectIndexAgreesWithFiles(const PresetLibrary& library, const std::string& folder)
{
    // A limit of 1000 covers the largest folder these tests build (700 files), so no row is left
    // out of the check.
    PresetQuery all;
    all.limit = 1000;
    std::vector<std::string> rowPaths;
    for (const PresetRow& row : library.search(all)) {
        SCOPED_TRACE(row.path);
        rowPaths.push_back(row.path);
        // The row is checked against what load reads from the file itself, not against another row
        // of the index.
        const LoadResult file = library.load(row.path);
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(row.name, file.document.meta.name);
        EXPECT_EQ(row.tags, file.document.meta.tags);
    }
    std::sort(rowPaths.begin(), rowPaths.end());
    // Equal sorted lists show both directions at once: no row without a file and no file without a
    // row, with duplicates showing up as a length mismatch.
    EXPECT_EQ(rowPaths, presetFilesIn(folder));
}

// Fixture whose library is opened in SetUp on its own temporary folder, with helpers for a
// blocking scan and for user preset paths.
class PresetLibraryTest : public ::testing::Test {
protected:
    // A failed open stops the test here and prints the library's last error.
    void SetUp() override { ASSERT_TRUE(library.open()) << library.lastError(); }

    void scanAndWait()
    {
        // Taking the count before the request means that waiting for before + 1 waits for a scan
        // that began after this call, not one that had already ended.
        const std::uint64_t before = library.scanStatus().scansCompleted;
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, before + 1));
    }

    std::string userPath(const std::string& base) const { return dir / ("presets/" + base + kExt); }

    // Declared before the library, so the folder and the file system are built before it is given
    // them and destroyed after it.
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary library{configIn(dir.path()), fs};
};

// Before open, every query answers empty and every write refuses with the same message, while load
// still works because it only reads the file; nothing creates the index file.
TEST(PresetLibraryClosedTest, EverythingButLoadRefusesBeforeOpen)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    const std::string file = dir / "loose.tkshaperpreset";
    writePresetFile(file, makeMeta("Loose"));

    EXPECT_FALSE(library.isOpen());
    EXPECT_TRUE(library.search(PresetQuery{}).empty());
    EXPECT_TRUE(library.tagCounts(PresetQuery{}).empty());
    EXPECT_FALSE(library.byPath(file));
    EXPECT_EQ(library.count(), 0);
    library.requestScan();
    library.poll();
    // Neither requestScan nor poll may raise the change counter while the library is closed.
    EXPECT_EQ(library.changeCounter.load(), 0u);
    EXPECT_EQ(library.save(document("x"), {}).error, "preset library is not open");
    std::string error;
    EXPECT_FALSE(library.remove(file, error));
    EXPECT_EQ(error, "preset library is not open");
    EXPECT_EQ(library.updateMetadata(file, makeMeta("y"), {}).error, "preset library is not open");
    // Load needs no index, so it succeeds on a closed library.
    EXPECT_TRUE(library.load(file).success);
    // Gives a background scan, if requestScan had started one, time to finish and be counted
    // before scansCompleted is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(library.scanStatus().scansCompleted, 0u);
    // A closed library must not even create the database file.
    EXPECT_FALSE(std::filesystem::exists(dir / "tesk.db"));
}

// The database folder is missing, so the first open fails; the library stays closed and a later
// open, once the folder exists, succeeds.
TEST(PresetLibraryOpenTest, OpenFailureLeavesItClosedAndRetryable)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibraryConfig config = configIn(dir.path());
    config.dbPath = dir / "missing-folder/tesk.db";
    PresetLibrary library(config, fs);
    EXPECT_FALSE(library.open());
    EXPECT_FALSE(library.isOpen());
    std::filesystem::create_directories(dir / "missing-folder");
    EXPECT_TRUE(library.open());
    // A second open of a library that is already open also returns true.
    EXPECT_TRUE(library.open());
    // Opening creates the user preset folder.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "presets"));
}

TEST_F(PresetLibraryTest, SaveSanitisesTheFileNameButKeepsTheTypedName)
{
    // Each tuple is (typed name, expected file base, stored name). Spaces around the name and ':'
    // '?' '/' '\' are dropped from the file name only; an empty name or one of dots becomes
    // "Untitled" in both the file name and the stored name; non-ASCII letters are kept.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"  My:Preset?  ", "MyPreset", "  My:Preset?  "},
        {"", "Untitled", "Untitled"},
        {"...", "Untitled", "Untitled"},
        {"a/b\\c", "abc", "a/b\\c"},
        {"Über Pad", "Über Pad", "Über Pad"},
    };
    for (const auto& [typed, base, stored] : cases) {
        SCOPED_TRACE(typed);
        const std::uint64_t counter = library.changeCounter.load();
        // Overwrite is on because "" and "..." both map to Untitled, so the third case replaces
        // the second one's file.
        const SaveResult saved = library.save(document(typed), {true});
        ASSERT_TRUE(saved.success) << saved.error;
        EXPECT_EQ(saved.path, userPath(base));
        // Each successful save raises the change counter by exactly one.
        EXPECT_EQ(library.changeCounter.load(), counter + 1);

        const LoadResult loaded = library.load(saved.path);
        ASSERT_TRUE(loaded.success);
        // The stored name keeps the typed text, including the characters that were dropped from
        // the file name.
        EXPECT_EQ(loaded.document.meta.name, stored);
        EXPECT_EQ(library.byPath(saved.path)->name, stored);
    }
}

// Without overwrite, a second save of the same name is refused and names the existing file; with
// overwrite, the same row (same id) takes the new tags and no second row appears.
TEST_F(PresetLibraryTest, SaveRefusesAnExistingFileUnlessOverwrite)
{
    const SaveResult first = library.save(document("Pad", {"one"}), {});
    ASSERT_TRUE(first.success);
    const std::int64_t id = library.byPath(first.path)->id;

    const SaveResult refused = library.save(document("Pad", {"two"}), {});
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.alreadyExists);
    EXPECT_EQ(refused.path, first.path);
    // The error quotes the typed name, not the file path.
    EXPECT_EQ(refused.error, "a preset named \"Pad\" already exists");

    const SaveResult replaced = library.save(document("Pad", {"two"}), {true});
    ASSERT_TRUE(replaced.success);
    // Overwriting updates the existing row in place instead of deleting it and inserting a new
    // one.
    EXPECT_EQ(library.byPath(first.path)->id, id);
    EXPECT_EQ(library.byPath(first.path)->tags, std::vector<std::string>{"two"});
    EXPECT_EQ(library.count(), 1);
}

// Whether a name is taken is judged by the file, so a row left behind after its file was deleted
// does not block a new save.
TEST_F(PresetLibraryTest, SaveIsNotBlockedByARowWhoseFileIsGone)
{
    const SaveResult first = library.save(document("Pad"), {});
    ASSERT_TRUE(first.success);
    std::filesystem::remove(first.path);
    EXPECT_TRUE(library.save(document("Pad"), {}).success);
}

// Save fills an empty product and plugin version from the library, keeps the data bytes, and
// refuses a preset of another product before any file is written.
TEST_F(PresetLibraryTest, SaveChecksAndFillsTheProduct)
{
    PresetDocument blank = document("Blank");
    blank.meta.product.clear();
    blank.meta.pluginVersion.clear();
    const SaveResult saved = library.save(blank, {});
    ASSERT_TRUE(saved.success);
    const LoadResult loaded = library.load(saved.path);
    // Filled in by save, since both fields were cleared before saving.
    EXPECT_EQ(loaded.document.meta.product, "tesk-shaper");
    EXPECT_EQ(loaded.document.meta.pluginVersion, "2026.09.170");
    EXPECT_EQ(loaded.document.data, blank.data);

    PresetDocument foreign = document("Foreign");
    foreign.meta.product = "other-product";
    const SaveResult refused = library.save(foreign, {});
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.error, "preset belongs to other-product, not tesk-shaper");
    // The refusal happens before the write, so no file appears under the sanitised name.
    EXPECT_FALSE(std::filesystem::exists(userPath("Foreign")));
}

// A library opened with no user folder can still be opened, but every save is refused with this
// message.
TEST(PresetLibraryNoUserDirTest, SaveNeedsAUserFolder)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibraryConfig config = configIn(dir.path());
    config.userDir.clear();
    PresetLibrary library(config, fs);
    ASSERT_TRUE(library.open());
    EXPECT_EQ(library.save(document("x"), {}).error, "no user preset folder configured");
}

// Load accepts an empty product but refuses a foreign one, reports a missing file with the
// system's reason, and rejects text whose top level is not an object.
TEST_F(PresetLibraryTest, LoadChecksTheFileAndItsProduct)
{
    const std::string none = dir / "none.tkshaperpreset";
    // makeMeta's third argument is the author and its fourth the product, so this file has
    // neither.
    writePresetFile(none, makeMeta("No Product", {}, "", ""), {1, 2});
    const LoadResult noProduct = library.load(none);
    ASSERT_TRUE(noProduct.success);
    EXPECT_EQ(noProduct.document.data, (std::vector<std::uint8_t>{1, 2}));

    const std::string foreign = dir / "foreign.tkshaperpreset";
    writePresetFile(foreign, makeMeta("Foreign", {}, "", "other-product"));
    const LoadResult wrong = library.load(foreign);
    EXPECT_FALSE(wrong.success);
    EXPECT_EQ(wrong.error, "this preset is for other-product, not tesk-shaper");
    // A refused load gives back no data.
    EXPECT_TRUE(wrong.document.data.empty());

    EXPECT_EQ(library.load(dir / "missing.tkshaperpreset").error,
              "could not read " + (dir / "missing.tkshaperpreset") + ": No such file or directory");
    const std::string bad = dir / "bad.tkshaperpreset";
    // An array at the top level, which load rejects.
    writeText(bad, "[1]");
    EXPECT_EQ(library.load(bad).error, "top level is not an object");
}

// Remove deletes the file and row of a user preset only: factory files and unknown paths are
// refused, and a row whose file is already gone can still be removed.
TEST_F(PresetLibraryTest, RemoveDeletesUserPresetsOnly)
{
    // A file under presets/Factory, which the fixture's config treats as the factory folder; it
    // reaches the index only through the scan below.
    writePresetFile(dir / "presets/Factory/Stock.tkshaperpreset", makeMeta("Stock"));
    const SaveResult saved = library.save(document("Mine"), {});
    const SaveResult gone = library.save(document("Gone"), {});
    scanAndWait();
    // Two saves plus the scanned factory file make three rows.
    ASSERT_EQ(library.count(), 3);

    std::string error;
    EXPECT_FALSE(library.remove(dir / "presets/Factory/Stock.tkshaperpreset", error));
    EXPECT_EQ(error, "factory presets cannot be deleted");
    EXPECT_TRUE(std::filesystem::exists(dir / "presets/Factory/Stock.tkshaperpreset"));

    // A path that was never indexed is refused even though it lies in the user folder.
    EXPECT_FALSE(library.remove(dir / "presets/unknown.tkshaperpreset", error));
    EXPECT_EQ(error, "preset is not in the index");

    const std::uint64_t counter = library.changeCounter.load();
    // A successful remove clears the error string it was given, deletes the file and row, and
    // raises the counter by one.
    EXPECT_TRUE(library.remove(saved.path, error));
    EXPECT_EQ(error, "");
    EXPECT_FALSE(std::filesystem::exists(saved.path));
    EXPECT_FALSE(library.byPath(saved.path));
    EXPECT_EQ(library.changeCounter.load(), counter + 1);

    // The file is deleted behind the library's back, and remove must still drop the row.
    std::filesystem::remove(gone.path);
    EXPECT_TRUE(library.remove(gone.path, error)) << error;
    EXPECT_FALSE(library.byPath(gone.path));
    EXPECT_EQ(library.count(), 1);
}

// An edit that keeps the name rewrites the same file: data, product and plugin version stay as
// saved, while author, tags and description come from the new meta.
TEST_F(PresetLibraryTest, UpdateMetadataOfTagsOnlyRewritesTheSameFile)
{
    PresetDocument original = document("Pad", {"old"}, {1, 2, 3, 4});
    // An older version that the edit must keep instead of writing its own.
    original.meta.pluginVersion = "2025.01.1";
    const SaveResult saved = library.save(original, {});
    const std::int64_t id = library.byPath(saved.path)->id;

    // The product and plugin version given here are ignored by updateMetadata.
    PresetMeta meta = makeMeta("Pad", {"new", "Two"}, "Someone else", "ignored-product");
    meta.pluginVersion = "ignored";
    meta.description = "Described";
    // Same name, so the sanitised base is the same and the edit writes in place instead of
    // renaming.
    const SaveResult updated = library.updateMetadata(saved.path, meta, {});
    ASSERT_TRUE(updated.success) << updated.error;
    EXPECT_EQ(updated.path, saved.path);

    const LoadResult loaded = library.load(saved.path);
    EXPECT_EQ(loaded.document.data, original.data);
    EXPECT_EQ(loaded.document.meta.product, "tesk-shaper");
    EXPECT_EQ(loaded.document.meta.pluginVersion, "2025.01.1");
    EXPECT_EQ(loaded.document.meta.author, "Someone else");
    const std::optional<PresetRow> row = library.byPath(saved.path);
    // The row keeps its id, so the edit updates the row instead of replacing it.
    EXPECT_EQ(row->id, id);
    EXPECT_EQ(row->tags, (std::vector<std::string>{"new", "Two"}));
    EXPECT_EQ(row->description, "Described");
    // The size in the row is the size of the rewritten file, not of the first one.
    EXPECT_EQ(row->sizeBytes, static_cast<std::int64_t>(std::filesystem::file_size(saved.path)));
}

// Texts longer than a preset keeps are cut on the way in as every reader cuts
// them: the file, its row and what a scan reads from the file agree.
TEST_F(PresetLibraryTest, OverLongTextsAreCutAlikeInTheFileTheRowAndAScan)
{
    std::string longName;
    // 300 repeats of a two-byte sequence give 600 bytes; the expected cut is 256 repeats, so names
    // are cut in characters, not bytes.
    for (int i = 0; i < 300; ++i)
        longName += "\xC3\xA9";
    // Two characters of three bytes each.
    const std::string twoEuros = "\xE2\x82\xAC\xE2\x82\xAC";
    // Tags: 70 't' are cut to 64; "ok" stays; 63 'x' plus two three-byte characters is 65
    // characters and keeps 64, i.e. 66 bytes, which shows the tag limit counts characters too. The
    // author of 300 'A' is cut to 256.
    PresetMeta meta =
        makeMeta(longName, {std::string(70, 't'), "ok", std::string(63, 'x') + twoEuros}, std::string(300, 'A'));
    // 4100 characters, cut to 4000.
    meta.description = std::string(4100, 'd');

    // Rows give tags sorted, so the expected row tags are "ok", then the 't' tag, then the 'x'
    // tag.
    std::string cutName;
    for (int i = 0; i < 256; ++i)
        cutName += "\xC3\xA9";
    // Rows give their tags in order.
    const std::vector<std::string> cutTags = {"ok", std::string(64, 't'), std::string(63, 'x') + "\xE2\x82\xAC"};
    // The file keeps its tags in the order written, so they are sorted before being compared with
    // the row's.
    const auto sorted = [](std::vector<std::string> tags) {
        std::sort(tags.begin(), tags.end());
        return tags;
    };

    struct Case {
        std::string name;
        std::function<SaveResult(PresetLibrary&)> write;
    };
    // The same meta goes through a plain save and through an edit of a short preset, and both must
    // cut alike.
    const std::vector<Case> cases = {
        {"a save",
         [&](PresetLibrary& presets) {
             PresetDocument doc;
             doc.meta = meta;
             doc.data = {1, 2};
             return presets.save(doc, {});
         }},
        {"an edit",
         [&](PresetLibrary& presets) {
             const SaveResult saved = presets.save(document("Short"), {});
             return presets.updateMetadata(saved.path, meta, {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh library per case, so the file and row of one case cannot meet the other.
        LibraryInTempDir fresh;
        auto& [root, files, presets] = fresh;
        ASSERT_TRUE(presets.open());
        const SaveResult written = c.write(presets);
        ASSERT_TRUE(written.success) << written.error;

        const std::optional<PresetRow> row = presets.byPath(written.path);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->name, cutName);
        EXPECT_EQ(row->author, std::string(256, 'A'));
        EXPECT_EQ(row->description, std::string(4000, 'd'));
        EXPECT_EQ(row->tags, cutTags);

        const std::string text = readText(written.path);
        EXPECT_NE(text.find(cutName), std::string::npos);
        // Finding the cut name but not the cut name with one more repeat shows the file holds
        // exactly 256 repeats.
        EXPECT_EQ(text.find(cutName + "\xC3\xA9"), std::string::npos) << "the file holds the cut name";
        EXPECT_EQ(text.find(std::string(257, 'A')), std::string::npos);
        EXPECT_EQ(text.find(std::string(4001, 'd')), std::string::npos);
        EXPECT_EQ(text.find(std::string(65, 't')), std::string::npos);
        // Load reads the cut file back, and its name matches the row's.
        const LoadResult loaded = presets.load(written.path);
        ASSERT_TRUE(loaded.success) << loaded.error;
        EXPECT_EQ(loaded.document.meta.name, row->name);
        EXPECT_EQ(sorted(loaded.document.meta.tags), row->tags);

        // Read again by a scan, the file gives the row it has.
        touchLater(written.path);
        const std::uint64_t before = presets.scanStatus().rowsWritten;
        presets.requestScan();
        // This is the fresh library's first scan, so it waits for a count of one.
        ASSERT_TRUE(waitForScans(presets, 1));
        ASSERT_EQ(presets.scanStatus().rowsWritten, before + 1) << presets.scanStatus().lastMessage;
        const std::optional<PresetRow> scanned = presets.byPath(written.path);
        ASSERT_TRUE(scanned);
        EXPECT_EQ(scanned->name, row->name);
        EXPECT_EQ(scanned->author, row->author);
        EXPECT_EQ(scanned->description, row->description);
        EXPECT_EQ(scanned->tags, row->tags);
        // The rescan updates the one row instead of adding a second.
        EXPECT_EQ(presets.count(), 1);
    }
}

// A new name moves the file to the new sanitised path and moves the row with it; renaming onto an
// existing preset is refused unless overwrite is set, in which case the moved preset's data
// replaces that file.
TEST_F(PresetLibraryTest, UpdateMetadataRenamesAndRespectsExistingFiles)
{
    const SaveResult pad = library.save(document("Pad", {}, {5}), {});
    const SaveResult lead = library.save(document("Lead", {}, {6}), {});

    // "Warm Pad" sanitises to the same text, so the new path is presets/Warm Pad with the
    // extension.
    const SaveResult renamed = library.updateMetadata(pad.path, makeMeta("Warm Pad"), {});
    ASSERT_TRUE(renamed.success) << renamed.error;
    EXPECT_EQ(renamed.path, userPath("Warm Pad"));
    EXPECT_FALSE(std::filesystem::exists(pad.path));
    EXPECT_FALSE(library.byPath(pad.path));
    EXPECT_EQ(library.byPath(renamed.path)->name, "Warm Pad");

    // Refused without overwrite: the file being renamed stays where it is.
    const SaveResult refused = library.updateMetadata(renamed.path, makeMeta("Lead"), {});
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.alreadyExists);
    EXPECT_EQ(refused.path, lead.path);
    EXPECT_EQ(refused.error, "a preset named \"Lead\" already exists");
    EXPECT_TRUE(std::filesystem::exists(renamed.path));

    const SaveResult replaced = library.updateMetadata(renamed.path, makeMeta("Lead"), {true});
    ASSERT_TRUE(replaced.success) << replaced.error;
    EXPECT_FALSE(std::filesystem::exists(renamed.path));
    // After the overwriting rename, Lead's file holds the data {5} first saved as Pad.
    EXPECT_EQ(library.load(lead.path).document.data, std::vector<std::uint8_t>{5});
    EXPECT_EQ(library.count(), 1);
    // Only one row is left, and it is the one at Lead's path.
    EXPECT_EQ(library.search(PresetQuery{}).front().path, lead.path);
}

// updateMetadata refuses factory presets even with overwrite and leaves their file byte for byte,
// creating nothing in either folder; a path that is not indexed is refused too.
TEST_F(PresetLibraryTest, UpdateMetadataRefusesFactoryAndUnknownPresets)
{
    const std::string stock = dir / "presets/Factory/Stock.tkshaperpreset";
    writePresetFile(stock, makeMeta("Stock"));
    // The factory file reaches the index only through a scan.
    scanAndWait();
    const std::string before = readText(stock);

    const SaveResult refused = library.updateMetadata(stock, makeMeta("Changed"), {true});
    EXPECT_EQ(refused.error, "factory presets cannot be edited");
    EXPECT_EQ(readText(stock), before);
    EXPECT_FALSE(std::filesystem::exists(userPath("Changed")));
    EXPECT_FALSE(std::filesystem::exists(dir / "presets/Factory/Changed.tkshaperpreset"));

    EXPECT_EQ(library.updateMetadata(dir / "presets/x.tkshaperpreset", makeMeta("y"), {}).error,
              "preset is not in the index");
}

// StdFileSystem whose writes or removals can be made to fail.
class FailingFileSystem : public StdFileSystem {
public:
    // Each write call checks failWrites at call time, so a test can switch failures on and off
    // between calls; a failing call writes nothing.
    bool writeFileAtomic(const std::string& p, std::span<const std::uint8_t> b) override
    {
        return !failWrites && StdFileSystem::writeFileAtomic(p, b);
    }
    CreateOutcome writeNewFileAtomic(const std::string& p, std::span<const std::uint8_t> b) override
    {
        return failWrites ? CreateOutcome::Failed : StdFileSystem::writeNewFileAtomic(p, b);
    }
    std::optional<std::string> writeTemporarySibling(const std::string& p, std::span<const std::uint8_t> b) override
    {
        return failWrites ? std::nullopt : StdFileSystem::writeTemporarySibling(p, b);
    }
    // Removal fails the same way while failRemoves is set, and the file stays.
    bool removeFile(const std::string& p) override { return !failRemoves && StdFileSystem::removeFile(p); }
    bool failWrites = false;
    bool failRemoves = false;
};

// A save, a rename or a remove whose file operation fails reports the path and leaves the rows,
// the file count and the change counter as they were.
TEST(PresetLibraryFileFailureTest, FailedWritesAndRemovalsLeaveTheIndexAlone)
{
    TempDir dir;
    FailingFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    const SaveResult kept = library.save(document("Kept", {"t"}), {});
    ASSERT_TRUE(kept.success);
    const std::uint64_t counter = library.changeCounter.load();

    fs.failWrites = true;
    const SaveResult unsaved = library.save(document("New"), {});
    EXPECT_FALSE(unsaved.success);
    // The error names the path that could not be written, and the result carries no path.
    EXPECT_EQ(unsaved.error, "could not write " + (dir / ("presets/New" + kExt)));
    EXPECT_EQ(unsaved.path, "");
    EXPECT_FALSE(library.byPath(dir / ("presets/New" + kExt)));

    // The rename's new file cannot be written, so the old file and its row with the old name stay.
    const SaveResult unedited = library.updateMetadata(kept.path, makeMeta("Renamed"), {});
    EXPECT_FALSE(unedited.success);
    EXPECT_EQ(unedited.error, "could not write " + (dir / ("presets/Renamed" + kExt)));
    EXPECT_TRUE(std::filesystem::exists(kept.path));
    EXPECT_EQ(library.byPath(kept.path)->name, "Kept");
    fs.failWrites = false;

    fs.failRemoves = true;
    std::string error;
    EXPECT_FALSE(library.remove(kept.path, error));
    EXPECT_EQ(error, "could not delete " + kept.path);
    EXPECT_TRUE(library.byPath(kept.path));

    // None of the failed calls raised the counter.
    EXPECT_EQ(library.changeCounter.load(), counter);
    EXPECT_EQ(library.count(), 1);
}

// When the index refuses a write, the file side has already happened: save leaves the new file,
// remove has deleted the file, and the edit has written the renamed file; each reports the index
// failure and none raises the counter.
TEST(PresetLibraryIndexFailureTest, FilesStayWhenTheIndexRefusesAChange)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    const SaveResult toRemove = library.save(document("Remove Me"), {});
    const SaveResult toEdit = library.save(document("Edit Me", {}, {3, 1}), {});
    ASSERT_TRUE(toRemove.success && toEdit.success);
    const std::uint64_t counter = library.changeCounter.load();

    // Another connection makes every change of the presets table fail.
    Database other;
    // A second connection on the same index file can add triggers that the library's own
    // connection then runs into.
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    // One trigger per kind of write, named after it, each aborting with "index refused".
    for (const char* event : {"INSERT", "UPDATE", "DELETE"})
        ASSERT_TRUE(other.exec(std::string("CREATE TRIGGER refuse_") + event + " BEFORE " + event
                               + " ON presets BEGIN SELECT RAISE(ABORT, 'index refused'); END"))
            << other.lastError();

    // The saved file exists and its path is returned, though the result is a failure.
    const SaveResult saved = library.save(document("New"), {});
    EXPECT_FALSE(saved.success);
    EXPECT_EQ(saved.error, "saved the file but could not index it: index refused");
    EXPECT_EQ(saved.path, dir / ("presets/New" + kExt));
    EXPECT_TRUE(std::filesystem::exists(saved.path));

    std::string error;
    EXPECT_FALSE(library.remove(toRemove.path, error));
    EXPECT_EQ(error, "deleted the file but could not update the index: index refused");
    EXPECT_FALSE(std::filesystem::exists(toRemove.path));

    // The edit is a rename to "Edited", so it writes a new file; the index rename is undone,
    // leaving the old row and no row for the new path.
    const SaveResult edited = library.updateMetadata(toEdit.path, makeMeta("Edited"), {});
    EXPECT_FALSE(edited.success);
    EXPECT_EQ(edited.error, "wrote the file but could not update the index: index refused");
    EXPECT_EQ(edited.path, dir / ("presets/Edited" + kExt));
    EXPECT_EQ(library.load(edited.path).document.data, (std::vector<std::uint8_t>{3, 1}));
    ASSERT_TRUE(library.byPath(toEdit.path)) << "the rename is rolled back in the index";
    EXPECT_EQ(library.byPath(toEdit.path)->name, "Edit Me");
    EXPECT_FALSE(library.byPath(edited.path));

    // Count stays at the two rows from before the triggers.
    EXPECT_EQ(library.changeCounter.load(), counter);
    EXPECT_EQ(library.count(), 2);
}

// A scan reads a file and writes its row later, while the library may
// change that row or file. The scan, on the library's own thread, is held
// right after it read the file (or listed the folder) while the change is
// made, and the index must agree with the files afterwards.
TEST(PresetLibraryRaceTest, AScanNeverWritesOverARowChangedAfterItReadTheFile)
{
    // Each case sets up the folder and index, holds the scan at one file or folder, makes a change
    // from the test thread while the scan is held, and then lets the scan finish.
    struct Case {
        std::string name;
        // Holds the scan after it lists a folder instead of after it reads a file.
        bool holdAfterListing;
        // Sets the folder and the index up; gives the file to hold the scan at.
        std::function<std::string(PresetLibrary&, const TempDir&)> prepare;
        // The change made while the scan is held; it is given the user path of "Drum".
        std::function<void(PresetLibrary&, const std::string& drum)> meanwhile;
    };
    // Indexed as "Drum", and read again by the scan.
    const auto indexed = [](PresetLibrary& library, const TempDir&) {
        const SaveResult drum = library.save(document("Drum", {"Drum"}), {});
        // A later modification time makes the scan read this file again, so it holds there.
        touchLater(drum.path);
        return drum.path;
    };
    // Not indexed yet.
    const auto unindexed = [](PresetLibrary&, const TempDir& dir) {
        // Written straight to disk, so only the scan would index it.
        writePresetFile(userPath(dir, "Drum"), makeMeta("Drum", {"Drum"}));
        return userPath(dir, "Drum");
    };
    // Indexed, but gone from the folder when the scan lists it.
    const auto missing = [](PresetLibrary& library, const TempDir& dir) {
        // The row stays while the file is deleted, and the scan is held after listing the user
        // folder, whose path is returned.
        std::filesystem::remove(library.save(document("Drum", {"Drum"}), {}).path);
        return dir / "presets";
    };
    // An edit to the given name: "Drum" rewrites the file in place, "Lead" renames it.
    const auto edit = [](std::string name) {
        return [name](PresetLibrary& library, const std::string& drum) {
            const SaveResult edited = library.updateMetadata(drum, makeMeta(name, {"Lead"}), {});
            ASSERT_TRUE(edited.success) << edited.error;
        };
    };
    const auto remove = [](PresetLibrary& library, const std::string& drum) {
        std::string error;
        ASSERT_TRUE(library.remove(drum, error)) << error;
    };
    // Saves "Drum" again with a tag of "Lead" and overwrite on, replacing the file the scan has
    // already read.
    const auto saveLead = [](PresetLibrary& library, const std::string&) {
        ASSERT_TRUE(library.save(document("Drum", {"Lead"}), {true}).success);
    };
    const std::vector<Case> cases = {
        {"an edit in place", false, indexed, edit("Drum")},
        {"a rename", false, indexed, edit("Lead")},
        {"a removal", false, indexed, remove},
        {"a save over a new file", false, unindexed, saveLead},
        {"a save and a removal of a new file", false, unindexed,
         [&](PresetLibrary& library, const std::string& drum) {
             saveLead(library, drum);
             remove(library, drum);
         }},
        {"a save of a file that the listing missed", true, missing, saveLead},
    };
    // Each case gets a new folder, a pausing file system and a library.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testing::PausingFileSystem fs;
        PresetLibrary library(configIn(dir.path()), fs);
        ASSERT_TRUE(library.open());
        const std::string holdAt = c.prepare(library, dir);

        // The pause must be set before the scan is requested, or the scan could pass the file
        // first.
        if (c.holdAfterListing)
            fs.pauseAfterListing(holdAt);
        else
            fs.pauseAfterReading(holdAt);
        library.requestScan();
        {
            // Releasing in a destructor lets the held scan go even when an ASSERT in this block
            // returns early.
            struct Release {
                testing::PausingFileSystem& fs;
                ~Release() { fs.release(); }
            } release{fs};
            // The change is made only once the scan is really held.
            ASSERT_TRUE(fs.waitUntilHeld());
            // Also in the "missing" case, where the hold point is the folder, the change is made
            // to the Drum file.
            c.meanwhile(library, userPath(dir, "Drum"));
        }
        ASSERT_TRUE(waitForScans(library, 1));

        // The races must not show up as scan errors.
        EXPECT_EQ(library.scanStatus().errors, 0u) << library.scanStatus().lastMessage;
        // After the scan, rows and files agree, so the scan did not write a stale row over the
        // change.
        expectIndexAgreesWithFiles(library, dir / "presets");
    }
}

// StdFileSystem whose chosen calls throw std::bad_alloc while it is armed,
// as a read of a file of many gigabytes may.
class ThrowingFileSystem : public StdFileSystem {
public:
    // Throws for the chosen path only while armed, and otherwise reads as usual.
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        if (armed && path == readThrows)
            throw std::bad_alloc();
        return StdFileSystem::readFile(path);
    }
    // Throws for the chosen folder only while armed.
    FolderListing list(const std::string& dir) const override
    {
        if (armed && dir == listThrows)
            throw std::bad_alloc();
        return StdFileSystem::list(dir);
    }
    // While armed, every canonicalPath call throws, whatever its path.
    std::string canonicalPath(const std::string& path) const override
    {
        if (armed && canonicalPathThrows)
            throw std::bad_alloc();
        return StdFileSystem::canonicalPath(path);
    }

    // Set before the scan starts.
    std::string readThrows;
    // Plain fields read by the scan thread, so they are set before the scan is requested; only
    // armed is an atomic, as it is switched between scans.
    std::string listThrows;
    bool canonicalPathThrows = false;
    std::atomic<bool> armed{false};
};

// A std::bad_alloc thrown during a scan is caught and counted as one scan error with a message;
// the rows of the file or folder it hit stay, and the library keeps working.
TEST(PresetLibraryThrowTest, WhatIsThrownAtAScanEndsAsAFailureNotTheProcess)
{
    struct Case {
        std::string name;
        std::function<void(ThrowingFileSystem&, const TempDir&)> choose;
        std::function<std::string(const TempDir&)> message;
    };
    // The expected messages: a failed read or listing names its path, and an exception from any
    // other call gives a general "scan failed" message; each ends with "out of memory".
    const std::vector<Case> cases = {
        {"a read", [](ThrowingFileSystem& fs, const TempDir& dir) { fs.readThrows = userPath(dir, "Kept"); },
         [](const TempDir& dir) { return "could not read " + userPath(dir, "Kept") + ": out of memory"; }},
        {"a listing", [](ThrowingFileSystem& fs, const TempDir& dir) { fs.listThrows = dir / "presets/Sub"; },
         [](const TempDir& dir) { return "could not list " + (dir / "presets/Sub") + ": out of memory"; }},
        {"any other call", [](ThrowingFileSystem& fs, const TempDir&) { fs.canonicalPathThrows = true; },
         [](const TempDir&) { return std::string("scan failed: out of memory"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Declared outside the library's block, so the library is destroyed before the file system
        // it uses.
        ThrowingFileSystem fs;
        {
            PresetLibrary library(configIn(dir.path()), fs);
            ASSERT_TRUE(library.open());
            const std::string kept = userPath(dir, "Kept");
            const std::string deep = dir / ("presets/Sub/Deep" + kExt);
            writePresetFile(kept, makeMeta("Kept"));
            writePresetFile(deep, makeMeta("Deep"));
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 1));
            // The first scan, unarmed, indexes Kept and Sub/Deep.
            ASSERT_EQ(library.count(), 2);

            // Later modification times make the armed scan read both files again instead of
            // leaving their rows as they are.
            touchLater(kept);
            touchLater(deep);
            c.choose(fs, dir);
            fs.armed = true;
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 2));
            // Disarmed before the next scan, so that scan must run without a new error.
            fs.armed = false;

            const ScanStatus status = library.scanStatus();
            EXPECT_EQ(status.errors, 1u);
            EXPECT_EQ(status.lastMessage, c.message(dir));
            // The row of a file that could not be read is not dropped as if the file were gone.
            EXPECT_TRUE(library.byPath(kept)) << "a row is kept while its file could not be read";
            EXPECT_TRUE(library.byPath(deep)) << "a folder that could not be listed has no stale rows";

            // After the failed scan, saving still works and gives a third row.
            EXPECT_TRUE(library.save(document("After"), {}).success);
            EXPECT_EQ(library.count(), 3);
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 3));
            // errors counts across scans, so staying at 1 means the last scan added none.
            EXPECT_EQ(library.scanStatus().errors, 1u) << library.scanStatus().lastMessage;
        }
    }
}

// The library's save and a scan (run on the calling thread: a forked child
// must not start threads under ThreadSanitizer) on an index whose disk is full.
TEST(PresetLibraryDiskFullTest, AFullDiskIsReportedAsSuch)
{
    // Only the index is put on a 512 kB tmpfs mounted in a child process; the preset files stay on
    // the ordinary temporary folder and can still be written.
    TempDir dir;
    const std::string disk = dir / "disk";
    std::filesystem::create_directories(disk);
    // The lambda runs in the child; it returns the text that finish hands back to the parent.
    const auto child = testing::runWithPrivateTmpfs(disk, "size=512k", [&] {
        StdFileSystem fs;
        PresetLibraryConfig config = configIn(dir.path());
        config.dbPath = disk + "/tesk.db";
        PresetLibrary library(config, fs);
        // Opening and one save must work before the disk is filled.
        if (!library.open() || !library.save(document("Fits"), {}).success)
            return std::string("could not set up: ") + library.lastError();
        {
            // Writes 4096-byte blocks until a write fails, which fills the small mount.
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        // A 3000-character tag makes the row larger than any room left, while the preset file
        // itself goes to the other folder.
        const SaveResult saved = library.save(document("Too Much", {std::string(3000, 't')}), {});

        // Twenty files with 500-character names, so the scan below has rows to write.
        for (int i = 0; i < 20; ++i)
            writePresetFile(dir / ("presets/Scanned " + std::to_string(i) + kExt), makeMeta(std::string(500, 'n')));
        // The indexer is built here from its own database, store, mutex and counter, and is run on
        // the calling thread, so the child starts no threads.
        Database db;
        PresetStore store(db, config.product);
        std::mutex mutex;
        std::atomic<std::uint64_t> changes{0};
        const TkPresetCodec codec(config.extensions);
        PresetIndexer indexer(store, mutex, fs, codec, IndexerRoots{config.userDir, "", {}}, changes, {48, 0});
        // The same index file is opened again for the indexer's own database.
        if (!db.open(config.dbPath, DatabaseOptions{}))
            return std::string("could not open the index again");
        indexer.runScanOnCallingThread();
        // Both messages joined by a newline, compared below as one text.
        return saved.error + "\n" + indexer.snapshot().lastMessage;
    });
    const std::string text = child->finish();
    // Where no private tmpfs can be mounted, the child reports kCannotMount and the test is
    // skipped.
    if (child->exitCode == testing::ChildProcess::kCannotMount)
        GTEST_SKIP() << "no private tmpfs can be mounted here";
    ASSERT_EQ(child->exitCode, 0);
    EXPECT_EQ(text,
              "saved the file but could not index it: database or disk is full\n"
              "database write failed: database or disk is full");
}

// A file of the same bytes but another file name exists beside "pad", so renaming to "Pad" is
// refused as a clash and the preset keeps its old name.
TEST_F(PresetLibraryTest, CaseRenameOntoAnotherFileOfThatSpellingIsRefused)
{
    const SaveResult saved = library.save(document("pad", {}, {42}), {});
    ASSERT_TRUE(saved.success);
    // Two files that differ only in case can exist only on a case-sensitive file system.
    std::filesystem::copy_file(saved.path, userPath("Pad"));  // the same bytes, another file

    const SaveResult renamed = library.updateMetadata(saved.path, makeMeta("Pad"), {});
    EXPECT_FALSE(renamed.success);
    EXPECT_TRUE(renamed.alreadyExists);
    EXPECT_EQ(renamed.error, "a preset named \"Pad\" already exists");
    EXPECT_EQ(library.load(saved.path).document.meta.name, "pad");
}

// On a case-sensitive file system, renaming "pad" to "Pad" moves the one file, and the old
// spelling is gone.
TEST_F(PresetLibraryTest, CaseRenameOnACaseSensitiveFileSystemLeavesOneFile)
{
    const SaveResult saved = library.save(document("pad"), {});
    const SaveResult renamed = library.updateMetadata(saved.path, makeMeta("Pad"), {});
    ASSERT_TRUE(renamed.success) << renamed.error;
    EXPECT_FALSE(std::filesystem::exists(saved.path));
    EXPECT_TRUE(std::filesystem::exists(renamed.path));
}

// The order of the search without terms, read by a connection of its own.
std::vector<std::string> pathsInTieOrder(const std::string& dbPath)
{
    Database other;
    EXPECT_TRUE(other.open(dbPath, DatabaseOptions{}));
    // The order of a search without terms: user presets (is_factory 0) before factory ones, then
    // names compared without case, then the path to break ties.
    Statement st = other.prepare("SELECT path FROM presets WHERE product = 'tesk-shaper'"
                                 " ORDER BY is_factory, name COLLATE NOCASE, path");
    std::vector<std::string> paths;
    while (st.step())
        paths.push_back(st.text(0));
    return paths;
}

// Scans of 700 files while searches run alongside must end with searches that agree with the files
// and with the index's own order, both after the first scan and after many renames and removals.
TEST_F(PresetLibraryTest, ScansOfManyFilesShowInSearchesAsTheIndexHoldsThem)
{
    // Names that often tie, so that the path decides their order.
    const auto nameOf = [](int i, int round) {
        // Every third file is named "Same" and the rest "Pad N", with N = (i * 37 + round * 11) %
        // 500; e.g. i = 1 gives "Pad 37" in round 0 and "Pad 48" in round 1. Of 700 files, 234 are
        // "Same", and those ties are ordered by path.
        return i % 3 == 0 ? "Same" : "Pad " + std::to_string((i * 37 + round * 11) % 500);
    };
    for (int i = 0; i < 700; ++i)
        writePresetFile(userPath("p" + std::to_string(i)),
                        makeMeta(nameOf(i, 0), {"bass", "t" + std::to_string(i % 5)}));
    // The library keeps its rows from the first search on.
    EXPECT_TRUE(library.search(PresetQuery{}).empty());

    PresetQuery all;
    all.limit = 1000;
    // Requests a scan and, each time a short wait for it times out, searches and counts, so reads
    // run while the scan writes.
    const auto searchWhileScanning = [&] {
        const std::uint64_t before = library.scanStatus().scansCompleted;
        library.requestScan();
        while (!waitForScans(library, before + 1, 1)) {
            library.search(all);
            library.count();
        }
    };
    const auto expectTrueAnswers = [&] {
        expectIndexAgreesWithFiles(library, dir / "presets");
        std::vector<std::string> found;
        for (const PresetRow& row : library.search(all))
            found.push_back(row.path);
        // The library's order has to match the order SQL gives on another connection.
        EXPECT_EQ(found, pathsInTieOrder(dir / "tesk.db"));
        EXPECT_EQ(library.count(), static_cast<std::int64_t>(found.size()));
    };
    searchWhileScanning();
    ASSERT_EQ(library.count(), 700);
    expectTrueAnswers();

    // Renamed and retagged, and removed: the rows change their place in the
    // order, and leave it.
    for (int i = 0; i < 700; i += 2) {
        const std::string path = userPath("p" + std::to_string(i));
        if (i % 6 == 0) {
            std::filesystem::remove(path);
        } else {
            // Rewritten with a later modification time, so the next scan reads each again.
            writePresetFile(path, makeMeta(nameOf(i, 1), {"pad"}));
            touchLater(path);
        }
    }
    searchWhileScanning();
    expectTrueAnswers();
}

// The size of the index's write-ahead log file, or 0 when that file does not exist.
std::uintmax_t logFileSize(const TempDir& dir)
{
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(dir / "tesk.db-wal", ec);
    return ec ? 0 : size;
}

// Saves and edits alone, with no scan, copy the index's log back once it has
// grown, so that it never grows on until the commits copy it themselves.
TEST(PresetLibraryLogTest, SavesAndEditsAloneKeepTheIndexLogSmall)
{
    using Action = std::function<bool(PresetLibrary&, const TempDir&, int)>;
    // Three kinds of write, each run 300 times on a library that never scans: new saves, retags of
    // one preset, and renames back and forth.
    const std::vector<std::pair<std::string, Action>> actions = {
        {"saves",
         [](PresetLibrary& library, const TempDir&, int i) {
             return library.save(document("Pad " + std::to_string(i)), {}).success;
         }},
        {"edits",
         [](PresetLibrary& library, const TempDir& dir, int i) {
             const std::vector<std::string> tags = {"t" + std::to_string(i)};
             return library.updateMetadata(userPath(dir, "Pad"), makeMeta("Pad", tags), {}).success;
         }},
        {"renames",
         [](PresetLibrary& library, const TempDir& dir, int i) {
             const std::string from = i % 2 == 0 ? "Pad" : "Lead";
             // Alternates: even i renames Pad to Lead, odd i renames Lead back to Pad, starting
             // from the Pad saved below.
             return library.updateMetadata(userPath(dir, from), makeMeta(i % 2 == 0 ? "Lead" : "Pad"), {}).success;
         }},
    };
    // The log is copied back from 1 MB on, and cut to 1 MB when it starts
    // again; left to the commits, it would grow to 16 MB.
    constexpr std::uintmax_t kLargestLog = 3 * 1024 * 1024;
    for (const auto& [name, action] : actions) {
        SCOPED_TRACE(name);
        LibraryInTempDir in;
        ASSERT_TRUE(in.presets.open());
        // Every action needs a preset named Pad to start from.
        ASSERT_TRUE(in.presets.save(document("Pad"), {}).success);
        std::uintmax_t largest = 0;
        // Each writes about 40 kB to the log.
        for (int i = 0; i < 300; ++i) {
            ASSERT_TRUE(action(in.presets, in.root, i));
            // Records the largest log size seen after any of the 300 writes; at about 40 kB each,
            // that is some 12 MB in all, far past the bound.
            largest = std::max(largest, logFileSize(in.root));
        }
        EXPECT_LT(largest, kLargestLog);
    }
}

// The presets that the index file holds without its log: what checkpoints
// have copied back into it.
std::int64_t presetsCopiedIntoIndexFile(const TempDir& dir)
{
    // Copies only tesk.db, not its log, so the copy holds only what checkpoints have moved into
    // the main file.
    const std::string copy = dir / "copy-of-index.db";
    std::filesystem::copy_file(dir / "tesk.db", copy, std::filesystem::copy_options::overwrite_existing);
    Database index;
    // -1 when the copy cannot be opened or counted, which never equals the expected count.
    if (!index.open(copy, DatabaseOptions{}))
        return -1;
    Statement count = index.prepare("SELECT count(*) FROM presets");
    return count.step() ? count.int64(0) : -1;
}

// However few rows a scan wrote, their log is copied into the index file at
// its end, so that the next commit starts the log again.
TEST(PresetLibraryLogTest, AScanCopiesItsLogIntoTheIndexFileAtItsEnd)
{
    // Twenty files, scanned once; the copy of the index file without its log must already hold all
    // twenty rows.
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        writePresetFile(userPath(dir, "Pad " + std::to_string(i)), makeMeta("Pad " + std::to_string(i)));
    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
    ASSERT_EQ(library.count(), 20);
    EXPECT_EQ(presetsCopiedIntoIndexFile(dir), 20);
}

// Longer than any upkeep of the log may wait for a library to be left alone
// (an earlier one emptied the log after 2 s).
constexpr auto kLeftAlone = std::chrono::milliseconds(2500);

// The other edition in this process, or a plug-in in another, shares the
// index through a connection of its own. Whatever the library does with its
// log after its writes, and for as long as it is then left alone, the other
// keeps every preset it holds: only a commit makes it read them all again.
TEST(PresetLibraryLogTest, ALibraryLeftAloneNeverMakesAnotherConnectionReadEveryPresetAgain)
{
    // After a scan of 20 files, 40 saves, an edit and a removal leave 59 presets. While the
    // library is then left alone, another connection's cached search must not be loaded again, and
    // only the next save makes it reload once.
    TempDir dir;
    for (int i = 0; i < 20; ++i)
        writePresetFile(userPath(dir, "Pad " + std::to_string(i)), makeMeta("Pad " + std::to_string(i)));
    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
    // Saves past the mark from which the log is copied back, an edit and a
    // deletion: every kind of write that has the log looked after.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(library.save(document("Lead " + std::to_string(i)), {}).success);
    ASSERT_TRUE(library.updateMetadata(userPath(dir, "Pad 0"), makeMeta("Pad 0", {"edited"}), {}).success);
    std::string error;
    ASSERT_TRUE(library.remove(userPath(dir, "Pad 1"), error)) << error;

    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    PresetStore otherStore(other, configIn(dir.path()).product);
    PresetQuery all;
    all.limit = 1000;
    // 20 scanned plus 40 saved less the one removed.
    ASSERT_EQ(otherStore.search(all).size(), 59u);
    // fullLoads counts how often that store read every preset again.
    const std::uint64_t loads = otherStore.searchCacheReads().fullLoads;
    const std::uint64_t changes = library.changeCounter.load();

    std::this_thread::sleep_for(kLeftAlone);
    EXPECT_EQ(otherStore.search(all).size(), 59u);
    EXPECT_EQ(otherStore.searchCacheReads().fullLoads, loads);
    // The library's own connection, which its checkpoints pass by as well,
    // saw no other writer either.
    library.poll();
    // poll reports no change after the quiet period, so the library's own checkpoints were not
    // taken for another writer.
    EXPECT_EQ(library.changeCounter.load(), changes);

    // A real commit after the quiet period: 60 presets and exactly one more full load.
    ASSERT_TRUE(library.save(document("Bass"), {}).success);
    EXPECT_EQ(otherStore.search(all).size(), 60u);
    EXPECT_EQ(otherStore.searchCacheReads().fullLoads, loads + 1) << "a commit of another connection is read";
}

// The size to which commits cut the log file once they start it again.
constexpr std::uintmax_t kLogLimit = 1024 * 1024;

// True once the index's log file is within the limit, in a few seconds.
bool logFileShrinksSoon(const TempDir& dir)
{
    // Checks every 20 ms for up to 10 s.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logFileSize(dir) > kLogLimit) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A reader in another connection that outlasts many saves holds the log
// back, and each save makes it longer. Once that reader ends no save is due
// to start it again, yet it must not keep its room on the disk: it is cut
// soon, also while the host searches all the time, and that cut makes the
// other connections read every preset again once, and the library's own
// not at all. A search that comes right as the cut ends may take it for a
// change once, never more.
TEST(PresetLibraryLogTest, ALogThatALongReaderHeldBackIsCutSoonAfterItEndsWithNoSave)
{
    // Runs once with an idle host and once with a host thread that searches without pause.
    for (const bool hostSearches : {false, true}) {
        SCOPED_TRACE(hostSearches ? "the host searches all the time" : "the host is idle");
        TempDir dir;
        for (int i = 0; i < 20; ++i)
            writePresetFile(userPath(dir, "Pad " + std::to_string(i)), makeMeta("Pad " + std::to_string(i)));
        StdFileSystem fs;
        PresetLibrary library(configIn(dir.path()), fs);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));

        Database reader;
        ASSERT_TRUE(reader.open(dir / "tesk.db", DatabaseOptions{}));
        // An open read transaction in another connection, which the test keeps open while the
        // saves below make the log grow.
        ASSERT_TRUE(reader.exec("BEGIN; SELECT count(*) FROM presets"));
        int saves = 0;
        // Saves until the log reaches 3 MB, with a bound of 1000 saves so the loop ends either
        // way.
        while (logFileSize(dir) < 3 * kLogLimit && saves < 1000)
            ASSERT_TRUE(library.save(document("Lead " + std::to_string(saves++)), {}).success);
        ASSERT_GE(logFileSize(dir), 3 * kLogLimit);

        Database other;
        ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
        PresetStore otherStore(other, configIn(dir.path()).product);
        PresetQuery all;
        all.limit = 2000;
        // The 20 scanned presets plus every saved one.
        const std::size_t presets = 20 + static_cast<std::size_t>(saves);
        ASSERT_EQ(otherStore.search(all).size(), presets);
        const std::uint64_t loads = otherStore.searchCacheReads().fullLoads;
        // The poll brings the change counter up to date before its value is taken as the baseline.
        library.poll();
        const std::uint64_t changes = library.changeCounter.load();

        std::atomic<bool> searching{hostSearches};
        std::atomic<int> searchesWithAllPresets{0};
        // While searching is set, the host thread counts the searches that returned every preset,
        // so a search that saw too few rows during the cut does not count.
        std::thread host([&] {
            while (searching) {
                if (library.search(all).size() == presets)
                    ++searchesWithAllPresets;
            }
        });
        // Ends the long read, after which the log must be cut without any further save.
        ASSERT_TRUE(reader.exec("COMMIT"));
        EXPECT_TRUE(logFileShrinksSoon(dir)) << logFileSize(dir) << " bytes";
        searching = false;
        host.join();
        if (hostSearches)
            EXPECT_GT(searchesWithAllPresets, 0);
        // The other connection sees the same presets after the cut, having read them all once
        // more.
        EXPECT_EQ(otherStore.search(all).size(), presets);
        EXPECT_EQ(otherStore.searchCacheReads().fullLoads, loads + 1) << "the cut reads as a commit";

        // Left alone long enough for any later upkeep, the other connection must not reload a
        // second time.
        std::this_thread::sleep_for(kLeftAlone);
        EXPECT_EQ(otherStore.search(all).size(), presets);
        EXPECT_EQ(otherStore.searchCacheReads().fullLoads, loads + 1) << "one cut per long log";
        library.poll();
        // A search right at the cut may count it as one change, but with no searches the counter
        // must not move.
        if (hostSearches)
            EXPECT_LE(library.changeCounter.load(), changes + 1);
        else
            EXPECT_EQ(library.changeCounter.load(), changes);
        // Two polls half a second apart must still not count the cut a second time.
        library.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(510));
        library.poll();
        EXPECT_LE(library.changeCounter.load(), changes + 1) << "a cut is never taken for a change twice";
    }
}

TEST_F(PresetLibraryTest, PollRunsAtMostEveryHalfSecondAndSeesOtherConnections)
{
    // Waits past the half-second interval so the next poll really queries.
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    library.poll();
    const std::uint64_t base = library.changeCounter.load();
    EXPECT_EQ(base, 0u) << "nothing changed since open";

    Database other;
    ASSERT_TRUE(other.open(dir / "tesk.db", DatabaseOptions{}));
    // A write by another connection to a table other than presets still counts as a change.
    ASSERT_TRUE(other.exec("INSERT INTO tesk_meta(key, value) VALUES ('x', 'y')"));
    // Too soon after the previous poll, so this poll does nothing and misses the insert.
    library.poll();  // within 500 ms of the last check: no query
    EXPECT_EQ(library.changeCounter.load(), base);

    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    library.poll();
    EXPECT_EQ(library.changeCounter.load(), base + 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    library.poll();
    // A later poll with nothing new raises nothing.
    EXPECT_EQ(library.changeCounter.load(), base + 1) << "own writes and quiet periods raise nothing here";
}

// Two libraries on one index: a save by one and a removal by the other each show up in the other
// library after a poll, with the data of the change.
TEST(PresetLibrarySharedTest, TwoLibrariesOnOneFileSeeEachOthersChanges)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary first(configIn(dir.path()), fs);
    PresetLibrary second(configIn(dir.path()), fs);
    ASSERT_TRUE(first.open());
    ASSERT_TRUE(second.open());

    // A first poll past the interval sets the baseline for the second library.
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    second.poll();
    const std::uint64_t seen = second.changeCounter.load();
    const SaveResult saved = first.save(document("Shared", {"both"}), {});
    ASSERT_TRUE(saved.success);
    // The saving library raises its own counter at once, without a poll.
    EXPECT_EQ(first.changeCounter.load(), 1u);

    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    second.poll();
    EXPECT_EQ(second.changeCounter.load(), seen + 1);
    ASSERT_TRUE(second.byPath(saved.path));
    EXPECT_EQ(second.byPath(saved.path)->tags, std::vector<std::string>{"both"});

    std::string error;
    // Removing a row that the second library learned of through the shared index.
    ASSERT_TRUE(second.remove(saved.path, error)) << error;
    std::this_thread::sleep_for(std::chrono::milliseconds(510));
    first.poll();
    // The first library's counter holds its own save (1) and the other library's removal seen by
    // its poll (2).
    EXPECT_EQ(first.changeCounter.load(), 2u);
    EXPECT_EQ(first.count(), 0);
}

// One library saves 200 presets on another thread while a second library on the same index scans,
// searches, counts tags and polls in a loop; no save may fail and the second library's count may
// never shrink.
TEST(PresetLibrarySharedTest, ScanningAndSearchingWhileAnotherLibrarySaves)
{
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary writer(configIn(dir.path()), fs);
    PresetLibrary reader(configIn(dir.path()), fs);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(reader.open());
    constexpr int kPresets = 200;

    std::atomic<bool> done{false};
    std::vector<std::string> saveErrors;
    std::thread saving([&] {
        for (int i = 0; i < kPresets; ++i) {
            const SaveResult r = writer.save(document("Preset " + std::to_string(i), {"t" + std::to_string(i % 4)}), {});
            if (!r.success)
                saveErrors.push_back(r.error);
        }
        done = true;
    });

    int searches = 0;
    std::int64_t lastCount = 0;
    while (!done) {
        reader.requestScan();
        PresetQuery query;
        // Alternates two kinds of text query, together with a tag filter.
        query.text = searches % 2 == 0 ? "preset" : "es 1";
        query.tags = {"t1"};
        reader.search(query);
        reader.tagCounts(PresetQuery{});
        const std::int64_t n = reader.count();
        // With only saves going on, a row once counted never disappears.
        EXPECT_GE(n, lastCount) << "rows never disappear while only saves happen";
        lastCount = n;
        reader.poll();
        ++searches;
    }
    saving.join();
    // A last scan after the saver has finished, so the reader's scan sees every file.
    const std::uint64_t scans = reader.scanStatus().scansCompleted;
    reader.requestScan();
    ASSERT_TRUE(waitForScans(reader, scans + 1));

    EXPECT_TRUE(saveErrors.empty()) << saveErrors.front();
    EXPECT_EQ(reader.scanStatus().errors, 0u) << reader.scanStatus().lastMessage;
    EXPECT_EQ(writer.count(), kPresets);
    EXPECT_EQ(reader.count(), kPresets);
    PresetQuery all;
    all.limit = 1000;
    EXPECT_EQ(reader.search(all).size(), static_cast<std::size_t>(kPresets));
    EXPECT_GT(searches, 0);
}

// Two libraries opening a new index file at the same moment, repeated in 20 new folders, must both
// succeed.
TEST(PresetLibrarySharedTest, LibrariesOpeningANewFileAtOnceBothSucceed)
{
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        StdFileSystem fs;
        PresetLibrary a(configIn(dir.path()), fs);
        PresetLibrary b(configIn(dir.path()), fs);
        std::atomic<int> ready{0};
        bool openedA = false;
        bool openedB = false;
        auto opener = [&](PresetLibrary& library, bool& opened) {
            // Each thread counts itself in and then spins until both have, so the two opens start
            // together.
            ++ready;
            while (ready.load() < 2) {
            }
            opened = library.open();
        };
        std::thread ta(opener, std::ref(a), std::ref(openedA));
        std::thread tb(opener, std::ref(b), std::ref(openedB));
        ta.join();
        tb.join();
        ASSERT_TRUE(openedA && openedB) << "round " << round << ": " << a.lastError() << " / " << b.lastError();
    }
}

// Each child process opens its own library and saves its share; a child
// reports through its exit code.
int saveFromChildProcess(const std::string& root, int child, int presets)
{
    // Ends the child by signal after 120 s if it hangs, which the parent sees as an exit that is
    // not normal.
    alarm(120);
    StdFileSystem fs;
    PresetLibrary library(configIn(root), fs);
    if (!library.open())
        return 10;
    for (int i = 0; i < presets; ++i) {
        const SaveResult r =
            library.save(document("Process " + std::to_string(child) + " preset " + std::to_string(i)), {});
        // Exit code 11 when the error mentions a lock, 12 for any other save failure; 10 above
        // when open fails.
        if (!r.success)
            return r.error.find("locked") != std::string::npos ? 11 : 12;
    }
    return 0;
}

// Two forked processes save 100 differently named presets each into one index and folder;
// afterwards a new library finds all 200 rows and the folder holds 200 entries.
TEST(PresetLibraryProcessTest, TwoProcessesSavingAtOnceLoseNothing)
{
    TempDir dir;
    constexpr int kPerChild = 100;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // _exit ends the child with its code without running the parent's test framework teardown
        // in the child.
        if (pid == 0)
            _exit(saveFromChildProcess(dir.path(), child, kPerChild));
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "10: open failed, 11: database locked, 12: other save failure";
    }

    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    EXPECT_EQ(library.count(), 2 * kPerChild);
    // The folder listing holds exactly the 200 preset files.
    EXPECT_EQ(fs.list(dir / "presets").entries.size(), static_cast<std::size_t>(2 * kPerChild));
}

// Two processes save the same 150 new names at once, each writing its own child number as data;
// for every name exactly one save wins and the other is refused as already existing, and the file
// holds the winner's byte.
TEST(PresetLibraryProcessTest, TwoProcessesSavingOneNewNameGetOneSuccessEach)
{
    TempDir dir;
    constexpr int kNames = 150;
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    // The child's number is captured by value; dir and the pipe by reference.
    auto saver = [&](std::uint8_t child) {
        return [&, child] {
            // Each child closes its own copy of the write end, so only the parent's copy keeps the
            // pipe open.
            close(start[1]);
            StdFileSystem fs;
            PresetLibrary library(configIn(dir.path()), fs);
            if (!library.open())
                return std::string("open failed");
            // read returns end of file only once every write end is closed, which happens when the
            // parent closes it after both children exist.
            char go = 0;
            (void)!read(start[0], &go, 1);  // end of file once both children exist
            std::string outcomes;
            for (int i = 0; i < kNames; ++i) {
                const SaveResult r = library.save(document("Race " + std::to_string(i), {}, {child}), {});
                // 'w' is a save that succeeded, 'x' a refusal with exactly the already-exists
                // message, '?' anything else.
                const bool refused = r.alreadyExists
                                  && r.error == "a preset named \"Race " + std::to_string(i) + "\" already exists";
                outcomes += r.success ? 'w' : refused ? 'x' : '?';
            }
            return outcomes;
        };
    };
    testing::ChildProcess first(saver(0));
    testing::ChildProcess second(saver(1));
    // Closing both ends in the parent releases both children at once.
    close(start[0]);
    close(start[1]);
    const std::string a = first.finish();
    const std::string b = second.finish();
    ASSERT_EQ(a.size(), static_cast<std::size_t>(kNames)) << a;
    ASSERT_EQ(b.size(), static_cast<std::size_t>(kNames)) << b;

    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    for (int i = 0; i < kNames; ++i) {
        SCOPED_TRACE("Race " + std::to_string(i));
        // Every name has one win and one refusal, in either order.
        ASSERT_TRUE((a[i] == 'w' && b[i] == 'x') || (a[i] == 'x' && b[i] == 'w')) << a[i] << b[i];
        // The winner's number is the byte its save wrote.
        const std::vector<std::uint8_t> winner{static_cast<std::uint8_t>(a[i] == 'w' ? 0 : 1)};
        EXPECT_EQ(library.load(userPath(dir, "Race " + std::to_string(i))).document.data, winner);
    }
    EXPECT_EQ(library.count(), kNames);
    // Matching the name count shows that no temporary file is left in the folder.
    EXPECT_EQ(fs.list(dir / "presets").entries.size(), static_cast<std::size_t>(kNames))
        << "no temporary file is left";
}

// The factory folder reached by another spelling than the configured one:
// it is indexed once, as factory presets, and a row that an older index holds
// under the other spelling cannot delete or rewrite a factory file.
TEST(PresetLibraryRootsTest, TheFactoryFolderUnderAnotherSpellingStaysFactory)
{
    // Each case configures or reaches the factory folder by another spelling than its real path,
    // indexes it once, then plants a non-factory row under the other spelling that remove and edit
    // must still refuse.
    struct Case {
        std::string name;
        std::string factoryDir;  // relative to the temporary folder
        std::string link;        // a link to presets/Factory, when not empty
        std::string otherSpelling;
    };
    // One case writes "./" inside the configured factory path; the other links a folder inside the
    // user folder to the factory folder.
    const std::vector<Case> cases = {
        {"dot in the configured path", "presets/./Factory", "", "presets/Factory"},
        {"link inside the user folder", "presets/Factory", "presets/Shortcut", "presets/Shortcut"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string stock = dir / ("presets/Factory/Stock" + kExt);
        writePresetFile(stock, makeMeta("Stock"));
        writePresetFile(dir / ("presets/Mine" + kExt), makeMeta("Mine"));
        // The symlink is made only for the case that names one.
        if (!c.link.empty())
            std::filesystem::create_directory_symlink(dir / "presets/Factory", dir / c.link);
        PresetLibraryConfig config = configIn(dir.path());
        config.factoryDir = dir / c.factoryDir;
        StdFileSystem fs;
        PresetLibrary library(config, fs);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));

        PresetQuery users;
        users.factoryFilter = UserPresetsOnly;
        ASSERT_EQ(library.search(users).size(), 1u);
        EXPECT_EQ(library.search(users).front().name, "Mine");
        // Two rows: Mine and Stock, so Stock was indexed once, not once per spelling.
        EXPECT_EQ(library.count(), 2);

        const std::string otherPath = dir / (c.otherSpelling + "/Stock" + kExt);
        Database older;
        ASSERT_TRUE(older.open(config.dbPath, DatabaseOptions{}));
        // A row under the other spelling, marked as a user preset with the user folder as its
        // root, as an older index might hold.
        Statement planted = older.prepare(
            "INSERT INTO presets (product, path, root, is_factory, name) VALUES ('tesk-shaper', ?, ?, 0, 'Stock')");
        planted.bind(1, std::string_view(otherPath)).bind(2, std::string_view(config.userDir));
        ASSERT_TRUE(planted.execute()) << older.lastError();

        std::string error;
        // Refused as factory even though the planted row says user preset.
        EXPECT_FALSE(library.remove(otherPath, error));
        EXPECT_EQ(error, "factory presets cannot be deleted");
        EXPECT_EQ(library.updateMetadata(otherPath, makeMeta("Changed"), {true}).error,
                  "factory presets cannot be edited");
        EXPECT_TRUE(std::filesystem::exists(stock));
        EXPECT_EQ(library.load(stock).document.meta.name, "Stock");

        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 2));
        // The next scan drops the planted row and leaves the two real ones.
        EXPECT_FALSE(library.byPath(otherPath)) << "the next scan drops the old row";
        EXPECT_EQ(library.count(), 2);
    }
}

// A link inside the user folder pointing back to it must not be followed again, so the scan ends
// and each file is indexed once.
TEST(PresetLibraryRootsTest, ALinkBackIntoTheUserFolderIsNotWalkedAgain)
{
    TempDir dir;
    writePresetFile(dir / ("presets/Mine" + kExt), makeMeta("Mine"));
    writePresetFile(dir / ("presets/Sub/Deep" + kExt), makeMeta("Deep"));
    std::filesystem::create_directory_symlink(dir / "presets", dir / "presets/Sub/Loop");
    StdFileSystem fs;
    PresetLibrary library(configIn(dir.path()), fs);
    ASSERT_TRUE(library.open());
    library.requestScan();
    // Waits longer than usual, so a scan that walked the loop for a while would still be caught by
    // the path check.
    ASSERT_TRUE(waitForScans(library, 1, 5000));

    std::vector<std::string> paths;
    for (const PresetRow& row : library.search(PresetQuery{}))
        paths.push_back(row.path);
    // Sorted by name, "Deep" comes before "Mine"; a walk through the loop would have added paths
    // under Sub/Loop.
    EXPECT_EQ(paths, (std::vector<std::string>{dir / ("presets/Sub/Deep" + kExt), dir / ("presets/Mine" + kExt)}));
}

std::string randomBytes(std::size_t size, unsigned seed)
{
    // A fixed seed makes the bytes the same on every run.
    std::mt19937 rng(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    // rfind with position 0 matches only at the start, so this keeps the names that begin with the
    // prefix.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A tesk.db that is no database is put aside under a new name, never deleted,
// and a new index is built and filled by the next scan.
TEST(PresetIndexRecoveryTest, ADamagedIndexIsPutAsideAndBuiltAgain)
{
    // Each case damages tesk.db in another way; open must then move the damaged files aside under
    // a ".corrupt-" name, build a new index that a scan fills with the two files, and accept a
    // save.
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> damage;
        // Suffixes expected after the moved base name, in sorted order.
        std::vector<std::string> asideNames;  // what the old index leaves, after the ".corrupt-<time>" part
    };
    const std::vector<Case> cases = {
        {"random bytes", [](const TempDir& dir) { writeText(dir / "tesk.db", randomBytes(8192, 1)); }, {""}},
        {"a truncated index",
         [](const TempDir& dir) {
             {
                 // The library lives only in this block, so it is closed before its files are
                 // deleted and the index file is cut.
                 StdFileSystem fs;
                 PresetLibrary library(configIn(dir.path()), fs);
                 ASSERT_TRUE(library.open());
                 for (int i = 0; i < 60; ++i)
                     ASSERT_TRUE(library.save(document("Filler " + std::to_string(i), {"tag"}), {}).success);
             }
             for (int i = 0; i < 60; ++i)
                 std::filesystem::remove(dir / ("presets/Filler " + std::to_string(i) + kExt));
             // Cuts the closed index file to half its size.
             std::filesystem::resize_file(dir / "tesk.db", std::filesystem::file_size(dir / "tesk.db") / 2);
         },
         {""}},
        // SQLite never opens the log of a folder; the new index must not read it.
        {"a folder in its place, a log beside it",
         [](const TempDir& dir) {
             // A folder named tesk.db holding a file, with random bytes as its log beside it.
             writeText(dir / "tesk.db/kept.txt", "kept");
             writeText(dir / "tesk.db-wal", randomBytes(4096, 2));
         },
         {"", "-wal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // The damage lambda may ASSERT, and this stops the case when it does.
        ASSERT_NO_FATAL_FAILURE(c.damage(dir));
        // Empty when tesk.db is a folder, in which case the folder's file is checked instead
        // below.
        const std::string damagedBytes =
            std::filesystem::is_regular_file(dir / "tesk.db") ? readText(dir / "tesk.db") : "";
        writePresetFile(dir / ("presets/One" + kExt), makeMeta("One"));
        writePresetFile(dir / ("presets/Sub/Two" + kExt), makeMeta("Two"));

        StdFileSystem fs;
        PresetLibrary library(configIn(dir.path()), fs);
        ASSERT_TRUE(library.open()) << library.lastError();
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));
        EXPECT_EQ(library.count(), 2);
        EXPECT_TRUE(library.save(document("Three"), {}).success);

        const std::vector<std::string> aside = namesStartingWith(dir.path(), "tesk.db.corrupt-");
        // Sorted, "" comes before "-wal", so the first name is the base without a suffix.
        ASSERT_EQ(aside.size(), c.asideNames.size());
        const std::string base = aside.front();
        // The base is "tesk.db.corrupt-" followed by eight digits, a dash and six digits.
        EXPECT_TRUE(std::regex_match(base, std::regex(R"(tesk\.db\.corrupt-\d{8}-\d{6})"))) << base;
        for (std::size_t i = 0; i < aside.size(); ++i)
            EXPECT_EQ(aside[i], base + c.asideNames[i]);
        // The moved index keeps its bytes; a moved folder keeps its file.
        if (damagedBytes.empty())
            EXPECT_EQ(readText(dir / (base + "/kept.txt")), "kept");
        else
            EXPECT_EQ(readText(dir / base), damagedBytes);
    }
}

// Another connection holds the index: the library waits its busy timeout at
// each step of the opening, so this takes about fifteen seconds.
TEST(PresetIndexRecoveryTest, ALockedIndexIsLeftAlone)
{
    // A library closed first leaves one saved preset; another connection then holds an exclusive
    // lock, so open fails as locked, moves nothing aside, and succeeds once the lock is gone.
    TempDir dir;
    StdFileSystem fs;
    {
        PresetLibrary first(configIn(dir.path()), fs);
        ASSERT_TRUE(first.open());
        ASSERT_TRUE(first.save(document("Kept"), {}).success);
    }
    Database holder;
    ASSERT_TRUE(holder.open(dir / "tesk.db", DatabaseOptions{}));
    // Exclusive locking mode together with BEGIN EXCLUSIVE keeps every other connection out until
    // close.
    ASSERT_TRUE(holder.exec("PRAGMA locking_mode=EXCLUSIVE"));
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));

    PresetLibrary library(configIn(dir.path()), fs);
    EXPECT_FALSE(library.open());
    EXPECT_EQ(library.lastError(), "database is locked");
    // No "tesk.db." name appears, so the locked index was not taken as damaged.
    EXPECT_TRUE(namesStartingWith(dir.path(), "tesk.db.").empty());

    // Closing the holder releases the lock.
    holder.close();
    ASSERT_TRUE(library.open());
    EXPECT_EQ(library.count(), 1);
}

TEST(PresetIndexRecoveryTest, AnIndexInAReadOnlyFolderIsLeftAlone)
{
    TempDir dir;
    const std::string folder = dir / "read-only";
    std::filesystem::create_directories(folder);
    // Runs in a child with a private 1 MB tmpfs; an index in a folder made read-only must neither
    // open nor be changed or moved aside, both when none exists yet and when one does.
    const auto child = testing::runWithPrivateTmpfs(folder, "size=1m", [&] {
        StdFileSystem fs;
        PresetLibraryConfig config = configIn(dir.path());
        config.dbPath = folder + "/tesk.db";
        std::string report;
        // The first round has no index; the second mounts a fresh tmpfs, which can be written, and
        // saves one preset into it.
        for (const bool withIndex : {false, true}) {
            if (withIndex) {
                // Unmounting and mounting again undoes the read-only remount of the first round.
                if (umount(folder.c_str()) != 0 || mount("tesk-test", folder.c_str(), "tmpfs", 0, "size=1m") != 0)
                    return std::string("could not mount again");
                PresetLibrary first(config, fs);
                if (!first.open() || !first.save(document("Kept"), {}).success)
                    return std::string("could not set up");
            }
            // The index bytes before the read-only open, to check afterwards that they did not
            // change.
            const std::string before = withIndex ? readText(config.dbPath) : "";
            // Remounting read-only makes the folder refuse every write, including the log and any
            // moved name.
            if (mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                return std::string("could not make it read-only");
            PresetLibrary library(config, fs);
            const bool opened = library.open();
            // Each round reports whether open succeeded, the last error, the folder's entries and,
            // with an index, whether its bytes are unchanged.
            report += std::to_string(opened) + " " + library.lastError() + " |";
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                report += " " + entry.path().filename().string();
            report += withIndex && readText(config.dbPath) == before ? " unchanged\n" : "\n";
        }
        return report;
    });
    const std::string text = child->finish();
    if (child->exitCode == testing::ChildProcess::kCannotMount)
        GTEST_SKIP() << "no private tmpfs can be mounted here";
    ASSERT_EQ(child->exitCode, 0);
    // Both opens fail; the first round leaves an empty folder, the second only the unchanged
    // tesk.db, with no log or moved file.
    EXPECT_EQ(text,
              "0 unable to open database file |\n"
              "0 unable to open database file | tesk.db unchanged\n");
}

} // namespace
} // namespace tesk::db
