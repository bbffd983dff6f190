// A process that dies in the middle of an edit or a rename, at any of its
// steps on the disk, leaves the preset readable under a name a person sees,
// and the next scan indexes it. What a dead process left under a hidden name
// goes back under the preset's name, where that name is free and once it has
// been left alone a while; only the newest version does, and none after the
// preset was deleted.

#include "lock_holding_process.h"
#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <optional>

namespace tesk::db {
namespace {

using testing::AgedFileSystem;
using testing::ChildProcess;
using testing::configIn;
using testing::Disk;
using testing::expectAFreshScanMatchesTheDisk;
using testing::kExt;
using testing::makeMeta;
using testing::readText;
using testing::SkewedClockFileSystem;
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
    DyingFileSystem(int step, Disk disk) : SteppingFileSystem(step, disk, [] { _exit(kDied); }) {}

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

std::string presetText(const std::string& name, std::vector<std::uint8_t> data)
{
    return encodeTkPreset(document(name, std::move(data)));
}

const std::vector<std::uint8_t> kPadData{1, 2, 3, 4};
const std::vector<std::uint8_t> kOtherData{7, 7};
// What an edit that died long ago left hidden beside Pad's name.
const std::vector<std::uint8_t> kStaleData{5, 5, 5};

// The state bytes of a preset file; empty when it does not decode.
std::vector<std::uint8_t> stateOf(const std::string& path)
{
    const std::string text = readText(path);
    const DecodeResult decoded = decodeTkPreset({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return decoded.success ? decoded.document.data : std::vector<std::uint8_t>{};
}

// A user folder with the presets "Pad" and "Other", indexed; no library of
// this process stays open, so that a child process can be forked safely.
// They were saved an hour ago: on a disk whose stamps have whole seconds
// (sshfs), a version written within the same second with the same size
// looks unchanged to a scan, which these tests do not look into.
void setUp(const TempDir& root)
{
    StdFileSystem files;
    PresetLibrary library(configIn(root.path()), files);
    ASSERT_TRUE(library.open()) << library.lastError();
    for (const auto& [name, data] : {std::pair{"Pad", kPadData}, std::pair{"Other", kOtherData}}) {
        ASSERT_TRUE(library.save(document(name, data), {}).success);
        const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(presetPath(root, name), anHourAgo);
    }
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
}

struct Edit {
    std::string name;
    std::string newName;
    bool overwrite;
    Disk disk;
};

// Each kind of edit, on each kind of disk.
std::vector<Edit> everyEdit()
{
    std::vector<Edit> edits;
    for (const Disk disk : testing::everyDisk()) {
        edits.push_back({"an edit in place on " + nameOf(disk), "Pad", false, disk});
        edits.push_back({"a rename on " + nameOf(disk), "Lead", false, disk});
        edits.push_back({"a rename over another preset on " + nameOf(disk), "Other", true, disk});
    }
    return edits;
}

// Runs the edit in a child process that dies after step `step`; true when
// the child finished the edit instead, with its outcome in `finished`.
bool runEditDyingAfter(const TempDir& root, const Edit& edit, int step, std::string& finished)
{
    ChildProcess child([&]() -> std::string {
        DyingFileSystem files(step, edit.disk);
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
    for (const Edit& edit : everyEdit()) {
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            SCOPED_TRACE(edit.name + ", dying after step " + std::to_string(step));
            TempDir root(testing::folderOn(edit.disk));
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

// Wherever an edit died, the presets that a person then deletes stay deleted:
// no version that the edit left hidden comes back in their place at a later
// scan, whether they were deleted right after the crash or long after it.
TEST(PresetLibraryCrashTest, PresetsDeletedAfterAnEditDiedStayDeleted)
{
    // Deletes every preset that a scan of the library lists; their paths.
    const auto deleteEveryPreset = [](const TempDir& root, FileSystem& files) {
        std::vector<std::string> deleted;
        PresetLibrary library(configIn(root.path()), files);
        EXPECT_TRUE(library.open());
        library.requestScan();
        EXPECT_TRUE(waitForScans(library, 1));
        for (const PresetRow& row : library.search({})) {
            std::string error;
            EXPECT_TRUE(library.remove(row.path, error)) << error;
            deleted.push_back(row.path);
        }
        return deleted;
    };
    for (const bool rightAfter : {true, false})
        for (const Edit& edit : everyEdit()) {
            bool finished = false;
            for (int step = 1; !finished && step < 20; ++step) {
                SCOPED_TRACE(edit.name + ", dying after step " + std::to_string(step)
                             + (rightAfter ? ", deleted right after" : ", deleted long after"));
                TempDir root(testing::folderOn(edit.disk));
                setUp(root);
                std::string outcome;
                finished = runEditDyingAfter(root, edit, step, outcome);
                StdFileSystem now;
                AgedFileSystem later;
                FileSystem& files = rightAfter ? static_cast<FileSystem&>(now) : later;
                const std::vector<std::string> deleted = deleteEveryPreset(root, files);

                PresetLibrary fresh(configIn(root.path()), later);
                ASSERT_TRUE(fresh.open());
                fresh.requestScan();
                ASSERT_TRUE(waitForScans(fresh, 1));
                const std::vector<std::string> visible = visiblePresetFilesIn(root / "presets");
                for (const std::string& path : deleted)
                    EXPECT_TRUE(std::find(visible.begin(), visible.end(), path) == visible.end())
                        << path << " came back";
                EXPECT_EQ(fresh.count(), static_cast<std::int64_t>(visible.size()));
            }
        }
}

// A version that an edit killed long ago left hidden beside a preset's name,
// which the preset has again: once a person deletes the preset, or renames
// it, that old version never comes back under the freed name, on any disk.
TEST(PresetLibraryCrashTest, AnOldHiddenVersionNeverComesBackWhereThePresetLeftItsName)
{
    enum class Action { Delete, Rename, RenameOverAnother };
    const std::vector<std::pair<std::string, Action>> actions = {
        {"deleted", Action::Delete},
        {"renamed", Action::Rename},
        {"renamed over another preset", Action::RenameOverAnother},
    };
    for (const Disk disk : testing::everyDisk())
        for (const auto& [name, action] : actions) {
            SCOPED_TRACE(name + " on " + nameOf(disk));
            TempDir root(testing::folderOn(disk));
            setUp(root);
            const std::string stale = root / ("presets/.Pad" + kExt + ".tmpab12cd");
            writeText(stale, presetText("Pad", kOtherData));

            {
                // Right away: to this session the hidden version changed just
                // now, so its scan leaves it as it is.
                testing::DiskFileSystem files(disk);
                PresetLibrary library(configIn(root.path()), files);
                ASSERT_TRUE(library.open());
                library.requestScan();
                ASSERT_TRUE(waitForScans(library, 1));
                ASSERT_TRUE(std::filesystem::exists(stale));
                std::string error;
                if (action == Action::Delete) {
                    EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
                } else {
                    const std::string newName = action == Action::Rename ? "Lead" : "Other";
                    const SaveResult renamed =
                        library.updateMetadata(presetPath(root, "Pad"), makeMeta(newName, {"new"}, "me"), {true});
                    EXPECT_TRUE(renamed.success) << renamed.error;
                }
            }
            expectAFreshScanMatchesTheDisk(root);
            EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad")));
        }
}

// A rename cut short between its two steps leaves the preset under both
// names. That happens at one point only, even where a dead edit left an old
// version hidden beside the old name: the rename retires that before it
// writes the new name.
TEST(PresetLibraryCrashTest, ARenameLeavesThePresetUnderTwoNamesOnlyBetweenItsTwoSteps)
{
    std::vector<Edit> renames;
    for (const Disk disk : {Disk::Local, Disk::NoSwap, Disk::NoSwapNoExclusiveRename})
        renames.push_back({"a rename on " + nameOf(disk), "Lead", false, disk});
    renames.push_back({"a rename over another preset on " + nameOf(Disk::Local), "Other", true, Disk::Local});
    for (const Edit& edit : renames) {
        SCOPED_TRACE(edit.name);
        int diedUnderTwoNames = 0;
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            TempDir root;
            setUp(root);
            writeText(root / ("presets/.Pad" + kExt + ".tmpab12cd"), presetText("Pad", kStaleData));
            std::string outcome;
            finished = runEditDyingAfter(root, edit, step, outcome);
            int copies = 0;
            for (const std::string& path : visiblePresetFilesIn(root / "presets"))
                copies += stateOf(path) == kPadData ? 1 : 0;
            if (!finished && copies > 1)
                ++diedUnderTwoNames;
        }
        EXPECT_TRUE(finished);
        EXPECT_EQ(diedUnderTwoNames, 1);
    }
}

// A file system on one kind of disk that counts the reads of a folder's
// names: all of them, and those on the thread that made it.
class FolderReadingFileSystem : public testing::DiskFileSystem {
public:
    using DiskFileSystem::DiskFileSystem;

    FolderListing list(const std::string& dir) const override
    {
        counted();
        return DiskFileSystem::list(dir);
    }

    std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix) const override
    {
        counted();
        return DiskFileSystem::namesIn(dir, prefix);
    }

    mutable std::atomic<int> reads{0};
    mutable std::atomic<int> callerReads{0};

private:
    void counted() const
    {
        ++reads;
        if (std::this_thread::get_id() == caller)
            ++callerReads;
    }

    const std::thread::id caller = std::this_thread::get_id();
};

bool waitUntil(const std::function<bool()>& condition, std::chrono::seconds deadline = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Where the file system swaps, a deletion or a rename reads its folder only
// where hidden versions of the preset may be: where the last scan of the
// folder found some, or where no scan has listed it yet. Where there are
// none, it costs no read, as before versions came back from hidden names;
// where there are, they are retired. Where it does not swap, another
// process's edit may have left one since, and the folder is read once: on
// another thread, unless a version is known.
TEST(PresetLibraryCrashTest, ADeletionOrRenameReadsItsFolderOnlyWhereHiddenVersionsMayBe)
{
    enum class Action { Delete, Rename, RenameOverAnother };
    const std::vector<std::pair<std::string, Action>> actions = {
        {"a deletion", Action::Delete},
        {"a rename", Action::Rename},
        {"a rename over another preset", Action::RenameOverAnother},
    };
    struct Found {
        std::string name;
        bool hiddenVersion;
        bool scanned;
        int reads;
    };
    const std::vector<Found> situations = {
        {"after a scan that found no hidden version", false, true, 0},
        {"after a scan that found a hidden version", true, true, 1},
        {"with a hidden version, before any scan", true, false, 1},
    };
    for (const Disk disk : {Disk::Local, Disk::NoSwap, Disk::NoSwapNoExclusiveRename})
        for (const auto& [actionName, action] : actions)
            for (const Found& found : situations) {
                SCOPED_TRACE(actionName + " " + found.name + " on " + nameOf(disk));
                TempDir root;
                setUp(root);
                const std::string stale = root / ("presets/.Pad" + kExt + ".tmpab12cd");
                if (found.hiddenVersion)
                    writeText(stale, presetText("Pad", kStaleData));
                const int expectedReads = disk == Disk::Local ? found.reads : 1;

                FolderReadingFileSystem files(disk);
                {
                    PresetLibrary library(configIn(root.path()), files);
                    ASSERT_TRUE(library.open());
                    if (found.scanned) {
                        library.requestScan();
                        ASSERT_TRUE(waitForScans(library, 1));
                    }
                    files.reads = 0;
                    files.callerReads = 0;
                    if (action == Action::Delete) {
                        std::string error;
                        EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
                    } else {
                        const std::string newName = action == Action::Rename ? "Lead" : "Other";
                        const SaveResult renamed = library.updateMetadata(
                            presetPath(root, "Pad"), makeMeta(newName, {"new"}, "me"), {true});
                        EXPECT_TRUE(renamed.success) << renamed.error;
                    }
                    EXPECT_EQ(files.callerReads, found.reads);
                    EXPECT_TRUE(waitUntil([&] { return files.reads >= expectedReads; }));
                    EXPECT_EQ(files.callerReads, found.reads);
                }
                EXPECT_EQ(files.reads, expectedReads);
                EXPECT_FALSE(std::filesystem::exists(stale));
                EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad")));
            }
}

// On a disk without a swap, another process's edit may leave a version of a
// preset hidden after this library's last scan of the folder: beside the
// preset, or as its only copy when the edit died in between. Deleted or
// renamed by this library then, the preset stays deleted or renamed.
TEST(PresetLibraryCrashTest, PresetsStayDeletedWhereAnotherProcessLeftAHiddenVersionSinceTheLastScan)
{
    enum class Action { Delete, Rename, RenameOverAnother };
    struct Case {
        std::string name;
        Action action;
        // The other process's edit died with the preset's only copy hidden.
        bool onlyCopyHidden;
    };
    const std::vector<Case> cases = {
        {"deleted beside an old version", Action::Delete, false},
        {"renamed beside an old version", Action::Rename, false},
        {"renamed over another preset beside an old version", Action::RenameOverAnother, false},
        {"deleted while its only copy is hidden", Action::Delete, true},
    };
    const std::vector<Disk> withoutASwap = {
        Disk::NoSwap, Disk::NoSwapNoExclusiveRename, Disk::NamesWithOwnInodes, Disk::NoHardLinks};
    for (const Disk disk : withoutASwap)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " on " + nameOf(disk));
            TempDir root;
            setUp(root);
            const std::string hidden = root / ("presets/.Pad" + kExt + ".tmpab12cd");
            {
                testing::DiskFileSystem files(disk);
                PresetLibrary library(configIn(root.path()), files);
                ASSERT_TRUE(library.open());
                library.requestScan();
                ASSERT_TRUE(waitForScans(library, 1));

                // The other process, after that scan.
                if (c.onlyCopyHidden)
                    std::filesystem::rename(presetPath(root, "Pad"), hidden);
                else
                    writeText(hidden, presetText("Pad", kStaleData));

                std::string error;
                if (c.action == Action::Delete) {
                    EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
                } else {
                    const std::string newName = c.action == Action::Rename ? "Lead" : "Other";
                    const SaveResult renamed =
                        library.updateMetadata(presetPath(root, "Pad"), makeMeta(newName, {"new"}, "me"), {true});
                    EXPECT_TRUE(renamed.success) << renamed.error;
                }
            }
            AgedFileSystem later;
            PresetLibrary fresh(configIn(root.path()), later);
            ASSERT_TRUE(fresh.open());
            fresh.requestScan();
            ASSERT_TRUE(waitForScans(fresh, 1));
            EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad"))) << "the preset came back";
            EXPECT_FALSE(fresh.byPath(presetPath(root, "Pad")));
        }
}

// A disk without a swap, whose changes are long past, where a folder's names
// are read on another thread only once the test lets it.
class HeldBackReadsFileSystem : public AgedFileSystem {
public:
    HeldBackReadsFileSystem() : AgedFileSystem(Disk::NoSwap) {}

    std::vector<std::string> namesIn(const std::string& dir, std::string_view prefix) const override
    {
        if (std::this_thread::get_id() != caller) {
            std::unique_lock<std::mutex> lock(guard);
            readsLetThrough.wait_for(lock, std::chrono::seconds(20), [this] { return letThrough; });
        }
        return AgedFileSystem::namesIn(dir, prefix);
    }

    void letReadsThrough()
    {
        {
            std::lock_guard<std::mutex> lock(guard);
            letThrough = true;
        }
        readsLetThrough.notify_all();
    }

private:
    const std::thread::id caller = std::this_thread::get_id();
    mutable std::mutex guard;
    mutable std::condition_variable readsLetThrough;
    bool letThrough = false;
};

// The folder of a deleted or renamed preset is read for the hidden versions
// that another process left after the last scan only after the deletion
// returned. A scan of this library in between never gives the old name one
// of them back.
TEST(PresetLibraryCrashTest, AScanRightAfterADeletionOrRenameGivesTheOldNameNoHiddenVersionBack)
{
    for (const bool rename : {false, true}) {
        SCOPED_TRACE(rename ? "renamed" : "deleted");
        TempDir root;
        setUp(root);
        const std::string hidden = root / ("presets/.Pad" + kExt + ".tmpab12cd");
        {
            HeldBackReadsFileSystem files;
            PresetLibrary library(configIn(root.path()), files);
            ASSERT_TRUE(library.open());
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 1));

            // The other process, after that scan.
            writeText(hidden, presetText("Pad", kStaleData));

            if (rename) {
                const SaveResult renamed =
                    library.updateMetadata(presetPath(root, "Pad"), makeMeta("Lead", {"new"}, "me"), {true});
                EXPECT_TRUE(renamed.success) << renamed.error;
            } else {
                std::string error;
                EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
            }
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 2));
            EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad"))) << "the scan gave the name back";
            EXPECT_FALSE(library.byPath(presetPath(root, "Pad")));
            files.letReadsThrough();
        }
        EXPECT_FALSE(std::filesystem::exists(hidden));
        AgedFileSystem later;
        PresetLibrary fresh(configIn(root.path()), later);
        ASSERT_TRUE(fresh.open());
        fresh.requestScan();
        ASSERT_TRUE(waitForScans(fresh, 1));
        EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad"))) << "the preset came back";
        EXPECT_FALSE(fresh.byPath(presetPath(root, "Pad")));
    }
}

// A disk without a swap that has just filled up: a file can still be moved to
// a hidden name, but none can be written or given a preset's name.
class FullDiskFileSystem : public testing::DiskFileSystem {
public:
    FullDiskFileSystem() : DiskFileSystem(Disk::NoSwap) {}

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        return full ? CreateOutcome::Failed : DiskFileSystem::writeNewFileAtomic(path, bytes);
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        return full ? CreateOutcome::Failed : DiskFileSystem::renameToNewName(from, to);
    }

    bool full = false;
};

// An edit that could neither write its new version nor put the old one back
// leaves the preset hidden, for a later scan. Deleted then, by the same
// library whose last scan found nothing hidden, it stays deleted.
TEST(PresetLibraryCrashTest, APresetThatAnEditLeftHiddenStaysDeletedOnceDeleted)
{
    TempDir root;
    setUp(root);
    FullDiskFileSystem files;
    {
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));
        files.full = true;
        EXPECT_FALSE(library.updateMetadata(presetPath(root, "Pad"), makeMeta("Pad", {"new"}, "me"), {}).success);
        files.full = false;
        ASSERT_FALSE(std::filesystem::exists(presetPath(root, "Pad"))) << "the edit left the preset hidden";
        std::string error;
        EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
    }
    AgedFileSystem later;
    PresetLibrary fresh(configIn(root.path()), later);
    ASSERT_TRUE(fresh.open());
    fresh.requestScan();
    ASSERT_TRUE(waitForScans(fresh, 1));
    EXPECT_FALSE(std::filesystem::exists(presetPath(root, "Pad")));
    EXPECT_FALSE(fresh.byPath(presetPath(root, "Pad")));
    EXPECT_TRUE(fresh.byPath(presetPath(root, "Other")));
}

// A hidden file beside a preset's name, as an edit or a write that died
// leaves one: only a version set aside while the preset had no other name
// comes back, only where nothing else has taken the name meanwhile, and only
// once it has been left alone a while. One whose name is taken becomes a
// leftover, which never comes back.
enum class Fate { ComesBack, Stays, BecomesLeftover };

struct Hidden {
    std::string name;
    // Under the user folder: the hidden file, and the name it would go back to.
    std::string path;
    std::string visible;
    std::string content;
    // A preset is already under that name.
    bool nameTaken;
    // It was set aside a moment ago, as by an edit under way.
    bool young;
    Fate fate;
};

// The hidden files of a folder that no scan gives a name: leftovers.
std::vector<std::string> leftoversIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.front() == '.' && name.find(".new") != std::string::npos)
            names.push_back(name);
    }
    return names;
}

TEST(PresetLibraryCrashTest, AScanPutsAWholeHiddenPresetBackOnlyWhereItsNameIsFree)
{
    const std::string whole = presetText("Pad", kPadData);
    const std::string pad = "Pad" + kExt;
    const std::string hiddenPad = "." + pad + ".tmpab12cd";
    const std::vector<Hidden> cases = {
        {"a whole preset, its name free", hiddenPad, pad, whole, false, false, Fate::ComesBack},
        {"a whole preset in a subfolder", "Keys/" + hiddenPad, "Keys/" + pad, whole, false, false, Fate::ComesBack},
        {"a whole preset set aside a moment ago", hiddenPad, pad, whole, false, true, Fate::Stays},
        {"a whole preset, its name taken", hiddenPad, pad, whole, true, false, Fate::BecomesLeftover},
        {"a whole preset, its name taken a moment ago", hiddenPad, pad, whole, true, true, Fate::Stays},
        // The new version of a write that died, or an old version whose
        // preset was already under another name.
        {"a whole preset that is no version set aside",
         "." + pad + ".newab12cd",
         pad,
         whole,
         false,
         false,
         Fate::Stays},
        {"half a preset", hiddenPad, pad, whole.substr(0, whole.size() / 2), false, false, Fate::Stays},
        {"half a preset, its name taken", hiddenPad, pad, whole.substr(0, whole.size() / 2), true, false, Fate::Stays},
        {"an empty file", hiddenPad, pad, "", false, false, Fate::Stays},
        {"a name of another program's", "." + pad + ".swp", pad, whole, false, false, Fate::Stays},
        {"a temporary name of another extension", ".Pad.txt.tmpab12cd", "Pad.txt", whole, false, false, Fate::Stays},
        {"in the factory folder", "Factory/" + hiddenPad, "Factory/" + pad, whole, false, false, Fate::Stays},
    };
    for (const Hidden& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string hidden = root / ("presets/" + c.path);
        const std::string visible = root / ("presets/" + c.visible);
        writeText(hidden, c.content);
        if (c.nameTaken)
            writePresetFile(visible, makeMeta("Pad", {"taken"}), kOtherData);

        AgedFileSystem files;
        if (c.young)
            files.markChangedJustNow(hidden);
        const std::string folder = std::filesystem::path(hidden).parent_path().string();
        const std::size_t leftoversBefore = leftoversIn(folder).size();
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));

        EXPECT_EQ(std::filesystem::exists(hidden), c.fate == Fate::Stays);
        EXPECT_EQ(leftoversIn(folder).size(), leftoversBefore + (c.fate == Fate::BecomesLeftover ? 1u : 0u));
        if (c.fate == Fate::ComesBack) {
            EXPECT_EQ(readText(visible), c.content);
            const std::optional<PresetRow> row = library.byPath(visible);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->tags, std::vector<std::string>{"old"});
        } else {
            if (c.fate == Fate::Stays)
                EXPECT_EQ(readText(hidden), c.content);
            EXPECT_EQ(std::filesystem::exists(visible), c.nameTaken);
        }
        if (c.nameTaken)
            EXPECT_EQ(library.load(visible).document.data, kOtherData);
        EXPECT_EQ(library.count(), c.fate == Fate::ComesBack || c.nameTaken ? 1 : 0);
    }
}

// A file server's clock may be minutes off this machine's, either way. A
// version set aside a moment ago is still on its way there, and one left
// alone a while has settled, as the server's own clock tells.
TEST(PresetLibraryCrashTest, AHiddenVersionSettlesByTheFileSystemsOwnClock)
{
    using std::chrono::minutes;
    struct Case {
        std::string name;
        minutes skew;
        bool leftAlone;
        bool nameTaken;
        Fate fate;
    };
    const std::vector<Case> cases = {
        {"set aside a moment ago, the server 5 minutes behind", minutes(-5), false, false, Fate::Stays},
        {"set aside a moment ago beside its name, the server 5 minutes behind", minutes(-5), false, true, Fate::Stays},
        {"set aside a moment ago, the server 5 minutes ahead", minutes(5), false, false, Fate::Stays},
        {"left alone, the server 5 minutes behind", minutes(-5), true, false, Fate::ComesBack},
        {"left alone, the server 5 minutes ahead", minutes(5), true, false, Fate::ComesBack},
        {"left alone beside its name, the server 5 minutes ahead", minutes(5), true, true, Fate::BecomesLeftover},
    };
    const std::string whole = presetText("Pad", kPadData);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string folder = root / "presets";
        const std::string hidden = root / ("presets/.Pad" + kExt + ".tmpab12cd");
        const std::string visible = presetPath(root, "Pad");
        writeText(hidden, whole);
        if (c.nameTaken)
            writePresetFile(visible, makeMeta("Pad", {"taken"}), kOtherData);

        SkewedClockFileSystem files(c.skew);
        if (c.leftAlone)
            files.markLeftAlone(hidden);
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));

        EXPECT_EQ(std::filesystem::exists(hidden), c.fate == Fate::Stays);
        EXPECT_EQ(leftoversIn(folder).size(), c.fate == Fate::BecomesLeftover ? 1u : 0u);
        if (c.fate == Fate::ComesBack)
            EXPECT_EQ(readText(visible), whole);
        else
            EXPECT_EQ(std::filesystem::exists(visible), c.nameTaken);
        if (c.nameTaken)
            EXPECT_EQ(stateOf(visible), kOtherData);
    }
}

// Several hidden versions of one preset, as edits that died one after the
// other leave them: only the newest whole one may come back, and not before
// a newer file that is still on its way has settled. The ones it replaces
// become leftovers.
TEST(PresetLibraryCrashTest, OnlyTheNewestWholeHiddenVersionComesBack)
{
    enum class Newest { Whole, Half, HeldByALiveEdit, ChangedJustNow };
    struct Case {
        std::string name;
        Newest newest;
        bool nameTaken;
        // What is under the name after the scan: the older or the newer
        // version's state, or nothing.
        std::vector<std::uint8_t> underTheName;
        bool olderBecomesLeftover;
    };
    const std::vector<std::uint8_t> olderData{1, 1};
    const std::vector<std::uint8_t> newerData{2, 2};
    const std::vector<Case> cases = {
        {"the newer one whole", Newest::Whole, false, newerData, true},
        {"the newer one half a preset", Newest::Half, false, olderData, false},
        {"the newer one held by a live edit", Newest::HeldByALiveEdit, false, {}, false},
        {"the newer one changed just now", Newest::ChangedJustNow, false, {}, false},
        {"the name taken", Newest::Whole, true, kOtherData, true},
    };
    // Named both ways round, so that no order of names can pass for the order
    // of versions.
    for (const bool olderFirst : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (olderFirst ? ", the older one named first" : ", the newer one named first"));
            TempDir root;
            const std::string visible = presetPath(root, "Pad");
            const std::string older = root / ("presets/.Pad" + kExt + (olderFirst ? ".tmpaaaaaa" : ".tmpvvvvvv"));
            const std::string newer = root / ("presets/.Pad" + kExt + (olderFirst ? ".tmpvvvvvv" : ".tmpaaaaaa"));
            writeText(older, presetText("Pad", olderData));
            const std::string newerText = presetText("Pad", newerData);
            writeText(newer, c.newest == Newest::Half ? newerText.substr(0, newerText.size() / 2) : newerText);
            std::filesystem::last_write_time(older, std::filesystem::last_write_time(newer) - std::chrono::hours(1));
            if (c.nameTaken)
                writePresetFile(visible, makeMeta("Pad", {"taken"}), kOtherData);

            AgedFileSystem files;
            if (c.newest == Newest::ChangedJustNow)
                files.markChangedJustNow(newer);
            std::optional<test::LockHoldingProcess> edit;
            if (c.newest == Newest::HeldByALiveEdit)
                edit.emplace(newer);
            PresetLibrary library(configIn(root.path()), files);
            ASSERT_TRUE(library.open());
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 1));

            if (c.underTheName.empty())
                EXPECT_FALSE(std::filesystem::exists(visible));
            else
                EXPECT_EQ(stateOf(visible), c.underTheName);
            EXPECT_EQ(std::filesystem::exists(older), !c.olderBecomesLeftover && c.underTheName != olderData);
            const std::size_t leftovers = (c.olderBecomesLeftover ? 1u : 0u) + (c.nameTaken ? 1u : 0u);
            EXPECT_EQ(leftoversIn(root / "presets").size(), leftovers);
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

    AgedFileSystem files;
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

// A disk without hard links on which the process dies, as by kill -9, the
// moment it has claimed a new name with an empty file, before it renamed its
// file over the claim: the claim is the one step that looks at a descriptor
// through the system calls that the disk doubles replace.
class DyingInAClaimFileSystem : public AgedFileSystem {
public:
    DyingInAClaimFileSystem() : AgedFileSystem(Disk::NoHardLinks) {}

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        const native::SystemCallsScope dying(&calls());
        return native::writeNewFile(path, bytes, native::NewNameBy::Link);
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        const native::SystemCallsScope dying(&calls());
        return native::renameNoReplace(from, to, native::NewNameBy::Link);
    }

private:
    static const native::SystemCalls& calls()
    {
        static const native::SystemCalls dying = testing::doubles::callsWith([](native::SystemCalls& c) {
            c.link = testing::doubles::linkRefused;
            c.fstat = [](int, struct stat*) -> int { _exit(kDied); };
        });
        return dying;
    }
};

// The hidden versions of Pad (asideSiblingOf) in the user folder.
std::vector<std::string> hiddenVersionsOfPad(const TempDir& root)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root / "presets")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".Pad" + kExt + ".tmp"))
            names.push_back(name);
    }
    return names;
}

// Without hard links, a process killed between claiming a preset's name and
// renaming its file over the claim leaves an empty file under the name. Where
// the preset's only copy was hidden meanwhile, by an edit in place or by a
// scan giving a version its name back, a scan of a later session gives it
// its name back over that file, whole.
TEST(PresetLibraryCrashTest, APresetSetAsideComesBackOverTheEmptyClaimOfAKilledWriter)
{
    enum class Killed { Edit, Scan };
    for (const Killed killed : {Killed::Edit, Killed::Scan}) {
        SCOPED_TRACE(killed == Killed::Edit ? "an edit in place" : "a scan giving a version back");
        TempDir root;
        setUp(root);
        const std::string pad = presetPath(root, "Pad");
        if (killed == Killed::Scan)
            std::filesystem::rename(pad, root / ("presets/.Pad" + kExt + ".tmpab12cd"));

        ChildProcess child([&]() -> std::string {
            DyingInAClaimFileSystem files;
            PresetLibrary library(configIn(root.path()), files);
            if (!library.open())
                return "could not open";
            if (killed == Killed::Scan) {
                library.requestScan();
                waitForScans(library, 1);
                return "scanned";
            }
            const SaveResult result = library.updateMetadata(pad, makeMeta("Pad", {"new"}, "me"), {});
            return result.success ? "success" : "failure: " + result.error;
        });
        const std::string outcome = child.finish();
        ASSERT_EQ(child.exitCode, kDied) << outcome;
        ASSERT_TRUE(std::filesystem::exists(pad));
        ASSERT_EQ(std::filesystem::file_size(pad), 0u);
        ASSERT_EQ(hiddenVersionsOfPad(root).size(), 1u);

        AgedFileSystem later(Disk::NoHardLinks);
        PresetLibrary fresh(configIn(root.path()), later);
        ASSERT_TRUE(fresh.open());
        fresh.requestScan();
        ASSERT_TRUE(waitForScans(fresh, 1));
        EXPECT_EQ(stateOf(pad), kPadData);
        const std::optional<PresetRow> row = fresh.byPath(pad);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->tags, std::vector<std::string>{"old"});
        EXPECT_EQ(fresh.count(), 2);
        EXPECT_TRUE(hiddenVersionsOfPad(root).empty());
    }
}

// An empty file under the name of a preset whose whole version is hidden:
// only a claim that nobody holds and that has been left alone a while is a
// dead writer's, and gives way to the version; a live writer's stays, and
// the version waits for what that writer puts there. A whole preset under
// the name keeps it, and the version becomes a leftover.
TEST(PresetLibraryCrashTest, OnlyTheEmptyClaimOfADeadWriterGivesWayToAHiddenVersion)
{
    enum class UnderTheName { DeadClaim, HeldClaim, YoungClaim, Preset };
    struct Case {
        std::string name;
        UnderTheName underTheName;
        bool versionWhole;
        Fate fate;
    };
    const std::vector<Case> cases = {
        {"a claim left alone by a dead writer", UnderTheName::DeadClaim, true, Fate::ComesBack},
        {"a claim held by a live writer", UnderTheName::HeldClaim, true, Fate::Stays},
        {"a claim made a moment ago", UnderTheName::YoungClaim, true, Fate::Stays},
        {"a whole preset", UnderTheName::Preset, true, Fate::BecomesLeftover},
        {"a dead writer's claim, the version half a preset", UnderTheName::DeadClaim, false, Fate::Stays},
    };
    const std::string whole = presetText("Pad", kPadData);
    for (const Disk disk : {Disk::Local, Disk::NoHardLinks})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " on " + nameOf(disk));
            TempDir root;
            const std::string folder = root / "presets";
            const std::string visible = presetPath(root, "Pad");
            const std::string hidden = root / ("presets/.Pad" + kExt + ".tmpab12cd");
            writeText(hidden, c.versionWhole ? whole : whole.substr(0, whole.size() / 2));
            if (c.underTheName == UnderTheName::Preset)
                writePresetFile(visible, makeMeta("Pad", {"taken"}), kOtherData);
            else
                writeText(visible, "");

            AgedFileSystem files(disk);
            if (c.underTheName == UnderTheName::YoungClaim)
                files.markChangedJustNow(visible);
            std::optional<test::LockHoldingProcess> writer;
            if (c.underTheName == UnderTheName::HeldClaim) {
                writer.emplace(visible);
                ASSERT_TRUE(writer->isHolding());
            }
            PresetLibrary library(configIn(root.path()), files);
            ASSERT_TRUE(library.open());
            library.requestScan();
            ASSERT_TRUE(waitForScans(library, 1));

            EXPECT_EQ(std::filesystem::exists(hidden), c.fate == Fate::Stays);
            EXPECT_EQ(leftoversIn(folder).size(), c.fate == Fate::BecomesLeftover ? 1u : 0u);
            EXPECT_EQ(hiddenVersionsOfPad(root).size(), c.fate == Fate::Stays ? 1u : 0u);
            if (c.fate == Fate::ComesBack) {
                EXPECT_EQ(readText(visible), whole);
                EXPECT_TRUE(library.byPath(visible));
            } else if (c.underTheName == UnderTheName::Preset) {
                EXPECT_EQ(stateOf(visible), kOtherData);
            } else {
                EXPECT_EQ(readText(visible), "");
                EXPECT_FALSE(library.byPath(visible));
            }
        }
}

// An empty claim that no version comes back over refuses a new preset its
// name as taken, which the person may then overwrite.
TEST(PresetLibraryCrashTest, ASaveWithOverwriteTakesTheNameOfAnEmptyClaim)
{
    TempDir root;
    const std::string visible = presetPath(root, "Pad");
    writeText(visible, "");
    AgedFileSystem files(Disk::NoHardLinks);
    PresetLibrary library(configIn(root.path()), files);
    ASSERT_TRUE(library.open());
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
    EXPECT_EQ(library.count(), 0);

    const SaveResult refused = library.save(document("Pad", kPadData), {});
    EXPECT_FALSE(refused.success);
    EXPECT_TRUE(refused.alreadyExists);
    const SaveResult saved = library.save(document("Pad", kPadData), {true});
    EXPECT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(stateOf(visible), kPadData);
    EXPECT_TRUE(library.byPath(visible));
}

} // namespace
} // namespace tesk::db
