/*
 * Runs JuceFileSystem through the shared FileSystemContract suite, then checks its own behaviour:
 * joining paths, listing, reading, atomic writes, exclusive creation, renames, canonical paths and
 * removal. Each fixture test gets a fresh mkdtemp folder, removed in TearDown, and its own
 * JuceFileSystem. The fixture's helpers write files under that root and collect the names a
 * listing returns. Two tests run a real PresetLibrary on the file system: one checks that a scan
 * over awkward files ends, the other that productConfig's layout holds end to end. Failures are
 * forced with a named pipe, a symlink to a device, a 16 GiB file, a lowered file-size limit and a
 * folder standing on a file's name.
 */
#include <tesk_ui_presets/tesk_ui_presets.h>

#include <file_system_contract.h>
#include <preset_library.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tesk::db::test
{
// Registers the contract suite once. The maker builds a fresh JuceFileSystem for each test, and
// nameOf turns the maker's label into the parameter's name in test output.
INSTANTIATE_TEST_SUITE_P(Juce,
                         FileSystemContract,
                         ::testing::Values(FileSystemMaker{
                             "Juce", [] { return std::make_unique<tesk::ui::presets::JuceFileSystem>(); }}),
                         FileSystemMaker::nameOf);
} // namespace tesk::db::test

namespace tesk::ui::presets
{
namespace
{

namespace fs = std::filesystem;

// Copies one byte per character by iterator, so a NUL inside a length-given std::string is kept.
std::vector<std::uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

class JuceFileSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X's in place, which is why the pattern is a mutable
        // std::string passed by data(). A null return means no folder was made, and the test stops
        // there.
        std::string pattern = (fs::temp_directory_path() / "tesk-juce-fs-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }

    void TearDown() override
    {
        // The error code swallows failures, so a test that left an odd file behind (a pipe, a
        // dangling link) does not also fail in teardown.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // Joins with a plain slash, not fileSystem.join, so expected paths do not depend on the code
    // under test.
    std::string at(const std::string& relative) const { return root + "/" + relative; }

    void writeText(const std::string& relative, const std::string& text) const
    {
        // Creates the parent folders first, so a nested name such as "Factory/Inner..." can be
        // written in one call.
        fs::create_directories(fs::path(at(relative)).parent_path());
        std::ofstream(at(relative), std::ios::binary) << text;
    }

    std::set<std::string> namesIn(const std::string& dir) const
    {
        std::set<std::string> names;
        // Covers only the folder's direct children, since list does not recurse.
        for (const auto& entry : fileSystem.list(dir).entries)
            names.insert(entry.name);
        return names;
    }

    std::string root;
    JuceFileSystem fileSystem;
};

TEST(ProductConfig, LaysOutIndexAndFoldersUnderTheRoot)
{
    // The index goes directly under the given root as tesk.db. User presets go in root/presets,
    // and factory presets in a Factory folder inside that.
    const auto config = productConfig("tesk-shaper", "2026.09.170", juce::File("/r"), {".tkshaperpreset"});
    EXPECT_EQ(config.product, "tesk-shaper");
    EXPECT_EQ(config.pluginVersion, "2026.09.170");
    EXPECT_EQ(config.dbPath, "/r/tesk.db");
    EXPECT_EQ(config.userDir, "/r/presets");
    EXPECT_EQ(config.factoryDir, "/r/presets/Factory");
    EXPECT_TRUE(config.extraRoots.empty());
    EXPECT_EQ(config.extensions, std::vector<std::string>{".tkshaperpreset"});
}

TEST(ProductConfig, EmptyExtensionListKeepsTheDefault)
{
    // An empty extension list falls back to the same single extension a default-constructed
    // PresetLibraryConfig has.
    EXPECT_EQ(productConfig("p", "1", juce::File("/r"), {}).extensions, std::vector<std::string>{".tkpreset"});
    EXPECT_EQ(tesk::db::PresetLibraryConfig().extensions, std::vector<std::string>{".tkpreset"});
}

TEST_F(JuceFileSystemTest, JoinFollowsJuceRulesButKeepsTildeNamesInside)
{
    // A leading tilde stays a literal name, never a home folder. "..", "." and an absolute child
    // resolve as juce::File::getChildFile would: "/a/b" plus "../c.tkshaperpreset" gives
    // "/a/c.tkshaperpreset".
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"/a/b", "c"}, "/a/b/c"},
        {{"/a/b/", "c"}, "/a/b/c"},
        {{"/a/b", "../c.tkshaperpreset"}, "/a/c.tkshaperpreset"},
        {{"/a/b", "./c"}, "/a/b/c"},
        {{"/a/b", "/x/y"}, "/x/y"},
        {{"/a/b", "~Pad.tkshaperpreset"}, "/a/b/~Pad.tkshaperpreset"},
        {{"/a/b", "~"}, "/a/b/~"},
        {{"/a/b", "~root"}, "/a/b/~root"},
    };
    for (const auto& [arguments, expected] : cases)
    {
        SCOPED_TRACE(arguments.second);
        EXPECT_EQ(fileSystem.join(arguments.first, arguments.second), expected);
    }
}

// Paths are joined on their bytes; for text that JUCE may hold, the result is
// juce::File's own.
TEST_F(JuceFileSystemTest, JoinGivesWhatJuceFileGivesAndKeepsEveryOtherByte)
{
    // Covers trailing and doubled slashes, dot segments on either side, names that only start with
    // dots, and an empty child. Each result must equal JUCE's own.
    const std::pair<std::string, std::string> asJuce[] = {
        {"/a/b", "c"},          {"/a/b/", "c/"},        {"/a/b", "../../c"},   {"/a/b", "./../c/./d"},
        {"/a/./b", "c"},        {"/a//b", "c//d"},      {"/a/b/..", "c"},      {"/a/b", ".hidden"},
        {"/a/b", "..c"},        {"/a/b", "c/../d"},     {"/a/b", "/x/../y"},  {"/", "c"},
        {"/a/b", "\xC3\xA9t\xC3\xA9"}, {"/a/b", "..."}, {"/a/b", ""},
    };
    for (const auto& [folder, child] : asJuce)
    {
        SCOPED_TRACE(folder + " + " + child);
        // The reference is computed by juce::File itself from the UTF-8 strings, so any change in
        // JUCE's rules moves the expectation with it.
        const auto juceResult = juce::File(juce::String::fromUTF8(folder.c_str()))
                                    .getChildFile(juce::String::fromUTF8(child.c_str()))
                                    .getFullPathName()
                                    .toStdString();
        EXPECT_EQ(fileSystem.join(folder, child), juceResult);
    }

    // For bytes outside the text JUCE may hold, join must still carry every byte through
    // unchanged. ".." still drops one folder segment: "/p/Caf\xE9/sub" plus "../\xFF\xFE" keeps
    // "/p/Caf\xE9".
    const std::tuple<std::string, std::string, std::string> bytes[] = {
        {"/p/Caf\xE9", "x.tkshaperpreset", "/p/Caf\xE9/x.tkshaperpreset"},
        {"/p", "Caf\xE9.tkshaperpreset", "/p/Caf\xE9.tkshaperpreset"},
        {"/p/Caf\xE9/sub", "../\xFF\xFE", "/p/Caf\xE9/\xFF\xFE"},
        {"/p", "~\xE9", "/p/~\xE9"},
    };
    for (const auto& [folder, child, joined] : bytes)
        EXPECT_EQ(fileSystem.join(folder, child), joined);
}

// A pipe, a device and a huge file among the presets: the scan ends, the good
// preset is found, and the library can be closed.
TEST_F(JuceFileSystemTest, ScanOfAFolderWithAPipeADeviceAndAHugeFileEnds)
{
    // Builds the product layout inside the fixture's temporary root, so the library's index and
    // presets folder live there.
    auto config = productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"});
    auto library = std::make_unique<tesk::db::PresetLibrary>(config, fileSystem);
    ASSERT_TRUE(library->open()) << library->lastError();
    tesk::db::PresetDocument document;
    document.meta.name = "Good";
    // Saving first creates the presets folder and gives the scan one good preset to find.
    ASSERT_TRUE(library->save(document, {}).success);

    const auto pipe = config.userDir + "/Pipe.tkshaperpreset";
    // Opening a FIFO for reading blocks until a writer appears, so a scan that opened it like a
    // file would hang.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0666), 0);
    // A symlink to a character device that never runs out of bytes, dressed as a preset by its
    // extension.
    fs::create_symlink("/dev/zero", config.userDir + "/Zero.tkshaperpreset");
    const auto huge = config.userDir + "/Huge.tkshaperpreset";
    std::ofstream(huge).close();
    // Extends the empty file to 16 << 30 = 17179869184 bytes by truncation, without writing data,
    // far past the 4 MB read limit asserted below.
    fs::resize_file(huge, std::uintmax_t{16} << 30);

    library->requestScan();
    bool ended = false;
    // Polls up to 2000 times, 10 ms apart (about 20 s), for a scan that has completed and is no
    // longer running.
    for (int attempt = 0; attempt < 2000 && ! ended; ++attempt)
    {
        const auto status = library->scanStatus();
        ended = status.scansCompleted > 0 && ! status.running;
        if (! ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (! ended)
    {
        // Released, so that the failure is reported instead of a hang.
        const int writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            close(writer);
    }
    ASSERT_TRUE(ended) << "the scan blocked";

    const auto status = library->scanStatus();
    // Only one error is counted, and its message names the huge file. The pipe and the device add
    // nothing to the error count.
    EXPECT_EQ(status.errors, 1u);
    EXPECT_EQ(status.lastMessage, "could not read " + huge + ": the file is larger than 4 MB");
    // Only the preset saved above is indexed.
    EXPECT_EQ(library->count(), 1);
    // A direct load of the pipe is refused by its file type instead of blocking on open.
    EXPECT_EQ(library->load(pipe).error, "could not read " + pipe + ": not a regular file");
    // Destroyed inside the test body, so closing the library is part of what this test checks.
    library.reset();
}

TEST_F(JuceFileSystemTest, TildeNamedPresetIsWrittenInsideTheFolder)
{
    // Because join keeps the tilde literal, the path lands inside root. std::filesystem then
    // confirms a regular file under that exact name.
    const auto path = fileSystem.join(root, "~Pad.tkshaperpreset");
    ASSERT_TRUE(fileSystem.writeFileAtomic(path, bytesOf("tilde")));
    EXPECT_TRUE(fs::is_regular_file(at("~Pad.tkshaperpreset")));
    EXPECT_EQ(fileSystem.readFile(path), bytesOf("tilde"));
}

TEST_F(JuceFileSystemTest, ListGivesDirectChildrenHiddenOnesIncluded)
{
    // One plain file, one dot-file and one file nested a level down, so the listing must include
    // hidden names and leave out nested ones.
    writeText("Pad.tkshaperpreset", "12345");
    writeText(".hidden", "x");
    writeText("Factory/Inner.tkshaperpreset", "nested");

    const auto entries = fileSystem.list(root).entries;
    // Three entries: the nested Inner file does not appear, the hidden one does.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"Pad.tkshaperpreset", ".hidden", "Factory"}));
    for (const auto& entry : entries)
    {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.path, at(entry.name));
        if (entry.name == "Factory")
        {
            EXPECT_TRUE(entry.isDirectory);
            // Folder entries carry zero for both their time and their size.
            EXPECT_EQ(entry.mtimeMs, 0);
            EXPECT_EQ(entry.sizeBytes, 0);
        }
        else
        {
            EXPECT_FALSE(entry.isDirectory);
            // File entries carry the same time and size that stamp reports for the same path.
            const auto stamp = fileSystem.stamp(entry.path);
            ASSERT_TRUE(stamp.has_value());
            EXPECT_EQ(entry.mtimeMs, stamp->mtimeMs);
            EXPECT_EQ(entry.sizeBytes, stamp->sizeBytes);
            EXPECT_GT(entry.mtimeMs, 0);
        }
    }
    const auto pad = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.name == "Pad.tkshaperpreset"; });
    EXPECT_EQ(pad->sizeBytes, 5);
}

TEST_F(JuceFileSystemTest, ListOfAFileOrAMissingFolderIsEmpty)
{
    writeText("file.txt", "x");
    // Listing a plain file or a missing path gives no entries rather than failing.
    EXPECT_TRUE(fileSystem.list(at("file.txt")).entries.empty());
    EXPECT_TRUE(fileSystem.list(at("missing")).entries.empty());
}

TEST_F(JuceFileSystemTest, ReadFileGivesTheBytesOrNothing)
{
    writeText("empty", "");
    // The length-given constructor keeps the NUL. Built from a char pointer alone, the string
    // would stop at "a".
    writeText("data", std::string("a\0b", 3));
    // An empty file reads as an empty vector, which differs from the nullopt a missing file gives.
    EXPECT_EQ(fileSystem.readFile(at("empty")), std::vector<std::uint8_t>{});
    EXPECT_EQ(fileSystem.readFile(at("data")), (std::vector<std::uint8_t>{'a', 0, 'b'}));
    EXPECT_FALSE(fileSystem.readFile(at("missing")).has_value());
}

TEST_F(JuceFileSystemTest, WriteCreatesTheFolderReplacesContentAndLeavesNoTemporaryFile)
{
    const auto path = at("new/deeper/Lead.tkshaperpreset");
    // Neither new nor deeper exists yet; writeFileAtomic creates them.
    ASSERT_TRUE(fileSystem.writeFileAtomic(path, bytesOf("first version")));
    EXPECT_EQ(fileSystem.readFile(path), bytesOf("first version"));

    ASSERT_TRUE(fileSystem.writeFileAtomic(path, bytesOf("v2")));
    EXPECT_EQ(fileSystem.readFile(path), bytesOf("v2"));
    // The size drops from 13 to 2, so the file is replaced, not overwritten in place.
    EXPECT_EQ(fileSystem.stamp(path)->sizeBytes, 2);
    // Only the final name remains: no temporary file is left beside it.
    EXPECT_EQ(namesIn(at("new/deeper")), std::set<std::string>{"Lead.tkshaperpreset"});
}

TEST_F(JuceFileSystemTest, WriteOfNoBytesLeavesAnEmptyFile)
{
    const auto path = at("Empty.tkshaperpreset");
    // An empty span is a valid write and leaves a zero-byte file.
    ASSERT_TRUE(fileSystem.writeFileAtomic(path, {}));
    EXPECT_EQ(fileSystem.readFile(path), std::vector<std::uint8_t>{});
}

// A long name, such as 75 characters of Japanese, must not fail only because
// its temporary file's name grows past the 255-byte limit.
TEST_F(JuceFileSystemTest, WriteOfANameNearTheFileSystemLimitSucceeds)
{
    // 225 'n' characters plus the 15-byte extension make a 240-byte name, 15 short of the 255-byte
    // limit. A temporary name that added more than 15 bytes would be refused by the file system.
    const auto name = std::string(240 - 15, 'n') + ".tkshaperpreset";
    const auto path = fileSystem.join(root, name);
    // Prints the name's length if the write fails.
    ASSERT_TRUE(fileSystem.writeFileAtomic(path, bytesOf("long"))) << name.size();
    EXPECT_EQ(fileSystem.readFile(path), bytesOf("long"));
    EXPECT_EQ(namesIn(root), std::set<std::string>{name});
}

// Lowers the file size limit for the current process, so writes past it come
// out short, as on a full disk.
class FileSizeLimit
{
public:
    // Only the soft limit is lowered; the hard limit stays as it was.
    explicit FileSizeLimit(rlim_t bytes)
    {
        // A write past the limit raises SIGXFSZ, which by default ends the process. Ignoring it
        // makes the write come back short or failing instead. The previous handler is kept for the
        // destructor.
        previousHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tight = previous;
        tight.rlim_cur = bytes;
        // active stays false when setrlimit fails, and the test asserts on it rather than passing
        // without a limit.
        active = setrlimit(RLIMIT_FSIZE, &tight) == 0;
    }

    ~FileSizeLimit()
    {
        // Restores the old limit first, then the old handler.
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, previousHandler);
    }

    bool isActive() const { return active; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    bool active = false;
};

TEST_F(JuceFileSystemTest, ShortWriteFailsAndKeepsTheOldFile)
{
    const auto path = at("Bass.tkshaperpreset");
    ASSERT_TRUE(fileSystem.writeFileAtomic(path, bytesOf("old content")));

    // Both sizes, 5000 and 65536 bytes, pass the 1024-byte limit set below.
    const std::vector<std::uint8_t> large(64 * 1024, 'n');
    for (const std::size_t size : {std::size_t{5000}, large.size()})
    {
        SCOPED_TRACE(size);
        bool written = true;
        {
            // The limit lives only in this inner scope, so it is lifted before the checks below
            // read the file.
            FileSizeLimit limit(1024);
            ASSERT_TRUE(limit.isActive());
            written = fileSystem.writeFileAtomic(path, std::span<const std::uint8_t>(large.data(), size));
        }
        EXPECT_FALSE(written);
        // The failed write left the earlier content in place.
        EXPECT_EQ(fileSystem.readFile(path), bytesOf("old content"));
        // The partial temporary file was removed, leaving only the preset.
        EXPECT_EQ(namesIn(root), std::set<std::string>{"Bass.tkshaperpreset"});
    }
}

TEST_F(JuceFileSystemTest, FailedReplaceLeavesNoTemporaryFile)
{
    // A folder with a file inside holds the preset's name, so the final step of the atomic write
    // cannot put a file there.
    writeText("Taken.tkshaperpreset/inside", "a folder stands where the preset should go");
    EXPECT_FALSE(fileSystem.writeFileAtomic(at("Taken.tkshaperpreset"), bytesOf("data")));
    // Only that folder remains; the temporary file from the failed replace was cleaned up.
    EXPECT_EQ(namesIn(root), std::set<std::string>{"Taken.tkshaperpreset"});
}

TEST_F(JuceFileSystemTest, NewFileWritersRacingForOneNameGetOneSuccessEach)
{
    using tesk::db::CreateOutcome;
    // Both threads try the same 100 names in the same order, so every name is contested.
    constexpr int kNames = 100;
    std::vector<CreateOutcome> outcomes[2];
    auto writer = [&](int which)
    {
        for (int i = 0; i < kNames; ++i)
        {
            const auto path = at("Race " + std::to_string(i) + ".tkshaperpreset");
            // Each thread writes its own index as the content, so the creator of each file can be
            // read back.
            outcomes[which].push_back(fileSystem.writeNewFileAtomic(path, bytesOf(std::to_string(which))));
        }
    };
    std::thread first(writer, 0);
    std::thread second(writer, 1);
    first.join();
    second.join();

    for (int i = 0; i < kNames; ++i)
    {
        SCOPED_TRACE(i);
        const auto a = outcomes[0][static_cast<std::size_t>(i)];
        const auto b = outcomes[1][static_cast<std::size_t>(i)];
        // Exactly one Created and one AlreadyExists for each name. Two equal outcomes would give a
        // one-element set and fail.
        ASSERT_EQ(std::set({a, b}), std::set({CreateOutcome::Created, CreateOutcome::AlreadyExists}));
        const auto winner = a == CreateOutcome::Created ? "0" : "1";
        // The content belongs to the thread that was told Created; the other thread did not
        // overwrite it.
        EXPECT_EQ(fileSystem.readFile(at("Race " + std::to_string(i) + ".tkshaperpreset")), bytesOf(winner));
    }
    // Exactly 100 names in root: every file from the race is either kept or cleaned up.
    EXPECT_EQ(namesIn(root).size(), static_cast<std::size_t>(kNames)) << "no temporary file is left";
}

TEST_F(JuceFileSystemTest, RenameToNewNameNeverReplaces)
{
    writeText("tesk.db", "index");
    writeText("taken", "other");
    // An existing target is refused, and its content stays as it was.
    EXPECT_EQ(fileSystem.renameToNewName(at("tesk.db"), at("taken")), tesk::db::CreateOutcome::AlreadyExists);
    EXPECT_EQ(fileSystem.readFile(at("taken")), bytesOf("other"));
    EXPECT_EQ(fileSystem.renameToNewName(at("tesk.db"), at("aside")), tesk::db::CreateOutcome::Created);
    // After the successful rename only "aside" and "taken" remain; the source is gone.
    EXPECT_EQ(namesIn(root), (std::set<std::string>{"aside", "taken"}));
}

TEST_F(JuceFileSystemTest, CanonicalPathGivesOneSpellingPerFolder)
{
    fs::create_directories(at("presets/Factory"));
    fs::create_directory_symlink(at("presets/Factory"), at("presets/link"));
    // The expected value comes from std::filesystem::canonical. Plain, dot-segment and symlinked
    // spellings must all give this one path.
    const auto real = fs::canonical(at("presets/Factory")).string();
    for (const auto& spelling : {at("presets/Factory"), at("presets/./Factory"), at("presets/link")})
        EXPECT_EQ(fileSystem.canonicalPath(spelling), real) << spelling;
}

TEST_F(JuceFileSystemTest, RemoveFileIsTrueWhenTheFileIsGone)
{
    writeText("Gone.tkshaperpreset", "x");
    EXPECT_TRUE(fileSystem.removeFile(at("Gone.tkshaperpreset")));
    EXPECT_FALSE(fs::exists(at("Gone.tkshaperpreset")));
    // A path that never existed also gives true: the answer says whether the file is gone, not
    // whether this call removed it.
    EXPECT_TRUE(fileSystem.removeFile(at("never-existed")));
}

TEST_F(JuceFileSystemTest, ExistsCreateDirectoriesAndStamp)
{
    writeText("file", "abc");
    EXPECT_TRUE(fileSystem.exists(at("file")));
    EXPECT_TRUE(fileSystem.exists(root));
    EXPECT_FALSE(fileSystem.exists(at("missing")));

    EXPECT_TRUE(fileSystem.createDirectories(at("x/y/z")));
    EXPECT_TRUE(fs::is_directory(at("x/y/z")));
    // Creating a folder that already exists succeeds. Creating one over a regular file fails.
    EXPECT_TRUE(fileSystem.createDirectories(at("x/y/z")));
    EXPECT_FALSE(fileSystem.createDirectories(at("file")));

    // stamp answers only for regular files, so a folder gives nothing, as a missing path does.
    EXPECT_FALSE(fileSystem.stamp(at("x")).has_value());
    EXPECT_FALSE(fileSystem.stamp(at("missing")).has_value());
    ASSERT_TRUE(fileSystem.stamp(at("file")).has_value());
    EXPECT_EQ(fileSystem.stamp(at("file"))->sizeBytes, 3);
}

TEST_F(JuceFileSystemTest, PresetLibraryRunsOnItWithTheProductLayout)
{
    auto config = productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"});
    tesk::db::PresetLibrary library(config, fileSystem);
    ASSERT_TRUE(library.open()) << library.lastError();

    tesk::db::PresetDocument document;
    // A name starting with a tilde. The saved file's parent must be userDir itself, so the name
    // did not send the file elsewhere.
    document.meta.name = "~Warm Pad";
    document.meta.author = "Tester";
    document.data = bytesOf("state bytes");
    const auto saved = library.save(document, {});
    ASSERT_TRUE(saved.success) << saved.error;
    EXPECT_EQ(fs::path(saved.path).parent_path(), fs::path(config.userDir));
    // The index file exists at the configured path once the library is open and has saved.
    EXPECT_TRUE(fs::exists(config.dbPath));

    const auto loaded = library.load(saved.path);
    ASSERT_TRUE(loaded.success) << loaded.error;
    // Reading the preset back returns the state bytes unchanged.
    EXPECT_EQ(loaded.document.data, bytesOf("state bytes"));
}

} // namespace
} // namespace tesk::ui::presets
