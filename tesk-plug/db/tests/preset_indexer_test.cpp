/*
 * Tests PresetIndexer against a real temporary folder and database. The fixture opens a Database
 * and builds a PresetStore on it. It hands the indexer that store, a mutex the tests also take
 * before touching the store, an ObservedFileSystem that counts reads and can fail, block or cut
 * short listings, a codec, the roots and a change counter. runScanOnCallingThread runs one scan to
 * the end; snapshot reports ScanStatus counters that keep rising across scans; and requestScan
 * starts or queues a scan on a worker. The cases cover indexing and skipping, rescans after
 * changes, deletions, unreadable files and folders, batching, nested roots, coalesced requests,
 * stopping mid-scan and a failed thread start.
 */
#include "preset_indexer.h"
#include "preset_test_support.h"
#include "strict_permissions.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tesk::db {
namespace {

using testing::kExt;
using testing::makeMeta;
using testing::ObservedFileSystem;
using testing::TempDir;
using testing::touchLater;
using testing::writePresetFile;
using testing::writeText;

class PresetIndexerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Opens a fresh database in this test's own temporary folder and creates the schema before
        // any test body runs.
        ASSERT_TRUE(db.open(dir / "tesk.db", DatabaseOptions{}));
        ASSERT_TRUE(store.initSchema("v"));
    }

    // Each indexer made here shares the fixture's store, mutex, file system and counter, so a
    // second indexer sees the rows and counter left by the first; batchSize and pauseMs are passed
    // on through IndexerOptions as given.
    std::unique_ptr<PresetIndexer> makeIndexer(IndexerRoots roots, std::size_t batchSize = 48, int pauseMs = 0)
    {
        return std::make_unique<PresetIndexer>(store, dbMutex, fs, codec, std::move(roots), changeCounter,
                                               IndexerOptions{batchSize, pauseMs});
    }

    // factoryDir lies inside userDir, so most tests run with one root nested in the other and no
    // extra roots.
    IndexerRoots userAndFactory() const { return IndexerRoots{userDir, factoryDir, {}}; }

    std::string preset(const std::string& relative, const std::string& name, std::vector<std::string> tags = {})
    {
        const std::string path = userDir + "/" + relative;
        writePresetFile(path, makeMeta(name, std::move(tags)));
        return path;
    }

    // Takes dbMutex, the same mutex given to the indexer, so a read here never overlaps a write
    // from a scan running on the worker thread.
    std::optional<PresetRow> row(const std::string& path)
    {
        std::lock_guard<std::mutex> lock(dbMutex);
        return store.byPath(path);
    }

    std::int64_t rowCount()
    {
        std::lock_guard<std::mutex> lock(dbMutex);
        return store.count();
    }

    // Polls every 2 ms up to the timeout, then checks once more so a condition met at the deadline
    // still counts.
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }

    TempDir dir;
    const std::string userDir = dir / "presets";
    const std::string factoryDir = dir / "presets/Factory";
    Database db;
    // Store for the product tesk-shaper: files naming another product get no row, and a file with
    // an empty product is stored under this one.
    PresetStore store{db, "tesk-shaper"};
    std::mutex dbMutex;
    // The tests count committed changes by its difference: each written batch and each committed
    // removal moves it by one.
    std::atomic<std::uint64_t> changeCounter{0};
    ObservedFileSystem fs;
    TkPresetCodec codec{{kExt}};
};

TEST_F(PresetIndexerTest, IndexesNewFilesAndSkipsMalformedAndForeignOnes)
{
    const std::string a = preset("a" + kExt, "Alpha", {"Pad"});
    const std::string nested = preset("deep/er/b" + kExt, "Beta");
    const std::string bad = userDir + "/bad" + kExt;
    writeText(bad, "{ not json");
    const std::string foreign = userDir + "/foreign" + kExt;
    writePresetFile(foreign, makeMeta("Foreign", {}, "", "other-product"));
    const std::string noProduct = userDir + "/noproduct" + kExt;
    writePresetFile(noProduct, makeMeta("Anyone's", {}, "", ""));
    writeText(userDir + "/readme.txt", "not a preset name");

    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();

    // Five files carry the extension and readme.txt does not. All five are read, and three become
    // rows. The malformed file is the one error, while the foreign product is skipped without
    // counting as one.
    const ScanStatus s = indexer->snapshot();
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.scansCompleted, 1u);
    EXPECT_EQ(s.filesSeen, 5u);
    EXPECT_EQ(s.filesRead, 5u);
    EXPECT_EQ(s.rowsWritten, 3u);
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.lastMessage, "not a preset: " + bad);
    EXPECT_EQ(rowCount(), 3);

    const std::optional<PresetRow> alpha = row(a);
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->name, "Alpha");
    EXPECT_EQ(alpha->root, userDir);
    EXPECT_FALSE(alpha->isFactory);
    EXPECT_EQ(alpha->tags, std::vector<std::string>{"Pad"});
    EXPECT_EQ(alpha->mtime, fs.stamp(a)->mtimeMs);
    EXPECT_EQ(alpha->sizeBytes, fs.stamp(a)->sizeBytes);
    EXPECT_TRUE(row(nested));
    EXPECT_TRUE(row(noProduct));
    EXPECT_EQ(row(noProduct)->product, "tesk-shaper");
    EXPECT_FALSE(row(foreign));
}

TEST_F(PresetIndexerTest, RescanPicksUpChangesDeletionsAndUnreadableFiles)
{
    const std::string changed = preset("changed" + kExt, "Before");
    const std::string deleted = preset("deleted" + kExt, "Deleted");
    const std::string turnsBad = preset("turnsbad" + kExt, "Turns Bad");
    const std::string turnsForeign = preset("turnsforeign" + kExt, "Turns Foreign");
    const std::string unreadable = preset("unreadable" + kExt, "Unreadable");
    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    ASSERT_EQ(rowCount(), 5);
    const std::int64_t changedId = row(changed)->id;
    const ScanStatus before = indexer->snapshot();

    writePresetFile(changed, makeMeta("After", {"new"}));
    // An unchanged rescan reads no file (see the test further down), so each rewrite the rescan
    // must notice is followed by touchLater.
    touchLater(changed);
    std::filesystem::remove(deleted);
    writeText(turnsBad, "[]");
    touchLater(turnsBad);
    writePresetFile(turnsForeign, makeMeta("Turns Foreign", {}, "", "other-product"));
    touchLater(turnsForeign);
    touchLater(unreadable);
    fs.makeUnreadable(unreadable);
    const std::string added = preset("added" + kExt, "Added");

    const std::uint64_t counterBefore = changeCounter.load();
    indexer->runScanOnCallingThread();
    const ScanStatus s = indexer->snapshot();

    EXPECT_EQ(row(changed)->name, "After");
    // The id is kept, so a changed file updates its row in place rather than getting a new one.
    EXPECT_EQ(row(changed)->id, changedId);
    EXPECT_EQ(row(changed)->tags, std::vector<std::string>{"new"});
    EXPECT_FALSE(row(deleted));
    EXPECT_FALSE(row(turnsBad));
    EXPECT_FALSE(row(turnsForeign));
    EXPECT_TRUE(row(unreadable)) << "an unreadable file keeps its row";
    EXPECT_TRUE(row(added));

    // Five files remain, and all are touched or new, so all five are read. Two rows are written
    // (changed, added). Three are removed (deleted, turnsBad, turnsForeign). The two errors are
    // turnsBad and unreadable, whose old row stays.
    EXPECT_EQ(s.filesSeen - before.filesSeen, 5u);
    EXPECT_EQ(s.filesRead - before.filesRead, 5u);
    EXPECT_EQ(s.rowsWritten - before.rowsWritten, 2u);
    EXPECT_EQ(s.rowsRemoved - before.rowsRemoved, 3u);
    EXPECT_EQ(s.errors - before.errors, 2u);
    EXPECT_EQ(changeCounter.load() - counterBefore, 2u);  // one batch, one stale removal
    EXPECT_FALSE(s.lastMessage.empty());
}

TEST_F(PresetIndexerTest, UnreadableNewFileIsCountedWithItsPath)
{
    const std::string locked = preset("locked" + kExt, "Locked");
    fs.makeUnreadable(locked);
    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    const ScanStatus s = indexer->snapshot();
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.lastMessage, "could not read " + locked);
    EXPECT_FALSE(row(locked));

    // A later clean scan clears the message but keeps the count.
    indexer->runScanOnCallingThread();
    EXPECT_EQ(indexer->snapshot().lastMessage, "could not read " + locked);
    std::filesystem::remove(locked);
    indexer->runScanOnCallingThread();
    EXPECT_EQ(indexer->snapshot().lastMessage, "");
    // The second scan read the locked file again and failed again, so the error count sums the
    // failures of all scans.
    EXPECT_EQ(indexer->snapshot().errors, 2u);
}

// A folder that cannot be read says nothing about the presets in it: their
// rows stay, and the scan says which folder and why, while the rows of files
// gone from folders that could be read go. A preset folder that is not there
// at all holds no presets. The folders are real; running as root,
// StrictPermissions makes their permissions count.
TEST_F(PresetIndexerTest, RowsUnderAFolderThatCannotBeReadStay)
{
    // Skips when folder permissions cannot restrict this process, since every case depends on
    // them.
    if (!test::StrictPermissions::applyHere(dir / "scratch"))
        GTEST_SKIP() << "the permissions of folders do not apply here";
    const std::vector<std::string> files = {
        "Top", "Gone", "Locked/In", "Locked/Gone", "Locked/Deeper/Deep", "Open/Kept", "Open/Gone"};
    struct Case {
        std::string name;
        std::string folder;
        mode_t mode;
        std::set<std::string> rowsLeft;
        std::string reason;
    };
    // A mode no chmod here uses; it marks the case that renames the folder away instead of
    // changing its mode.
    constexpr mode_t kMovedAway = 01000;
    // With mode 0 on Locked, nothing below Locked can be judged gone. With 0444 the names can be
    // listed but not entered, so Locked/Gone, absent from the listing, loses its row, while the
    // file inside Deeper, which cannot be entered, keeps its row. In every case, Gone and
    // Open/Gone under readable folders lose their rows.
    const std::vector<Case> cases = {
        {"a subfolder that may not be read",
         "/Locked",
         0,
         {"Top", "Locked/In", "Locked/Gone", "Locked/Deeper/Deep", "Open/Kept"},
         "Permission denied"},
        {"a subfolder whose entries may not be looked at",
         "/Locked",
         0444,
         {"Top", "Locked/In", "Locked/Deeper/Deep", "Open/Kept"},
         "Permission denied"},
        {"the preset folder, which may not be read",
         "",
         0,
         {"Top", "Gone", "Locked/In", "Locked/Gone", "Locked/Deeper/Deep", "Open/Kept", "Open/Gone"},
         "Permission denied"},
        {"the preset folder, gone", "", kMovedAway, {}, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Each case has its own root folder and a new indexer, so its counters start from zero.
        const std::string root = dir / ("case" + std::to_string(i));
        const auto pathOf = [&](const std::string& file) { return root + "/" + file + kExt; };
        for (const std::string& file : files)
            writePresetFile(pathOf(file), makeMeta(file));
        auto indexer = makeIndexer(IndexerRoots{root, "", {}});
        indexer->runScanOnCallingThread();
        ASSERT_EQ(indexer->snapshot().rowsWritten, files.size());

        for (const std::string& file : files)
            if (file.ends_with("Gone"))
                std::filesystem::remove(pathOf(file));
        const std::string taken = root + c.folder;
        if (c.mode == kMovedAway)
            std::filesystem::rename(taken, taken + ".away");
        else
            ::chmod(taken.c_str(), c.mode);
        {
            // Permissions are enforced only while this object lives, and the scan runs inside its
            // scope; the mode or name is restored right after, so the follow-up scan can reach the
            // folder.
            const test::StrictPermissions strict;
            indexer->runScanOnCallingThread();
        }
        if (c.mode == kMovedAway)
            std::filesystem::rename(taken + ".away", taken);
        else
            ::chmod(taken.c_str(), 0755);

        const ScanStatus status = indexer->snapshot();
        std::set<std::string> rowsLeft;
        for (const std::string& file : files)
            if (row(pathOf(file)))
                rowsLeft.insert(file);
        EXPECT_EQ(rowsLeft, c.rowsLeft);
        // A missing root folder is no error and leaves no rows; an unreadable one is a single
        // error whose message joins the folder path and the system's reason.
        EXPECT_EQ(status.errors, c.reason.empty() ? 0u : 1u);
        EXPECT_EQ(status.lastMessage, c.reason.empty() ? "" : "could not list " + taken + ": " + c.reason);

        // Once the folder can be read again, the index follows the files.
        indexer->runScanOnCallingThread();
        rowsLeft.clear();
        for (const std::string& file : files)
            if (row(pathOf(file)))
                rowsLeft.insert(file);
        // The same four rows in every case: the Gone files lose their rows once their folders can
        // be listed again.
        EXPECT_EQ(rowsLeft, (std::set<std::string>{"Top", "Locked/In", "Locked/Deeper/Deep", "Open/Kept"}));
        EXPECT_EQ(indexer->snapshot().lastMessage, "");
    }
}

// A listing that fails part-way, as on a failing disk: what it gave is
// indexed, the rows of what it may have missed stay, and a folder under it
// that was listed whole still loses the rows of its files that are gone.
TEST_F(PresetIndexerTest, AListingThatFailsPartWayKeepsOnlyTheRowsItMayHaveMissed)
{
    const std::string listed = preset("Listed" + kExt, "Listed");
    const std::string missed = preset("Missed" + kExt, "Missed");
    const std::string deep = preset("Sub/Deep" + kExt, "Deep");
    const std::string kept = preset("Other/Kept" + kExt, "Kept");
    const std::string gone = preset("Other/Gone" + kExt, "Gone");
    auto indexer = makeIndexer(IndexerRoots{userDir, "", {}});
    indexer->runScanOnCallingThread();
    ASSERT_EQ(rowCount(), 5);

    std::filesystem::remove(gone);
    const std::string added = preset("Added" + kExt, "Added");
    // The listing of userDir gives only these three names and then fails, so Missed and Sub never
    // appear in it.
    fs.cutListingShort(userDir, {"Listed" + kExt, "Added" + kExt, "Other"});
    indexer->runScanOnCallingThread();

    EXPECT_TRUE(row(added)) << "what the listing gave is indexed";
    // Missed and Sub/Deep keep their rows because the failed listing may have missed them; Other
    // was listed whole, so Other/Gone loses its row.
    for (const std::string& path : {listed, missed, deep, kept})
        EXPECT_TRUE(row(path)) << path;
    EXPECT_FALSE(row(gone));
    EXPECT_EQ(indexer->snapshot().errors, 1u);
    EXPECT_EQ(indexer->snapshot().lastMessage, "could not list " + userDir + ": Input/output error");
}

TEST_F(PresetIndexerTest, FailedStaleRemovalIsCountedAndFailedRetainIsSilent)
{
    const std::string extra = dir / "extra";
    writePresetFile(extra + "/x" + kExt, makeMeta("X"));
    const std::string gone = preset("gone" + kExt, "Gone");
    preset("stays" + kExt, "Stays");
    makeIndexer(IndexerRoots{userDir, factoryDir, {extra}})->runScanOnCallingThread();
    ASSERT_EQ(rowCount(), 3);

    std::filesystem::remove(gone);
    {
        std::lock_guard<std::mutex> lock(dbMutex);
        // The trigger aborts every delete on presets, so every removal this scan attempts fails.
        ASSERT_TRUE(db.exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON presets"
                            " BEGIN SELECT RAISE(ABORT, 'no deletes'); END"));
    }
    const std::uint64_t counterBefore = changeCounter.load();
    // This indexer's roots leave out extra, so the row of extra/x is also due to go. That removal
    // fails without being counted, and only the stale row of gone counts as an error.
    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();

    const ScanStatus s = indexer->snapshot();
    EXPECT_EQ(s.errors, 1u) << "only the stale removal counts";
    EXPECT_EQ(s.lastMessage, "database delete failed: no deletes");
    EXPECT_EQ(s.rowsRemoved, 0u);
    // No removal was committed, so the counter does not move.
    EXPECT_EQ(changeCounter.load(), counterBefore);
    EXPECT_EQ(rowCount(), 3);
    EXPECT_TRUE(row(gone));
}

TEST_F(PresetIndexerTest, UnchangedRescanReadsNoFileAndChangesNothing)
{
    for (int i = 0; i < 30; ++i)
        preset("f" + std::to_string(i % 3) + "/p" + std::to_string(i) + kExt, "P" + std::to_string(i));
    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    ASSERT_EQ(rowCount(), 30);

    const int readsBefore = fs.reads.load();
    const std::uint64_t counterBefore = changeCounter.load();
    const ScanStatus before = indexer->snapshot();
    indexer->runScanOnCallingThread();
    const ScanStatus after = indexer->snapshot();

    // No file is opened on the second scan: unchanged files keep their rows without being read
    // again.
    EXPECT_EQ(fs.reads.load(), readsBefore);
    EXPECT_EQ(changeCounter.load(), counterBefore);
    EXPECT_EQ(after.filesRead, before.filesRead);
    EXPECT_EQ(after.filesSeen, before.filesSeen + 30) << "the counters keep rising across scans";
    EXPECT_EQ(after.rowsWritten, before.rowsWritten);
    EXPECT_EQ(after.scansCompleted, 2u);
}

TEST_F(PresetIndexerTest, WritesBatchesOfTheConfiguredSizeEachCommittedOnItsOwn)
{
    for (int i = 0; i < 100; ++i)
        preset("p" + std::to_string(i) + kExt, "P" + std::to_string(i));
    // 100 files in batches of 48 make three commits, each moving the counter by one.
    auto indexer = makeIndexer(userAndFactory(), 48);
    indexer->runScanOnCallingThread();
    EXPECT_EQ(changeCounter.load(), 3u);  // 48 + 48 + 4
    EXPECT_EQ(indexer->snapshot().rowsWritten, 100u);
    EXPECT_EQ(rowCount(), 100);

    std::filesystem::remove(userDir + "/p7" + kExt);
    indexer->runScanOnCallingThread();
    // One more change: the single stale removal commits on its own.
    EXPECT_EQ(changeCounter.load(), 4u);
    EXPECT_EQ(indexer->snapshot().rowsRemoved, 1u);
}

TEST_F(PresetIndexerTest, FailedBatchIsCountedAndLeavesNoneOfItsRows)
{
    for (int i = 0; i < 5; ++i)
        preset("p" + std::to_string(i) + kExt, "P" + std::to_string(i));
    // Another connection holding the write lock makes every batch fail
    // once the busy timeout runs out.
    DatabaseOptions quick;
    quick.busyTimeoutMs = 10;
    Database blocker;
    ASSERT_TRUE(blocker.open(dir / "tesk.db", quick));
    // The fixture's connection also gets a 10 ms busy timeout, so the indexer's batch fails
    // quickly instead of waiting for the lock.
    ASSERT_TRUE(db.exec("PRAGMA busy_timeout=10"));
    Transaction hold(blocker);
    ASSERT_TRUE(hold.active);

    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    const ScanStatus s = indexer->snapshot();
    EXPECT_EQ(s.errors, 1u);
    EXPECT_EQ(s.rowsWritten, 0u);
    // rfind at position 0 checks that the message starts with this prefix; the database's own text
    // follows it.
    EXPECT_EQ(s.lastMessage.rfind("database write failed: ", 0), 0u) << s.lastMessage;
    EXPECT_EQ(changeCounter.load(), 0u);
    // Rolling back the blocker ends its write lock, and the count shows that no row of the failed
    // batch was stored.
    hold.rollback();
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(PresetIndexerTest, ExtensionMatchAndNamesFromTheFileStem)
{
    const std::string noName = R"({"format": "tesk-preset", "formatVersion": 1, "data": ""})";
    writeText(userDir + "/" + kExt, noName);
    writeText(userDir + "/Warm.old" + kExt, noName);
    writeText(userDir + "/.hidden" + kExt, noName);
    writeText(userDir + "/LOUD.TKSHAPERPRESET", noName);
    writeText(userDir + "/other.tkpreset", noName);

    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    // Three files count: Warm.old, .hidden and LOUD. The file named only the extension and
    // other.tkpreset do not.
    EXPECT_EQ(indexer->snapshot().filesSeen, 3u);
    EXPECT_EQ(row(userDir + "/Warm.old" + kExt)->name, "Warm.old");
    EXPECT_EQ(row(userDir + "/.hidden" + kExt)->name, ".hidden");
    // The name is the stem with the extension removed as written in the file, keeping the stem's
    // own case.
    EXPECT_EQ(row(userDir + "/LOUD.TKSHAPERPRESET")->name, "LOUD");
    EXPECT_FALSE(row(userDir + "/" + kExt));
}

TEST_F(PresetIndexerTest, FactoryFolderInsideTheUserFolderIsIndexedOnceAsFactory)
{
    const std::string user = preset("mine" + kExt, "Mine");
    const std::string factory = preset("Factory/stock" + kExt, "Stock");
    const std::string factoryDeep = preset("Factory/Bass/deep" + kExt, "Deep");

    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    // Factory lies inside the user folder, yet each file is read once and counted under one root
    // only.
    EXPECT_EQ(indexer->snapshot().filesRead, 3u) << "each file is read once";
    EXPECT_EQ(indexer->snapshot().rowsWritten, 3u);
    EXPECT_EQ(changeCounter.load(), 2u);  // one batch per root
    EXPECT_FALSE(row(user)->isFactory);
    for (const std::string& path : {factory, factoryDeep}) {
        // Files below Factory carry the factory flag and the factory root, not the user root.
        EXPECT_TRUE(row(path)->isFactory) << path;
        EXPECT_EQ(row(path)->root, factoryDir);
    }

    const int readsBefore = fs.reads.load();
    indexer->runScanOnCallingThread();
    EXPECT_EQ(fs.reads.load(), readsBefore) << "a rescan must not rewrite factory rows";
    EXPECT_EQ(changeCounter.load(), 2u);
}

TEST_F(PresetIndexerTest, TrailingSeparatorsStillIdentifyTheNestedRoot)
{
    preset("Factory/stock" + kExt, "Stock");
    // Trailing separators must not stop the factory root from being seen as nested; one read means
    // the file was not taken up twice.
    auto indexer = makeIndexer(IndexerRoots{userDir + "/", factoryDir + "/", {}});
    indexer->runScanOnCallingThread();
    EXPECT_EQ(indexer->snapshot().filesRead, 1u);
}

TEST_F(PresetIndexerTest, FoldersDroppedFromTheConfigurationLoseTheirRows)
{
    const std::string extra = dir / "extra";
    writePresetFile(extra + "/x" + kExt, makeMeta("X"));
    preset("u" + kExt, "U");
    makeIndexer(IndexerRoots{userDir, factoryDir, {extra}})->runScanOnCallingThread();
    ASSERT_EQ(rowCount(), 2);

    const std::uint64_t counterBefore = changeCounter.load();
    // The roots no longer include extra, so its row is removed in one committed change.
    auto indexer = makeIndexer(userAndFactory());
    indexer->runScanOnCallingThread();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(indexer->snapshot().rowsRemoved, 1u);
    EXPECT_EQ(changeCounter.load() - counterBefore, 1u);
}

TEST_F(PresetIndexerTest, ScanWithoutFoldersDeletesNothing)
{
    preset("u" + kExt, "U");
    makeIndexer(userAndFactory())->runScanOnCallingThread();
    // With no roots at all, the scan completes without treating every stored row as under a
    // dropped folder.
    auto indexer = makeIndexer(IndexerRoots{});
    indexer->runScanOnCallingThread();
    EXPECT_EQ(indexer->snapshot().scansCompleted, 1u);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(PresetIndexerTest, RequestsDuringAScanCoalesceIntoOneMore)
{
    preset("a" + kExt, "A");
    std::mutex m;
    std::condition_variable cv;
    bool firstListingStarted = false;
    bool release = false;
    int listingsOfRoot = 0;
    // Blocks only the first listing of userDir until release is set, so that scan stays running
    // while more requests arrive; every later listing passes straight through.
    fs.setListHook([&](const std::string& folder) {
        if (folder != userDir)
            return;
        std::unique_lock<std::mutex> lock(m);
        if (++listingsOfRoot > 1)
            return;
        firstListingStarted = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });

    auto indexer = makeIndexer(userAndFactory());
    indexer->requestScan();  // idle: starts at once
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return firstListingStarted; }));
    }
    EXPECT_TRUE(indexer->snapshot().running);
    // Three requests made during a running scan must lead to one more scan in total, not three.
    indexer->requestScan();
    indexer->requestScan();
    indexer->requestScan();
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();

    ASSERT_TRUE(waitFor([&] { return indexer->snapshot().scansCompleted == 2 && !indexer->snapshot().running; }));
    // Waits past the end of the second scan to make sure no third scan starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(indexer->snapshot().scansCompleted, 2u);
    {
        std::lock_guard<std::mutex> lock(m);
        // Two listings of userDir: one by the blocked scan and one by the single follow-up.
        EXPECT_EQ(listingsOfRoot, 2);
    }

    // The worker has ended; a new request starts a new one.
    indexer->requestScan();
    EXPECT_TRUE(waitFor([&] { return indexer->snapshot().scansCompleted == 3; }));
}

TEST_F(PresetIndexerTest, StoppingMidScanKeepsWhatWasListedAndRemovesNoStaleRow)
{
    for (int folder = 0; folder < 8; ++folder)
        for (int i = 0; i < 10; ++i)
            preset("s" + std::to_string(folder) + "/p" + std::to_string(i) + kExt, "P");
    const std::string gone = preset("gone" + kExt, "Gone");
    makeIndexer(userAndFactory())->runScanOnCallingThread();
    std::filesystem::remove(gone);
    {
        std::lock_guard<std::mutex> lock(dbMutex);
        // Leaves only the row of the removed file, so the count below shows exactly what this scan
        // wrote.
        ASSERT_TRUE(db.exec("DELETE FROM presets WHERE path <> '" + gone + "'"));
    }

    // Stop while the fifth folder (root plus three sub-folders done) is listed.
    std::mutex m;
    std::condition_variable cv;
    bool reached = false;
    int listings = 0;
    // The fifth listing signals the test, then sleeps 200 ms outside the lock, so the stop arrives
    // while that folder is being listed.
    fs.setListHook([&](const std::string&) {
        std::unique_lock<std::mutex> lock(m);
        if (++listings != 5)
            return;
        reached = true;
        cv.notify_all();
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    });

    auto indexer = makeIndexer(userAndFactory(), 48, 1);
    indexer->requestScan();
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return reached; }));
    }
    const auto start = std::chrono::steady_clock::now();
    // Destroying the indexer stops its worker, and it must return well within five seconds despite
    // the sleeping hook.
    indexer.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Three full folders were pending when the stop came: they are written.
    EXPECT_EQ(rowCount(), 1 + 30);
    EXPECT_TRUE(row(gone)) << "no stale row is removed by a stopped scan";
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(PresetIndexerTest, FailedThreadStartDoesNotBlockLaterScans)
{
    preset("a" + kExt, "A");
    auto indexer = makeIndexer(userAndFactory());

    // In a child process, an address-space limit too small for a thread
    // stack makes the start fail; lifting it must let the next request run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // Runs in a child process so the lowered address-space limit and the failed thread never touch
    // the test process.
    if (child == 0) {
        // Threads joined earlier left their stacks in the C library's cache;
        // occupy them all so the next thread needs fresh memory.
        std::mutex hold;
        std::condition_variable holdCv;
        bool letGo = false;
        std::vector<std::thread> occupiers;
        for (int i = 0; i < 16; ++i)
            occupiers.emplace_back([&] {
                std::unique_lock<std::mutex> lock(hold);
                holdCv.wait(lock, [&] { return letGo; });
            });

        rlimit original{};
        getrlimit(RLIMIT_AS, &original);
        rlimit tight = original;
        tight.rlim_cur = 0;
        {
            std::ifstream statm("/proc/self/statm");
            unsigned long pages = 0;
            statm >> pages;
            // The limit is the current program size from statm's first field, in pages, times the
            // page size, plus 1 MiB: too little room for a new thread's stack.
            tight.rlim_cur = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (1u << 20);
        }
        setrlimit(RLIMIT_AS, &tight);
        bool threw = false;
        try {
            indexer->requestScan();
        } catch (const std::system_error&) {
            threw = true;
        }
        setrlimit(RLIMIT_AS, &original);
        {
            std::lock_guard<std::mutex> lock(hold);
            letGo = true;
        }
        holdCv.notify_all();
        for (std::thread& t : occupiers)
            t.join();
        // Each exit code names the step that went wrong, for the parent to report.
        if (!threw)
            _exit(2);
        indexer->requestScan();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (indexer->snapshot().scansCompleted == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // _exit ends the child without running destructors, so the copied indexer and fixture are
        // not torn down here.
        _exit(indexer->snapshot().scansCompleted == 1 ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the start did not fail; 3: no scan after the failure";
}
#endif

} // namespace
} // namespace tesk::db
