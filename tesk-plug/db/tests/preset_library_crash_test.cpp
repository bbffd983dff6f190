// A process that dies in the middle of a save, an edit, a rename or a
// deletion, at any of its steps on the disk, on any kind of disk, leaves
// every preset readable under a name a person sees, and never an empty file
// under a name: no later scan has anything to bring back. The next scan
// indexes what is there. Beside the presets it may leave only the hidden
// files of its own writes; and where a disk renames no file to a free name,
// the part of a new file it was writing under that name, which no scan
// takes for a preset.

#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

namespace tesk::db {
namespace {

using testing::ChildProcess;
using testing::configIn;
using testing::Disk;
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
// file, whole and on the disk, beside the name it did not reach; where the
// disk renames no file to a free name, a new file is written under its name
// itself, and dying halfway leaves the first half of it there.
class DyingFileSystem : public testing::SteppingFileSystem {
public:
    DyingFileSystem(int step, Disk disk)
        : SteppingFileSystem(step, disk, [] { _exit(kDied); }), writesUnderTheName(!testing::renamesToAFreeName(disk))
    {
    }

private:
    void atHalfway(const std::string& path, std::span<const std::uint8_t> bytes) override
    {
        if (isNextStep() && writesUnderTheName && !exists(path)) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size() / 2);
                ::close(fd);
            }
        } else if (isNextStep()) {
            StdFileSystem::writeTemporarySibling(path, bytes);
        }
        stepDone();
    }

    bool writesUnderTheName;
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
const std::vector<std::uint8_t> kLeadData{9};
// What an edit of an older release that died long ago left hidden beside
// Pad's name.
const std::vector<std::uint8_t> kStaleData{5, 5, 5};

// The state bytes of a preset file; empty when it does not decode.
std::vector<std::uint8_t> stateOf(const std::string& path)
{
    const std::string text = readText(path);
    const DecodeResult decoded = decodeTkPreset({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return decoded.success ? decoded.document.data : std::vector<std::uint8_t>{};
}

// Sets both times of a file: exfat-fuse and fusefat change neither where
// the access time is left as it is.
void setTimesAnHourAgo(const std::string& path)
{
    const timespec anHourAgo{std::time(nullptr) - 3600, 0};
    const timespec times[2] = {anHourAgo, anHourAgo};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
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
        const SaveResult saved = library.save(document(name, data), {});
        ASSERT_TRUE(saved.success) << saved.error;
        ASSERT_NO_FATAL_FAILURE(setTimesAnHourAgo(presetPath(root, name)));
    }
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
}

enum class Kind { Save, Edit, Delete };

struct Operation {
    std::string name;
    Kind kind;
    // The name that a save or an edit gives the preset.
    std::string newName;
    bool overwrite;
    Disk disk;
};

// Each kind of operation, on each kind of disk.
std::vector<Operation> everyOperation()
{
    std::vector<Operation> operations;
    for (const Disk disk : testing::everyDisk()) {
        operations.push_back({"a save on " + nameOf(disk), Kind::Save, "Lead", false, disk});
        operations.push_back({"a save over another preset on " + nameOf(disk), Kind::Save, "Other", true, disk});
        operations.push_back({"an edit in place on " + nameOf(disk), Kind::Edit, "Pad", false, disk});
        operations.push_back({"a rename on " + nameOf(disk), Kind::Edit, "Lead", false, disk});
        operations.push_back({"a rename over another preset on " + nameOf(disk), Kind::Edit, "Other", true, disk});
        if (testing::ignoresCase(disk))
            operations.push_back({"a rename that changes only the case on " + nameOf(disk), Kind::Edit, "PAD", false, disk});
        operations.push_back({"a deletion on " + nameOf(disk), Kind::Delete, "", false, disk});
    }
    return operations;
}

std::vector<Operation> everyEdit()
{
    std::vector<Operation> edits;
    for (const Operation& operation : everyOperation())
        if (operation.kind == Kind::Edit)
            edits.push_back(operation);
    return edits;
}

std::string run(PresetLibrary& library, const TempDir& root, const Operation& operation)
{
    SaveResult result;
    switch (operation.kind) {
    case Kind::Save:
        result = library.save(document(operation.newName, kLeadData), {operation.overwrite});
        break;
    case Kind::Edit:
        result = library.updateMetadata(
            presetPath(root, "Pad"), makeMeta(operation.newName, {"new"}, "me"), {operation.overwrite});
        break;
    case Kind::Delete:
        result.success = library.remove(presetPath(root, "Pad"), result.error);
        break;
    }
    return result.success ? "success" : "failure: " + result.error;
}

// Runs the operation in a child process that dies after step `step`; true
// when the child finished it instead, with its outcome in `finished`.
bool runDyingAfter(const TempDir& root, const Operation& operation, int step, std::string& finished)
{
    ChildProcess child([&]() -> std::string {
        DyingFileSystem files(step, operation.disk);
        PresetLibrary library(configIn(root.path()), files);
        if (!library.open())
            return "could not open";
        return run(library, root, operation);
    });
    finished = child.finish();
    if (child.exitCode != 0 && child.exitCode != kDied)
        ADD_FAILURE() << "the child ended with " << child.exitCode;
    return child.exitCode == 0;
}

bool isVisible(const std::vector<std::string>& visible, const std::string& path)
{
    return std::find(visible.begin(), visible.end(), path) != visible.end();
}

// The one visible file that may be no whole preset: the new name of a save
// or a rename to a free name, on a disk that writes it under that name.
std::optional<std::string> partFileAllowedFor(const TempDir& root, const Operation& operation)
{
    const bool toAFreeName = (operation.kind == Kind::Save || operation.newName != "Pad") && !operation.overwrite;
    if (!toAFreeName || testing::renamesToAFreeName(operation.disk))
        return std::nullopt;
    return presetPath(root, operation.newName);
}

// The part of a new file left under its name is not listed by a scan, which
// says why; a save without overwrite asks to overwrite it, and one with
// overwrite replaces it with a whole preset.
void expectThePartIsNoPresetAndCanBeOverwritten(const TempDir& root, const Operation& operation, const std::string& part)
{
    testing::DiskFileSystem files(operation.disk);
    PresetLibrary library(configIn(root.path()), files);
    ASSERT_TRUE(library.open());
    library.requestScan();
    ASSERT_TRUE(waitForScans(library, 1));
    EXPECT_FALSE(library.byPath(part));
    EXPECT_EQ(library.scanStatus().lastMessage, "not a preset: " + part);
    EXPECT_TRUE(library.save(document(operation.newName, kLeadData), {}).alreadyExists);
    const SaveResult saved = library.save(document(operation.newName, kLeadData), {true});
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(saved.path, part);
    EXPECT_EQ(stateOf(part), kLeadData);
}

// Every name in the folder that is not a preset a person sees: each must be
// the hidden file of a write of the operation (".<name>.new" and six
// characters, beside a name it touched), holding a whole version it wrote or
// was about to remove, and no scan may take it for a preset.
void expectOnlyTheOperationsHiddenFiles(const TempDir& root,
                                        const Operation& operation,
                                        const std::vector<std::string>& visible)
{
    const std::regex hidden("\\.(Pad|Other|" + operation.newName + ")" + std::regex_replace(kExt, std::regex("\\."), "\\.")
                            + "\\.new[0-9a-v]{6}");
    for (const auto& entry : std::filesystem::directory_iterator(root / "presets")) {
        if (isVisible(visible, entry.path().string()) || entry.is_directory())
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        EXPECT_TRUE(std::regex_match(name, hidden)) << "a file no write of this operation leaves";
        const std::vector<std::uint8_t> data = stateOf(entry.path().string());
        EXPECT_TRUE(data == kPadData || data == kOtherData || data == kLeadData) << "no whole version it wrote or replaced";
    }
}

// What a person finds right after the process died, before any scan: every
// file under a name is a whole preset, but for the part of a new file that a
// disk without renames to a free name was writing; beside them lie only the
// operation's hidden files; Pad is under its old name or its new one, with
// its state, unless a deletion took it; Other is there with its own state
// or, where Pad or a save took its name, with theirs; a save that died left
// its preset whole or not at all. Then the next session's scan indexes what
// is there.
void expectNothingHiddenAndNothingLost(const TempDir& root, const Operation& operation)
{
    std::vector<std::string> visible = visiblePresetFilesIn(root / "presets");
    expectOnlyTheOperationsHiddenFiles(root, operation, visible);
    const std::optional<std::string> partAllowed = partFileAllowedFor(root, operation);
    int padCopies = 0;
    for (const std::string& path : visible) {
        SCOPED_TRACE(path);
        EXPECT_GT(std::filesystem::file_size(path), 0u) << "an empty file under a name";
        const std::vector<std::uint8_t> data = stateOf(path);
        if (data.empty() && path == partAllowed) {
            ASSERT_NO_FATAL_FAILURE(expectThePartIsNoPresetAndCanBeOverwritten(root, operation, path));
            continue;
        }
        ASSERT_FALSE(data.empty()) << "no whole preset";
        padCopies += data == kPadData ? 1 : 0;
        if (data == kOtherData)
            EXPECT_EQ(path, presetPath(root, "Other"));
        if (data == kLeadData)
            EXPECT_EQ(path, presetPath(root, operation.newName));
    }
    if (operation.kind == Kind::Delete) {
        EXPECT_LE(padCopies, 1);
    } else {
        EXPECT_GE(padCopies, 1);
        EXPECT_TRUE(isVisible(visible, presetPath(root, "Pad"))
                    || isVisible(visible, presetPath(root, operation.newName)));
    }
    EXPECT_TRUE(isVisible(visible, presetPath(root, "Other")));
    expectAFreshScanMatchesTheDisk(root);
}

TEST(PresetLibraryCrashTest, NothingIsHiddenOrLostWhereverASaveEditRenameOrDeletionDies)
{
    for (const Operation& operation : everyOperation()) {
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            SCOPED_TRACE(operation.name + ", dying after step " + std::to_string(step));
            TempDir root(testing::folderOn(operation.disk));
            setUp(root);
            std::string outcome;
            finished = runDyingAfter(root, operation, step, outcome);
            if (finished)
                EXPECT_EQ(outcome, "success");
            expectNothingHiddenAndNothingLost(root, operation);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        EXPECT_TRUE(finished) << operation.name << " never finished";
    }
}

// Wherever an edit died, the presets that a person then deletes stay deleted
// at the next scan.
TEST(PresetLibraryCrashTest, PresetsDeletedAfterAnEditDiedStayDeleted)
{
    for (const Operation& edit : everyEdit()) {
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            SCOPED_TRACE(edit.name + ", dying after step " + std::to_string(step));
            TempDir root(testing::folderOn(edit.disk));
            setUp(root);
            std::string outcome;
            finished = runDyingAfter(root, edit, step, outcome);
            std::vector<std::string> deleted;
            {
                testing::DiskFileSystem files(edit.disk);
                PresetLibrary library(configIn(root.path()), files);
                ASSERT_TRUE(library.open());
                library.requestScan();
                ASSERT_TRUE(waitForScans(library, 1));
                for (const PresetRow& row : library.search({})) {
                    std::string error;
                    EXPECT_TRUE(library.remove(row.path, error)) << error;
                    deleted.push_back(row.path);
                }
            }
            StdFileSystem files;
            PresetLibrary fresh(configIn(root.path()), files);
            ASSERT_TRUE(fresh.open());
            fresh.requestScan();
            ASSERT_TRUE(waitForScans(fresh, 1));
            std::vector<std::string> visible = visiblePresetFilesIn(root / "presets");
            for (const std::string& path : deleted)
                EXPECT_FALSE(isVisible(visible, path)) << path << " came back";
            // The part of a new file that a disk without renames to a free
            // name was writing is no preset, and no row.
            const std::optional<std::string> part = partFileAllowedFor(root, edit);
            if (part && isVisible(visible, *part) && stateOf(*part).empty())
                std::erase(visible, *part);
            EXPECT_EQ(fresh.count(), static_cast<std::int64_t>(visible.size()));
        }
    }
}

// A version that an edit of an older release, killed long ago, left hidden
// beside a preset's name stays where it is, and never comes back under that
// name: neither while the preset has it, nor once a person deleted or
// renamed the preset.
TEST(PresetLibraryCrashTest, AVersionAnOlderReleaseLeftHiddenNeverComesBack)
{
    enum class Action { Scan, Delete, Rename, RenameOverAnother };
    const std::vector<std::pair<std::string, Action>> actions = {
        {"scanned", Action::Scan},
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
            writeText(stale, presetText("Pad", kStaleData));
            ASSERT_NO_FATAL_FAILURE(setTimesAnHourAgo(stale));
            {
                testing::DiskFileSystem files(disk);
                PresetLibrary library(configIn(root.path()), files);
                ASSERT_TRUE(library.open());
                library.requestScan();
                ASSERT_TRUE(waitForScans(library, 1));
                std::string error;
                if (action == Action::Delete) {
                    EXPECT_TRUE(library.remove(presetPath(root, "Pad"), error)) << error;
                } else if (action != Action::Scan) {
                    const std::string newName = action == Action::Rename ? "Lead" : "Other";
                    const SaveResult renamed =
                        library.updateMetadata(presetPath(root, "Pad"), makeMeta(newName, {"new"}, "me"), {true});
                    EXPECT_TRUE(renamed.success) << renamed.error;
                }
            }
            expectAFreshScanMatchesTheDisk(root);
            EXPECT_TRUE(std::filesystem::exists(stale));
            for (const std::string& path : visiblePresetFilesIn(root / "presets"))
                EXPECT_NE(stateOf(path), kStaleData) << path;
            EXPECT_EQ(std::filesystem::exists(presetPath(root, "Pad")), action == Action::Scan);
        }
}

// A rename cut short between its two steps leaves the preset under both
// names. That happens at one point only, where the old name can be moved
// aside in one step: a disk that renames no file to a free name tries that
// move, fails, and deletes the old name in a step of its own.
TEST(PresetLibraryCrashTest, ARenameLeavesThePresetUnderTwoNamesOnlyBetweenItsTwoSteps)
{
    std::vector<Operation> renames;
    // Every disk but one that renames no file to a free name, which has no
    // such point (above); a disk whose names have inode numbers of their own
    // has it as every other does.
    std::vector<Disk> disks;
    for (const Disk disk : testing::everyDisk())
        if (testing::renamesToAFreeName(disk))
            disks.push_back(disk);
    if (disks.empty())
        GTEST_SKIP() << "this mount renames no file to a free name";
    for (const Disk disk : disks) {
        renames.push_back({"a rename on " + nameOf(disk), Kind::Edit, "Lead", false, disk});
        renames.push_back({"a rename over another preset on " + nameOf(disk), Kind::Edit, "Other", true, disk});
    }
    for (const Operation& edit : renames) {
        SCOPED_TRACE(edit.name);
        int diedUnderTwoNames = 0;
        bool finished = false;
        for (int step = 1; !finished && step < 20; ++step) {
            TempDir root(testing::folderOn(edit.disk));
            setUp(root);
            std::string outcome;
            finished = runDyingAfter(root, edit, step, outcome);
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

} // namespace
} // namespace tesk::db
