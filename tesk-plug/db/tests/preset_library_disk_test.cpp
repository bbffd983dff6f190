// The preset library on a real disk: pipes, links, failures with their
// reasons, and rewrites that only a fine stamp tells apart.

#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <thread>
#include <tuple>

namespace tesk::db {
namespace {

using testing::configIn;
using testing::kExt;
using testing::LibraryInTempDir;
using testing::makeMeta;
using testing::readText;
using testing::TempDir;
using testing::waitForScans;
using testing::writePresetFile;

// Exercises the preset library against real folders and disk doubles: a pipe named like a preset,
// symbolic and hard links, writes and removals that fail with the system's reason, rewrites that
// only a nanosecond stamp tells apart, a full and a read-only tmpfs, names that differ only in
// case, and an index whose nanosecond column was dropped. The PresetLibraryDiskTest fixture builds
// a library over StdFileSystem in a fresh TempDir and opens it in SetUp, so each test starts with
// an empty, open index. CreationWatch uses inotify to show that nothing was created beside a
// link's target. AnsweringFolder turns each FileSystem answer, and the system calls behind it,
// into text, and answersOn runs a CaseStep table in order on one folder so that it can be compared
// between a double and a mount. TwoPresetsOn saves and loads two presets on a chosen kind of disk
// before a rename or save is tried. Each test that reads the index after changing files on disk
// requests a scan and waits for it to finish first.
PresetDocument document(std::string name, std::vector<std::string> tags)
{
    PresetDocument doc;
    doc.meta = makeMeta(std::move(name), std::move(tags), "Author");
    // Every document built here carries these same three state bytes. The link cases depend on
    // this: a save through a link must leave {9, 8, 7} in the file, as writePresetFile put it
    // there.
    doc.data = {9, 8, 7};
    return doc;
}

std::vector<std::string> tagsInFile(const std::string& path)
{
    // Reads the bytes straight from the disk rather than through the library, so the tags are what
    // was written and not what the index holds.
    const std::string text = readText(path);
    const DecodeResult decoded = decodeTkPreset({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    return decoded.document.meta.tags;
}

// The names a folder lists, hidden ones and links among them.
std::vector<std::string> namesIn(const std::string& folder)
{
    // Uses directory_iterator, which lists hidden dot-files and links by their own names without
    // following them. A leftover temporary file therefore shows up here even though
    // visiblePresetFilesIn would leave it out.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorted so that the result can be compared with a sorted list of expected names.
    std::sort(names.begin(), names.end());
    return names;
}

// Counts the files created in a folder while it lives, hidden and
// short-lived ones among them. One that could not set its watch sees
// nothing, and says so: a test that finds no file created must first know
// that it watched.
class CreationWatch {
public:
    // The watch starts when the object is built, so only files created after that count.
    // IN_NONBLOCK lets created() drain the queue without waiting. IN_MOVED_TO is watched besides
    // IN_CREATE because a file can be written under a hidden name elsewhere and then renamed into
    // the folder.
    explicit CreationWatch(const std::string& folder) : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The failure text names the call that failed and the errno text, so that a skipped or
        // failed test says why nothing was seen.
        if (fd < 0)
            failure = std::string("inotify_init1: ") + std::strerror(errno);
        else if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0)
            failure = "inotify_add_watch " + folder + ": " + std::strerror(errno);
    }
    ~CreationWatch()
    {
        // inotify_init1 returns -1 on failure, and there is then no descriptor to close.
        if (fd >= 0)
            ::close(fd);
    }
    // Copying is deleted so that two objects never close the same descriptor.
    CreationWatch(const CreationWatch&) = delete;
    CreationWatch& operator=(const CreationWatch&) = delete;

    bool isWatching() const { return failure.empty(); }
    // Why it does not watch; empty while it does.
    const std::string& whyNotWatching() const { return failure; }

    // Drains every event queued so far. read returns -1 once the nonblocking queue is empty, which
    // ends the outer loop. Each event has a fixed header followed by `len` bytes of padded name,
    // so the cursor moves by both: an event with len 16 advances it by sizeof(inotify_event) + 16.
    // A second call returns only events that arrived after the first one.
    std::vector<std::string> created() const
    {
        // An empty list from a watch that never worked must not pass for "nothing was created", so
        // reading one is itself a failure.
        if (!isWatching())
            ADD_FAILURE() << "no file was watched for: " << failure;
        std::vector<std::string> names;
        // Aligned for inotify_event so that the cast below reads a properly aligned header. A
        // buffer too small for everything queued is simply refilled by the next read.
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // An event without a name, where len is 0, is recorded as an empty string, so it
                // still counts as one creation.
                names.emplace_back(event->len > 0 ? event->name : "");
                at += sizeof(inotify_event) + event->len;
            }
        return names;
    }

private:
    // It is -1 when inotify_init1 failed; isWatching() is then false.
    int fd;
    std::string failure;
};

void setModificationTime(const std::string& path, time_t seconds, long nanoseconds)
{
    // UTIME_OMIT leaves the access time alone and sets only the modification time, down to the
    // nanosecond. Two versions can then share a second, or a millisecond, and differ only below
    // it.
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PresetLibraryDiskTest : public ::testing::Test {
protected:
    // Opening in SetUp means every test body starts with a library that can already save and scan.
    // A failed open stops the test before its body runs.
    void SetUp() override { ASSERT_TRUE(library.open()) << library.lastError(); }

    // Reads the count of finished scans before asking for a new one, so a scan that ended earlier
    // cannot satisfy the wait. It polls every 5 ms for up to 20 s until the count has grown and no
    // scan is running.
    void scanAndWait()
    {
        const std::uint64_t before = library.scanStatus().scansCompleted;
        library.requestScan();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < end) {
            const ScanStatus s = library.scanStatus();
            if (s.scansCompleted > before && !s.running)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // FAIL returns from this helper only, so the calling test goes on to its next line with
        // whatever the index holds.
        FAIL() << "the scan did not end";
    }

    std::string userPath(const std::string& base) const { return dir / ("presets/" + base + kExt); }

    // Declared before `library`: members are built in declaration order, and the library takes its
    // config from this folder and a reference to `fs`. Reordering the members would build the
    // library from an unbuilt folder and file system.
    TempDir dir;
    StdFileSystem fs;
    PresetLibrary library{configIn(dir.path()), fs};
};

TEST_F(PresetLibraryDiskTest, LoadOfAPipeFailsAtOnceWithTheReason)
{
    const std::string pipe = userPath("Pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);

    // Opening a FIFO for reading blocks until a writer appears. The load therefore runs on another
    // thread, so that a blocking load shows up as a failed wait instead of hanging the whole test
    // run.
    auto load = std::async(std::launch::async, [&] { return library.load(pipe); });
    if (load.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Released, so that the failure is reported instead of a hang.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        load.wait();
        FAIL() << "loading a pipe blocked";
    }
    const LoadResult loaded = load.get();
    EXPECT_FALSE(loaded.success);
    // The error names the path and the reason, not just that reading failed.
    EXPECT_EQ(loaded.error, "could not read " + pipe + ": not a regular file");
}

// A link named like a preset that leads to no file (a device, here a pipe
// that stands in for one) is what an overwrite replaces: the thing it leads
// to is never written, swapped or removed, on any disk.
TEST(PresetLibraryLinkTest, ALinkToNoFileIsReplacedNeverWrittenThrough)
{
    enum class Overwrite { Save, Rename };
    // Only a local disk and one without atomic swap are tried here. The two disks take different
    // paths for a rename with overwrite, and the test expects different results from them.
    for (const testing::Disk disk : {testing::Disk::Local, testing::Disk::NoSwap})
        for (const Overwrite how : {Overwrite::Save, Overwrite::Rename}) {
            SCOPED_TRACE(nameOf(disk) + (how == Overwrite::Save ? ", a save" : ", a rename"));
            TempDir dir;
            testing::DiskFileSystem fs(disk);
            PresetLibrary library(configIn(dir.path()), fs);
            ASSERT_TRUE(library.open());
            // The pipe lives outside the presets folder, so that anything written through the link
            // would land somewhere a listing of presets would not show.
            const std::string pipe = dir / "elsewhere/pipe";
            std::filesystem::create_directories(dir / "elsewhere");
            ASSERT_EQ(::mkfifo(pipe.c_str(), 0666), 0);
            const std::string link = dir / ("presets/Lead" + kExt);
            // The link has an absolute target and a preset's file name, so a scan or an overwrite
            // meets it exactly where Lead's file would be.
            std::filesystem::create_symlink(pipe, link);

            SaveResult written;
            if (how == Overwrite::Save) {
                written = library.save(document("Lead", {"new"}), {true});
            } else {
                // A rename needs a preset to move. Pad is saved without overwrite first, and then
                // renamed onto Lead with overwrite.
                const SaveResult pad = library.save(document("Pad", {"new"}), {});
                ASSERT_TRUE(pad.success) << pad.error;
                written = library.updateMetadata(pad.path, makeMeta("Lead", {"new"}, "Author"), {true});
            }
            // symlink_status does not follow links, so this checks that the pipe itself is still a
            // FIFO rather than something the library put in its place.
            EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(pipe)));
            EXPECT_EQ(std::filesystem::directory_iterator(dir / "elsewhere")->path(), pipe);
            // Without a swap, a rename keeps what it replaces until the old
            // name is gone, and cannot keep what is no file: it refuses.
            if (disk == testing::Disk::NoSwap && how == Overwrite::Rename) {
                // In this case the link stays and the error gives the read failure on the link's
                // path.
                EXPECT_FALSE(written.success);
                EXPECT_EQ(written.error, "could not read " + link + ": not a regular file");
                EXPECT_TRUE(std::filesystem::is_symlink(link));
                continue;
            }
            ASSERT_TRUE(written.success) << written.error;
            // Otherwise the link's name now holds a regular file, checked without following links,
            // with the new tags. The pipe it led to was left alone above.
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
            EXPECT_EQ(tagsInFile(link), std::vector<std::string>{"new"});
        }
}

// A link named like a preset that leads nowhere is no preset: a save and a
// rename with overwrite replace it alike. One that leads to a folder is
// refused alike, before anything is written, in the preset folder or beside
// the folder it leads to.
TEST(PresetLibraryLinkTest, SaveAndRenameTreatALinkToNothingOrToAFolderAlike)
{
    enum class Overwrite { Save, Rename };
    enum class Leads { Nowhere, ToAFolder };
    // Four disks, so each way of replacing a name is met: plain rename, no swap, no hard links,
    // and no rename to a free name.
    for (const testing::Disk disk : {testing::Disk::Local, testing::Disk::NoSwap, testing::Disk::NoHardLinks,
                                     testing::Disk::NoRenameToAFreeName})
        for (const Leads leads : {Leads::Nowhere, Leads::ToAFolder})
            for (const Overwrite how : {Overwrite::Save, Overwrite::Rename}) {
                SCOPED_TRACE(nameOf(disk) + (leads == Leads::Nowhere ? ", a link to nothing" : ", a link to a folder")
                             + (how == Overwrite::Save ? ", a save" : ", a rename"));
                TempDir dir;
                testing::DiskFileSystem fs(disk);
                PresetLibrary library(configIn(dir.path()), fs);
                ASSERT_TRUE(library.open());
                const std::string elsewhere = dir / "elsewhere";
                std::filesystem::create_directories(elsewhere);
                if (leads == Leads::ToAFolder)
                    std::filesystem::create_directories(elsewhere + "/Folder");
                const std::string link = dir / ("presets/Lead" + kExt);
                // The target is an absolute path: `Gone`, which was never created, or `Folder`, an
                // empty directory that exists.
                std::filesystem::create_symlink(elsewhere + (leads == Leads::Nowhere ? "/Gone" : "/Folder"), link);

                SaveResult pad;
                if (how == Overwrite::Rename) {
                    // Saved before the watch is set up below, so Pad's own write never counts as a
                    // file created during the operation.
                    pad = library.save(document("Pad", {"old"}), {});
                    ASSERT_TRUE(pad.success) << pad.error;
                }
                // Watches the folder that holds the link's target. A temporary file written beside
                // that target would appear here, while files in the presets folder would not.
                const CreationWatch besideTheFolder(elsewhere);
                ASSERT_TRUE(besideTheFolder.isWatching()) << besideTheFolder.whyNotWatching();
                const SaveResult written =
                    how == Overwrite::Save
                        ? library.save(document("Lead", {"new"}), {true})
                        : library.updateMetadata(pad.path, makeMeta("Lead", {"new"}, "Author"), {true});

                if (leads == Leads::Nowhere) {
                    ASSERT_TRUE(written.success) << written.error;
                    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(link)));
                    EXPECT_EQ(tagsInFile(link), std::vector<std::string>{"new"});
                    // Listing hidden names as well shows that the link was replaced and that no
                    // temporary file was left behind. After a rename, Pad's name is gone as well.
                    EXPECT_EQ(namesIn(dir / "presets"), std::vector<std::string>{"Lead" + kExt});
                    // One row: the preset now held in Lead's file. A rename leaves no row for Pad.
                    EXPECT_EQ(library.count(), 1);
                    continue;
                }
                EXPECT_FALSE(written.success);
                // The error carries the system's text for a directory ("Is a directory") on the
                // link's path.
                EXPECT_EQ(written.error, "could not write " + link + ": Is a directory");
                EXPECT_EQ(besideTheFolder.created(), std::vector<std::string>{}) << "files written outside the presets";
                EXPECT_TRUE(std::filesystem::is_symlink(link));
                EXPECT_EQ(namesIn(elsewhere), std::vector<std::string>{"Folder"});
                // The folder the link leads to stays empty, so nothing was written into it either.
                EXPECT_TRUE(std::filesystem::is_empty(elsewhere + "/Folder"));
                // The link is still listed under Lead's name. A refused rename also leaves Pad
                // where it was, with its old tags.
                std::vector<std::string> expected{"Lead" + kExt};
                if (how == Overwrite::Rename)
                    expected.push_back("Pad" + kExt);
                EXPECT_EQ(namesIn(dir / "presets"), expected);
                if (how == Overwrite::Rename)
                    EXPECT_EQ(tagsInFile(pad.path), std::vector<std::string>{"old"});
            }
}

TEST_F(PresetLibraryDiskTest, EditingALinkedPresetUpdatesTheFileItShowsAndKeepsTheLink)
{
    const std::string original = dir / "shared/Warm Pad.tkshaperpreset";
    // The original sits outside the presets folder, so it can only be reached through the link,
    // which uses an absolute path to it.
    writePresetFile(original, makeMeta("Warm Pad", {"pad"}));
    const std::string link = userPath("Warm Pad");
    std::filesystem::create_symlink(original, link);
    // The link is indexed under its own path, which the assertion below relies on.
    scanAndWait();
    ASSERT_TRUE(library.byPath(link));

    const SaveResult edited = library.updateMetadata(link, makeMeta("Warm Pad", {"pad", "warm"}), {});
    ASSERT_TRUE(edited.success) << edited.error;
    // The result names the link, the path the edit was asked for, and not the file it resolves to.
    EXPECT_EQ(edited.path, link);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(tagsInFile(original), (std::vector<std::string>{"pad", "warm"}));
    EXPECT_EQ(library.byPath(link)->tags, (std::vector<std::string>{"pad", "warm"}));
    const LoadResult loaded = library.load(link);
    ASSERT_TRUE(loaded.success) << loaded.error;
    // Only metadata was edited, so the state bytes the file already had, {1, 2, 3}, are still
    // there.
    EXPECT_EQ(loaded.document.data, (std::vector<std::uint8_t>{1, 2, 3}));
}

// A link in the presets folder and the file it shows there are two presets:
// each name is listed, has a row and is deleted alone. A save through either
// name reaches the one file, and nothing an operation leaves behind is lost,
// indexed twice or out of date: afterwards every row names a listed preset
// that loads and holds its name, and a scan finds nothing to change.
TEST_F(PresetLibraryDiskTest, ALinkAndTheFileItShowsAreTwoPresetsThatNoOperationLoses)
{
    struct Case {
        std::string name;
        // Returns an empty string when the operation went as the case expects, and otherwise the
        // text to report.
        std::function<std::string(PresetLibrary&, const std::string& file, const std::string& link)> run;
        // The preset names left in the folder afterwards, and the name each shows.
        std::map<std::string, std::string> left;
        // Whether Link is still a symbolic link afterwards, rather than a regular file or gone.
        bool linkStays;
    };
    const std::vector<Case> cases = {
        {"the file renamed onto the link to it",
         [](PresetLibrary& library, const std::string& file, const std::string&) {
             // Renaming the real file over the link that points to it leaves one regular file
             // named Link. This only works if the library does not treat the two as one file to
             // rename onto itself.
             return library.updateMetadata(file, makeMeta("Link"), {true}).error;
         },
         {{"Link", "Link"}},
         false},
        {"the link renamed onto its file",
         [](PresetLibrary& library, const std::string&, const std::string& link) {
             // Renaming the link over its own target removes the link and leaves File untouched.
             return library.updateMetadata(link, makeMeta("File"), {true}).error;
         },
         {{"File", "File"}},
         false},
        {"the file renamed onto the link to it, not overwriting",
         [](PresetLibrary& library, const std::string& file, const std::string&) {
             const SaveResult refused = library.updateMetadata(file, makeMeta("Link"), {});
             // Without overwrite, the library must report the taken name. Both names stay, and the
             // link still shows File's content.
             return refused.alreadyExists ? std::string() : "not refused: " + refused.error;
         },
         {{"File", "File"}, {"Link", "File"}},
         true},
        {"the link deleted",
         [](PresetLibrary& library, const std::string&, const std::string& link) {
             std::string error;
             // Removing the link removes only the link: File is left with its preset.
             library.remove(link, error);
             return error;
         },
         {{"File", "File"}},
         false},
        {"the file saved again through the link",
         [](PresetLibrary& library, const std::string&, const std::string&) {
             // A save with overwrite under Link's name writes through the link into File, so both
             // names then load the preset named "Link".
             return library.save(document("Link", {}), {true}).error;
         },
         {{"File", "Link"}, {"Link", "Link"}},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LibraryInTempDir fresh;
        // Each case gets its own folder, file system and library, so one case's leftovers cannot
        // reach the next.
        auto& [root, files, presets] = fresh;
        ASSERT_TRUE(presets.open());
        const std::string file = root / ("presets/File" + kExt);
        const std::string link = root / ("presets/Link" + kExt);
        writePresetFile(file, makeMeta("File"), {9, 8, 7});
        // A relative target, resolved inside the presets folder, so the link stays valid wherever
        // the temporary folder is.
        std::filesystem::create_symlink("File" + kExt, link);
        presets.requestScan();
        ASSERT_TRUE(waitForScans(presets, 1));
        // The link and its file are indexed as two rows, one per name.
        ASSERT_EQ(presets.count(), 2);

        EXPECT_EQ(c.run(presets, file, link), "");

        EXPECT_EQ(std::filesystem::is_symlink(link), c.linkStays);
        // Lists the folder through the library's own FileSystem and loads each name. Every file
        // must still hold {9, 8, 7}, carry a row whose name matches what it loads, and together
        // the files must match `left`. The count check then rules out extra rows for names that no
        // longer exist.
        const auto checkIndex = [&] {
            std::map<std::string, std::string> listed;
            for (const DirEntry& entry : files.list(root / "presets").entries) {
                const LoadResult loaded = presets.load(entry.path);
                ASSERT_TRUE(loaded.success) << entry.path << ": " << loaded.error;
                EXPECT_EQ(loaded.document.data, (std::vector<std::uint8_t>{9, 8, 7}));
                // Strips the extension from the entry name, so "Link" + kExt becomes the key
                // "Link".
                listed[entry.name.substr(0, entry.name.size() - kExt.size())] = loaded.document.meta.name;
                ASSERT_TRUE(presets.byPath(entry.path)) << entry.path << " has no row";
                EXPECT_EQ(presets.byPath(entry.path)->name, loaded.document.meta.name);
            }
            EXPECT_EQ(listed, c.left);
            EXPECT_EQ(presets.count(), static_cast<int>(c.left.size()));
        };
        ASSERT_NO_FATAL_FAILURE(checkIndex());
        // Takes the totals before a second scan. Since that scan writes and removes no rows, the
        // index that the operation left behind already matched the disk.
        const ScanStatus before = presets.scanStatus();
        presets.requestScan();
        ASSERT_TRUE(waitForScans(presets, before.scansCompleted + 1));
        EXPECT_EQ(presets.scanStatus().rowsRemoved, before.rowsRemoved);
        EXPECT_EQ(presets.scanStatus().rowsWritten, before.rowsWritten);
        ASSERT_NO_FATAL_FAILURE(checkIndex());
    }
}

// A write through a link reaches the file it leads to, and every row of that
// file follows in the same step: the file's own row in another preset folder
// (however that folder is spelled) and other links to it. A hard link keeps
// the old version, and its row with it. The index and the files then agree,
// and a scan finds nothing to change.
TEST(PresetLibraryLinkTest, AWriteThroughALinkBringsEveryRowOfItsFileUpToDate)
{
    using Write = std::function<SaveResult(PresetLibrary&, const std::string& presets)>;
    struct Case {
        std::string name;
        std::string sharedRoot;
        Write write;
        // Five rows before any write: Target in the extra root, and Other, Link, Second and Hard
        // in the presets folder.
        std::int64_t rowsAfter = 5;
    };
    const Write edit = [](PresetLibrary& library, const std::string& presets) {
        // Edits through Link in place, without overwrite, since the name stays the same.
        return library.updateMetadata(presets + "/Link" + kExt, makeMeta("Link", {"new"}), {});
    };
    const Write saveOver = [](PresetLibrary& library, const std::string&) {
        return library.save(document("Link", {"new"}), {true});
    };
    const Write renameOnto = [](PresetLibrary& library, const std::string& presets) {
        // Renames Other onto Link with overwrite. Other's row goes away with its name, which is
        // why that case expects four rows.
        return library.updateMetadata(presets + "/Other" + kExt, makeMeta("Link", {"new"}), {true});
    };
    const std::vector<Case> cases = {
        {"an edit through the link", "shared", edit},
        {"a save with overwrite through the link", "shared", saveOver},
        {"an edit renamed onto the link, with overwrite", "shared", renameOnto, 4},
        {"an edit, the file's folder configured through a link", "spelled", edit},
        {"a save, the file's folder configured through a link", "spelled", saveOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        const std::string presets = root / "presets";
        const std::string target = root / ("shared/Target" + kExt);
        writePresetFile(target, makeMeta("Target", {"old"}));
        writePresetFile(presets + "/Other" + kExt, makeMeta("Other", {"other"}));
        // Link uses a relative target and Second an absolute one, so both ways of spelling a link
        // reach Target.
        std::filesystem::create_symlink("../shared/Target" + kExt, presets + "/Link" + kExt);
        std::filesystem::create_symlink(target, presets + "/Second" + kExt);
        // A hard link shares Target's inode. When the file is replaced instead of written in
        // place, Hard keeps the old version; the checks below expect exactly that.
        std::filesystem::create_hard_link(target, presets + "/Hard" + kExt);
        // `spelled` is a directory link to `shared`. Configuring the extra root through it makes
        // the row's path for Target differ from the resolved path.
        std::filesystem::create_directory_symlink(root / "shared", root / "spelled");
        PresetLibraryConfig config = configIn(root.path());
        config.extraRoots = {root / c.sharedRoot};
        StdFileSystem files;
        PresetLibrary library(config, files);
        ASSERT_TRUE(library.open());
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, 1));
        // The Target row in the spelling the root was configured with, for example
        // root/spelled/Target plus the extension.
        const std::string targetRow = root / (c.sharedRoot + "/Target" + kExt);
        ASSERT_TRUE(library.byPath(targetRow));
        ASSERT_EQ(library.count(), 5);

        const SaveResult written = c.write(library, presets);
        ASSERT_TRUE(written.success) << written.error;
        // The result is reported under Link's own path, and the link is still a link, so the write
        // went through it.
        EXPECT_EQ(written.path, presets + "/Link" + kExt);
        EXPECT_TRUE(std::filesystem::is_symlink(written.path));

        // Checks the row, the file it loads, and the row's stamp against a fresh stat. A stamp
        // equal in time and size is what lets the next scan skip the file.
        const auto expectRow = [&](const std::string& path, const std::string& name, const std::string& tag) {
            SCOPED_TRACE(path);
            const std::optional<PresetRow> row = library.byPath(path);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->name, name);
            EXPECT_EQ(row->tags, std::vector<std::string>{tag});
            const LoadResult file = library.load(path);
            ASSERT_TRUE(file.success) << file.error;
            EXPECT_EQ(file.document.meta.name, name);
            EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{tag});
            const std::optional<FileStamp> stamp = files.stamp(path);
            ASSERT_TRUE(stamp);
            EXPECT_EQ(row->mtimeNs, stamp->mtimeNs);
            EXPECT_EQ(row->sizeBytes, stamp->sizeBytes);
        };
        const auto expectIndexAgrees = [&] {
            expectRow(presets + "/Link" + kExt, "Link", "new");
            // Second is another link to the same file, so its row must follow the write too, even
            // though it was never named.
            expectRow(presets + "/Second" + kExt, "Link", "new");
            expectRow(targetRow, "Link", "new");
            // Hard keeps the old inode and the old content, so its row must still say Target with
            // the old tag.
            expectRow(presets + "/Hard" + kExt, "Target", "old");
        };
        expectIndexAgrees();
        EXPECT_EQ(library.count(), c.rowsAfter);

        const ScanStatus before = library.scanStatus();
        library.requestScan();
        ASSERT_TRUE(waitForScans(library, before.scansCompleted + 1));
        const ScanStatus after = library.scanStatus();
        // A scan that reads no file again and writes or removes no rows shows that every stamp
        // recorded by the write already matched the disk.
        EXPECT_EQ(after.filesRead, before.filesRead) << "a scan finds nothing to read again";
        EXPECT_EQ(after.rowsWritten, before.rowsWritten);
        EXPECT_EQ(after.rowsRemoved, before.rowsRemoved);
        EXPECT_EQ(after.errors, 0u) << after.lastMessage;
        expectIndexAgrees();
    }
}

TEST_F(PresetLibraryDiskTest, FailedWritesAndRemovalsNameTheSystemsReason)
{
    const SaveResult saved = library.save(document("Kept", {}), {});
    ASSERT_TRUE(saved.success) << saved.error;

    // A folder now stands where the preset was, and a file where the
    // presets folder was.
    std::filesystem::remove(saved.path);
    std::filesystem::create_directory(saved.path);
    std::string error;
    EXPECT_FALSE(library.remove(saved.path, error));
    // The removal fails with the system's text for a directory on the preset's path, and the
    // directory is not deleted.
    EXPECT_EQ(error, "could not delete " + saved.path + ": Is a directory");
    const SaveResult overwritten = library.save(document("Kept", {}), {true});
    EXPECT_FALSE(overwritten.success);
    // A save with overwrite onto the directory fails with the same reason and leaves it in place,
    // as the next check shows.
    EXPECT_EQ(overwritten.error, "could not write " + saved.path + ": Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(saved.path));

    std::filesystem::remove_all(dir / "presets");
    // A regular file now stands where the presets folder was, so a new preset's path has a file as
    // its parent.
    testing::writeText(dir / "presets", "not a folder");
    const SaveResult unsaved = library.save(document("New", {}), {});
    EXPECT_FALSE(unsaved.success);
    // The reported path is the one the new preset would have had, with the system's text for a
    // parent that is no folder.
    EXPECT_EQ(unsaved.error, "could not write " + userPath("New") + ": Not a directory");
}

TEST_F(PresetLibraryDiskTest, ARewriteOfTheSameSizeWithinOneMillisecondIsReadByTheNextScan)
{
    const SaveResult saved = library.save(document("Beat", {"Drum"}), {});
    ASSERT_TRUE(saved.success) << saved.error;
    // An hour in the past, so that both versions share one whole second that has already ended and
    // neither stamp falls on the current second.
    const time_t second = std::time(nullptr) - 3600;
    // 100 ns and then 900 ns into that second: both fall within its first millisecond, so a stamp
    // kept only in seconds or milliseconds is the same for both.
    setModificationTime(saved.path, second, 100);
    scanAndWait();
    ASSERT_EQ(library.byPath(saved.path)->tags, std::vector<std::string>{"Drum"});

    // Another program writes a version of the same size in the same millisecond.
    writePresetFile(saved.path, makeMeta("Beat", {"Lead"}, "Author"), {9, 8, 7});
    setModificationTime(saved.path, second, 900);
    ASSERT_EQ(std::filesystem::file_size(saved.path), static_cast<std::uintmax_t>(library.byPath(saved.path)->sizeBytes));
    scanAndWait();
    // The scan can only tell the versions apart by their nanoseconds, and it reads the new tags.
    EXPECT_EQ(library.byPath(saved.path)->tags, std::vector<std::string>{"Lead"});
}

TEST(PresetLibraryDiskReasonTest, AFullAndAReadOnlyDiskAreNamedInTheError)
{
    TempDir dir;
    const std::string disk = dir / "presets";
    std::filesystem::create_directories(disk);
    // Runs in a child process with a private 64 KiB tmpfs mounted over the presets folder, so that
    // filling and remounting it touch nothing else. The lambda returns the text the parent
    // compares.
    const auto child = testing::runWithPrivateTmpfs(disk, "size=64k", [&] {
        StdFileSystem fs;
        PresetLibrary library(configIn(dir.path()), fs);
        // Kept is saved while there is still room, so the read-only step later has a preset to
        // overwrite and to delete.
        const SaveResult kept = library.open() ? library.save(document("Kept", {}), {}) : SaveResult{};
        if (!kept.success)
            return std::string("could not set up: ") + kept.error;
        {
            // Writes 4096-byte blocks until a write fails. The stream is closed at the end of its
            // scope, so the disk stays full for the saves below.
            std::ofstream filler(disk + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            }
        }
        // A tag of 8000 characters makes this preset span more than one 4096-byte block. Its error
        // is the first line of the text.
        std::string texts = library.save(document("Full", {std::string(8000, 't')}), {}).error + "\n";
        // Remounting read-only works because the tmpfs is private to this child. If it fails, the
        // returned text makes the comparison below fail with that reason.
        if (::mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return std::string("could not make the disk read-only");
        texts += library.save(document("Kept", {"edited"}), {true}).error + "\n";
        std::string error;
        // The removal's result is ignored: only its error text is wanted, for the third line.
        library.remove(kept.path, error);
        return texts + error;
    });
    const std::string text = child->finish();
    // Where no private tmpfs can be mounted, the test is skipped instead of failed.
    if (child->exitCode == testing::ChildProcess::kCannotMount)
        GTEST_SKIP() << "no private tmpfs can be mounted here";
    ASSERT_EQ(child->exitCode, 0);
    // Three lines, each naming the path and the system's reason: no space for the new preset, and
    // a read-only disk for both the overwrite and the delete.
    EXPECT_EQ(text,
              "could not write " + disk + "/Full.tkshaperpreset: No space left on device\n"
              "could not write " + disk + "/Kept.tkshaperpreset: Read-only file system\n"
              "could not delete " + disk + "/Kept.tkshaperpreset: Read-only file system");
}

// The rows of the index.
std::vector<std::string> rowPathsOf(const PresetLibrary& library)
{
    // Takes the paths of the rows an empty search returns and sorts them, so they can be compared
    // with a sorted list of expected paths.
    std::vector<std::string> paths;
    for (const PresetRow& row : library.search({}))
        paths.push_back(row.path);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    // The characters of the text as bytes, without a terminating zero, so "first version" gives 13
    // bytes.
    return {text.begin(), text.end()};
}

// A fresh folder on one kind of disk whose answers to FileSystem calls are
// written down in a form that compares between two disks: outcomes, names
// listed, bytes read, stamps as the library compares them (their size, and
// whether they tell apart versions written within one second), sameFile
// answers, and the system calls each operation made there, with theirs.
struct AnsweringFolder {
    explicit AnsweringFolder(testing::Disk disk) : root(testing::folderOn(disk)), files(disk)
    {
        // From here on, each system call the file system makes in this folder is appended to
        // `systemCalls`.
        files.noteSystemCallsIn(&systemCalls);
    }
    // Stops the noting before the members are destroyed. `systemCalls` is declared after `files`,
    // so it is destroyed first, and without this `files` would still point at it.
    ~AnsweringFolder() { files.noteSystemCallsIn(nullptr); }
    // Copying is deleted because `files` holds a pointer to this object's own vector.
    AnsweringFolder(const AnsweringFolder&) = delete;
    AnsweringFolder& operator=(const AnsweringFolder&) = delete;

    std::string path(const std::string& name) const { return root / name; }

    std::string read(const std::string& name) const
    {
        const std::optional<std::vector<std::uint8_t>> bytes = files.readFile(path(name));
        // The content is quoted, so an empty file ("") can be told apart from a failed read, which
        // gives the error text instead.
        return bytes ? "\"" + std::string(bytes->begin(), bytes->end()) + "\"" : "nothing: " + files.lastError();
    }

    // The library takes two stamps for one version where they are equal, and
    // tells two versions of one size apart only by their times.
    static std::string describe(const std::optional<FileStamp>& stamp)
    {
        if (!stamp)
            return "no stamp";
        // Counts as whole seconds only when both the nanosecond and the millisecond times are
        // multiples of a second. For example, mtimeNs 5,000,000,000 with mtimeMs 5,000 gives
        // "whole seconds", while mtimeNs 5,000,000,100 gives "finer than seconds".
        const bool wholeSeconds = stamp->mtimeNs % 1'000'000'000 == 0 && stamp->mtimeMs % 1000 == 0;
        return std::to_string(stamp->sizeBytes) + " bytes, " + (wholeSeconds ? "whole seconds" : "finer than seconds");
    }

    std::string stampAgainst(const std::optional<FileStamp>& stamp, const std::string& name) const
    {
        // Compares the given stamp with a fresh stat of the name, so a stamp taken by a write or
        // through another spelling shows whether it equals what stat answers now.
        return describe(stamp) + (stamp == files.stamp(path(name)) ? ", as " : ", not as ") + name + "'s";
    }

    std::string list() const
    {
        const FolderListing listing = files.list(root.path());
        std::vector<std::string> names;
        std::string stamps;
        // A stamp read from the listing that differs from stat's for the same entry is noted by
        // name. Two sources for one stamp would make a scan see changes that are not there.
        for (const DirEntry& entry : listing.entries) {
            names.push_back(entry.name);
            if (stampOf(entry) != files.stamp(entry.path))
                stamps += ", " + entry.name + " listed with another stamp than stat's";
        }
        std::sort(names.begin(), names.end());
        // Says whether the listing read the whole folder or stopped early with an error, then
        // gives the sorted names, so the order the disk lists them in does not matter.
        std::string text = listing.isWhole() ? "whole:" : "short (" + listing.error + "):";
        for (const std::string& name : names)
            text += " " + name;
        return text + stamps;
    }

    TempDir root;
    testing::DiskFileSystem files;
    std::vector<std::string> systemCalls;
    // The name of the hidden sibling one step writes, kept so that a later step can remove it.
    std::string hidden;
    // The stamp taken before a rename, compared by a later step to tell whether the rename kept
    // the times or renewed them.
    std::optional<FileStamp> beforeTheRename;
};

// Turns each outcome into the word the measured answers in the table use.
std::string describe(CreateOutcome outcome)
{
    switch (outcome) {
    case CreateOutcome::Created:
        return "created";
    case CreateOutcome::AlreadyExists:
        return "already exists";
    case CreateOutcome::Failed:
        return "failed";
    }
    return {};
}

std::string describe(ExchangeOutcome outcome)
{
    switch (outcome) {
    case ExchangeOutcome::Exchanged:
        return "exchanged";
    case ExchangeOutcome::Unsupported:
        return "unsupported";
    case ExchangeOutcome::Failed:
        return "failed";
    }
    return {};
}

std::string describe(bool answer)
{
    return answer ? "true" : "false";
}

// One call on a folder that ignores case, and what exfat-fuse answered.
struct CaseStep {
    std::string call;
    std::function<std::string(AnsweringFolder&)> run;
    std::string measured;
};

// Each step's answer on a fresh folder of the disk, with the system calls it
// made there.
std::vector<std::string> answersOn(testing::Disk disk, const std::vector<CaseStep>& steps)
{
    // One folder serves every step in order, because later steps read, rename and remove the files
    // that earlier ones left there.
    AnsweringFolder folder(disk);
    std::vector<std::string> answers;
    for (const CaseStep& step : steps) {
        std::string answer = step.run(folder);
        // Appends this step's system calls to its answer and then clears them, so each answer
        // holds only the calls its own step made.
        for (const std::string& call : folder.systemCalls)
            answer += "; " + call;
        folder.systemCalls.clear();
        answers.push_back(std::move(answer));
    }
    return answers;
}

// The folder that ignores case which the tables play answers as exfat-fuse
// does, call by call: the steps below hold what exfat-fuse answered, measured
// there. Where the mount of a run ignores case, the same calls run on it and
// on the double, and every answer of the one must be the other's, so that
// the double is held to the real thing.
TEST(CaseInsensitiveDiskTest, AFolderThatIgnoresCaseAnswersAsExfatFuseDoes)
{
    const std::vector<std::uint8_t> first = bytesOf("first version");
    const std::vector<std::uint8_t> second = bytesOf("second");
    const std::vector<std::uint8_t> lead = bytesOf("lead");
    const std::vector<CaseStep> steps = {
        {"a new file",
         [&](AnsweringFolder& on) { return describe(on.files.writeNewFileAtomic(on.path("Pad.x"), first)); },
         "created; renameExclusive .Pad.x.new* Pad.x EINVAL; lstat .Pad.x.new* 0; link .Pad.x.new* Pad.x EPERM; "
         "lstat Pad.x ENOENT; rename .Pad.x.new* Pad.x 0"},
        {"the stamp of the write",
         [&](AnsweringFolder& on) { return on.stampAgainst(on.files.writtenStamp(), "Pad.x"); },
         "13 bytes, whole seconds, as Pad.x's"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: Pad.x"},
        {"the name in another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.exists(on.path("pad.x"))); },
         "true"},
        {"the stamp through another spelling",
         [&](AnsweringFolder& on) { return on.stampAgainst(on.files.stamp(on.path("PAD.X")), "Pad.x"); },
         "13 bytes, whole seconds, as Pad.x's"},
        {"one spelling is one file",
         [&](AnsweringFolder& on) { return describe(on.files.sameFile(on.path("Pad.x"), on.path("Pad.x"))); },
         "true; lstat Pad.x 0; lstat Pad.x 0"},
        {"two spellings are two inode numbers",
         [&](AnsweringFolder& on) { return describe(on.files.sameFile(on.path("Pad.x"), on.path("pad.x"))); },
         "false; lstat Pad.x 0; lstat pad.x 0"},
        {"a read through another spelling", [&](AnsweringFolder& on) { return on.read("pad.x"); },
         "\"first version\""},
        {"a new file under a taken name in another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.writeNewFileAtomic(on.path("PAD.x"), second)); },
         "already exists; renameExclusive .PAD.x.new* PAD.x EEXIST"},
        {"a second new file",
         [&](AnsweringFolder& on) { return describe(on.files.writeNewFileAtomic(on.path("Lead.x"), lead)); },
         "created; renameExclusive .Lead.x.new* Lead.x EINVAL; lstat .Lead.x.new* 0; link .Lead.x.new* Lead.x EPERM; "
         "lstat Lead.x ENOENT; rename .Lead.x.new* Lead.x 0"},
        {"a rename to a taken name in another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.renameToNewName(on.path("Lead.x"), on.path("pad.X"))); },
         "already exists; renameExclusive Lead.x pad.X EEXIST"},
        {"a rename to another spelling of its own name",
         [&](AnsweringFolder& on) { return describe(on.files.renameToNewName(on.path("Pad.x"), on.path("pad.x"))); },
         "already exists; renameExclusive Pad.x pad.x EEXIST"},
        {"a swap",
         [&](AnsweringFolder& on) { return describe(on.files.exchange(on.path("Lead.x"), on.path("Pad.x"))); },
         "unsupported"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: Lead.x Pad.x"},
        {"a write through another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.writeFileAtomic(on.path("PAD.x"), second)); },
         "true; rename .PAD.x.new* PAD.x 0"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: Lead.x PAD.x"},
        {"a read through the written spelling", [&](AnsweringFolder& on) { return on.read("PAD.x"); },
         "\"second\""},
        // The kernel keeps the pages it read through a spelling, and the size
        // it saw there, for a second at least: a read through that spelling
        // answers the old version, whole, though the entry holds a shorter one.
        {"a read through the spelling read before", [&](AnsweringFolder& on) { return on.read("pad.x"); },
         "\"first version\""},
        {"that read again", [&](AnsweringFolder& on) { return on.read("pad.x"); }, "\"first version\""},
        {"a rename to another spelling of its own name, over it",
         [&](AnsweringFolder& on) { return describe(on.files.renameOver(on.path("PAD.x"), on.path("pad.x"))); },
         "true; rename PAD.x pad.x 0"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: Lead.x pad.x"},
        {"a file's times set an hour back",
         [&](AnsweringFolder& on) {
             const timespec anHourAgo{std::time(nullptr) - 3600, 0};
             const timespec times[2] = {anHourAgo, anHourAgo};
             // Sets Lead's times back by an hour, so that a rename which kept them can be told
             // apart from one that renewed them.
             if (::utimensat(AT_FDCWD, on.path("Lead.x").c_str(), times, 0) != 0)
                 return std::string("utimensat: ") + std::strerror(errno);
             // Kept in the folder because the step after the next one compares against it.
             on.beforeTheRename = on.files.stamp(on.path("Lead.x"));
             return AnsweringFolder::describe(on.beforeTheRename);
         },
         "4 bytes, whole seconds"},
        {"a rename over another file in another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.renameOver(on.path("Lead.x"), on.path("PAD.X"))); },
         "true; rename Lead.x PAD.X 0"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: PAD.X"},
        {"the stamp of the renamed file",
         [&](AnsweringFolder& on) {
             const std::optional<FileStamp> stamp = on.files.stamp(on.path("PAD.X"));
             // The renamed file keeps the size and times it had before the rename.
             return AnsweringFolder::describe(stamp) + (stamp == on.beforeTheRename ? ", kept" : ", renewed");
         },
         "4 bytes, whole seconds, kept"},
        {"a read of the renamed file", [&](AnsweringFolder& on) { return on.read("PAD.X"); }, "\"lead\""},
        {"a hidden sibling",
         [&](AnsweringFolder& on) {
             // An empty name stands for a failed write. notedName turns the name into the form the
             // measured text uses, with * after .new.
             on.hidden = on.files.writeTemporarySibling(on.path("pad.X"), first).value_or("");
             return testing::doubles::notedName(on.hidden);
         },
         ".pad.X.new*"},
        {"the canonical path of a spelling",
         [&](AnsweringFolder& on) {
             // The canonical path keeps the spelling it was asked for, pad.X, even though the
             // entry is spelled PAD.X. The folder prefix is removed so the answer does not depend
             // on where the temporary folder is.
             const std::string canonical = on.files.canonicalPath(on.path("pad.X"));
             const std::string folder = on.files.canonicalPath(on.root.path()) + "/";
             return canonical.starts_with(folder) ? canonical.substr(folder.size()) : canonical;
         },
         "pad.X"},
        {"the hidden sibling removed", [&](AnsweringFolder& on) { return describe(on.files.removeFile(on.hidden)); },
         "true"},
        {"a removal through another spelling",
         [&](AnsweringFolder& on) { return describe(on.files.removeFile(on.path("pad.x"))); },
         "true"},
        {"the removed spelling", [&](AnsweringFolder& on) { return describe(on.files.exists(on.path("pad.x"))); },
         "false"},
        // A spelling looked up before may answer stat for a second still;
        // opening it fails all the same.
        {"a read through another spelling of the removed name", [&](AnsweringFolder& on) { return on.read("PAD.X"); },
         "nothing: No such file or directory"},
        {"a read through the removed spelling", [&](AnsweringFolder& on) { return on.read("pad.x"); },
         "nothing: No such file or directory"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole:"},
        // exFAT folds letters beyond ASCII too, by its upcase table.
        {"a new file named with letters beyond ASCII",
         [&](AnsweringFolder& on) { return describe(on.files.writeNewFileAtomic(on.path("Été.x"), first)); },
         "created; renameExclusive .Été.x.new* Été.x EINVAL; lstat .Été.x.new* 0; link .Été.x.new* Été.x EPERM; "
         "lstat Été.x ENOENT; rename .Été.x.new* Été.x 0"},
        {"that name with those letters in the other case",
         [&](AnsweringFolder& on) { return describe(on.files.exists(on.path("éTÉ.x"))); },
         "true"},
        {"a new file under it",
         [&](AnsweringFolder& on) { return describe(on.files.writeNewFileAtomic(on.path("éTÉ.x"), second)); },
         "already exists; renameExclusive .éTÉ.x.new* éTÉ.x EEXIST"},
        {"a rename to it",
         [&](AnsweringFolder& on) { return describe(on.files.renameOver(on.path("Été.x"), on.path("éTÉ.x"))); },
         "true; rename Été.x éTÉ.x 0"},
        {"the listing", [&](AnsweringFolder& on) { return on.list(); }, "whole: éTÉ.x"},
        {"a read through the name before the rename", [&](AnsweringFolder& on) { return on.read("Été.x"); },
         "\"first version\""},
    };

    // The double is run first and compared step by step with what was measured. The message gives
    // the step's position counting from one.
    const std::vector<std::string> onTheDouble = answersOn(testing::Disk::CaseInsensitiveFuse, steps);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(onTheDouble[i], steps[i].measured) << "step " << i + 1 << ", " << steps[i].call << ", on the double";
    // A network folder is set up but tells case apart, so it cannot be held to this table. The
    // test is skipped after the double has been checked.
    if (testing::networkFolder() && !testing::ignoresCase(testing::Disk::NetworkMount))
        GTEST_SKIP() << nameOf(testing::Disk::NetworkMount)
                     << " tells case apart: only the double was held to what exfat-fuse answers";
    // Only a mount that ignores case runs the table a second time. Otherwise the double's check
    // stands alone.
    if (!testing::ignoresCase(testing::Disk::NetworkMount))
        return;
    // The same steps on a fresh folder of the mount, compared answer by answer with the double, so
    // the double cannot drift from a real disk.
    const std::vector<std::string> onTheMount = answersOn(testing::Disk::NetworkMount, steps);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(onTheMount[i], onTheDouble[i]) << "step " << i + 1 << ", " << steps[i].call << ": "
                                                 << nameOf(testing::Disk::NetworkMount) << " and the double";
}

// A library on one kind of disk with the presets "Pad" (tags {old}, data
// {1}) and "Other" (tags {other}, data {2}), each loaded once, as a person
// who looked at both before renaming.
struct TwoPresetsOn {
    explicit TwoPresetsOn(testing::Disk kind) : disk(kind), root(testing::folderOn(kind)), files(kind)
    {
        EXPECT_TRUE(library.open()) << library.lastError();
        for (const auto& [name, tag, byte] : {std::tuple{"Pad", "old", 1}, std::tuple{"Other", "other", 2}}) {
            PresetDocument doc = document(name, {tag});
            // The state is set after document(), replacing {9, 8, 7}, so Pad holds {1} and Other
            // holds {2}, and the two can be counted apart by their data.
            doc.data = {static_cast<std::uint8_t>(byte)};
            const SaveResult saved = library.save(doc, {});
            EXPECT_TRUE(saved.success) << saved.error;
            EXPECT_TRUE(library.load(saved.path).success);
        }
    }

    std::string path(const std::string& name) const { return root / ("presets/" + name + kExt); }

    testing::Disk disk;
    TempDir root;
    testing::DiskFileSystem files;
    // Declared last, because the library is built from `root` and `files`, which must already
    // exist.
    PresetLibrary library{configIn(root.path()), files};
};

// A rename that changes only the letter case of a preset's name renames the
// preset, with or without overwrite, on every disk: where names ignore case
// the new name is the preset's own, and nothing else is in the way.
TEST(PresetLibraryRenameTest, ARenameThatChangesOnlyTheCaseRenamesThePreset)
{
    // A failed assertion ends one case only.
    const auto run = [](testing::Disk disk, bool overwrite) {
        TwoPresetsOn on(disk);
        // Other's text is taken before the rename, to show later that the rename left it byte for
        // byte.
        const std::string other = readText(on.path("Other"));

        const SaveResult renamed = on.library.updateMetadata(on.path("Pad"), makeMeta("pad", {"new"}), {overwrite});
        // Whatever the outcome, the preset is still there, once.
        int copies = 0;
        // Counts files that hold Pad's data, {1}, before asserting success, so that a failed
        // rename still reports whether it lost or doubled the preset.
        for (const std::string& path : testing::visiblePresetFilesIn(on.root / "presets"))
            copies += on.library.load(path).document.data == std::vector<std::uint8_t>{1} ? 1 : 0;
        EXPECT_EQ(copies, 1) << "the preset was lost or doubled";
        ASSERT_TRUE(renamed.success) << renamed.error;
        EXPECT_EQ(renamed.path, on.path("pad"));
        // namesIn lists hidden files as well, so this also shows that no temporary file was left
        // behind.
        EXPECT_EQ(namesIn(on.root / "presets"), (std::vector<std::string>{"Other" + kExt, "pad" + kExt}));
        const LoadResult file = on.library.load(on.path("pad"));
        ASSERT_TRUE(file.success) << file.error;
        EXPECT_EQ(file.document.meta.name, "pad");
        EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{"new"});
        EXPECT_EQ(file.document.data, std::vector<std::uint8_t>{1});
        EXPECT_EQ(readText(on.path("Other")), other);
        // Exactly two rows: Pad's old row was replaced by the row for its new spelling, not kept
        // beside it.
        EXPECT_EQ(rowPathsOf(on.library), (std::vector<std::string>{on.path("Other"), on.path("pad")}));
        ASSERT_TRUE(on.library.byPath(on.path("pad")));
        EXPECT_EQ(on.library.byPath(on.path("pad"))->tags, std::vector<std::string>{"new"});
        testing::expectAFreshScanMatchesTheDisk(on.root);
    };
    for (const testing::Disk disk : testing::everyDisk())
        for (const bool overwrite : {false, true}) {
            SCOPED_TRACE(nameOf(disk) + (overwrite ? ", with overwrite" : ", without overwrite"));
            run(disk, overwrite);
        }
}

// A save or a rename onto a name that another preset holds in another
// spelling: where names ignore case, that name is taken, so that it is
// refused without overwrite and replaces that preset with it, leaving one
// file with the new version, however spelled; elsewhere it is a name of its
// own and the other preset stays as it is.
TEST(PresetLibraryRenameTest, ANameAnotherPresetHoldsInAnotherSpellingIsTakenOnlyWithOverwrite)
{
    struct Case {
        std::string name;
        std::string newName;
        // True for a rename of Pad onto the name; false for a save of a new document under it.
        bool renamesPad;
    };
    const std::vector<Case> cases = {
        {"a rename of Pad to OTHER", "OTHER", true},
        {"a save of other", "other", false},
    };
    // A failed assertion ends one case only.
    const auto run = [](const Case& c, testing::Disk disk, bool overwrite) {
        TwoPresetsOn on(disk);
        const std::string pad = readText(on.path("Pad"));
        const std::string other = readText(on.path("Other"));
        PresetDocument written = document(c.newName, {"new"});
        written.data = {3};
        const SaveResult result =
            c.renamesPad ? on.library.updateMetadata(on.path("Pad"), makeMeta(c.newName, {"new"}), {overwrite})
                         : on.library.save(written, {overwrite});
        // A rename keeps Pad's state, {1}; a save writes the new document's state, {3}.
        const std::vector<std::uint8_t> data = c.renamesPad ? std::vector<std::uint8_t>{1} : written.data;

        std::vector<std::string> expected;
        // Where case is told apart, the new spelling is a free name of its own, and Other keeps
        // its file untouched.
        if (!testing::ignoresCase(disk)) {
            ASSERT_TRUE(result.success) << result.error;
            EXPECT_EQ(readText(on.path("Other")), other);
            expected = {on.path("Other"), on.path(c.newName)};
        } else if (!overwrite) {
            EXPECT_FALSE(result.success);
            EXPECT_TRUE(result.alreadyExists);
            // The refusal quotes the name as it was asked for, not the spelling already on the
            // disk.
            EXPECT_EQ(result.error, "a preset named \"" + c.newName + "\" already exists");
            EXPECT_EQ(readText(on.path("Other")), other);
            expected = {on.path("Other")};
        } else {
            ASSERT_TRUE(result.success) << result.error;
            // One file for the name, under the one spelling the folder keeps.
            std::vector<std::string> spellings;
            // Which spelling survives is not fixed: the test only requires that exactly one file
            // matches the name when ASCII case is ignored, and that the result reports that file's
            // path.
            for (const std::string& name : namesIn(on.root / "presets"))
                if (testing::doubles::equalIgnoringAsciiCase(name, c.newName + kExt))
                    spellings.push_back(on.path(name.substr(0, name.size() - kExt.size())));
            ASSERT_EQ(spellings.size(), 1u);
            EXPECT_EQ(result.path, spellings.front());
            expected = spellings;
        }
        // Pad's file stays, unchanged, unless Pad itself was successfully renamed away.
        if (!c.renamesPad || !result.success) {
            EXPECT_EQ(readText(on.path("Pad")), pad);
            expected.push_back(on.path("Pad"));
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(testing::visiblePresetFilesIn(on.root / "presets"), expected);
        // namesIn lists hidden files too, so a count equal to the visible presets shows no
        // temporary file was left.
        EXPECT_EQ(namesIn(on.root / "presets").size(), expected.size()) << "a hidden file was left";
        EXPECT_EQ(rowPathsOf(on.library), expected);
        if (result.success) {
            const LoadResult file = on.library.load(result.path);
            ASSERT_TRUE(file.success) << file.error;
            EXPECT_EQ(file.document.meta.name, c.newName);
            EXPECT_EQ(file.document.meta.tags, std::vector<std::string>{"new"});
            EXPECT_EQ(file.document.data, data);
        }
        // Every row loads as the file it names holds it now, through the
        // spelling the row has.
        for (const std::string& path : rowPathsOf(on.library)) {
            const LoadResult file = on.library.load(path);
            ASSERT_TRUE(file.success) << path << ": " << file.error;
            EXPECT_EQ(file.document.meta.name, on.library.byPath(path)->name) << path;
        }
        testing::expectAFreshScanMatchesTheDisk(on.root);
    };
    for (const testing::Disk disk : testing::everyDisk())
        for (const Case& c : cases)
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(c.name + " on " + nameOf(disk) + (overwrite ? ", with overwrite" : ", without overwrite"));
                run(c, disk, overwrite);
            }
}

TEST(PresetIndexUpgradeTest, AnIndexWithoutNanosecondTimesGainsThemAndKeepsItsRows)
{
    TempDir dir;
    StdFileSystem fs;
    std::string path;
    {
        PresetLibrary library(configIn(dir.path()), fs);
        ASSERT_TRUE(library.open());
        const SaveResult saved = library.save(document("Old", {"kept"}), {});
        ASSERT_TRUE(saved.success) << saved.error;
        path = saved.path;
    }
    {
        // As a build that did not keep them left the index.
        Database db;
        // Opens the index database file directly, outside the library, after the first library has
        // been closed at the end of its scope.
        ASSERT_TRUE(db.open(dir / "tesk.db", DatabaseOptions{}));
        // Dropping the nanosecond column leaves the index in the shape of one that never had it.
        ASSERT_TRUE(db.exec("ALTER TABLE presets DROP COLUMN mtime_ns")) << db.lastError();
    }

    PresetLibrary library(configIn(dir.path()), fs);
    // Opening the library on that index must succeed, and the row saved before must still be there
    // with its tags.
    ASSERT_TRUE(library.open()) << library.lastError();
    ASSERT_TRUE(library.byPath(path));
    EXPECT_EQ(library.byPath(path)->tags, std::vector<std::string>{"kept"});
    const SaveResult next = library.save(document("New", {}), {});
    ASSERT_TRUE(next.success) << next.error;
    // A save after the upgrade stores the nanosecond time that stat reports. Checking that it is
    // not zero shows the column is actually filled, not just present.
    EXPECT_EQ(library.byPath(next.path)->mtimeNs, fs.stamp(next.path)->mtimeNs);
    EXPECT_NE(library.byPath(next.path)->mtimeNs, 0);
}

} // namespace
} // namespace tesk::db
