// The preset library in folders that ignore case (exFAT and FAT under Linux,
// a Windows share), beside one that tells case apart: two spellings of a
// name are one preset there, whatever inode numbers the file system gives
// them, and the folder's listing is read only where nothing else tells which
// entry a name reaches.

#include "preset_library.h"
#include "preset_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>

namespace tesk::db {
namespace {

using testing::configIn;
using testing::Disk;
using testing::kExt;
using testing::makeMeta;
using testing::readText;
using testing::TempDir;

// The kinds of folder the library meets. Those that ignore case are played
// on the local disk: one inode for every spelling of a name, as a kernel's
// exFAT or FAT folder (which keeps the first spelling of a name when its
// file is replaced) or a Windows share (where the file takes the new one)
// has, and an inode number for each spelling, as a FUSE folder such as
// exfat-fuse has. Where the run has a real mount, it is the one folder.
enum class Folder {
    TellsCaseApart,
    KeepsFirstSpelling,
    TakesNewSpelling,
    InodePerSpelling,
    Mount,
};

struct FolderKind {
    Folder folder;
    std::string name;
    bool ignoresCase = false;
    // A write or a rename that replaces a file gives it the spelling of the
    // name written.
    bool respellsWhatItReplaces = false;
    // Two files can swap names in one step.
    bool swaps = false;
};

std::vector<FolderKind> everyFolder()
{
    if (testing::networkFolder()) {
        const bool ignores = testing::ignoresCase(Disk::NetworkMount);
        return {{Folder::Mount, nameOf(Disk::NetworkMount), ignores, ignores, testing::swapsFiles(Disk::NetworkMount)}};
    }
    return {
        {Folder::TellsCaseApart, "a folder that tells case apart", false, false, true},
        {Folder::KeepsFirstSpelling, "a folder that ignores case and keeps a name's first spelling", true, false, true},
        {Folder::TakesNewSpelling, "a folder that ignores case and takes a name's new spelling", true, true, true},
        {Folder::InodePerSpelling, "a FUSE folder that ignores case, an inode number for each spelling", true, true,
         false},
    };
}

std::vector<FolderKind> foldersThatIgnoreCase()
{
    std::vector<FolderKind> folders = everyFolder();
    std::erase_if(folders, [](const FolderKind& kind) { return !kind.ignoresCase; });
    return folders;
}

// What a test sees of, and does to, a folder's listings, whole or of names
// alone: how many were read, and the names (matched without regard to case)
// that a listing cannot look at, or a reading of names cannot get past.
struct ListingProbe {
    std::atomic<int> listings{0};
    std::string unreadable;
};

template <typename Base> class Probed : public Base {
public:
    template <typename... Args>
    explicit Probed(ListingProbe& probe, Args&&... args) : Base(std::forward<Args>(args)...), probe(probe)
    {
    }

    FolderListing list(const std::string& dir) const override
    {
        ++probe.listings;
        FolderListing listing = Base::list(dir);
        if (probe.unreadable.empty())
            return listing;
        std::erase_if(listing.entries, [&](const DirEntry& entry) {
            if (!testing::doubles::equalIgnoringAsciiCase(entry.name, probe.unreadable))
                return false;
            listing.unlisted.push_back(entry.path);
            listing.error = "Input/output error";
            return true;
        });
        return listing;
    }

    FolderNames listNames(const std::string& dir) const override
    {
        ++probe.listings;
        FolderNames names = Base::listNames(dir);
        if (probe.unreadable.empty())
            return names;
        std::erase_if(names.names, [&](const std::string& name) {
            if (!testing::doubles::equalIgnoringAsciiCase(name, probe.unreadable))
                return false;
            names.unlisted.push_back(dir);
            names.error = "Input/output error";
            return true;
        });
        return names;
    }

private:
    ListingProbe& probe;
};

std::unique_ptr<FileSystem> fileSystemOn(Folder folder, ListingProbe& probe)
{
    switch (folder) {
    case Folder::TellsCaseApart:
        return std::make_unique<Probed<testing::DiskFileSystem>>(probe, Disk::Local);
    case Folder::KeepsFirstSpelling:
        return std::make_unique<Probed<testing::CaseFoldingFileSystem>>(probe, false);
    case Folder::TakesNewSpelling:
        return std::make_unique<Probed<testing::CaseFoldingFileSystem>>(probe, true);
    case Folder::InodePerSpelling:
        return std::make_unique<Probed<testing::DiskFileSystem>>(probe, Disk::CaseInsensitiveFuse);
    case Folder::Mount:
        return std::make_unique<Probed<testing::DiskFileSystem>>(probe, Disk::NetworkMount);
    }
    return nullptr;
}

std::string temporaryFolderFor(Folder folder)
{
    return testing::folderOn(folder == Folder::Mount ? Disk::NetworkMount : Disk::Local);
}

PresetDocument document(std::string name, std::vector<std::string> tags = {}, std::vector<std::uint8_t> data = {9})
{
    PresetDocument doc;
    doc.meta = makeMeta(std::move(name), std::move(tags), "Author");
    doc.data = std::move(data);
    return doc;
}

// A library on one kind of folder, with the listings of its file system
// watched.
struct LibraryOn {
    explicit LibraryOn(const FolderKind& kind)
        : root(temporaryFolderFor(kind.folder)), files(fileSystemOn(kind.folder, probe))
    {
        EXPECT_TRUE(library.open()) << library.lastError();
    }

    std::string path(const std::string& base) const { return root / ("presets/" + base + kExt); }

    // The preset files of the folder, as it lists them.
    std::vector<std::string> presetFiles() const { return testing::visiblePresetFilesIn(root / "presets"); }

    std::vector<std::string> rowPaths() const
    {
        std::vector<std::string> paths;
        for (const PresetRow& row : library.search({}))
            paths.push_back(row.path);
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // A row for `base` beside the one of the preset's file, as an index
    // written before twins were kept apart may still hold: the folder lists
    // no file under that spelling.
    void plantLeftoverRow(const std::string& base)
    {
        Database older;
        ASSERT_TRUE(older.open(configIn(root.path()).dbPath, DatabaseOptions{}));
        Statement planted = older.prepare("INSERT INTO presets (product, path, root, is_factory, name)"
                                          " VALUES ('tesk-shaper', ?, ?, 0, ?)");
        const std::string leftover = path(base);
        const std::string folder = root / "presets";
        planted.bind(1, std::string_view(leftover)).bind(2, std::string_view(folder)).bind(3, std::string_view(base));
        ASSERT_TRUE(planted.execute()) << older.lastError();
    }

    // Whether the index file has the index of paths by letter case, which
    // every scan then writes to.
    bool indexHasSpellings() const
    {
        Database db;
        EXPECT_TRUE(db.open(configIn(root.path()).dbPath, DatabaseOptions{}));
        Statement index = db.prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_presets_path_nocase'");
        return index.step() && index.int64(0) != 0;
    }

    ListingProbe probe;
    TempDir root;
    std::unique_ptr<FileSystem> files;
    PresetLibrary library{configIn(root.path()), *files};
};

std::string errorOf(const SaveResult& result)
{
    return result.success ? std::string() : "failed: " + result.error;
}

std::string errorOfRemoval(PresetLibrary& library, const std::string& path)
{
    std::string error;
    return library.remove(path, error) ? std::string() : "failed: " + error;
}

// An operation of the library costs the same at any size of its folder: it
// reads the folder's listing only where the index and a look at a name or
// two cannot tell which entry a name reaches. That is so where names ignore
// case and the name at hand is another spelling of a preset's, or the index
// holds another spelling of it, or no row at all, or the name has letters
// beyond ASCII; never where names tell case apart. It reads it once before
// it writes, and once after only where the folder decides which spelling the
// file keeps. Each row starts from the presets "pad" and "Other", scanned.
TEST(PresetLibraryListingTest, AFolderIsListedOnlyWhereTheIndexCannotTellWhichEntryANameReaches)
{
    struct Row {
        std::string operation;
        std::function<std::string(LibraryOn&)> run; // empty where it succeeded
        bool listedWhereNamesIgnoreCase;
        bool listedWhereNamesTellCaseApart;
        // Each before the operation writes, and after it where the folder
        // decides which spelling the file keeps.
        int mostListings = 1;
    };
    const std::vector<Row> rows = {
        {"a save of a new preset", [](LibraryOn& on) { return errorOf(on.library.save(document("Lead"), {})); }, false,
         false},
        {"a save over a preset of that spelling",
         [](LibraryOn& on) { return errorOf(on.library.save(document("pad"), {true})); }, false, false},
        {"a save over another spelling of a preset's name",
         [](LibraryOn& on) { return errorOf(on.library.save(document("PAD"), {true})); }, true, false, 2},
        {"a save over a file that the index does not hold",
         [](LibraryOn& on) {
             testing::writeText(on.path("Stray"), readText(on.path("Other")));
             return errorOf(on.library.save(document("Stray"), {true}));
         },
         true, false},
        {"an edit",
         [](LibraryOn& on) { return errorOf(on.library.updateMetadata(on.path("pad"), makeMeta("pad", {"new"}), {})); },
         false, false},
        {"a rename to a free name",
         [](LibraryOn& on) { return errorOf(on.library.updateMetadata(on.path("pad"), makeMeta("Lead"), {})); }, false,
         false},
        {"a rename over another preset",
         [](LibraryOn& on) { return errorOf(on.library.updateMetadata(on.path("pad"), makeMeta("Other"), {true})); },
         false, false},
        {"a rename that changes only the case",
         [](LibraryOn& on) { return errorOf(on.library.updateMetadata(on.path("pad"), makeMeta("Pad"), {})); }, true,
         false},
        {"a deletion", [](LibraryOn& on) { return errorOfRemoval(on.library, on.path("pad")); }, false, false},
        // The index does not fold letters beyond ASCII as such a folder does.
        {"a rename beyond ASCII that changes only the case",
         [](LibraryOn& on) {
             EXPECT_TRUE(on.library.save(document("\u00e9t\u00e9"), {}).success);
             on.probe.listings = 0;
             return errorOf(on.library.updateMetadata(on.path("\u00e9t\u00e9"), makeMeta("\u00c9T\u00c9"), {}));
         },
         true, false},
        {"a deletion of a name beyond ASCII",
         [](LibraryOn& on) {
             EXPECT_TRUE(on.library.save(document("\u03c3\u03c2"), {}).success);
             on.probe.listings = 0;
             return errorOfRemoval(on.library, on.path("\u03c3\u03c2"));
         },
         true, false},
        {"a deletion of a leftover row of another spelling",
         [](LibraryOn& on) {
             on.plantLeftoverRow("PAD");
             return errorOfRemoval(on.library, on.path("PAD"));
         },
         true, false},
        {"an edit of a preset whose name the index also holds in another spelling",
         [](LibraryOn& on) {
             on.plantLeftoverRow("PAD");
             return errorOf(on.library.updateMetadata(on.path("pad"), makeMeta("pad", {"new"}), {}));
         },
         true, false},
    };
    for (const FolderKind& kind : everyFolder())
        for (const Row& row : rows) {
            SCOPED_TRACE(row.operation + " in " + kind.name);
            LibraryOn on(kind);
            ASSERT_TRUE(on.library.save(document("pad"), {}).success);
            ASSERT_TRUE(on.library.save(document("Other"), {}).success);
            on.probe.listings = 0;

            EXPECT_EQ(row.run(on), "");
            const bool listed = on.probe.listings > 0;
            EXPECT_EQ(listed, kind.ignoresCase ? row.listedWhereNamesIgnoreCase : row.listedWhereNamesTellCaseApart);
            EXPECT_LE(on.probe.listings, row.mostListings);
            // Only a folder that ignores case asks the index for other
            // spellings of a name, and so makes the index that answers.
            if (!kind.ignoresCase)
                EXPECT_FALSE(on.indexHasSpellings());
        }
}

// Where a listing cut short leaves the library unable to tell whether a name
// is another spelling of another preset's file, deleting or replacing the
// one could delete the other: the operation is refused, and no file or row
// changes. Each row starts from the presets "pad" and "Other"; the folder's
// entry "pad" cannot be looked at in a listing.
TEST(PresetLibraryCaseTest, WhereAListingCutShortCannotTellTwoNamesApartNothingIsDeletedOrReplaced)
{
    struct Row {
        std::string operation;
        std::function<std::string(LibraryOn&, const std::string& twin)> run;
        std::string refusal;
    };
    const std::vector<Row> rows = {
        {"a deletion of a leftover row of another spelling",
         [](LibraryOn& on, const std::string& twin) { return errorOfRemoval(on.library, on.path(twin)); },
         "could not tell whether the preset's name is another spelling of another preset's file; the preset "
         "was not "
         "deleted"},
        {"a rename over another spelling of a preset's name",
         [](LibraryOn& on, const std::string& twin) {
             return errorOf(on.library.updateMetadata(on.path("Other"), makeMeta(twin), {true}));
         },
         "could not tell whether the new name is another spelling of the preset's own file; the preset was not "
         "renamed"},
        {"a rename onto another spelling of a preset's name, without overwrite",
         [](LibraryOn& on, const std::string& twin) {
             return errorOf(on.library.updateMetadata(on.path("Other"), makeMeta(twin), {}));
         },
         "could not tell whether the new name is another spelling of the preset's own file; the preset was not "
         "renamed"},
    };
    // The preset's name and the spelling of its leftover row.
    const std::vector<std::pair<std::string, std::string>> spellings = {
        {"pad", "PAD"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9"},
        {"\u03c3\u03c2", "\u03a3\u03a3"},
        {"\u03a3\u03a3", "\u03c3\u03c3"},
    };
    for (const FolderKind& kind : foldersThatIgnoreCase())
        for (const auto& [name, twin] : spellings)
            for (const Row& row : rows) {
                SCOPED_TRACE(row.operation + " in " + kind.name + ", the preset " + name + ", the leftover " + twin);
                LibraryOn on(kind);
                ASSERT_TRUE(on.library.save(document(name, {}, {1}), {}).success);
                ASSERT_TRUE(on.library.save(document("Other", {}, {2}), {}).success);
                ASSERT_NO_FATAL_FAILURE(on.plantLeftoverRow(twin));
                const std::vector<std::string> files = on.presetFiles();
                const std::vector<std::string> rowsBefore = on.rowPaths();
                const std::string preset = readText(on.path(name));
                const std::string other = readText(on.path("Other"));
                on.probe.unreadable = name + kExt;

                EXPECT_EQ(row.run(on, twin), "failed: " + row.refusal);
                EXPECT_EQ(on.presetFiles(), files);
                EXPECT_EQ(on.rowPaths(), rowsBefore);
                EXPECT_EQ(readText(on.path(name)), preset);
                EXPECT_EQ(readText(on.path("Other")), other);
            }
    if (foldersThatIgnoreCase().empty())
        GTEST_SKIP() << "the mount of this run tells case apart";
}

// A rename that changes only the case renames the preset itself: one file,
// one row, the preset's bytes, whichever letters change, and whatever else
// the folder holds: here another preset of the same size, stamped in the
// same second, whose name folds as neither.
TEST(PresetLibraryCaseTest, RenameThatChangesOnlyTheCaseKeepsThePreset)
{
    const std::vector<std::pair<std::string, std::string>> renames = {
        {"pad", "Pad"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9"},
        {"\u00c9T\u00c9", "\u00e9t\u00e9"},
        {"\u03c3\u03c2", "\u03a3\u03a3"},
        {"\u03a3\u03a3", "\u03c3\u03c3"},
    };
    for (const FolderKind& kind : foldersThatIgnoreCase())
        for (const auto& [from, to] : renames)
            for (const bool overwrite : {false, true}) {
                SCOPED_TRACE(kind.name + ", " + from + " to " + to
                             + (overwrite ? ", with overwrite" : ", without overwrite"));
                LibraryOn on(kind);
                const SaveResult saved = on.library.save(document(from, {}, {42}), {});
                ASSERT_TRUE(saved.success);
                // As long a name in bytes, so as long a file.
                const std::string neighbour(from.size(), 'x');
                const SaveResult beside = on.library.save(document(neighbour, {}, {42}), {});
                ASSERT_TRUE(beside.success);
                ASSERT_EQ(std::filesystem::file_size(saved.path), std::filesystem::file_size(beside.path));
                std::filesystem::last_write_time(beside.path, std::filesystem::last_write_time(saved.path));

                const SaveResult renamed = on.library.updateMetadata(saved.path, makeMeta(to), {overwrite});
                ASSERT_TRUE(renamed.success) << renamed.error;
                std::vector<std::string> both = {renamed.path, beside.path};
                std::sort(both.begin(), both.end());
                EXPECT_EQ(on.presetFiles(), both);
                // The name itself is renamed, so it takes the new spelling.
                EXPECT_EQ(renamed.path, on.path(to));
                const LoadResult loaded = on.library.load(renamed.path);
                ASSERT_TRUE(loaded.success) << loaded.error;
                EXPECT_EQ(loaded.document.meta.name, to);
                EXPECT_EQ(loaded.document.data, std::vector<std::uint8_t>{42});
                EXPECT_EQ(on.rowPaths(), both);
            }
    if (foldersThatIgnoreCase().empty())
        GTEST_SKIP() << "the mount of this run tells case apart";
}

// Saving or renaming onto a name that differs from another preset's only in
// case replaces that preset's file: one file, and one row that names it as
// the folder lists it, so a scan afterwards finds nothing to change.
TEST(PresetLibraryCaseTest, OverwritingACaseTwinLeavesOneRowForTheOneFile)
{
    struct Case {
        std::string name;
        bool save;
        std::function<SaveResult(PresetLibrary&, const std::string& twin)> overwrite;
    };
    const std::vector<Case> cases = {
        {"save", true,
         [](PresetLibrary& library, const std::string& twin) {
             return library.save(document(twin, {"new"}, {2}), {true});
         }},
        {"rename", false,
         [](PresetLibrary& library, const std::string& twin) {
             const SaveResult lead = library.save(document("Lead", {"new"}, {2}), {});
             return library.updateMetadata(lead.path, makeMeta(twin, {"new"}), {true});
         }},
    };
    // The twin's name, and the name that replaces it.
    const std::vector<std::pair<std::string, std::string>> twins = {
        {"pad", "PAD"},
        {"\u00e9t\u00e9", "\u00c9T\u00c9"},
        {"\u03c3\u03c2", "\u03a3\u03c3"},
    };
    for (const FolderKind& kind : foldersThatIgnoreCase())
        for (const auto& [first, second] : twins)
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + " of " + second + " over " + first + " in " + kind.name);
                LibraryOn on(kind);
                ASSERT_TRUE(on.library.save(document(first, {"old"}, {1}), {}).success);

                const SaveResult replaced = c.overwrite(on.library, second);
                ASSERT_TRUE(replaced.success) << replaced.error;
                // A rename that swaps its new version into the twin's place
                // leaves the twin's spelling.
                const bool newSpelling = kind.respellsWhatItReplaces && (c.save || !kind.swaps);
                const std::vector<std::string> files = on.presetFiles();
                ASSERT_EQ(files, std::vector<std::string>{on.path(newSpelling ? second : first)});
                EXPECT_EQ(replaced.path, files.front());
                const std::vector<PresetRow> rows = on.library.search(PresetQuery{});
                ASSERT_EQ(rows.size(), 1u);
                EXPECT_EQ(rows.front().path, files.front());
                EXPECT_EQ(rows.front().name, second);
                EXPECT_EQ(rows.front().tags, std::vector<std::string>{"new"});
                EXPECT_EQ(on.library.load(files.front()).document.data, std::vector<std::uint8_t>{2});

                const ScanStatus before = on.library.scanStatus();
                on.library.requestScan();
                ASSERT_TRUE(testing::waitForScans(on.library, before.scansCompleted + 1));
                EXPECT_EQ(on.library.scanStatus().filesRead, before.filesRead);
                EXPECT_EQ(on.library.scanStatus().rowsRemoved, before.rowsRemoved);

                EXPECT_EQ(errorOfRemoval(on.library, rows.front().path), "");
                EXPECT_TRUE(on.presetFiles().empty());
                EXPECT_EQ(on.library.count(), 0);
            }
    if (foldersThatIgnoreCase().empty())
        GTEST_SKIP() << "the mount of this run tells case apart";
}

// An index written before twins were kept apart may still name one file
// under two spellings. Deleting or editing the row of the spelling that the
// folder does not keep drops that row and leaves the file to the other one,
// whichever letters the two spellings differ in: ASCII ones, letters beyond
// ASCII (é and É; σ, ς and Σ), or ASCII letters against the letters beyond
// ASCII that fold onto them (ı onto I).
TEST(PresetLibraryCaseTest, ALeftoverRowOfAnotherSpellingNeverReachesTheFile)
{
    struct Spellings {
        std::string preset;
        std::string leftover;
    };
    const std::vector<Spellings> pairs = {
        {"pad", "PAD"},           {"\u00e9t\u00e9", "\u00c9T\u00c9"},          {"\u00c9T\u00c9", "\u00e9t\u00e9"},
        {"\u03c3\u03c2", "\u03a3\u03a3"}, {"\u03a3\u03a3", "\u03c3\u03c3"}, {"K\u0131rm\u0131z\u0131", "KIRMIZI"},
    };
    for (const FolderKind& kind : foldersThatIgnoreCase())
        for (const Spellings& spellings : pairs) {
            SCOPED_TRACE(kind.name + ", the preset " + spellings.preset + ", the leftover " + spellings.leftover);
            LibraryOn on(kind);
            const SaveResult preset = on.library.save(document(spellings.preset, {"kept"}, {7}), {});
            ASSERT_TRUE(preset.success);
            const std::string leftover = on.path(spellings.leftover);
            const std::string before = readText(preset.path);

            // Not every such folder takes ı for I (exfat-fuse does not): where
            // the leftover's name reaches no file, it is no name of the preset,
            // and its row is a row of a file gone.
            const bool reachesThePreset = on.files->exists(leftover);
            if (spellings.leftover != "KIRMIZI")
                EXPECT_TRUE(reachesThePreset);

            ASSERT_NO_FATAL_FAILURE(on.plantLeftoverRow(spellings.leftover));
            const SaveResult edited = on.library.updateMetadata(leftover, makeMeta("Other", {"edited"}), {true});
            EXPECT_FALSE(edited.success);
            if (reachesThePreset) {
                EXPECT_EQ(edited.error, "preset is not in the index");
                EXPECT_FALSE(on.library.byPath(leftover));
            }

            if (!on.library.byPath(leftover))
                ASSERT_NO_FATAL_FAILURE(on.plantLeftoverRow(spellings.leftover));
            EXPECT_EQ(errorOfRemoval(on.library, leftover), "");
            EXPECT_FALSE(on.library.byPath(leftover));

            EXPECT_EQ(on.presetFiles(), std::vector<std::string>{preset.path});
            EXPECT_EQ(readText(preset.path), before);
            ASSERT_TRUE(on.library.byPath(preset.path));
            EXPECT_EQ(on.library.byPath(preset.path)->tags, std::vector<std::string>{"kept"});
            EXPECT_EQ(on.library.count(), 1);
        }
    if (foldersThatIgnoreCase().empty())
        GTEST_SKIP() << "the mount of this run tells case apart";
}

// A FUSE folder that ignores case whose rename to another spelling of a
// name fails, or, as fusefat's does, rewrites the file from its second
// cluster on, or is followed at once by another program's save of the
// preset.
enum class CaseRename { Fails, BreaksTheFile, MeetsAnotherWriter };

class CaseRenamesOn : public testing::DiskFileSystem {
public:
    explicit CaseRenamesOn(CaseRename what) : DiskFileSystem(Disk::CaseInsensitiveFuse), what(what) {}

    bool renameOver(const std::string& from, const std::string& to) override
    {
        if (!testing::doubles::equalIgnoringAsciiCase(from, to) || from == to)
            return DiskFileSystem::renameOver(from, to);
        if (what == CaseRename::Fails) {
            static const native::SystemCalls refusing = testing::doubles::callsWith([](native::SystemCalls& calls) {
                calls.rename = [](const char*, const char*) {
                    errno = EIO;
                    return -1;
                };
            });
            const native::SystemCallsScope refused(&refusing);
            return StdFileSystem::renameOver(from, to);
        }
        if (!DiskFileSystem::renameOver(from, to))
            return false;
        std::string bytes = readText(to);
        if (what == CaseRename::BreaksTheFile)
            std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2), bytes.end(), '\0');
        else
            bytes = encodeTkPreset(document("Pad", {"theirs"}, {3}));
        testing::writeText(to, bytes);
        return true;
    }

private:
    CaseRename what;
};

// A rename that changes only the case edits the preset, renames it and
// reads it back: where the file system could not rename the file, the edit
// stays under the old name and is indexed so; where it broke the file on the
// way, the rename fails and says so, and the index names the preset as it
// was; another program's version saved meanwhile is no fault of the file
// system's, and stays as the later one.
TEST(PresetLibraryCaseTest, ACaseOnlyRenameIsReadBackAndReportsWhatTheFileSystemDid)
{
    for (const CaseRename what : {CaseRename::Fails, CaseRename::BreaksTheFile, CaseRename::MeetsAnotherWriter}) {
        SCOPED_TRACE(what == CaseRename::Fails           ? "the rename fails"
                     : what == CaseRename::BreaksTheFile ? "the rename breaks the file"
                                                         : "another program saves the preset meanwhile");
        TempDir root;
        CaseRenamesOn files(what);
        PresetLibrary library(configIn(root.path()), files);
        ASSERT_TRUE(library.open());
        const SaveResult saved = library.save(document("pad", {"old"}, std::vector<std::uint8_t>(900, 7)), {});
        ASSERT_TRUE(saved.success);
        const std::string newPath = root / ("presets/Pad" + kExt);

        const SaveResult renamed = library.updateMetadata(saved.path, makeMeta("Pad", {"new"}), {});
        switch (what) {
        case CaseRename::Fails:
            EXPECT_FALSE(renamed.success);
            EXPECT_EQ(renamed.error, "could not rename " + saved.path + " to " + newPath
                                         + ": Input/output error; the preset was edited under its old name");
            EXPECT_EQ(library.load(saved.path).document.meta.tags, std::vector<std::string>{"new"});
            ASSERT_TRUE(library.byPath(saved.path));
            EXPECT_EQ(library.byPath(saved.path)->tags, std::vector<std::string>{"new"});
            break;
        case CaseRename::BreaksTheFile:
            EXPECT_FALSE(renamed.success);
            EXPECT_EQ(renamed.error, "the file system changed the preset's file while renaming it to " + newPath
                                         + "; the preset may be damaged");
            ASSERT_TRUE(library.byPath(saved.path));
            EXPECT_EQ(library.byPath(saved.path)->tags, std::vector<std::string>{"old"});
            break;
        case CaseRename::MeetsAnotherWriter:
            EXPECT_TRUE(renamed.success) << renamed.error;
            EXPECT_EQ(library.load(newPath).document.meta.tags, std::vector<std::string>{"theirs"});
            break;
        }
        EXPECT_EQ(library.count(), 1);
    }
}

} // namespace
} // namespace tesk::db
