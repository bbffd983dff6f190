// A process that dies in the middle of an edit or a rename, at any of its
// steps on the disk, leaves the preset readable under a name a person sees,
// and the next scan indexes it. And what a dead process left under a hidden
// name goes back under the preset's name, where that name is free.

#include "lock_holding_process.h"
#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>


namespace tesk::db {
namespace {

using testing::ChildProcess;
using testing::configIn;
using testing::expectAFreshScanMatchesTheDisk;
using testing::kExt;
using testing::makeMeta;
using testing::readText;
using testing::TempDir;
using testing::visiblePresetFilesIn;
using testing::waitForScans;
using testing::writePresetFile;
using testing::writeText;

constexpr int kDied = 42;

// A file system that ends the process, as kill -9 would, right after its
// k-th step on the disk. A write that dies halfway leaves its temporary
// file, whole and on the disk, beside the name it did not reach.
class DyingFileSystem : public testing::SteppingFileSystem {
public:
    DyingFileSystem(int step, bool canSwap) : SteppingFileSystem(step, canSwap, [] { _exit(kDied); }) {}

private:
    void atHalfway(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        if (isNextStep())
            StdFileSystem::writeTemporarySibling(path, bytes);
        stepDone();
    }
};

std::string presetPath(const TempDir& root, const std::string& name)
{
    return root / ("presets/" + name + kExt);
}

PresetDocument document(const std::string& name, std::vector<std::uint8_t> data)
{
    PresetDocument doc;
    doc.meta = makeMeta(name, {"old"}, "me");
    doc.data = std::move(data);
    return doc;
}

const std::vector<std::uint8_t> kPadData{1, 2, 3, 4};
const std::vector<std::uint8_t> kOtherData{7, 7};

// The state bytes of a preset file; empty when it does not decode.
std::vector<std::uint8_t> stateOf(const std::string& path)
{
    const std::string text = readText(path);
    const DecodeResult decoded = decodeTkPreset({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return decoded.success ? decoded.document.data : std::vector<std::uint8_t>{};
}

// A user folder with the presets "Pad" and "Other", indexed; no library of
// this process stays open, so that a child process can be forked safely.
void setUp(const TempDir& root)
{
    StdFileSystem files;
    PresetLibrary library(configIn(root.path()), files);
    ASSERT_TRUE(library.open()) << library.lastError();
    ASSERT_TRUE(library.save(document("Pad", kPadData), {}).success);
    ASSERT_TRUE(library.save(document("Other", kOtherData), {}).success);
}

struct Edit {
    std::string name;
    std::string newName;
    bool overwrite;
    bool canSwap;
};

// Runs the edit in a child process that dies after step `step`; true when
// the child finished the edit instead, with its outcome in `finished`.
bool runEditDyingAfter(const TempDir& root, const Edit& edit, int step, std::string& finished)
{
    ChildProcess child([&]() -> std::string {
        DyingFileSystem files(step, edit.canSwap);
        PresetLibrary library(configIn(root.path()), files);
        if (!library.open())
            return "could not open";
        const SaveResult result =
            library.updateMetadata(presetPath(root, "Pad"), makeMeta(edit.newName, {"new"}, "me"), {edit.overwrite});
        return result.success ? "success" : "failure: " + result.error;
    });
    finished = child.finish();
    if (child.exitCode != 0 && child.exitCode != kDied)
        ADD_FAILURE() << "the child ended with " << child.exitCode;
    return child.exitCode == 0;
}

// What the next session finds after a scan: the preset "Pad" with its state,
// under its old name or its new one, and every preset a person sees is
// indexed as the file holds it. The preset that a rename may replace has its
// own state or Pad's.
void expectTheNextSessionFindsThePreset(const TempDir& root, const Edit& edit)
{
    expectAFreshScanMatchesTheDisk(root);

    const std::vector<std::string> visible = visiblePresetFilesIn(root / "presets");
    int padCopies = 0;
    for (const std::string& path : visible) {
        SCOPED_TRACE(path);
        const std::vector<std::uint8_t> data = stateOf(path);
        if (data == kPadData)
            ++padCopies;
        else
            EXPECT_EQ(data, kOtherData);
    }
    EXPECT_GE(padCopies, 1);
    const bool padVisible = std::find(visible.begin(), visible.end(), presetPath(root, "Pad")) != visible.end();
    const bool renamedVisible =
        std::find(visible.begin(), visible.end(), presetPath(root, edit.newName)) != visible.end();
    EXPECT_TRUE(padVisible || renamedVisible);
    if (edit.newName != "Other")
        EXPECT_TRUE(std::find(visible.begin(), visible.end(), presetPath(root, "Other")) != visible.end());
}

TEST(PresetLibraryCrashTest, APresetStaysUnderAVisibleNameWhereverAnEditDies)
{
    const std::vector<Edit> edits = {
        {"an edit in place", "Pad", false, true},
        {"an edit in place without a swap", "Pad", false, false},
        {"a rename", "Lead", false, true},
        {"a rename without a swap", "Lead", false, false},
        {"a rename over another preset", "Other", true, true},
        {"a rename over another preset without a swap", "Other", true, false},
    };
    for (const Edit& edit : edits) {
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            SCOPED_TRACE(edit.name + ", dying after step " + std::to_string(step));
            TempDir root;
            setUp(root);
            std::string outcome;
            finished = runEditDyingAfter(root, edit, step, outcome);
            if (finished)
                EXPECT_EQ(outcome, "success");
            expectTheNextSessionFindsThePreset(root, edit);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        EXPECT_TRUE(finished) << edit.name << " never finished";
    }
}

// A hidden file beside a preset's name, as an edit or a write that died
// leaves one: only a version set aside while the preset had no other name
// comes back, and only where nothing else has taken the name meanwhile.
struct Hidden {
    std::string name;
    // Under the user folder: the hidden file, and the name it would go back to.
    std::string path;
    std::string visible;
    std::string content;
    // A preset is already under that name.
    bool nameTaken;
    bool comesBack;
};

std::string presetText(const std::string& name, std::vector<std::uint8_t> data)
{
    return encodeTkPreset(document(name, std::move(data)));
}

TEST(PresetLibraryCrashTest, AScanPutsAWholeHiddenPresetBackOnlyWhereItsNameIsFree)
{
    const std::string whole = presetText("Pad", kPadData);
    const std::string pad = "Pad" + kExt;
    const std::string hiddenPad = "." + pad + ".tmpab12cd";
    const std::vector<Hidden> cases = {
        {"a whole preset, its name free", hiddenPad, pad, whole, false, true},
        {"a whole preset in a subfolder", "Keys/" + hiddenPad, "Keys/" + pad, whole, false, true},
        {"a whole preset, its name taken", hiddenPad, pad, whole, true, false},
        // The new version of a write that died, or an old version whose
        // preset was already under another name.
        {"a whole preset that is no version set aside", "." + pad + ".newab12cd", pad, whole, false, false},
        {"half a preset", hiddenPad, pad, whole.substr(0, whole.size() / 2), false, false},
        {"an empty file", hiddenPad, pad, "", false, false},
        {"a name of another program's", "." + pad + ".swp", pad, whole, false, false},
        {"a temporary name of another extension", ".Pad.txt.tmpab12cd", "Pad.txt", whole, false, false},
        {"in the factory folder", "Factory/" + hiddenPad, "Factory/" + pad, whole, false, false},
    };
    for (const Hidden& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string hidden = root / ("presets/" + c.path);
        const std::string visible = root / ("presets/" + c.visible);
        writeText(hidden, c.content);
        if (c.nameTaken)
            writePresetFile(visible, makeMeta("Pad", {"taken"}), kOtherData);

        StdFileSystem files;
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));

        EXPECT_EQ(std::filesystem::exists(hidden), !c.comesBack);
        if (c.comesBack) {
            EXPECT_EQ(readText(visible), c.content);
            const std::optional<PresetRow> row = library.byPath(visible);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->tags, std::vector<std::string>{"old"});
        } else {
            EXPECT_EQ(readText(hidden), c.content);
            EXPECT_EQ(std::filesystem::exists(visible), c.nameTaken);
        }
        if (c.nameTaken)
            EXPECT_EQ(library.load(visible).document.data, kOtherData);
        EXPECT_EQ(library.count(), c.comesBack || c.nameTaken ? 1 : 0);
    }
}

// A whole preset under a hidden name whose write still holds it (a save of
// another process, about to give it its name) is left to that write; once
// the write has died, the next scan puts it back.
TEST(PresetLibraryCrashTest, AHiddenPresetThatAWriteStillHoldsIsLeftToIt)
{
    TempDir root;
    const std::string hidden = root / ("presets/.Pad" + kExt + ".tmpab12cd");
    writeText(hidden, presetText("Pad", kPadData));

    test::LockHoldingProcess writer(hidden);
    ASSERT_TRUE(writer.isHolding());

    StdFileSystem files;
    PresetLibrary library(configIn(root.path()), files);
    ASSERT_TRUE(library.open());
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
    EXPECT_TRUE(std::filesystem::exists(hidden));
    EXPECT_EQ(library.count(), 0);

    writer.kill();
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 2));
    EXPECT_FALSE(std::filesystem::exists(hidden));
    EXPECT_TRUE(library.byPath(presetPath(root, "Pad")));
}

} // namespace
} // namespace tesk::db
