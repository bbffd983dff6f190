/*
 * Exercises StdFileSystem and the native helpers beneath it on real temporary folders: listing,
 * stamps, whole-file reads, atomic and create-only writes, renames that never replace, canonical
 * paths and temporary names. Tests of the native layer install doubled system calls through a
 * SystemCallsScope for the duration of a case, chosen per testing::Disk value, so the link-based
 * and in-place fallbacks also run on an ordinary local disk. Each test works in a TempFolder of
 * its own, and namesIn checks afterwards that no temporary file or second name is left behind.
 */
#include "std_file_system.h"
#include "file_system_contract.h"
#include "native_file_ops.h"
#include "preset_test_support.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tesk::db {

namespace test {
// Runs the shared FileSystemContract suite against StdFileSystem, with the instance named "Std" in
// the test names.
INSTANTIATE_TEST_SUITE_P(Std,
                         FileSystemContract,
                         ::testing::Values(FileSystemMaker{"Std", [] { return std::make_unique<StdFileSystem>(); }}),
                         FileSystemMaker::nameOf);
} // namespace test

namespace {

namespace fs = std::filesystem;

// A view over the string's own bytes, with no copy; it is valid only while the viewed text lives.
std::span<const std::uint8_t> bytesOf(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Sorted, so comparisons do not depend on the order in which the directory yields its entries.
std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileSystemTest, DefaultJoin)
{
    const StdFileSystem files;
    const FileSystem& base = files;
    // An empty folder gives the name alone, and a trailing separator of either kind is not
    // doubled. An empty name still adds a separator, and an absolute name is appended as it
    // stands, so "/p" and "/abs" give "/p//abs".
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"", "a.tkpreset", "a.tkpreset"},
        {"/p", "x", "/p/x"},
        {"/p/", "x", "/p/x"},
        {"C:\\p\\", "x", "C:\\p\\x"},
        {"/p", "", "/p/"},
        {"/p", "/abs", "/p//abs"},
    };
    for (const auto& [a, b, joined] : cases)
        EXPECT_EQ(base.join(a, b), joined) << a << " + " << b;
}

TEST(StdFileSystemTest, ListGivesFilesAndFoldersWithMatchingStamps)
{
    test::TempFolder folder;
    StdFileSystem files;
    const std::string pad = folder.write("Pad.tkpreset", "12345");
    folder.write("\xC3\x9C" "ber.tkpreset", "");
    ASSERT_TRUE(files.createDirectories(folder.file("Sub")));
    // The file inside Sub is not listed because the listing does not recurse.
    folder.write("Sub/inner.tkpreset", "x"); // not listed: the listing is not recursive
    fs::create_symlink(pad, folder.file("link.tkpreset"));
    fs::create_symlink(folder.file("gone"), folder.file("broken.tkpreset"));
    fs::create_directory_symlink(folder.file("Sub"), folder.file("SubLink"));

    std::map<std::string, DirEntry> byName;
    for (const DirEntry& entry : files.list(folder.path()).entries)
        byName[entry.name] = entry;

    // Five entries: Pad, Über, link, Sub and SubLink. The dangling link is left out, and links are
    // reported as what they point to.
    ASSERT_EQ(byName.size(), 5u);
    EXPECT_EQ(byName.count("broken.tkpreset"), 0u);
    for (const char* name : {"Sub", "SubLink"}) {
        const DirEntry& dir = byName.at(name);
        EXPECT_TRUE(dir.isDirectory) << name;
        // Folders carry zero for time and size and have no stamp, so only files can be compared by
        // stamp.
        EXPECT_EQ(dir.mtimeMs, 0);
        EXPECT_EQ(dir.sizeBytes, 0);
        EXPECT_EQ(dir.path, folder.file(name));
        EXPECT_FALSE(files.stamp(dir.path).has_value());
    }
    for (const char* name : {"Pad.tkpreset", "\xC3\x9C" "ber.tkpreset", "link.tkpreset"}) {
        const DirEntry& file = byName.at(name);
        EXPECT_FALSE(file.isDirectory) << name;
        EXPECT_EQ(file.path, folder.file(name));
        const auto fileStamp = files.stamp(file.path);
        ASSERT_TRUE(fileStamp.has_value()) << name;
        EXPECT_EQ(file.mtimeMs, fileStamp->mtimeMs) << name;
        EXPECT_EQ(file.sizeBytes, fileStamp->sizeBytes) << name;
        // Each file entry's time and size match what stamp() reports for the same path, and the
        // time is a real one.
        EXPECT_GT(file.mtimeMs, 0);
    }
    EXPECT_EQ(byName.at("Pad.tkpreset").sizeBytes, 5);
    // The link reports its target's five bytes, not the size of the link itself.
    EXPECT_EQ(byName.at("link.tkpreset").sizeBytes, 5);
}

TEST(StdFileSystemTest, StampKeepsMilliseconds)
{
    test::TempFolder folder;
    StdFileSystem files;
    const std::string path = folder.write("a.tkpreset", "abc");
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Whole seconds plus 789.999 ms. A stamp that truncates to milliseconds must give 789 here,
    // where rounding would give 790.
    fs::last_write_time(path, std::chrono::time_point_cast<std::chrono::seconds>(when)
                                  + std::chrono::milliseconds(789) + std::chrono::microseconds(999));
    const auto fileStamp = files.stamp(path);
    ASSERT_TRUE(fileStamp.has_value());
    EXPECT_EQ(fileStamp->mtimeMs % 1000, 789);
    EXPECT_EQ(fileStamp->sizeBytes, 3);
}

TEST(StdFileSystemTest, ListLeavesOutSocketsAndFailsQuietly)
{
    test::TempFolder folder;
    StdFileSystem files;
    folder.write("plain", "x");
    // A missing folder and a path that is a plain file both give an empty listing rather than an
    // error.
    EXPECT_TRUE(files.list(folder.file("missing")).entries.empty());
    EXPECT_TRUE(files.list(folder.file("plain")).entries.empty());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Zero-initialised, so the copied path keeps a terminating NUL; the size check before the copy
    // guarantees room for it.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = folder.file("sock");
    ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    // Binding creates a socket entry in the folder, which is neither a file nor a folder.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

    const auto listed = files.list(folder.path()).entries;
    ::close(fd);
    // Only the plain file is listed. The socket still exists as a path, but it has no stamp.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "plain");
    EXPECT_TRUE(files.exists(socketPath));
    EXPECT_FALSE(files.stamp(socketPath).has_value());
}

TEST(StdFileSystemTest, AtomicWriteReplacesTheFileAndLeavesNoTemporary)
{
    test::TempFolder folder;
    StdFileSystem files;
    const std::string path = folder.file("Pad.tkshaperpreset");

    ASSERT_TRUE(files.writeFileAtomic(path, bytesOf("first version")));
    // The second text is shorter than the first, so reading back exactly "second" shows the file
    // was replaced whole and not overwritten in place.
    ASSERT_TRUE(files.writeFileAtomic(path, bytesOf("second")));
    const auto read = files.readFile(path);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(std::string(read->begin(), read->end()), "second");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Pad.tkshaperpreset"});

    // An empty span writes an empty file, which reads back as an empty vector rather than as a
    // failure.
    ASSERT_TRUE(files.writeFileAtomic(path, {}));
    EXPECT_EQ(files.readFile(path), std::vector<std::uint8_t>{});
}

TEST(StdFileSystemTest, FailedAtomicWriteLeavesNoTemporary)
{
    test::TempFolder folder;
    StdFileSystem files;
    // The folder is not created by the write.
    EXPECT_FALSE(files.writeFileAtomic(folder.file("missing/Pad.tkpreset"), bytesOf("x")));
    // The rename fails onto a non-empty folder: the temporary must go.
    ASSERT_TRUE(files.createDirectories(folder.file("Taken/child")));
    // The target name is a folder with contents, so the final rename fails. Only "Taken" may
    // remain, meaning the temporary file was removed.
    EXPECT_FALSE(files.writeFileAtomic(folder.file("Taken"), bytesOf("x")));
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"Taken"});
}

TEST(StdFileSystemTest, LargeFileReadsBackWhole)
{
    test::TempFolder folder;
    StdFileSystem files;
    // 200003 bytes in a pattern that keeps changing along the file, so a dropped, repeated or
    // misordered piece of the read would show in the comparison.
    std::vector<std::uint8_t> bytes(200'003);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string path = folder.file("big.bin");
    ASSERT_TRUE(files.writeFileAtomic(path, bytes));
    EXPECT_EQ(files.readFile(path), bytes);
    EXPECT_EQ(files.stamp(path)->sizeBytes, 200'003);
}

TEST(StdFileSystemTest, ReadRemoveExistsAndCreate)
{
    test::TempFolder folder;
    StdFileSystem files;
    // A NUL and a 0xFF byte show that reading is binary and does not stop at a zero byte.
    const std::string path = folder.write("a.bin", std::string("\0\xFF\n", 3));

    EXPECT_EQ(files.readFile(path), (std::vector<std::uint8_t>{0x00, 0xFF, '\n'}));
    EXPECT_FALSE(files.readFile(folder.file("missing")).has_value());
    // A folder opens as a stream but fails to read; that must not throw.
    std::optional<std::vector<std::uint8_t>> folderRead;
    EXPECT_NO_THROW(folderRead = files.readFile(folder.path()));
    EXPECT_FALSE(folderRead.has_value());
    EXPECT_EQ(files.readFile(folder.write("empty", "")), std::vector<std::uint8_t>{});

    EXPECT_TRUE(files.exists(path));
    EXPECT_TRUE(files.exists(folder.path()));
    EXPECT_FALSE(files.exists(folder.file("missing")));

    EXPECT_TRUE(files.removeFile(path));
    EXPECT_FALSE(files.exists(path));
    EXPECT_FALSE(files.removeFile(path));

    EXPECT_TRUE(files.createDirectories(folder.file("x/y/z")));
    // Creating folders that already exist succeeds again.
    EXPECT_TRUE(files.createDirectories(folder.file("x/y/z")));
    EXPECT_TRUE(files.exists(folder.file("x/y/z")));
    // Both fail because a file named "empty" stands where a folder is needed.
    EXPECT_FALSE(files.createDirectories(folder.file("empty")));
    EXPECT_FALSE(files.createDirectories(folder.file("empty/below")));
}

TEST(StdFileSystemTest, WriteNewFilePublishesOnlyWhereNothingIs)
{
    test::TempFolder folder;
    StdFileSystem files;
    const std::string path = folder.file("Pad.tkpreset");
    EXPECT_EQ(files.writeNewFileAtomic(path, bytesOf("first")), CreateOutcome::Created);
    // A create-only write never replaces: the second call reports AlreadyExists and the first
    // content stays.
    EXPECT_EQ(files.writeNewFileAtomic(path, bytesOf("second")), CreateOutcome::AlreadyExists);
    EXPECT_EQ(files.readFile(path), std::vector<std::uint8_t>(bytesOf("first").begin(), bytesOf("first").end()));
    // The published file gets the same permissions as a plain file made with ofstream in the same
    // folder.
    EXPECT_EQ(fs::status(path).permissions(), fs::status(folder.write("plain", "")).permissions());
    // A missing parent folder gives Failed, and no temporary file is left behind.
    EXPECT_EQ(files.writeNewFileAtomic(folder.file("missing/x.tkpreset"), bytesOf("x")), CreateOutcome::Failed);
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"Pad.tkpreset", "plain"}))
        << "no temporary file is left";
}

TEST(StdFileSystemTest, RenameToNewNameNeverReplaces)
{
    test::TempFolder folder;
    StdFileSystem files;
    const std::string a = folder.write("a", "A");
    const std::string b = folder.write("b", "B");
    EXPECT_EQ(files.renameToNewName(a, b), CreateOutcome::AlreadyExists);
    EXPECT_EQ(files.readFile(b), std::vector<std::uint8_t>{'B'});
    EXPECT_EQ(files.renameToNewName(a, folder.file("c")), CreateOutcome::Created);
    EXPECT_EQ(files.readFile(folder.file("c")), std::vector<std::uint8_t>{'A'});
    EXPECT_FALSE(files.exists(a));

    ASSERT_TRUE(files.createDirectories(folder.file("dir")));
    // Folders can be moved as well, and a source that does not exist gives Failed.
    EXPECT_EQ(files.renameToNewName(folder.file("dir"), folder.file("moved")), CreateOutcome::Created);
    EXPECT_TRUE(fs::is_directory(folder.file("moved")));
    EXPECT_EQ(files.renameToNewName(folder.file("gone"), folder.file("d")), CreateOutcome::Failed);
}

// Where a file system has no rename that never replaces, one is made of
// link() and unlink(), or where link() fails, of a plain rename to a free
// name: it must never replace either, and must leave the file under exactly
// one name, also where each name has an inode number of its own.
TEST(StdFileSystemTest, ARenameMadeOfLinksNeverReplacesAndLeavesOneName)
{
    using testing::Disk;
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const Disk disk :
         {Disk::Local, Disk::NoSwapNoExclusiveRename, Disk::NamesWithOwnInodes, Disk::NoHardLinks}) {
        SCOPED_TRACE(nameOf(disk));
        // Only Disk::Local uses the exclusive rename; every other disk takes the path built from
        // links.
        const native::NewNameBy way =
            disk == Disk::Local ? native::NewNameBy::ExclusiveRename : native::NewNameBy::Link;
        const native::SystemCallsScope onDisk(testing::doubles::systemCallsOf(disk));
        test::TempFolder folder;
        const std::string a = folder.write("a", "A");
        const std::string b = folder.write("b", "B");
        EXPECT_EQ(native::renameNoReplace(a, b, way), CreateOutcome::AlreadyExists);
        EXPECT_EQ(textOf(b), "B");
        EXPECT_EQ(textOf(a), "A");

        const std::string c = folder.file("c");
        EXPECT_EQ(native::renameNoReplace(a, c, way), CreateOutcome::Created);
        EXPECT_EQ(textOf(c), "A");
        EXPECT_FALSE(fs::exists(a));

        EXPECT_EQ(native::renameNoReplace(folder.file("gone"), folder.file("d"), way), CreateOutcome::Failed);
        // A failed rename leaves a message in native::lastError().
        EXPECT_FALSE(native::lastError().empty());
        EXPECT_FALSE(fs::exists(folder.file("d")));

        const std::string written = folder.file("written");
        EXPECT_EQ(native::writeNewFile(written, bytesOf("W"), way), CreateOutcome::Created);
        EXPECT_EQ(native::writeNewFile(written, bytesOf("X"), way), CreateOutcome::AlreadyExists);
        EXPECT_EQ(textOf(written), "W");
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"b", "c", "written"}))
            << "no temporary file or second name is left";
    }
}

// Runs 500 rounds in which two threads set the same file aside at once, each to its own name. It
// counts the rounds in which both claimed success; the count must stay at zero and exactly one
// name must remain.
void twoRenamesOfOneFile(const native::SystemCalls* calls)
{
    test::TempFolder folder;
    const std::string pad = folder.file("Pad.tkshaperpreset");
    int bothMoved = 0;
    for (int round = 0; round < 500; ++round) {
        // Each round recreates the file that the previous round moved away and then removed.
        std::ofstream(pad, std::ios::binary) << "tags: Pad";
        std::atomic<int> ready{0};
        CreateOutcome outcomes[2];
        // The counter and the busy-wait form a start barrier, so both threads call rename as close
        // together as possible. Each thread opens its own SystemCallsScope inside its body.
        const auto setAside = [&](int who) {
            ++ready;
            while (ready < 2) {
            }
            const native::SystemCallsScope onDisk(calls);
            outcomes[who] =
                native::renameNoReplace(pad, folder.file("aside " + std::to_string(who)), native::NewNameBy::Link);
        };
        std::thread first(setAside, 0);
        std::thread second(setAside, 1);
        first.join();
        second.join();
        const int moved = (outcomes[0] == CreateOutcome::Created) + (outcomes[1] == CreateOutcome::Created);
        bothMoved += moved == 2;
        EXPECT_EQ(moved, 1);
        EXPECT_FALSE(fs::exists(pad));
        const std::vector<std::string> names = namesIn(folder.path());
        ASSERT_EQ(names.size(), 1u) << "the file has one name afterwards";
        // The one remaining name is removed so that the next round starts from an empty folder.
        fs::remove(folder.file(names.front()));
    }
    EXPECT_EQ(bothMoved, 0);
}

// Two processes that set one file aside at once, each to a hidden name of
// its own, on a file system whose renames are made of links, or of a look
// and a plain rename where it has no links:
// only one of them may have it, or both would go on to write a new version
// in its place.
TEST(StdFileSystemTest, OfTwoRenamesByLinkOfOneFileOnlyOneMovesIt)
{
    using testing::Disk;
    for (const Disk disk : {Disk::NoSwapNoExclusiveRename, Disk::NamesWithOwnInodes, Disk::NoHardLinks}) {
        SCOPED_TRACE(nameOf(disk));
        twoRenamesOfOneFile(testing::doubles::systemCallsOf(disk));
    }
}

// Where link() fails, whatever the file system answers (rclone EIO, gvfs and
// s3fs EPERM), a rename that never replaces takes the new name once it has
// seen it free, and leaves a taken one as it is.
TEST(StdFileSystemTest, WhereLinksFailARenameTakesOnlyAFreeName)
{
    // The replacement link call captures nothing. It reads the errno value it should fail with
    // from this static, which the loop sets before each case.
    static int refusal = 0;
    native::SystemCalls calls = native::systemCalls();
    calls.link = [](const char*, const char*) {
        errno = refusal;
        return -1;
    };
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Every one of these errno values must lead to the same fallback.
    for (const int error : {EIO, EPERM, ENOTSUP, ENOSYS, EXDEV}) {
        SCOPED_TRACE(std::strerror(error));
        refusal = error;
        const native::SystemCallsScope onDisk(&calls);
        test::TempFolder folder;
        const std::string old = folder.write("old", "mine");
        folder.write("taken", "theirs");
        EXPECT_EQ(native::renameNoReplace(old, folder.file("taken"), native::NewNameBy::Link),
                  CreateOutcome::AlreadyExists);
        EXPECT_EQ(textOf(folder.file("taken")), "theirs");
        EXPECT_EQ(native::renameNoReplace(old, folder.file("new"), native::NewNameBy::Link), CreateOutcome::Created);
        EXPECT_EQ(textOf(folder.file("new")), "mine");
        // Only "new" and "taken" remain: "old" has moved, and no temporary file or extra link is
        // left.
        EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"new", "taken"}));
    }
}

// Where a file can be renamed only over another one (davfs2 against some
// WebDAV servers), a new file is written under its name itself: it still
// never replaces one that is there, and leaves no temporary file behind.
TEST(StdFileSystemTest, WhereNothingIsRenamedToAFreeNameNewFilesAreWrittenInPlace)
{
    const native::SystemCallsScope onDisk(testing::doubles::systemCallsOf(testing::Disk::NoRenameToAFreeName));
    const auto textOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    test::TempFolder folder;
    const std::string taken = folder.write("taken", "theirs");
    EXPECT_EQ(native::writeNewFile(taken, bytesOf("mine"), native::NewNameBy::Link), CreateOutcome::AlreadyExists);
    EXPECT_EQ(textOf(taken), "theirs");

    const std::string fresh = folder.file("new");
    EXPECT_EQ(native::writeNewFile(fresh, bytesOf("mine"), native::NewNameBy::Link), CreateOutcome::Created);
    EXPECT_EQ(textOf(fresh), "mine");
    // The stamp recorded for the last write equals the one read back from the file on disk.
    EXPECT_EQ(native::writtenStamp(), native::regularFileStamp(fresh));

    // On this disk replaceFile still overwrites an existing file, and it also creates a missing
    // one.
    EXPECT_TRUE(native::replaceFile(folder.file("replaced"), bytesOf("first")));
    EXPECT_TRUE(native::replaceFile(folder.file("replaced"), bytesOf("second")));
    EXPECT_EQ(textOf(folder.file("replaced")), "second");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"new", "replaced", "taken"}));
}

TEST(StdFileSystemTest, CanonicalPathGivesOneSpellingPerFolder)
{
    test::TempFolder folder;
    StdFileSystem files;
    ASSERT_TRUE(files.createDirectories(folder.file("presets/Factory")));
    fs::create_directory_symlink(folder.file("presets/Factory"), folder.file("presets/link"));
    const std::string real = fs::canonical(folder.file("presets/Factory")).string();
    for (const std::string& spelling : {folder.file("presets/Factory"), folder.file("presets/./Factory/"),
                                        folder.file("presets/x/../Factory"), folder.file("presets/link")})
        EXPECT_EQ(files.canonicalPath(spelling), real) << spelling;
    // The existing part of the path is resolved, links included; the remaining "new/../file" is
    // then folded by name alone into real + "/file".
    EXPECT_EQ(files.canonicalPath(folder.file("presets/link/./new/../file")), real + "/file");
}

TEST(FileSystemTest, PathsInsideAFolder)
{
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {"/p/Factory", "/p/Factory", true}, {"/p/Factory/a", "/p/Factory", true}, {"/p/Factory2", "/p/Factory", false},
        {"/p", "/p/Factory", false},        {"/x", "/", true},
    };
    for (const auto& [path, folder, inside] : cases)
        EXPECT_EQ(isSameOrInside(path, folder), inside) << path << " in " << folder;
}

// A write's temporary file lies beside its target under a hidden name of
// its own, which ends in no preset extension.
TEST(FileSystemTest, ATemporaryNameIsHiddenBesideItsTargetAndNewEachTime)
{
    for (const std::string path : {"/p/Pad.tkshaperpreset", "Pad.tkshaperpreset", "/p/.hidden.x"}) {
        SCOPED_TRACE(path);
        const std::string temporary = temporarySiblingOf(path);
        const fs::path given(path);
        EXPECT_EQ(fs::path(temporary).parent_path(), given.parent_path());
        EXPECT_TRUE(fs::path(temporary).filename().string().starts_with("." + given.filename().string() + ".new"));
        EXPECT_NE(fs::path(temporary).extension(), given.extension());
        // Two calls for the same path give different names, so concurrent writes to one target do
        // not share a temporary file.
        EXPECT_NE(temporarySiblingOf(path), temporarySiblingOf(path));
    }
}

} // namespace
} // namespace tesk::db
