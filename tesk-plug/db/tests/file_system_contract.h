/*
 * Holds every FileSystem implementation to one parameterized GoogleTest suite, run on a real
 * temporary folder. It covers which entries are listed, stamped and read, the size limit, whole
 * reads while the file is replaced, concurrent atomic writes, stamps, swaps and renames, names
 * that are not UTF-8, links, sameFile, and the reasons failures report. Each test gets a fresh
 * TempFolder and, in SetUp, a fresh FileSystem from the parameter's maker. It builds its files
 * with plain POSIX and std::filesystem calls, then checks only what the FileSystem reports.
 * Versioned contents let a read prove it is whole, and two scoped guards lower process limits to
 * provoke short writes and exhausted descriptors.
 */
#pragma once

// What every FileSystem must do on a real disk, with the files people find in
// a shared presets folder. Each FileSystem's own tests instantiate it:
//
//   INSTANTIATE_TEST_SUITE_P(Std, FileSystemContract,
//                            ::testing::Values(FileSystemMaker{"Std", [] { return ...; }}),
//                            FileSystemMaker::nameOf);

#include "file_system.h"
#include "preset_file.h"
#include "strict_permissions.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace tesk::db::test {

// The suite's parameter: make is called once per test in SetUp to build the FileSystem under test,
// and name becomes the test name's suffix through nameOf, so each instantiation needs a distinct
// name that GoogleTest accepts.
struct FileSystemMaker {
    std::string name;
    std::function<std::unique_ptr<FileSystem>()> make;

    static std::string nameOf(const ::testing::TestParamInfo<FileSystemMaker>& info) { return info.param.name; }
    // Lets GoogleTest print the parameter as its name rather than as the raw bytes of the
    // std::function.
    friend void PrintTo(const FileSystemMaker& maker, std::ostream* out) { *out << maker.name; }
};

// Copies the text byte for byte, with no terminator, into the form the FileSystem writes.
inline std::vector<std::uint8_t> bytesOf(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Lists with std::filesystem directly, not through the FileSystem under test, so checks for
// leftover temporary files do not depend on the code they judge. Hidden names are included, and a
// missing dir throws filesystem_error.
inline std::set<std::string> namesIn(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// The version `k` of a file that the replace-while-reading cases write: its
// length depends on k, and every byte on k and its place, so a prefix, a mix
// of two versions or a stale length never passes for a whole version.
inline std::vector<std::uint8_t> versionBytes(std::uint32_t k)
{
    // The head carries k in decimal, so isWholeVersion can regenerate the expected bytes from the
    // file itself.
    const std::string head = "version " + std::to_string(k) + "\n";
    std::vector<std::uint8_t> bytes(head.begin(), head.end());
    // Body lengths run from 2000 to 61999 bytes: k=0 gives 2000, k=1 gives 9919, and k=1000 gives
    // 2000 + 7919000 % 60000 = 61000.
    const std::size_t body = 2000 + (k * 7919u) % 60000u;
    for (std::size_t i = 0; i < body; ++i)
        bytes.push_back(static_cast<std::uint8_t>('a' + (i + k) % 26));
    bytes.push_back('\n');
    return bytes;
}

inline bool isWholeVersion(const std::vector<std::uint8_t>& bytes)
{
    // At most the first 24 bytes are parsed. "version " plus ten digits and a newline is 19 bytes,
    // so the head always fits, and an empty or short read is copied without reading past its end.
    const std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(bytes.size(), 24)));
    unsigned long k = 0;
    // An empty read, or one that does not start with a version head, is not whole.
    if (std::sscanf(text.c_str(), "version %lu\n", &k) != 1)
        return false;
    // The whole read must match the regenerated version, so "version 3\n" followed by the body of
    // version 2, or a cut-off version 3, fails.
    return bytes == versionBytes(static_cast<std::uint32_t>(k));
}

// Lowers the file size limit of the process, so a write past it comes out
// short, as on a full disk.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored before the soft limit is lowered. A write past the limit then fails with
    // EFBIG ("File too large") instead of the signal's default action ending the test process. The
    // hard limit is kept, and active reports whether setrlimit took.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previousHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tight = previous;
        tight.rlim_cur = bytes;
        active = ::setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }
    // Restores the limit and the handler as the constructor found them, whether or not the lower
    // limit took.
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        ::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool isActive() const { return active; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

// Lowers the process's limit of open files to the files open now, so the next
// file or folder it opens fails, as in a host that has used them all.
class OpenFileLimit {
public:
    OpenFileLimit()
    {
        // POSIX open returns the lowest free descriptor. If 0 to 5 are open, this gives 6, and a
        // soft limit of 6 then allows descriptors 0 to 5 only, so the next open fails with EMFILE
        // ("Too many open files").
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0 || ::getrlimit(RLIMIT_NOFILE, &previous) != 0)
            return;
        ::close(lowestFree);
        rlimit tight = previous;
        tight.rlim_cur = static_cast<rlim_t>(lowestFree);
        // The limit is process-wide, so every thread is held to it while the guard lives.
        active = ::setrlimit(RLIMIT_NOFILE, &tight) == 0;
    }
    ~OpenFileLimit()
    {
        // Restores only a limit this guard set; previous is unread otherwise.
        if (active)
            ::setrlimit(RLIMIT_NOFILE, &previous);
    }
    OpenFileLimit(const OpenFileLimit&) = delete;
    OpenFileLimit& operator=(const OpenFileLimit&) = delete;

    bool isActive() const { return active; }

private:
    rlimit previous{};
    bool active = false;
};

// The fixture: folder is made when the fixture is built, and files is made in SetUp. Members are
// destroyed in reverse order, so the FileSystem is gone before TempFolder cleans up.
class FileSystemContract : public ::testing::TestWithParam<FileSystemMaker> {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps GoogleTest from running the test body, so no test uses a null
        // files.
        ASSERT_FALSE(folder.path().empty());
        files = GetParam().make();
    }

    std::string at(std::string_view name) const { return folder.file(name); }

    // Makes the parent folders first so nested names such as "denied/Pad.tkshaperpreset" can be
    // written. It writes around the FileSystem under test and returns the full path.
    std::string put(std::string_view name, std::string_view content) const
    {
        std::filesystem::create_directories(std::filesystem::path(at(name)).parent_path());
        return folder.write(name, content);
    }

    // Goes through the FileSystem under test. On failure it returns nullopt, and the reason is
    // left in lastError for the caller to check.
    std::optional<std::string> readText(const std::string& path) const
    {
        const auto bytes = files->readFile(path);
        if (!bytes)
            return std::nullopt;
        return std::string(bytes->begin(), bytes->end());
    }

    // Only the entries count: unlisted and error are ignored, and the set makes order irrelevant.
    std::set<std::string> listedNames(const std::string& dir) const
    {
        std::set<std::string> names;
        for (const DirEntry& entry : files->list(dir).entries)
            names.insert(entry.name);
        return names;
    }

    // Reads on a thread of its own. A read still blocked on the pipe after a
    // generous while is released by opening the pipe for writing, so a file
    // system that blocks fails the test instead of hanging it.
    std::optional<std::optional<std::vector<std::uint8_t>>> readReleasingPipe(const std::string& path,
                                                                             const std::string& pipe) const
    {
        // The lambda captures path and files by reference. This holds because both branches wait
        // for the future before returning. An empty outer optional means the read blocked; the
        // inner one is readFile's own result.
        auto read = std::async(std::launch::async, [&] { return files->readFile(path); });
        if (read.wait_for(std::chrono::seconds(20)) == std::future_status::ready)
            return read.get();
        // A non-blocking open of a FIFO for writing succeeds only while a reader holds it open.
        // Opening and closing it wakes a reader blocked in open or read, which then sees end of
        // file.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
        // Waits so the reading thread is done with path and files before they can go out of scope.
        read.wait();
        return std::nullopt;
    }

    TempFolder folder;
    std::unique_ptr<FileSystem> files;
};

TEST_P(FileSystemContract, OnlyRegularFilesAreListedStampedAndRead)
{
    ASSERT_EQ(::mkfifo(at("Pipe.tkshaperpreset").c_str(), 0666), 0);
    std::filesystem::create_symlink(at("Pipe.tkshaperpreset"), at("PipeLink.tkshaperpreset"));
    std::filesystem::create_symlink("/dev/zero", at("Zero.tkshaperpreset"));
    std::filesystem::create_symlink("/dev/null", at("Null.tkshaperpreset"));
    const std::string regular = put("Real.tkshaperpreset", "real");
    std::filesystem::create_symlink(regular, at("Linked.tkshaperpreset"));

    // Links are followed when listing: Linked is listed as a regular file, while the pipe, the
    // link to it and the links to devices are not.
    EXPECT_EQ(listedNames(folder.path()), (std::set<std::string>{"Real.tkshaperpreset", "Linked.tkshaperpreset"}));
    EXPECT_EQ(readText(at("Linked.tkshaperpreset")), "real") << "a link to a regular file is a preset";

    for (const char* name : {"Pipe.tkshaperpreset", "PipeLink.tkshaperpreset", "Zero.tkshaperpreset",
                             "Null.tkshaperpreset"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(files->stamp(at(name)).has_value());
        // The pipe's path is always passed for release, whichever name is read, because every
        // blocking case here ends at that one FIFO.
        const auto read = readReleasingPipe(at(name), at("Pipe.tkshaperpreset"));
        ASSERT_TRUE(read.has_value()) << "the read blocked";
        EXPECT_FALSE(read->has_value());
        // The reason is this fixed text, not a system message.
        EXPECT_EQ(files->lastError(), "not a regular file");
    }
}

TEST_P(FileSystemContract, AFileOverTheSizeLimitIsRefusedWithoutReadingIt)
{
    // The third size is 16 << 30 bytes, that is 16 GiB, far past any preset.
    const std::pair<const char*, off_t> cases[] = {
        {"AtTheLimit.tkshaperpreset", static_cast<off_t>(kMaxPresetFileBytes)},
        {"OneByteMore.tkshaperpreset", static_cast<off_t>(kMaxPresetFileBytes) + 1},
        {"Huge.tkshaperpreset", off_t{16} << 30},
    };
    for (const auto& [name, size] : cases) {
        SCOPED_TRACE(name);
        // Sparse: no disk is used for the size.
        const int fd = ::open(at(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);

        // The stamp reports the true size even over the limit, so a listing still sees the file.
        EXPECT_EQ(files->stamp(at(name))->sizeBytes, size) << "it is still a file, listed and stamped";
        const auto read = files->readFile(at(name));
        // At exactly the limit, the read succeeds with all kMaxPresetFileBytes bytes (zeros from
        // the sparse hole). One byte more is refused by size alone.
        if (static_cast<std::size_t>(size) <= kMaxPresetFileBytes) {
            ASSERT_TRUE(read.has_value()) << files->lastError();
            EXPECT_EQ(read->size(), kMaxPresetFileBytes);
        } else {
            EXPECT_FALSE(read.has_value());
            EXPECT_EQ(files->lastError(), "the file is larger than 4 MB");
        }
    }
}

TEST_P(FileSystemContract, AReadGivesOneWholeVersionWhileAnotherProgramReplacesTheFile)
{
    // The other program writes each version completely under a name of its own
    // and renames it over the preset, as safe savers do.
    const std::string path = at("Shared.tkshaperpreset");
    const auto firstVersion = versionBytes(0);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(firstVersion.data()),
                                                 static_cast<std::streamsize>(firstVersion.size()));
    std::atomic<bool> done{false};
    // Versions 1 to 400 each get their own temporary name. std::filesystem::rename replaces the
    // path in one step on POSIX, so any single open of the path sees one whole version.
    std::thread writer([&] {
        for (std::uint32_t k = 1; k <= 400; ++k) {
            const std::string temporary = at(".writer-" + std::to_string(k));
            const auto bytes = versionBytes(k);
            std::ofstream(temporary, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
            std::filesystem::rename(temporary, path);
        }
        done = true;
    });

    int reads = 0;
    int torn = 0;
    int failed = 0;
    std::string firstFailure;
    // Reading goes on while the writer runs, and at least 50 times even if the writer finishes
    // first, so the check never passes on no reads.
    while (!done || reads < 50) {
        const auto bytes = files->readFile(path);
        ++reads;
        if (!bytes) {
            // Only the first failure's reason is kept, for the message. A read that fails while
            // the name is being replaced counts against the FileSystem too.
            if (failed++ == 0)
                firstFailure = files->lastError();
        } else if (!isWholeVersion(*bytes)) {
            ++torn;
        }
    }
    writer.join();
    EXPECT_EQ(torn, 0) << "of " << reads << " reads";
    EXPECT_EQ(failed, 0) << "of " << reads << " reads, first: " << firstFailure;
}

TEST_P(FileSystemContract, WritersOfOnePathNeverShareATemporaryFile)
{
    const std::string path = at("Pad.tkshaperpreset");
    ASSERT_TRUE(files->writeFileAtomic(path, versionBytes(0)));
    std::atomic<int> failures{0};
    std::atomic<int> torn{0};
    std::atomic<int> writersDone{0};
    // The two writers use k from 1000 to 1149 and from 2000 to 2149, so their versions never
    // coincide. If they shared a temporary name, one could rename the other's half-written file or
    // find its own gone, and that shows as a torn read or a failure.
    auto writer = [&](std::uint32_t first) {
        for (std::uint32_t k = first; k < first + 150; ++k)
            if (!files->writeFileAtomic(path, versionBytes(k)))
                ++failures;
        ++writersDone;
    };
    std::thread a(writer, 1000);
    std::thread b(writer, 2000);
    while (writersDone < 2) {
        const auto bytes = files->readFile(path);
        // A failed read is not counted here: only a read that returns bytes must be whole.
        if (bytes && !isWholeVersion(*bytes))
            ++torn;
    }
    a.join();
    b.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(torn, 0);
    // Which writer wrote last is not checked, only that the result is one whole version.
    EXPECT_TRUE(isWholeVersion(*files->readFile(path)));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Pad.tkshaperpreset"}) << "no temporary file is left";
}

TEST_P(FileSystemContract, StampsTellASameSizeRewriteWithinOneSecond)
{
    // Both versions have one size, and their times share the second (which
    // some file systems report alone) or even the millisecond.
    const std::pair<long, long> times[] = {
        {100'000'000, 600'000'000},
        {100'000'100, 100'000'900},
    };
    // The first pair differs in the millisecond. The second pair, 100000100 ns and 100000900 ns,
    // shares the millisecond and even the microsecond (100000 µs), so the stamps must keep finer
    // time, or something else, to tell them apart.
    const std::string path = at("Drum.tkshaperpreset");
    // Both versions get the same whole second, taken an hour before now.
    const auto second = static_cast<time_t>(std::time(nullptr) - 3600);
    for (const auto& [first, then] : times) {
        SCOPED_TRACE(then);
        // "tags: Drum" and "tags: Lead" are both 10 bytes, so size alone cannot tell the versions
        // apart.
        ASSERT_TRUE(files->writeFileAtomic(path, bytesOf("tags: Drum")));
        // UTIME_OMIT leaves the access time alone. The second element sets the modification time
        // to that second plus the chosen nanoseconds, following links since the flags are 0.
        timespec stampTimes[2] = {{0, UTIME_OMIT}, {second, first}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stampTimes, 0), 0);
        const auto before = files->stamp(path);

        ASSERT_TRUE(files->writeFileAtomic(path, bytesOf("tags: Lead")));
        stampTimes[1] = {second, then};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stampTimes, 0), 0);
        const auto after = files->stamp(path);

        ASSERT_TRUE(before && after);
        EXPECT_EQ(before->sizeBytes, after->sizeBytes);
        EXPECT_NE(*before, *after);
        // The second pass rewrites the same path, so exactly one entry means no temporary file was
        // left either.
        const auto listed = files->list(folder.path()).entries;
        ASSERT_EQ(listed.size(), 1u);
        // stampOf for a listed entry and stamp for its path must give equal values for one file.
        EXPECT_EQ(stampOf(listed[0]), *after) << "list and stamp agree";
    }
}

// The stamp a write reports is that of the bytes it wrote, as a listing shows
// them, and stays so after another program replaced the file; a failed write
// reports none, whatever an earlier one wrote.
TEST_P(FileSystemContract, AWriteTellsTheStampOfWhatItWroteNotOfWhatCameLater)
{
    using Write = std::function<bool(FileSystem&, const std::string&)>;
    const std::vector<std::pair<std::string, Write>> writes = {
        {"a replacing write",
         [](FileSystem& fs, const std::string& path) { return fs.writeFileAtomic(path, bytesOf("tags: Mine")); }},
        {"a write of a new name",
         [](FileSystem& fs, const std::string& path) {
             return fs.writeNewFileAtomic(path, bytesOf("tags: Mine")) == CreateOutcome::Created;
         }},
    };
    for (const auto& [name, write] : writes) {
        SCOPED_TRACE(name);
        const std::string path = at(name + ".tkshaperpreset");
        ASSERT_TRUE(write(*files, path));
        // writtenStamp holds the stamp of the last successful write, and right after it that
        // equals a fresh stamp of the path.
        const std::optional<FileStamp> written = files->writtenStamp();
        ASSERT_TRUE(written);
        EXPECT_EQ(files->stamp(path), written);

        put(name + ".tkshaperpreset", "tags: Another program's");
        // Confirms the outside rewrite changed the stamp, or the next check would prove nothing.
        ASSERT_NE(files->stamp(path), written);
        EXPECT_EQ(files->writtenStamp(), written);

        // Because plain is a regular file, a path below it fails with "Not a directory". The
        // failed write must clear writtenStamp rather than keep the earlier one.
        put("plain", "a file, not a folder");
        EXPECT_FALSE(write(*files, at("plain/Pad.tkshaperpreset")));
        EXPECT_FALSE(files->writtenStamp());
    }
}

// An edit writes its new version to a hidden file beside the preset and swaps
// the two in one step: each name holds a whole file at every moment.
TEST_P(FileSystemContract, AHiddenSiblingHoldsItsBytesAndASwapTradesTwoWholeFiles)
{
    const std::string pad = put("Pad.tkshaperpreset", "tags: Old");
    // The sibling must be in the preset's own folder: renames and swaps work only within one file
    // system.
    const std::optional<std::string> sibling = files->writeTemporarySibling(pad, bytesOf("tags: New"));
    ASSERT_TRUE(sibling);
    EXPECT_EQ(std::filesystem::path(*sibling).parent_path(), std::filesystem::path(pad).parent_path());
    // The name starts with a dot and the preset's full name, and it must not end in the preset
    // extension.
    EXPECT_EQ(std::filesystem::path(*sibling).filename().string().rfind(".Pad.tkshaperpreset.", 0), 0u);
    EXPECT_FALSE(sibling->ends_with(".tkshaperpreset")) << "no scan takes a write's temporary file for a preset";
    EXPECT_EQ(readText(*sibling), "tags: New");
    const std::optional<FileStamp> written = files->writtenStamp();
    ASSERT_TRUE(written);
    EXPECT_EQ(files->stamp(*sibling), written);

    // When the swap is Unsupported, the rest is skipped. Exchanged means both names now hold each
    // other's earlier file.
    const ExchangeOutcome swapped = files->exchange(*sibling, pad);
    if (swapped == ExchangeOutcome::Unsupported)
        GTEST_SKIP() << "this file system has no swap";
    ASSERT_EQ(swapped, ExchangeOutcome::Exchanged);
    EXPECT_EQ(readText(pad), "tags: New");
    EXPECT_EQ(readText(*sibling), "tags: Old");
    // The stamp follows the file, not the name: pad now reports the stamp the sibling's write
    // gave.
    EXPECT_EQ(files->stamp(pad), written) << "a swap keeps each file's stamp";

    // A missing source fails with a reason and leaves pad as it was.
    EXPECT_EQ(files->exchange(at("missing.tkshaperpreset"), pad), ExchangeOutcome::Failed);
    EXPECT_FALSE(files->lastError().empty());
    EXPECT_EQ(readText(pad), "tags: New");
}

// Where there is no swap, an edit renames its new version over the preset:
// the name holds the old file or the new one, and the hidden name is gone.
// A rename of a name to itself, or from nothing, leaves what is there.
TEST_P(FileSystemContract, ARenameOverANameReplacesItsFileInOneStep)
{
    const std::string pad = put("Pad.tkshaperpreset", "tags: Old");
    const std::optional<std::string> sibling = files->writeTemporarySibling(pad, bytesOf("tags: New"));
    ASSERT_TRUE(sibling);
    const std::optional<FileStamp> written = files->writtenStamp();
    // After the rename the sibling's name is gone, and pad carries the stamp of the sibling's
    // write.
    ASSERT_TRUE(files->renameOver(*sibling, pad)) << files->lastError();
    EXPECT_EQ(readText(pad), "tags: New");
    EXPECT_EQ(files->stamp(pad), written) << "a rename keeps the file's stamp";
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Pad.tkshaperpreset"});

    // POSIX rename of a name to itself succeeds and changes nothing, and renameOver must do the
    // same.
    ASSERT_TRUE(files->renameOver(pad, pad));
    EXPECT_EQ(readText(pad), "tags: New");
    EXPECT_FALSE(files->renameOver(at("missing.tkshaperpreset"), pad));
    EXPECT_FALSE(files->lastError().empty());
    EXPECT_EQ(readText(pad), "tags: New");
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Pad.tkshaperpreset"});
}

TEST_P(FileSystemContract, ANameThatIsNotUtf8ReachesItsOwnFileAndNeverItsTwin)
{
    // A Latin-1 "é", as archives from other systems carry, and the name that
    // mending it into text would give.
    const std::string latin = "Caf\xE9.tkshaperpreset";
    const std::string twin = "Caf\xEF\xBF\xBD.tkshaperpreset";
    const std::string latinPath = at(latin);
    const std::string twinPath = at(twin);
    // join must keep the name's bytes exactly as given, not mend them into text.
    EXPECT_EQ(files->join(folder.path(), latin), latinPath);
    put(latin, "latin");
    put(twin, "twin");

    EXPECT_EQ(listedNames(folder.path()), (std::set<std::string>{latin, twin}));
    for (const DirEntry& entry : files->list(folder.path()).entries)
        EXPECT_EQ(entry.path, at(entry.name));
    EXPECT_EQ(readText(latinPath), "latin");
    // 5 is the length of "latin", so the stamp came from the Latin file, not the twin's 4 bytes.
    EXPECT_EQ(files->stamp(latinPath)->sizeBytes, 5);
    EXPECT_TRUE(files->exists(latinPath));

    ASSERT_TRUE(files->writeFileAtomic(latinPath, bytesOf("latin, edited")));
    EXPECT_EQ(readText(latinPath), "latin, edited");
    EXPECT_EQ(readText(twinPath), "twin");

    const std::string renamed = at("Caf\xE9 2.tkshaperpreset");
    // Created means the new name did not exist before and now holds the moved file.
    ASSERT_EQ(files->renameToNewName(latinPath, renamed), CreateOutcome::Created);
    EXPECT_EQ(readText(renamed), "latin, edited");
    EXPECT_FALSE(files->exists(latinPath));

    EXPECT_TRUE(files->removeFile(renamed));
    // Only the twin is left, so the removal took the renamed file and nothing else.
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{twin});
    EXPECT_EQ(readText(twinPath), "twin");

    // Alone, without a twin to be mistaken for.
    ASSERT_EQ(files->writeNewFileAtomic(latinPath, bytesOf("alone")), CreateOutcome::Created);
    // With the twin removed, the Latin name must still reach its own file.
    ASSERT_TRUE(files->removeFile(twinPath));
    EXPECT_EQ(readText(latinPath), "alone");
    EXPECT_TRUE(files->removeFile(latinPath));
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST_P(FileSystemContract, WritingALinkedPresetReplacesItsTargetAndKeepsTheLink)
{
    namespace fs = std::filesystem;
    const std::string absoluteTarget = put("elsewhere/Absolute.tkshaperpreset", "old absolute");
    const std::string relativeTarget = put("elsewhere/Relative.tkshaperpreset", "old relative");
    fs::create_directories(at("presets"));
    fs::create_symlink(absoluteTarget, at("presets/Absolute.tkshaperpreset"));
    // The relative link resolves against the link's folder, not the working folder, to
    // elsewhere/Relative.tkshaperpreset.
    fs::create_symlink("../elsewhere/Relative.tkshaperpreset", at("presets/Relative.tkshaperpreset"));
    // Chain points to the Relative link beside it, so the write must follow two links to reach the
    // same target.
    fs::create_symlink("Relative.tkshaperpreset", at("presets/Chain.tkshaperpreset"));

    const std::pair<const char*, std::string> cases[] = {
        {"presets/Absolute.tkshaperpreset", absoluteTarget},
        {"presets/Relative.tkshaperpreset", relativeTarget},
        {"presets/Chain.tkshaperpreset", relativeTarget},
    };
    for (const auto& [link, target] : cases) {
        SCOPED_TRACE(link);
        const std::string text = std::string("new through ") + link;
        ASSERT_TRUE(files->writeFileAtomic(at(link), bytesOf(text))) << files->lastError();
        // The write replaced the target, and the link itself is still a link.
        EXPECT_TRUE(fs::is_symlink(at(link)));
        EXPECT_EQ(readText(target), text);
        EXPECT_EQ(readText(at(link)), text);
    }
    // Only elsewhere is checked: neither target's folder keeps a temporary file after the writes
    // through the links.
    EXPECT_EQ(namesIn(at("elsewhere")), (std::set<std::string>{"Absolute.tkshaperpreset", "Relative.tkshaperpreset"}))
        << "no temporary file is left";

    // A link to nothing is replaced by the file; nothing appears where it pointed.
    fs::create_symlink(at("elsewhere/Gone.tkshaperpreset"), at("presets/Dangling.tkshaperpreset"));
    // Where the link leads nowhere, the write replaces the link itself with a regular file.
    ASSERT_TRUE(files->writeFileAtomic(at("presets/Dangling.tkshaperpreset"), bytesOf("saved")));
    EXPECT_FALSE(fs::is_symlink(at("presets/Dangling.tkshaperpreset")));
    EXPECT_FALSE(fs::exists(at("elsewhere/Gone.tkshaperpreset")));
}

// One file by two spellings is one file; a link is an entry of its own, as
// is a name that only reads like another.
TEST_P(FileSystemContract, SameFileTellsOneFileByTwoSpellingsFromTwoFiles)
{
    namespace fs = std::filesystem;
    // The twin and the copy hold the same bytes as the Latin file, so sameFile cannot go by
    // content.
    const std::string latin = put("sub/Caf\xE9.tkshaperpreset", "same");
    const std::string twin = put("sub/Caf\xEF\xBF\xBD.tkshaperpreset", "same");
    const std::string copy = put("sub/Copy.tkshaperpreset", "same");
    fs::create_symlink("sub", at("linked"));
    fs::create_symlink(latin, at("sub/Link.tkshaperpreset"));
    fs::create_hard_link(latin, at("sub/Hard.tkshaperpreset"));
    // The link through the folder "linked" counts as the same file, but sub/Link does not. A link
    // in the folder part is followed; the final name's own link is its entry. A missing path
    // matches nothing, not even itself.
    const std::vector<std::tuple<std::string, std::string, bool>> cases{
        {latin, latin, true},
        {latin, at("sub/./Caf\xE9.tkshaperpreset"), true},
        {latin, at("linked/Caf\xE9.tkshaperpreset"), true},
        {latin, at("sub/Hard.tkshaperpreset"), true},
        {latin, twin, false},
        {latin, copy, false},
        {latin, at("sub/Link.tkshaperpreset"), false},
        {latin, at("sub/Missing.tkshaperpreset"), false},
        {at("sub/Missing.tkshaperpreset"), at("sub/Missing.tkshaperpreset"), false},
    };
    for (const auto& [a, b, same] : cases) {
        EXPECT_EQ(files->sameFile(a, b), same) << a << " and " << b;
        // Each pair is checked both ways, so sameFile must be symmetric.
        EXPECT_EQ(files->sameFile(b, a), same) << b << " and " << a;
    }
}

TEST_P(FileSystemContract, AFolderInThePresetsPlaceIsNeitherReplacedNorRemoved)
{
    std::filesystem::create_directories(at("Pad.tkshaperpreset"));
    // "Is a directory" is the system's EISDIR text. The folder must survive the write, and no
    // temporary file is left beside it.
    EXPECT_FALSE(files->writeFileAtomic(at("Pad.tkshaperpreset"), bytesOf("preset")));
    EXPECT_EQ(files->lastError(), "Is a directory");
    EXPECT_TRUE(std::filesystem::is_directory(at("Pad.tkshaperpreset")));
    EXPECT_FALSE(files->removeFile(at("Pad.tkshaperpreset")));
    EXPECT_TRUE(std::filesystem::is_directory(at("Pad.tkshaperpreset")));
    EXPECT_EQ(namesIn(folder.path()), std::set<std::string>{"Pad.tkshaperpreset"});
}

TEST_P(FileSystemContract, FailuresCarryTheSystemsReason)
{
    // The reasons below are the system's own texts for ENOENT, ENOTDIR, EFBIG and EACCES. Only
    // reading a folder gives the fixed "not a regular file".
    put("plain", "a file, not a folder");
    std::filesystem::create_directories(at("locked"));

    EXPECT_FALSE(files->readFile(at("missing.tkshaperpreset")));
    EXPECT_EQ(files->lastError(), "No such file or directory");
    EXPECT_FALSE(files->readFile(folder.path()));
    EXPECT_EQ(files->lastError(), "not a regular file");
    EXPECT_FALSE(files->writeFileAtomic(at("plain/Pad.tkshaperpreset"), bytesOf("x")));
    EXPECT_EQ(files->lastError(), "Not a directory");
    EXPECT_EQ(files->writeNewFileAtomic(at("plain/Pad.tkshaperpreset"), bytesOf("x")), CreateOutcome::Failed);
    EXPECT_EQ(files->lastError(), "Not a directory");
    EXPECT_FALSE(files->createDirectories(at("plain/below")));
    EXPECT_EQ(files->lastError(), "Not a directory");

    {
        FileSizeLimit limit(1024);
        ASSERT_TRUE(limit.isActive());
        // 4096 bytes against a 1024-byte limit: the write comes out short or fails with EFBIG.
        EXPECT_FALSE(files->writeFileAtomic(at("Big.tkshaperpreset"), std::vector<std::uint8_t>(4096, 'x')));
    }
    // lastError is read after the limit is lifted, so the reason must outlast the failed write.
    EXPECT_EQ(files->lastError(), "File too large");
    // Neither Big nor a temporary file is left by the failed write.
    EXPECT_EQ(namesIn(folder.path()), (std::set<std::string>{"locked", "plain"}));

    ::chmod(at("locked").c_str(), 0555);
    // A user who may write anywhere, such as root, passes the access check, so the case is
    // reported as skipped instead of failing.
    if (::access(at("locked").c_str(), W_OK) == 0) {
        std::cout << "[ SKIPPED  ] a read-only folder: this user may write anywhere\n";
    } else {
        EXPECT_FALSE(files->writeFileAtomic(at("locked/Pad.tkshaperpreset"), bytesOf("x")));
        EXPECT_EQ(files->lastError(), "Permission denied");
    }
    ::chmod(at("locked").c_str(), 0755);
}

// A folder that is not there lists empty: its presets are gone. One that is
// there but cannot be read lists short and says where and why, so that the
// presets under it are not taken for gone. Running as root, the permissions
// apply through StrictPermissions.
TEST_P(FileSystemContract, AFolderThatCannotBeReadListsShortAndSaysWhere)
{
    namespace fs = std::filesystem;
    // denied (mode 0) can be neither read nor searched. unsearchable (0444) can be read but not
    // searched, so its entries cannot be looked at. mixed holds a readable file and a link into
    // denied.
    put("denied/Pad.tkshaperpreset", "pad");
    put("unsearchable/Pad.tkshaperpreset", "pad");
    fs::create_directories(at("unsearchable/Sub"));
    put("mixed/Open.tkshaperpreset", "open");
    fs::create_symlink(at("denied/Pad.tkshaperpreset"), at("mixed/Behind.tkshaperpreset"));
    put("crowded/Pad.tkshaperpreset", "pad");
    fs::create_directories(at("empty"));
    put("plain", "a file, not a folder");
    // A link to itself fails with ELOOP when followed, and must list like a missing folder.
    fs::create_symlink(at("loop"), at("loop"));
    ::chmod(at("denied").c_str(), 0);
    ::chmod(at("unsearchable").c_str(), 0444);
    // Without root, the temporary folder could not be removed otherwise.
    struct Restore {
        std::vector<std::string> folders;
        ~Restore()
        {
            for (const std::string& taken : folders)
                ::chmod(taken.c_str(), 0755);
        }
    } restore{{at("denied"), at("unsearchable")}};

    // unlisted holds paths relative to the temporary folder, turned into full paths before
    // comparing. withoutFreeFiles runs the listing with no descriptors left.
    struct Case {
        std::string folder;
        std::set<std::string> names;
        std::vector<std::string> unlisted;
        std::string error;
        bool withoutFreeFiles = false;
    };
    // Missing, plain and loop list empty and whole with no error. denied and crowded name the
    // folder itself as unlisted. unsearchable names each entry it could not look at, and mixed
    // names only the link into denied.
    const std::vector<Case> cases = {
        {"empty", {}, {}, ""},
        {"missing", {}, {}, ""},
        {"plain", {}, {}, ""},
        {"loop", {}, {}, ""},
        {"denied", {}, {"denied"}, "Permission denied"},
        {"unsearchable", {}, {"unsearchable/Pad.tkshaperpreset", "unsearchable/Sub"}, "Permission denied"},
        {"mixed", {"Open.tkshaperpreset"}, {"mixed/Behind.tkshaperpreset"}, "Permission denied"},
        {"crowded", {}, {"crowded"}, "Too many open files", true},
    };
    // Skipped where the probe finds that folder permissions do not hold. strict is kept alive for
    // the whole loop.
    if (!StrictPermissions::applyHere(at("scratch")))
        GTEST_SKIP() << "the permissions of folders do not apply here";
    const StrictPermissions strict;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        FolderListing listing;
        {
            // The optional keeps the limit only around the list call, so it is lifted before the
            // checks run.
            std::optional<OpenFileLimit> limit;
            if (c.withoutFreeFiles)
                ASSERT_TRUE(limit.emplace().isActive());
            listing = files->list(at(c.folder));
        }
        std::set<std::string> names;
        for (const DirEntry& entry : listing.entries)
            names.insert(entry.name);
        // Sorted because listing order is not part of the contract. The expected paths are already
        // in order: "…/Pad.tkshaperpreset" sorts before "…/Sub".
        std::vector<std::string> unlisted = listing.unlisted;
        std::sort(unlisted.begin(), unlisted.end());
        std::vector<std::string> expected;
        for (const std::string& where : c.unlisted)
            expected.push_back(at(where));

        EXPECT_EQ(names, c.names);
        EXPECT_EQ(unlisted, expected);
        // A listing is whole exactly when nothing is unlisted.
        EXPECT_EQ(listing.isWhole(), c.unlisted.empty());
        EXPECT_EQ(listing.error, c.error);
        // lastError must carry the listing's reason only when the listing is short.
        if (!listing.isWhole())
            EXPECT_EQ(files->lastError(), c.error);
    }
}

// A folder's names are read with no look at any entry: every kind of entry
// is named, also one that could not be looked at, and in a folder that
// may be read but not searched; a folder that is not there has none, whole,
// and one that cannot be read is short and says why.
TEST_P(FileSystemContract, AFoldersNamesAreReadWithoutALookAtAnyEntry)
{
    namespace fs = std::filesystem;
    // The names folder holds a regular file, a folder, a pipe, a dangling link and a name that is
    // not UTF-8. Each must be named, since nothing is looked at.
    put("names/Real.tkshaperpreset", "real");
    fs::create_directories(at("names/Sub"));
    ASSERT_EQ(::mkfifo(at("names/Pipe.tkshaperpreset").c_str(), 0666), 0);
    fs::create_symlink(at("nowhere"), at("names/Dangling.tkshaperpreset"));
    put("names/\xC3\xA9t\xC3\xA9\xFF.tkshaperpreset", "not UTF-8");
    put("denied/Pad.tkshaperpreset", "pad");
    put("unsearchable/Pad.tkshaperpreset", "pad");
    put("plain", "a file, not a folder");
    ::chmod(at("denied").c_str(), 0);
    ::chmod(at("unsearchable").c_str(), 0444);
    // Restores mode 0755 on every exit, so the temporary folder can be removed without root.
    struct Restore {
        std::vector<std::string> folders;
        ~Restore()
        {
            for (const std::string& taken : folders)
                ::chmod(taken.c_str(), 0755);
        }
    } restore{{at("denied"), at("unsearchable")}};

    struct Case {
        std::string folder;
        std::set<std::string> names;
        bool whole;
        std::string error;
    };
    // The unsearchable folder can still be read, so its name comes back whole, unlike list's short
    // result for it. A missing folder and a plain file have no names, whole.
    const std::vector<Case> cases = {
        {"names",
         {"Real.tkshaperpreset", "Sub", "Pipe.tkshaperpreset", "Dangling.tkshaperpreset",
          "\xC3\xA9t\xC3\xA9\xFF.tkshaperpreset"},
         true, ""},
        {"unsearchable", {"Pad.tkshaperpreset"}, true, ""},
        {"missing", {}, true, ""},
        {"plain", {}, true, ""},
        {"denied", {}, false, "Permission denied"},
    };
    if (!StrictPermissions::applyHere(at("scratch")))
        GTEST_SKIP() << "the permissions of folders do not apply here";
    const StrictPermissions strict;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const FolderNames names = files->listNames(at(c.folder));
        EXPECT_EQ(std::set<std::string>(names.names.begin(), names.names.end()), c.names);
        // The size check catches a name given twice, which the set comparison above would hide.
        EXPECT_EQ(names.names.size(), c.names.size());
        EXPECT_EQ(names.isWhole(), c.whole);
        // A short result names only the folder itself as unlisted.
        EXPECT_EQ(names.unlisted, c.whole ? std::vector<std::string>{} : std::vector<std::string>{at(c.folder)});
        EXPECT_EQ(names.error, c.error);
    }
}

} // namespace tesk::db::test
