// Several writers on one presets folder and one index: another instance of the
// library, or another program, writes a preset in the middle of a save or an
// edit. The file system below runs that writer's step at a chosen point
// between the library's own file calls, so each window is hit every time.

#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <iostream>

#include <functional>
#include <optional>
#include <thread>

namespace tesk::db {
namespace {

using testing::configIn;
using testing::Disk;
using testing::expectAFreshScanMatchesTheDisk;
using testing::kExt;
using testing::makeMeta;
using testing::TempDir;
using testing::visiblePresetFilesIn;
using testing::waitForScans;
using testing::writePresetFile;

// A file system that runs another writer's step once, at a chosen point:
// right after a path was read, right before it was written (by either atomic
// write, or by a temporary file written beside it), right after it was
// written (by either atomic write, or by a swap or a rename that put a file
// under it), or right after it was renamed away. The step runs on a thread of its own, as
// another writer would, and the call goes on once it is done.
class InterleavingFileSystem : public testing::DiskFileSystem {
public:
    using Step = std::function<void()>;

    explicit InterleavingFileSystem(Disk disk = Disk::Local) : DiskFileSystem(disk) {}

    void afterReading(const std::string& path, Step step) { arm(read, path, std::move(step)); }
    void beforeWriting(const std::string& path, Step step) { arm(beforeWrite, path, std::move(step)); }
    void afterWriting(const std::string& path, Step step) { arm(afterWrite, path, std::move(step)); }
    void afterRenaming(const std::string& from, Step step) { arm(afterRename, from, std::move(step)); }

    // True once every armed step ran.
    bool allStepsRan() const
    {
        return read.empty() && beforeWrite.empty() && afterWrite.empty() && afterRename.empty();
    }

    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        auto bytes = DiskFileSystem::readFile(path);
        runIfArmed(read, path);
        return bytes;
    }

    bool writeFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        runIfArmed(beforeWrite, path);
        const bool written = DiskFileSystem::writeFileAtomic(path, bytes);
        runIfArmed(afterWrite, path);
        return written;
    }

    CreateOutcome writeNewFileAtomic(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        runIfArmed(beforeWrite, path);
        const CreateOutcome written = DiskFileSystem::writeNewFileAtomic(path, bytes);
        runIfArmed(afterWrite, path);
        return written;
    }

    std::optional<std::string> writeTemporarySibling(const std::string& path,
                                                     std::span<const std::uint8_t> bytes) override
    {
        runIfArmed(beforeWrite, path);
        return DiskFileSystem::writeTemporarySibling(path, bytes);
    }

    ExchangeOutcome exchange(const std::string& a, const std::string& b) override
    {
        const ExchangeOutcome swapped = DiskFileSystem::exchange(a, b);
        // A swap that did not happen put nothing under the name.
        if (swapped == ExchangeOutcome::Exchanged)
            runIfArmed(afterWrite, b);
        return swapped;
    }

    CreateOutcome renameToNewName(const std::string& from, const std::string& to) override
    {
        const CreateOutcome renamed = DiskFileSystem::renameToNewName(from, to);
        runIfArmed(afterRename, from);
        runIfArmed(afterWrite, to);
        return renamed;
    }

    bool renameOver(const std::string& from, const std::string& to) override
    {
        const bool renamed = DiskFileSystem::renameOver(from, to);
        runIfArmed(afterRename, from);
        runIfArmed(afterWrite, to);
        return renamed;
    }

private:
    struct Point {
        std::string path;
        Step step;
        bool empty() const { return !step; }
    };

    void arm(Point& point, const std::string& path, Step step)
    {
        point.path = path;
        point.step = std::move(step);
    }

    void runIfArmed(Point& point, const std::string& path) const
    {
        if (point.empty() || point.path != path)
            return;
        const Step step = std::move(point.step);
        point.step = nullptr;
        std::thread(step).join();
    }

    mutable Point read;
    mutable Point beforeWrite;
    mutable Point afterWrite;
    mutable Point afterRename;
};

PresetDocument document(const std::string& name,
                        const std::string& author,
                        std::vector<std::string> tags,
                        std::vector<std::uint8_t> data)
{
    PresetDocument doc;
    doc.meta = makeMeta(name, std::move(tags), author);
    doc.data = std::move(data);
    return doc;
}

// Everything in the user folder but its preset files and folders: what a
// write or an edit may have left behind.
std::vector<std::string> leftoversIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (!entry.is_directory() && entry.path().extension() != kExt)
            names.push_back(entry.path().filename().string());
    return names;
}

// The other writer: a second library on the same folder and index, or a
// program that writes the file itself.
enum class Other { Instance, Program };

std::string nameOf(Other other)
{
    return other == Other::Instance ? "another instance" : "another program";
}

std::string nameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Writes `name` as the other writer, with author "other", tags {b} and the
// data {5, 5}: what must survive, and what the index must show.
// False where the mount refused their save under a name just deleted (see
// networkMountRefusesANameJustFreed).
bool otherWriterSaves(Other other, const TempDir& root, PresetLibrary& instance, const std::string& name)
{
    const PresetDocument theirs = document(name, "other", {"b"}, {5, 5});
    const std::string path = root / ("presets/" + name + kExt);
    const bool nameJustFreed = !std::filesystem::exists(path);
    if (other == Other::Program) {
        writePresetFile(path, theirs.meta, theirs.data);
        if (nameJustFreed && testing::networkMountRefusesANameJustFreed() && !std::filesystem::exists(path))
            return false;
        return true;
    }
    const SaveResult saved = instance.save(theirs, {true});
    if (!saved.success && nameJustFreed && testing::networkMountRefusesANameJustFreed())
        return false;
    EXPECT_TRUE(saved.success) << saved.error;
    return true;
}

// This library and another instance on one folder of one kind of disk.
struct Writers {
    TempDir root;
    InterleavingFileSystem files;
    PresetLibrary mine{configIn(root.path()), files};
    testing::DiskFileSystem otherFiles;
    PresetLibrary other{configIn(root.path()), otherFiles};

    explicit Writers(Disk disk) : root(testing::folderOn(disk)), files(disk), otherFiles(disk)
    {
        EXPECT_TRUE(mine.open()) << mine.lastError();
        EXPECT_TRUE(other.open()) << other.lastError();
    }

    std::string path(const std::string& name) const { return root / ("presets/" + name + kExt); }

    // The preset as this instance saved it: author "mine", tags {m}, data {1}.
    void saveMine(const std::string& name)
    {
        const SaveResult saved = mine.save(document(name, "mine", {"m"}, {1}), {});
        ASSERT_TRUE(saved.success) << saved.error;
    }

    LoadResult file(const std::string& name) const { return mine.load(path(name)); }
};

// Another writer replaces the file right after this library wrote it, before
// the library indexes it. The row must not take that file's stamp with this
// write's texts: a scan would then never read the file again.
TEST(PresetLibraryWritersTest, ARowNeverTakesTheStampOfAFileAnotherWriterPutInPlace)
{
    using Write = std::function<SaveResult(Writers&)>;
    struct Case {
        std::string name;
        std::string written;
        bool savedBefore;
        Write write;
    };
    const std::vector<Case> cases = {
        {"a save of a new name", "Race", false,
         [](Writers& w) { return w.mine.save(document("Race", "mine", {"m"}, {1}), {}); }},
        {"a save with overwrite", "Race", true,
         [](Writers& w) {
             return w.mine.save(document("Race", "mine", {"m", "n"}, {2}), {true});
         }},
        {"an edit in place", "Race", true,
         [](Writers& w) {
             return w.mine.updateMetadata(w.path("Race"), makeMeta("Race", {"m", "n"}, "mine"), {});
         }},
        {"an edit that renames", "Renamed", true,
         [](Writers& w) { return w.mine.updateMetadata(w.path("Race"), makeMeta("Renamed", {"m"}, "mine"), {}); }},
    };
    // A failed assertion ends one case only.
    const auto run = [](const Case& c, Other other, Disk disk) {
        Writers w(disk);
        if (c.savedBefore)
            w.saveMine("Race");
        w.files.afterWriting(w.path(c.written), [&] { otherWriterSaves(other, w.root, w.other, c.written); });

        const SaveResult mine = c.write(w);
        EXPECT_TRUE(mine.success) << mine.error;
        EXPECT_TRUE(w.files.allStepsRan());

        const LoadResult file = w.file(c.written);
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(file.document.meta.author, "other");
        expectAFreshScanMatchesTheDisk(w.root);
    };
    for (const Disk disk : testing::everyDisk())
        for (const Case& c : cases)
            for (const Other other : {Other::Instance, Other::Program}) {
                SCOPED_TRACE(c.name + ", " + nameOf(other) + " on " + nameOf(disk));
                run(c, other, disk);
            }
}

// Another writer saves the preset while this library edits it. An edit
// replaces or removes only the version it loaded: the other writer's save
// stays on disk, in the index after a scan, and the edit either fails with
// a reason or applies to what it loaded without touching the other file.
TEST(PresetLibraryWritersTest, AnEditNeverRemovesOrReplacesAnotherWritersSave)
{
    enum class Point { AfterReading, BeforeWriting, AfterWriting };
    struct Case {
        std::string name;
        std::string newName;
        Point point;
        bool editSucceeds;
    };
    const std::vector<Case> cases = {
        // Between loading the preset and putting the new version in place.
        {"an edit in place, the other save after the load", "Race", Point::AfterReading, false},
        {"an edit in place, the other save just before the write", "Race", Point::BeforeWriting, false},
        {"a rename, the other save after the load", "Renamed", Point::AfterReading, false},
        // The old name is never free: the other save replaces the loaded
        // version there just as well, and the new name is undone.
        {"a rename, the other save after the new name was written", "Renamed", Point::AfterWriting, false},
    };
    // A failed assertion ends one case only.
    const auto run = [](const Case& c, Other other, Disk disk) {
        Writers w(disk);
        w.saveMine("Race");
        const auto step = [&] { otherWriterSaves(other, w.root, w.other, "Race"); };
        const std::string at = c.point == Point::AfterWriting ? w.path(c.newName) : w.path("Race");
        switch (c.point) {
        case Point::AfterReading:
            w.files.afterReading(at, step);
            break;
        case Point::BeforeWriting:
            w.files.beforeWriting(at, step);
            break;
        case Point::AfterWriting:
            w.files.afterWriting(at, step);
            break;
        }

        const SaveResult edit = w.mine.updateMetadata(w.path("Race"), makeMeta(c.newName, {"m", "n"}, "mine"), {});
        EXPECT_TRUE(w.files.allStepsRan());
        EXPECT_EQ(edit.success, c.editSucceeds) << edit.error;
        if (!c.editSucceeds)
            EXPECT_EQ(edit.error, "the preset file was changed by another program while it was being edited; "
                                  "the edit was not saved");

        const LoadResult theirs = w.file("Race");
        ASSERT_TRUE(theirs.success) << theirs.error;
        EXPECT_EQ(theirs.document.meta.author, "other");
        EXPECT_EQ(theirs.document.meta.tags, std::vector<std::string>{"b"});
        EXPECT_EQ(theirs.document.data, (std::vector<std::uint8_t>{5, 5}));
        if (c.newName != "Race") {
            const LoadResult renamed = w.file(c.newName);
            EXPECT_EQ(renamed.success, c.editSucceeds);
            if (renamed.success)
                EXPECT_EQ(renamed.document.data, std::vector<std::uint8_t>{1});
        }
        EXPECT_EQ(leftoversIn(w.root / "presets"), std::vector<std::string>{});
        expectAFreshScanMatchesTheDisk(w.root);
    };
    for (const Disk disk : testing::everyDisk())
        for (const Case& c : cases)
            for (const Other other : {Other::Instance, Other::Program}) {
                SCOPED_TRACE(c.name + ", " + nameOf(other) + " on " + nameOf(disk));
                run(c, other, disk);
            }
}

// A second writer saves the preset after the edit loaded it, and a third
// writes it again while the edit holds the second one's version aside to
// compare it (an edit in place has swapped its own version in by then, a
// rename has moved the old name away). Nothing replaces the third one's file,
// and the second one's version is kept beside it, under the name the error
// gives. Only a disk with a swap holds a version aside in an edit in place,
// and only one that renames to a free name in a rename.
TEST(PresetLibraryWritersTest, AVersionTakenAsideNeverReplacesAThirdWritersFile)
{
    // A failed assertion ends one case only.
    const auto run = [](const std::string& newName, Disk disk) {
        Writers w(disk);
        w.saveMine("Race");
        w.files.afterReading(w.path("Race"), [&] { otherWriterSaves(Other::Instance, w.root, w.other, "Race"); });
        const auto thirdWriterWrites = [&] {
            // A size of its own: where stamps have whole seconds (sshfs, exFAT), a
            // version of the second one's size written within its second would
            // look unchanged to the scan below.
            writePresetFile(w.path("Race"), makeMeta("Race", {"c"}, "a third writer"), {7, 7, 7});
        };
        if (newName == "Race")
            w.files.afterWriting(w.path("Race"), thirdWriterWrites);
        else
            w.files.afterRenaming(w.path("Race"), thirdWriterWrites);

        const SaveResult edit = w.mine.updateMetadata(w.path("Race"), makeMeta(newName, {"n"}, "mine"), {});
        EXPECT_TRUE(w.files.allStepsRan());
        EXPECT_FALSE(edit.success);
        const std::string changed = "the preset file was changed by another program while it was being edited; "
                                    "the edit was not saved; the version found was kept as ";
        ASSERT_EQ(edit.error.substr(0, changed.size()), changed);
        const std::string kept = edit.error.substr(changed.size());
        EXPECT_EQ(leftoversIn(w.root / "presets"), std::vector<std::string>{nameOf(kept)});

        const LoadResult third = w.file("Race");
        ASSERT_TRUE(third.success) << third.error;
        EXPECT_EQ(third.document.data, (std::vector<std::uint8_t>{7, 7, 7}));
        const LoadResult second = w.mine.load(kept);
        ASSERT_TRUE(second.success) << second.error;
        EXPECT_EQ(second.document.data, (std::vector<std::uint8_t>{5, 5}));
        EXPECT_EQ(visiblePresetFilesIn(w.root / "presets"), std::vector<std::string>{w.path("Race")});
        expectAFreshScanMatchesTheDisk(w.root);
    };
    for (const Disk disk : testing::everyDisk())
        for (const std::string newName : {"Race", "Renamed"}) {
            if (newName == "Race" ? !testing::swapsFiles(disk) : !testing::renamesToAFreeName(disk))
                continue;
            SCOPED_TRACE(newName + " on " + nameOf(disk));
            run(newName, disk);
        }
}

// Another writer saves the preset after any one step of an edit on the disk,
// whatever way the edit goes. Their save is never lost: it is under the
// preset's name afterwards, and the edit either went through, on the version
// it loaded, or failed with a reason, and took nothing with it.
TEST(PresetLibraryWritersTest, AnotherWritersSaveAfterAnyStepOfAnEditStays)
{
    struct Edit {
        std::string name;
        std::string newName;
        bool overwrite;
        Disk disk;
    };
    std::vector<Edit> edits;
    for (const Disk disk : testing::everyDisk()) {
        edits.push_back({"an edit in place on " + nameOf(disk), "Race", false, disk});
        edits.push_back({"a rename on " + nameOf(disk), "Renamed", false, disk});
        edits.push_back({"a rename over another preset on " + nameOf(disk), "Lead", true, disk});
    }
    const std::string changed =
        "the preset file was changed by another program while it was being edited; the edit was not saved";
    // A failed assertion ends one case only.
    const auto run = [&](const Edit& edit, Other other, int step, bool& stepCame) {
        TempDir root(testing::folderOn(edit.disk));
        std::optional<PresetLibrary> theirs;
        StdFileSystem theirFiles;
        bool theirSaveRefused = false;
        testing::SteppingFileSystem files(step, edit.disk, [&] {
            std::thread([&] { theirSaveRefused = !otherWriterSaves(other, root, *theirs, "Race"); }).join();
        });
        PresetLibrary mine(configIn(root.path()), files);
        theirs.emplace(configIn(root.path()), theirFiles);
        ASSERT_TRUE(theirs->open());
        ASSERT_TRUE(theirs->save(document("Race", "mine", {"m"}, {1}), {}).success);
        ASSERT_TRUE(theirs->save(document("Lead", "lead", {"l"}, {3}), {}).success);
        ASSERT_TRUE(mine.open());

        const std::string race = root / ("presets/Race" + kExt);
        const SaveResult result = mine.updateMetadata(race, makeMeta(edit.newName, {"n"}, "mine"), {edit.overwrite});
        stepCame = files.stepCame();
        if (theirSaveRefused)
            return;
        if (!result.success)
            ASSERT_EQ(result.error.substr(0, changed.size()), changed);

        if (!stepCame) {
            // The edit ended before the step: nobody else wrote.
            EXPECT_TRUE(result.success) << result.error;
            return;
        }
        const LoadResult theirSave = mine.load(race);
        ASSERT_TRUE(theirSave.success) << theirSave.error;
        EXPECT_EQ(theirSave.document.data, (std::vector<std::uint8_t>{5, 5}));
        // An edit in place that went through is under the other save now.
        if (edit.newName != "Race") {
            const LoadResult edited = mine.load(root / ("presets/" + edit.newName + kExt));
            EXPECT_EQ(edited.success, result.success || edit.newName == "Lead") << edited.error;
            if (result.success) {
                EXPECT_EQ(edited.document.meta.tags, std::vector<std::string>{"n"});
                EXPECT_EQ(edited.document.data, std::vector<std::uint8_t>{1});
            } else if (edited.success) {
                EXPECT_EQ(edited.document.data, std::vector<std::uint8_t>{3});
            }
        }
        if (result.error.find("kept as") == std::string::npos)
            EXPECT_EQ(leftoversIn(root / "presets"), std::vector<std::string>{});
        theirs.reset();
        expectAFreshScanMatchesTheDisk(root);
    };
    for (const Edit& edit : edits)
        for (const Other other : {Other::Instance, Other::Program}) {
            bool stepCame = true;
            for (int step = 1; stepCame && step < 20; ++step) {
                SCOPED_TRACE(edit.name + ", " + nameOf(other) + ", after step " + std::to_string(step));
                run(edit, other, step, stepCame);
            }
            EXPECT_FALSE(stepCame) << edit.name << " took more steps than the test tries";
        }
}

// Overwriting allows a rename to take a name that is taken; it never requires
// it. The preset there may be deleted or renamed before the user confirms,
// by another instance or a file manager, even while the rename runs, or
// another one may be saved there meanwhile.
TEST(PresetLibraryWritersTest, ARenameWithOverwriteTakesTheNewNameAsItFindsIt)
{
    enum class Lead { Absent, There, DeletedJustBeforeTheWrite, SavedJustBeforeTheWrite };
    const std::vector<std::pair<std::string, Lead>> cases = {
        {"no preset under the new name", Lead::Absent},
        {"a preset under the new name", Lead::There},
        {"the preset there deleted just before the write", Lead::DeletedJustBeforeTheWrite},
        {"another preset saved there just before the write", Lead::SavedJustBeforeTheWrite},
    };
    // A failed assertion ends one case only.
    const auto run = [](Lead lead, Disk disk) {
        TempDir root(testing::folderOn(disk));
        InterleavingFileSystem files(disk);
        PresetLibrary mine(configIn(root.path()), files);
        ASSERT_TRUE(mine.open());
        const std::string race = root / ("presets/Race" + kExt);
        const std::string leadPath = root / ("presets/Lead" + kExt);
        ASSERT_TRUE(mine.save(document("Race", "mine", {"m"}, {1}), {}).success);
        if (lead == Lead::There || lead == Lead::DeletedJustBeforeTheWrite)
            ASSERT_TRUE(mine.save(document("Lead", "lead", {"l"}, {3}), {}).success);
        if (lead == Lead::DeletedJustBeforeTheWrite)
            files.beforeWriting(leadPath, [&] { std::filesystem::remove(leadPath); });
        if (lead == Lead::SavedJustBeforeTheWrite)
            files.beforeWriting(leadPath, [&] { writePresetFile(leadPath, makeMeta("Lead", {"b"}, "other"), {5, 5}); });

        const SaveResult result = mine.updateMetadata(race, makeMeta("Lead", {"n"}, "mine"), {true});
        ASSERT_TRUE(result.success) << result.error;
        EXPECT_TRUE(files.allStepsRan());
        EXPECT_EQ(result.path, leadPath);
        EXPECT_EQ(visiblePresetFilesIn(root / "presets"), std::vector<std::string>{leadPath});
        const LoadResult file = mine.load(leadPath);
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{"n"});
        EXPECT_EQ(file.document.data, std::vector<std::uint8_t>{1});
        EXPECT_EQ(leftoversIn(root / "presets"), std::vector<std::string>{});
        EXPECT_EQ(mine.count(), 1);
        expectAFreshScanMatchesTheDisk(root);
    };
    for (const Disk disk : testing::everyDisk())
        for (const auto& [name, lead] : cases) {
            SCOPED_TRACE(name + " on " + nameOf(disk));
            if (lead == Lead::DeletedJustBeforeTheWrite && disk == Disk::NetworkMount
                && testing::networkMountRefusesANameJustFreed()) {
                std::cout << "[ SKIPPED  ] " << name << ": this mount refuses a name just freed\n";
                continue;
            }
            run(lead, disk);
        }
}

// Another library scans the folder after each single step of an edit, in
// the middle of it, as another instance or the other edition does: it must
// take nothing from the edit. The edit goes through, and the preset is under
// one name.
TEST(PresetLibraryWritersTest, AnotherLibrarysScanAfterAnyStepOfAnEditTakesNothingFromIt)
{
    struct Edit {
        std::string name;
        std::string newName;
        bool overwrite;
    };
    const std::vector<Edit> edits = {
        {"an edit in place", "Race", false},
        {"a rename", "Renamed", false},
        {"a rename over another preset", "Lead", true},
        {"a rename with overwrite to a free name", "Renamed", true},
    };
    // A failed assertion ends one case only.
    const auto run = [&](const Edit& edit, Disk disk, int step, bool& stepCame) {
        TempDir root(testing::folderOn(disk));
        StdFileSystem theirFiles;
        PresetLibrary theirs(configIn(root.path()), theirFiles);
        ASSERT_TRUE(theirs.open());
        ASSERT_TRUE(theirs.save(document("Race", "mine", {"m"}, {1}), {}).success);
        ASSERT_TRUE(theirs.save(document("Lead", "lead", {"l"}, {3}), {}).success);
        std::uint64_t scans = 0;
        testing::SteppingFileSystem files(step, disk, [&] {
            theirs.requestScan();
            ASSERT_TRUE(waitForScans(theirs, ++scans));
        });
        PresetLibrary mine(configIn(root.path()), files);
        ASSERT_TRUE(mine.open());

        const std::string race = root / ("presets/Race" + kExt);
        const SaveResult result = mine.updateMetadata(race, makeMeta(edit.newName, {"n"}, "mine"), {edit.overwrite});
        stepCame = files.stepCame();
        EXPECT_TRUE(result.success) << result.error;

        const std::string edited = root / ("presets/" + edit.newName + kExt);
        std::vector<std::string> expected{edited};
        if (edit.newName != "Lead")
            expected.push_back(root / ("presets/Lead" + kExt));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(visiblePresetFilesIn(root / "presets"), expected);
        const LoadResult file = mine.load(edited);
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{"n"});
        EXPECT_EQ(file.document.data, std::vector<std::uint8_t>{1});
        EXPECT_EQ(leftoversIn(root / "presets"), std::vector<std::string>{});
        expectAFreshScanMatchesTheDisk(root);
    };
    for (const Edit& edit : edits)
        for (const Disk disk : testing::everyDisk()) {
            bool stepCame = true;
            for (int step = 1; stepCame && step < 20; ++step) {
                SCOPED_TRACE(edit.name + " on " + nameOf(disk) + ", a scan after step " + std::to_string(step));
                run(edit, disk, step, stepCame);
            }
            EXPECT_FALSE(stepCame) << edit.name << " took more steps than the test tries";
        }
}

// On every kind of disk, a person's saves, edits, renames and deletions go
// through, each as on a local disk, and leave nothing behind.
TEST(PresetLibraryWritersTest, SavesEditsRenamesAndDeletionsGoThroughOnEveryDisk)
{
    // A failed assertion ends one case only.
    const auto run = [](Disk disk) {
        TempDir root(testing::folderOn(disk));
        testing::DiskFileSystem files(disk);
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        const auto path = [&](const std::string& name) { return root / ("presets/" + name + kExt); };
        const auto expectSaved = [](const SaveResult& saved) { EXPECT_TRUE(saved.success) << saved.error; };

        expectSaved(library.save(document("Pad", "mine", {"a"}, {1}), {}));
        EXPECT_TRUE(library.save(document("Pad", "mine", {"b"}, {2}), {}).alreadyExists);
        expectSaved(library.save(document("Pad", "mine", {"c"}, {3}), {true}));
        expectSaved(library.save(document("Lead", "mine", {"l"}, {4}), {}));
        expectSaved(library.updateMetadata(path("Pad"), makeMeta("Pad", {"d"}, "mine"), {}));
        expectSaved(library.updateMetadata(path("Pad"), makeMeta("Keys", {"e"}, "mine"), {}));
        EXPECT_TRUE(library.updateMetadata(path("Keys"), makeMeta("Lead", {"f"}, "mine"), {}).alreadyExists);
        expectSaved(library.updateMetadata(path("Keys"), makeMeta("Lead", {"g"}, "mine"), {true}));

        EXPECT_EQ(visiblePresetFilesIn(root / "presets"), std::vector<std::string>{path("Lead")});
        const LoadResult lead = library.load(path("Lead"));
        ASSERT_TRUE(lead.success) << lead.error;
        EXPECT_EQ(lead.document.meta.tags, std::vector<std::string>{"g"});
        EXPECT_EQ(lead.document.data, std::vector<std::uint8_t>{3});
        EXPECT_EQ(leftoversIn(root / "presets"), std::vector<std::string>{});
        expectAFreshScanMatchesTheDisk(root);

        std::string error;
        EXPECT_TRUE(library.remove(path("Lead"), error)) << error;
        EXPECT_EQ(visiblePresetFilesIn(root / "presets"), std::vector<std::string>{});
        EXPECT_EQ(library.count(), 0);
        expectAFreshScanMatchesTheDisk(root);
    };
    for (const Disk disk : testing::everyDisk()) {
        SCOPED_TRACE(nameOf(disk));
        run(disk);
    }
}

// Without another writer, an edit in place and a rename go through as before
// and leave no hidden file behind.
TEST(PresetLibraryWritersTest, AnEditAloneLeavesOnlyItsPreset)
{
    // A failed assertion ends one case only.
    const auto run = [](const std::string& newName, Disk disk) {
        Writers w(disk);
        w.saveMine("Race");
        const SaveResult edit = w.mine.updateMetadata(w.path("Race"), makeMeta(newName, {"n"}, "mine"), {});
        ASSERT_TRUE(edit.success) << edit.error;
        EXPECT_EQ(visiblePresetFilesIn(w.root / "presets"), std::vector<std::string>{w.path(newName)});
        EXPECT_EQ(leftoversIn(w.root / "presets"), std::vector<std::string>{});
        const LoadResult file = w.file(newName);
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{"n"});
        EXPECT_EQ(file.document.data, std::vector<std::uint8_t>{1});
        expectAFreshScanMatchesTheDisk(w.root);
    };
    for (const Disk disk : testing::everyDisk())
        for (const std::string newName : {"Race", "Renamed"}) {
            SCOPED_TRACE(newName + " on " + nameOf(disk));
            run(newName, disk);
        }
}

} // namespace
} // namespace tesk::db
