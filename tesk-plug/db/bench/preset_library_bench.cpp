// Scan, search, tag-count and save figures of the preset library over a
// generated library of N presets of about 30 KB each, and what a single
// deletion, rename, edit or save over a preset costs in a folder of N.
//
//   preset_library_bench [--presets=N] [--one-folder] [--operations] [--operation-count=K]
//                        [--disk=local|case-insensitive-double] [--folder=DIR] [benchmark flags]
//
// Two layouts are measured: every user preset in one folder, and the user
// presets spread over 50 sub-folders. A fifth of the presets are factory
// presets in "presets/Factory", inside the user folder as the plug-in lays
// it out. --one-folder builds and measures the first alone: at 50,000
// presets the second takes as long again to build and scan.
//
// --operations measures, instead of all that, K deletions, renames to
// another name and back, edits of a preset's tags, saves over a preset,
// renames to the name in the other case (of its ASCII letters) and back, and
// saves with overwrite under the name in the other case (K is 40 unless
// --operation-count says otherwise), each on a preset of its own among N
// user presets in one folder, named as a save names them: the operations
// whose cost grows with the folder wherever they list it. Each reports its
// median and largest time, the listings of the folder (whole, or of its
// names alone) that the library asked for per operation, and the openings
// of the folder per operation, whoever opened it (counted by inotify).
// Beside them stand what one listing of the folder costs, what a reading of
// its names alone costs, and what a look-up of a name that it does not hold
// costs, by which those counts can be read as time.
//
// --disk=case-insensitive-double runs the library on the tests' double of a
// FUSE folder that ignores case (disk_doubles.h), played on the local disk.
// The double finds the entry a name reaches by reading its real folder
// wherever no entry is spelled so: for a free name, a temporary file's name
// or another spelling. exfat-fuse finds it in the folder it holds in memory.
// Those readings are the double's own cost, not the library's: they are the
// openings beyond the listings, and each costs about what the look-up of a
// free name costs on the double. On a real folder, openings and listings are
// one and the same. A deletion on the double also goes through every file
// that its play of the kernel's cache holds, which is every file the scan
// read: a cost of the double too, which grows with the folder without any
// opening of it.
//
// --folder=DIR makes the library in a new folder inside DIR, such as the
// exFAT mount of scripts/with-network-mount.sh, and removes it afterwards.
// The index lies beside the presets, as the plug-in keeps it, unless
// TESK_DB_LOCAL_INDEX=1 says that the mount cannot hold it.

#include "disk_doubles.h"
#include "preset_library.h"
#include "preset_names.h"

#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tesk::db;
using tesk::db::testing::Disk;
using tesk::db::testing::DiskFileSystem;
using Clock = std::chrono::steady_clock;

constexpr int kSubFolders = 50;
constexpr int kPauseMs = 25;
constexpr std::size_t kStateBytes = 22500;  // about 30 KB once in Base64
const std::string kExtension = ".tkshaperpreset";

struct Options {
    int presets = 5000;
    bool oneFolderOnly = false;
    bool operations = false;
    int operationCount = 40;
    Disk disk = Disk::Local;
    // Where the library is made; the system's temporary folder when empty.
    std::string folder;
};

Options options;

class CountingFileSystem : public DiskFileSystem {
public:
    explicit CountingFileSystem(Disk disk) : DiskFileSystem(disk) {}

    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        reads.fetch_add(1);
        return DiskFileSystem::readFile(path);
    }
    FolderListing list(const std::string& dir) const override
    {
        listings.fetch_add(1);
        return DiskFileSystem::list(dir);
    }
    FolderNames listNames(const std::string& dir) const override
    {
        listings.fetch_add(1);
        return DiskFileSystem::listNames(dir);
    }
    mutable std::atomic<long> reads{0};
    mutable std::atomic<long> listings{0};
};

const std::vector<std::string> kAdjectives = {"Warm", "Deep", "Bright", "Dark", "Soft", "Hard", "Big",
                                              "Sub", "Airy", "Glass", "Tape", "Vintage", "Über", "Rübe"};
const std::vector<std::string> kNouns = {"Pad", "Bass", "Lead", "Pluck", "Keys", "Arp",
                                         "Drone", "Stab", "Chord", "Sweep", "Pulse", "日本 Bell"};
const std::vector<std::string> kAuthors = {"Ada", "Bassman", "Zoë", "Kim", "Lee", "Factory Team"};
const std::vector<std::string> kTags = {"pad", "bass", "lead", "pluck", "dark", "bright",
                                        "ambient", "rhythmic", "slow", "fast", "vintage", "clean"};

struct Library {
    explicit Library(Disk disk) : fs(disk) {}
    ~Library()
    {
        library.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
        std::filesystem::remove_all(indexRoot, ec);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    std::string root;
    // Where the index files lie: `root`, unless the folder cannot hold them.
    std::string indexRoot;
    std::string user;
    std::string factory;
    std::vector<std::string> userFiles;
    // The user presets that no operation has acted on yet, in random order.
    std::vector<std::string> untouched;
    CountingFileSystem fs;
    std::unique_ptr<PresetLibrary> library;
    int dbGeneration = 0;

    PresetLibraryConfig config()
    {
        PresetLibraryConfig c;
        c.product = "tesk-shaper";
        c.pluginVersion = "2026.09.170";
        c.dbPath = indexRoot + "/tesk-" + std::to_string(dbGeneration) + ".db";
        c.userDir = user;
        c.factoryDir = factory;
        c.extensions = {kExtension};
        return c;
    }

    // A preset that no operation has acted on, so that none meets a file
    // that an earlier one left in a cache; the first ones again once each
    // had its turn.
    std::string takeUntouchedPreset()
    {
        if (untouched.empty()) {
            untouched = userFiles;
            std::shuffle(untouched.begin(), untouched.end(), std::mt19937(5));
        }
        std::string path = std::move(untouched.back());
        untouched.pop_back();
        return path;
    }

    // A new index database: the next scan is a first scan.
    void reopenFresh()
    {
        library.reset();
        ++dbGeneration;
        library = std::make_unique<PresetLibrary>(config(), fs);
        if (!library->open())
            throw std::runtime_error("cannot open " + config().dbPath);
    }

    // Runs one scan and returns its wall time in seconds.
    double scan()
    {
        const std::uint64_t before = library->scanStatus().scansCompleted;
        const Clock::time_point start = Clock::now();
        library->requestScan();
        for (;;) {
            const ScanStatus s = library->scanStatus();
            if (s.scansCompleted > before && !s.running)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }
};

std::vector<std::uint8_t> stateBytes(std::mt19937& rng)
{
    std::vector<std::uint8_t> bytes(kStateBytes);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(rng());
    return bytes;
}

bool writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

// A full mount would leave short files, which the scan then skips as broken.
void writeWholeFile(const std::string& path, const std::string& text)
{
    if (!writeFile(path, text))
        throw std::runtime_error("could not write " + path);
}

PresetDocument makeDocument(std::mt19937& rng, int index)
{
    PresetDocument doc;
    doc.meta.product = "tesk-shaper";
    doc.meta.pluginVersion = "2026.09.170";
    doc.meta.name = kAdjectives[rng() % kAdjectives.size()] + " " + kNouns[rng() % kNouns.size()] + " "
                  + std::to_string(index);
    doc.meta.author = kAuthors[rng() % kAuthors.size()];
    const int tagCount = static_cast<int>(rng() % 4);
    for (int t = 0; t < tagCount; ++t)
        doc.meta.tags.push_back(kTags[rng() % kTags.size()]);
    doc.data = stateBytes(rng);
    return doc;
}

std::string newFolderIn(const std::filesystem::path& parent)
{
    std::string pattern = (parent / "tesk-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("could not make a folder in " + parent.string());
    return pattern;
}

bool indexKeptLocally()
{
    const char* local = std::getenv("TESK_DB_LOCAL_INDEX");
    return local != nullptr && std::string(local) == "1";
}

std::unique_ptr<Library> emptyLibrary()
{
    auto lib = std::make_unique<Library>(options.disk);
    const std::filesystem::path temporary = std::filesystem::temp_directory_path();
    lib->root = newFolderIn(options.folder.empty() ? temporary : std::filesystem::path(options.folder));
    lib->indexRoot = !options.folder.empty() && indexKeptLocally() ? newFolderIn(temporary) : lib->root;
    lib->user = lib->root + "/presets";
    lib->factory = lib->user + "/Factory";
    std::filesystem::create_directories(lib->factory);
    return lib;
}

std::unique_ptr<Library> buildLibrary(int presets, bool nested)
{
    auto lib = emptyLibrary();
    if (nested)
        for (int f = 0; f < kSubFolders; ++f)
            std::filesystem::create_directories(lib->user + "/folder" + std::to_string(f));

    std::mt19937 rng(1234);
    for (int i = 0; i < presets; ++i) {
        const bool factory = i % 5 == 0;
        const std::string folder = factory ? lib->factory
                                 : nested  ? lib->user + "/folder" + std::to_string(i % kSubFolders)
                                           : lib->user;
        const std::string path = folder + "/preset-" + std::to_string(i) + kExtension;
        writeWholeFile(path, encodeTkPreset(makeDocument(rng, i)));
        if (!factory)
            lib->userFiles.push_back(path);
    }
    lib->reopenFresh();
    return lib;
}

// Every preset a user preset, so that the one folder holds all N, each under
// the file name that a save gives its name: an edit then keeps the name.
std::unique_ptr<Library> buildUserPresetsInOneFolder(int presets)
{
    auto lib = emptyLibrary();
    std::mt19937 rng(1234);
    for (int i = 0; i < presets; ++i) {
        const PresetDocument doc = makeDocument(rng, i);
        const std::string path = lib->user + "/" + sanitizeBaseName(doc.meta.name) + kExtension;
        writeWholeFile(path, encodeTkPreset(doc));
        lib->userFiles.push_back(path);
    }
    lib->reopenFresh();
    return lib;
}

struct Layouts {
    int presets = 5000;
    std::unique_ptr<Library> flat;
    std::unique_ptr<Library> nested;
};

Layouts* layouts = nullptr;

Library& layout(const benchmark::State& state)
{
    return state.range(0) == 0 ? *layouts->flat : *layouts->nested;
}

// The queries need a filled index, whichever benchmarks were selected.
Library& scannedLayout(const benchmark::State& state)
{
    Library& lib = layout(state);
    if (lib.library->count() == 0)
        lib.scan();
    return lib;
}

// Further directories of a walk are each preceded by a pause of the indexer.
double pauseSecondsOf(long listingsDuringScan)
{
    const long roots = 2;
    return static_cast<double>(std::max(0L, listingsDuringScan - roots)) * kPauseMs / 1000.0;
}

void BM_FirstScan(benchmark::State& state)
{
    Library& lib = layout(state);
    double pauses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lib.reopenFresh();
        const long listings = lib.fs.listings.load();
        state.ResumeTiming();
        state.SetIterationTime(lib.scan());
        pauses = pauseSecondsOf(lib.fs.listings.load() - listings);
    }
    state.counters["pauses_s"] = pauses;
    state.counters["rows"] = static_cast<double>(lib.library->count());
}

void BM_UnchangedRescan(benchmark::State& state)
{
    Library& lib = layout(state);
    lib.scan();
    long reads = 0;
    double withoutPauses = 0;
    for (auto _ : state) {
        const long readsBefore = lib.fs.reads.load();
        const long listings = lib.fs.listings.load();
        const double seconds = lib.scan();
        state.SetIterationTime(seconds);
        reads += lib.fs.reads.load() - readsBefore;
        withoutPauses = std::max(withoutPauses, seconds - pauseSecondsOf(lib.fs.listings.load() - listings));
    }
    state.counters["files_read"] = static_cast<double>(reads);
    state.counters["max_s_without_pauses"] = withoutPauses;
}

void BM_RescanAfter50Changed(benchmark::State& state)
{
    Library& lib = layout(state);
    lib.scan();
    std::mt19937 rng(99);
    int round = 0;
    double withoutPauses = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 50; ++i) {
            const std::string& path = lib.userFiles[(round * 50 + i) * 37 % lib.userFiles.size()];
            PresetDocument doc = makeDocument(rng, round * 50 + i);
            doc.data.resize(doc.data.size() + 1 + round % 7);  // the size changes, whatever the clock
            writeFile(path, encodeTkPreset(doc));
        }
        ++round;
        const long listings = lib.fs.listings.load();
        state.ResumeTiming();
        const double seconds = lib.scan();
        state.SetIterationTime(seconds);
        withoutPauses = std::max(withoutPauses, seconds - pauseSecondsOf(lib.fs.listings.load() - listings));
    }
    state.counters["max_s_without_pauses"] = withoutPauses;
}

struct NamedQuery {
    const char* name;
    PresetQuery query;
};

std::vector<NamedQuery> fixedQueries()
{
    auto q = [](std::string text, std::vector<std::string> tags = {}, int filter = 0) {
        PresetQuery query;
        query.text = std::move(text);
        query.tags = std::move(tags);
        query.factoryFilter = filter;
        query.limit = 500;
        return query;
    };
    return {
        {"empty", q("")},
        {"two_letters", q("ar")},
        {"word", q("bass")},
        {"two_words", q("warm pad")},
        {"tag_filter", q("", {"dark"})},
        {"factory_filter", q("", {}, 2)},
        {"non_ascii", q("rübe")},
        {"non_ascii_short", q("日本")},
    };
}

void reportPercentiles(benchmark::State& state, std::vector<double>& micros)
{
    std::sort(micros.begin(), micros.end());
    if (micros.empty())
        return;
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[std::min(micros.size() - 1, micros.size() * 95 / 100)];
}

void BM_Search(benchmark::State& state, PresetQuery query)
{
    Library& lib = scannedLayout(state);
    std::vector<double> micros;
    std::size_t rows = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::vector<PresetRow> found = lib.library->search(query);
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
        rows = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    reportPercentiles(state, micros);
}

// Runs `call` on the fixed queries in turn, one per iteration, and reports the percentiles.
template <typename Call>
void timeEachQuery(benchmark::State& state, Call call)
{
    const std::vector<NamedQuery> queries = fixedQueries();
    std::vector<double> micros;
    std::size_t next = 0;
    for (auto _ : state) {
        const PresetQuery& query = queries[next++ % queries.size()].query;
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(call(query));
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    reportPercentiles(state, micros);
}

// The first search after a change of the index, which loads the index again.
void BM_SearchAfterSave(benchmark::State& state)
{
    Library& lib = scannedLayout(state);
    std::mt19937 rng(11);
    PresetQuery query;
    query.text = "bass";
    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        const SaveResult saved = lib.library->save(makeDocument(rng, 2000000), SaveOptions{true});
        if (!saved.success)
            state.SkipWithError(saved.error.c_str());
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(lib.library->search(query).size());
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        micros.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    reportPercentiles(state, micros);
}

void BM_SearchMix(benchmark::State& state)
{
    Library& lib = scannedLayout(state);
    timeEachQuery(state, [&](const PresetQuery& query) { return lib.library->search(query).size(); });
}

void BM_TagCounts(benchmark::State& state)
{
    Library& lib = scannedLayout(state);
    timeEachQuery(state, [&](const PresetQuery& query) { return lib.library->tagCounts(query).size(); });
}

void BM_Save(benchmark::State& state)
{
    Library& lib = scannedLayout(state);
    std::mt19937 rng(7);
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        PresetDocument doc = makeDocument(rng, 1000000 + i % 20);
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        const SaveResult r = lib.library->save(doc, SaveOptions{true});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!r.success)
            state.SkipWithError(r.error.c_str());
        ++i;
    }
}

// An edit of a preset's tags, which rewrites its file in place, and a rename
// back and forth, each with the index at its full size.
void BM_Edit(benchmark::State& state, bool rename)
{
    Library& lib = scannedLayout(state);
    std::mt19937 rng(11);
    const SaveResult saved = lib.library->save(makeDocument(rng, 3000000), SaveOptions{true});
    if (!saved.success) {
        state.SkipWithError(saved.error.c_str());
        return;
    }
    std::string path = saved.path;
    PresetMeta meta = lib.library->load(path).document.meta;
    const std::string name = meta.name;
    int i = 0;
    for (auto _ : state) {
        meta.tags = {kTags[static_cast<std::size_t>(i) % kTags.size()]};
        if (rename)
            meta.name = i % 2 == 0 ? name + " Renamed" : name;
        const Clock::time_point start = Clock::now();
        const SaveResult r = lib.library->updateMetadata(path, meta, {});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!r.success) {
            state.SkipWithError(r.error.c_str());
            break;
        }
        path = r.path;
        ++i;
    }
}

// Several instances, each with its own connection to the index, save and
// edit presets at once while another program rewrites preset files and one
// instance rescans now and then, for a few seconds. The figures are the
// largest size the index's log reached meanwhile, and its size once all of
// them were left alone.
void BM_SeveralWriters(benchmark::State& state)
{
    constexpr int kWriters = 3;
    constexpr auto kRun = std::chrono::seconds(10);
    Library& lib = scannedLayout(state);
    const std::string log = lib.config().dbPath + "-wal";
    const auto logBytes = [&log] {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(log, ec);
        return ec ? std::uintmax_t{0} : size;
    };
    std::atomic<long> writes{0};
    std::atomic<long> failures{0};
    std::uintmax_t largest = 0;
    std::uintmax_t idle = 0;

    for (auto _ : state) {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                DiskFileSystem files(options.disk);
                PresetLibrary writer(lib.config(), files);
                if (!writer.open()) {
                    failures.fetch_add(1);
                    return;
                }
                std::mt19937 rng(100 + w);
                for (int i = 0; !stop.load(); ++i) {
                    const PresetDocument doc = makeDocument(rng, 2000000 + w * 100 + i % 20);
                    const SaveResult saved = writer.save(doc, SaveOptions{true});
                    (saved.success ? writes : failures).fetch_add(1);
                    if (saved.success && i % 3 == 0) {
                        PresetMeta meta = doc.meta;
                        meta.tags = {kTags[rng() % kTags.size()]};
                        // Another writer may have changed the file meanwhile; the edit then fails.
                        writes.fetch_add(writer.updateMetadata(saved.path, meta, {}).success ? 1 : 0);
                    }
                    if (w == 0 && i % 200 == 0)
                        writer.requestScan();
                }
            });
        threads.emplace_back([&] {
            std::mt19937 rng(99);
            while (!stop.load()) {
                const std::string& path = lib.userFiles[rng() % lib.userFiles.size()];
                writeFile(path, encodeTkPreset(makeDocument(rng, static_cast<int>(rng() % 100000))));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });

        const Clock::time_point start = Clock::now();
        while (Clock::now() - start < kRun) {
            largest = std::max(largest, logBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        stop.store(true);
        for (std::thread& thread : threads)
            thread.join();
        // The main instance's scan of what the others changed, then nothing.
        lib.scan();
        largest = std::max(largest, logBytes());
        // The next commit cuts the log to the journal size limit; while the
        // index is open, only a log that a reader held back is cut before it.
        idle = logBytes();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["largest_log_MB"] = static_cast<double>(largest) / (1024.0 * 1024.0);
    state.counters["idle_log_KB"] = static_cast<double>(idle) / 1024.0;
    state.counters["writes"] = static_cast<double>(writes.load());
    state.counters["failed_saves"] = static_cast<double>(failures.load());
    std::error_code ec;
    state.counters["index_MB"] =
        static_cast<double>(std::filesystem::file_size(lib.config().dbPath, ec)) / (1024.0 * 1024.0);
}

// Counts the openings of one folder, whoever opens it: the library's
// listings, and the double's own readings of its real folder. Closings are
// watched too, only so that two openings in a row stay two events: inotify
// merges an event with the one before it where both are alike.
class FolderOpenings {
public:
    explicit FolderOpenings(const std::string& folder) : fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (fd >= 0 && inotify_add_watch(fd, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~FolderOpenings()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderOpenings(const FolderOpenings&) = delete;
    FolderOpenings& operator=(const FolderOpenings&) = delete;

    // The openings of the folder itself since the last call; nothing where
    // they could not be counted.
    std::optional<long> take()
    {
        if (fd < 0)
            return std::nullopt;
        long opened = 0;
        bool overflowed = false;
        alignas(inotify_event) char buffer[64 * 1024];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
            for (const char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                overflowed = overflowed || (event->mask & IN_Q_OVERFLOW) != 0;
                if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) != 0 && event->len == 0)
                    ++opened;
                at += sizeof(inotify_event) + event->len;
            }
        if (overflowed)
            return std::nullopt;
        return opened;
    }

private:
    int fd;
};

// One figure per operation of one kind.
struct OperationFigures {
    std::vector<double> ms;
    long listings = 0;
    std::optional<long> openings = 0;
};

// Runs `operation` once, timed, and counts the folder's listings and
// openings meanwhile. `operation` answers why it failed, or nothing.
bool timeOne(benchmark::State& state,
             Library& lib,
             FolderOpenings& openings,
             OperationFigures& figures,
             const std::function<std::string()>& operation)
{
    openings.take();
    const long listingsBefore = lib.fs.listings.load();
    const Clock::time_point start = Clock::now();
    const std::string error = operation();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    figures.ms.push_back(seconds * 1000.0);
    figures.listings += lib.fs.listings.load() - listingsBefore;
    const std::optional<long> opened = openings.take();
    figures.openings = figures.openings && opened ? std::optional<long>(*figures.openings + *opened) : std::nullopt;
    if (!error.empty())
        state.SkipWithError(error.c_str());
    return error.empty();
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

void reportOperations(benchmark::State& state, const OperationFigures& figures)
{
    if (figures.ms.empty())
        return;
    const double count = static_cast<double>(figures.ms.size());
    state.counters["median_ms"] = medianOf(figures.ms);
    state.counters["max_ms"] = *std::max_element(figures.ms.begin(), figures.ms.end());
    state.counters["listings_per_op"] = static_cast<double>(figures.listings) / count;
    if (figures.openings)
        state.counters["opens_per_op"] = static_cast<double>(*figures.openings) / count;
}

Library& operationsLibrary()
{
    Library& lib = *layouts->flat;
    if (lib.library->count() == 0)
        lib.scan();
    return lib;
}

std::string nameOfPreset(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

PresetMeta metaNamed(const std::string& name, int edit)
{
    PresetMeta meta;
    meta.product = "tesk-shaper";
    meta.pluginVersion = "2026.09.170";
    meta.name = name;
    meta.author = kAuthors[static_cast<std::size_t>(edit) % kAuthors.size()];
    meta.tags = {kTags[static_cast<std::size_t>(edit) % kTags.size()]};
    return meta;
}

std::string errorOf(const SaveResult& result, const std::string& expectedPath)
{
    if (!result.success)
        return result.error;
    if (result.path != expectedPath)
        return "the preset ended up as " + result.path + ", not " + expectedPath;
    return {};
}

// Each deleted preset is saved again afterwards, untimed, so that the folder
// keeps its size.
void BM_Delete(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    std::mt19937 rng(21);
    for (auto _ : state) {
        const std::string path = lib.takeUntouchedPreset();
        const bool deleted = timeOne(state, lib, openings, figures, [&] {
            std::string error;
            return lib.library->remove(path, error) ? std::string() : error;
        });
        if (!deleted)
            break;
        PresetDocument again = makeDocument(rng, 0);
        again.meta.name = nameOfPreset(path);
        const std::string error = errorOf(lib.library->save(again, SaveOptions{}), path);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    reportOperations(state, figures);
}

// Each preset is renamed to a free name and then back, two operations.
void BM_RenameBackAndForth(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    std::string original;
    std::string path;
    int i = 0;
    for (auto _ : state) {
        const bool away = i % 2 == 0;
        if (away)
            original = path = lib.takeUntouchedPreset();
        const std::string name = nameOfPreset(original) + (away ? " Renamed" : "");
        const std::string target = lib.user + "/" + name + kExtension;
        const bool renamed = timeOne(state, lib, openings, figures, [&] {
            const SaveResult r = lib.library->updateMetadata(path, metaNamed(name, i), SaveOptions{});
            return errorOf(r, target);
        });
        if (!renamed)
            break;
        path = target;
        ++i;
    }
    reportOperations(state, figures);
}

// The name with its ASCII letters in the other case: "Warm Pad 7" gives "wARM pAD 7".
std::string inOtherCase(std::string name)
{
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return name;
}

// Each preset is renamed to its name in the other case and then back, two
// operations: where the folder ignores case, the new name is another
// spelling of the preset's own file.
void BM_CaseOnlyRenameBackAndForth(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    std::string original;
    std::string path;
    int i = 0;
    for (auto _ : state) {
        const bool away = i % 2 == 0;
        if (away)
            original = path = lib.takeUntouchedPreset();
        const std::string name = away ? inOtherCase(nameOfPreset(original)) : nameOfPreset(original);
        const std::string target = lib.user + "/" + name + kExtension;
        const bool renamed = timeOne(state, lib, openings, figures, [&] {
            const SaveResult r = lib.library->updateMetadata(path, metaNamed(name, i), SaveOptions{});
            return errorOf(r, target);
        });
        if (!renamed)
            break;
        path = target;
        ++i;
    }
    reportOperations(state, figures);
}

// A new version of a preset saved, with overwrite, over a preset of the
// folder under the name `nameFor` gives it. Where the spelling differs, the
// folder decides which spelling the preset ends up under.
template <typename NameFor>
void timeSavesOver(benchmark::State& state, unsigned seed, NameFor nameFor)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    std::mt19937 rng(seed);
    for (auto _ : state) {
        const std::string path = lib.takeUntouchedPreset();
        PresetDocument doc = makeDocument(rng, 0);
        doc.meta.name = nameFor(nameOfPreset(path));
        const bool sameSpelling = doc.meta.name == nameOfPreset(path);
        const bool saved = timeOne(state, lib, openings, figures, [&] {
            const SaveResult r = lib.library->save(doc, SaveOptions{true});
            return sameSpelling ? errorOf(r, path) : (r.success ? std::string() : r.error);
        });
        if (!saved)
            break;
    }
    reportOperations(state, figures);
}

// Under its name in the other case: where the folder ignores case, over the
// preset's own file.
void BM_SaveOverAnotherSpelling(benchmark::State& state)
{
    timeSavesOver(state, 41, [](const std::string& name) { return inOtherCase(name); });
}

// A change of a preset's author and tags, which rewrites its file under its name.
void BM_EditInPlace(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    int i = 0;
    for (auto _ : state) {
        const std::string path = lib.takeUntouchedPreset();
        const PresetMeta meta = metaNamed(nameOfPreset(path), i++);
        const bool edited = timeOne(state, lib, openings, figures, [&] {
            return errorOf(lib.library->updateMetadata(path, meta, SaveOptions{}), path);
        });
        if (!edited)
            break;
    }
    reportOperations(state, figures);
}

// A new version of a preset saved under its name, over the one there.
void BM_SaveOver(benchmark::State& state)
{
    timeSavesOver(state, 31, [](const std::string& name) { return name; });
}

// What one listing of the folder costs, through the file system the library uses.
void BM_ListFolder(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    for (auto _ : state) {
        const bool listed = timeOne(state, lib, openings, figures, [&] {
            const FolderListing listing = lib.fs.list(lib.user);
            return listing.isWhole() ? std::string() : "could not list " + lib.user + ": " + listing.error;
        });
        if (!listed)
            break;
    }
    reportOperations(state, figures);
}

// What a reading of the folder's names alone costs, with no look at any entry.
void BM_ListNames(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    for (auto _ : state) {
        const bool listed = timeOne(state, lib, openings, figures, [&] {
            const FolderNames names = lib.fs.listNames(lib.user);
            return names.isWhole() ? std::string() : "could not read " + lib.user + ": " + names.error;
        });
        if (!listed)
            break;
    }
    reportOperations(state, figures);
}

// What a look-up of a name that the folder does not hold costs: on the
// double, one reading of its real folder.
void BM_LookUpFreeName(benchmark::State& state)
{
    Library& lib = operationsLibrary();
    FolderOpenings openings(lib.user);
    OperationFigures figures;
    int i = 0;
    for (auto _ : state) {
        // A new name each time: the kernel may remember a name it found missing.
        const std::string path = lib.user + "/No Such Preset " + std::to_string(i++) + kExtension;
        const bool looked = timeOne(state, lib, openings, figures,
                                    [&] { return lib.fs.exists(path) ? path + " exists" : std::string(); });
        if (!looked)
            break;
    }
    reportOperations(state, figures);
}

std::optional<Disk> diskNamed(const std::string& name)
{
    if (name == "local")
        return Disk::Local;
    if (name == "case-insensitive-double")
        return Disk::CaseInsensitiveFuse;
    return std::nullopt;
}

// Takes this benchmark's own flags out of the arguments, and leaves the
// others to Google Benchmark; nothing where a flag is wrong.
std::optional<Options> optionsFromArgs(int& argc, char** argv)
{
    Options parsed;
    int kept = 1;
    const auto valueOf = [](const std::string& arg, const std::string& flag) {
        return arg.rfind(flag, 0) == 0 ? std::optional<std::string>(arg.substr(flag.size())) : std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (const auto presets = valueOf(arg, "--presets="))
            parsed.presets = std::max(1, std::atoi(presets->c_str()));
        else if (arg == "--one-folder")
            parsed.oneFolderOnly = true;
        else if (arg == "--operations")
            parsed.operations = true;
        else if (const auto count = valueOf(arg, "--operation-count="))
            parsed.operationCount = std::max(1, std::atoi(count->c_str()));
        else if (const auto folder = valueOf(arg, "--folder="))
            parsed.folder = *folder;
        else if (const auto disk = valueOf(arg, "--disk=")) {
            const std::optional<Disk> named = diskNamed(*disk);
            if (!named) {
                std::cerr << "unknown disk " << *disk << ": local or case-insensitive-double\n";
                return std::nullopt;
            }
            parsed.disk = *named;
        } else
            argv[kept++] = argv[i];
    }
    argc = kept;
    return parsed;
}

void registerAll()
{
    auto withLayouts = [](benchmark::internal::Benchmark* b) {
        b->ArgName("nested")->Arg(0);
        if (!options.oneFolderOnly)
            b->Arg(1);
        b->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    withLayouts(benchmark::RegisterBenchmark("FirstScan", BM_FirstScan)->Iterations(2));
    withLayouts(benchmark::RegisterBenchmark("UnchangedRescan", BM_UnchangedRescan)->Iterations(3));
    withLayouts(benchmark::RegisterBenchmark("RescanAfter50Changed", BM_RescanAfter50Changed)->Iterations(3));
    for (const NamedQuery& q : fixedQueries())
        withLayouts(benchmark::RegisterBenchmark((std::string("Search/") + q.name).c_str(), BM_Search, q.query)
                        ->Iterations(200));
    withLayouts(benchmark::RegisterBenchmark("SearchMix", BM_SearchMix)->Iterations(800));
    withLayouts(benchmark::RegisterBenchmark("SearchAfterSave", BM_SearchAfterSave)->Iterations(20));
    withLayouts(benchmark::RegisterBenchmark("TagCounts", BM_TagCounts)->Iterations(400));
    withLayouts(benchmark::RegisterBenchmark("Save", BM_Save)->Iterations(200));
    withLayouts(benchmark::RegisterBenchmark("EditInPlace", BM_Edit, false)->Iterations(200));
    withLayouts(benchmark::RegisterBenchmark("Rename", BM_Edit, true)->Iterations(200));
    withLayouts(benchmark::RegisterBenchmark("SeveralWriters", BM_SeveralWriters)->Iterations(1));
}

void registerOperations()
{
    const int count = options.operationCount;
    auto each = [](benchmark::internal::Benchmark* b, int iterations) {
        b->Iterations(iterations)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    each(benchmark::RegisterBenchmark("Operation/Delete", BM_Delete), count);
    // An even count, so that every preset renamed away gets its name back.
    each(benchmark::RegisterBenchmark("Operation/RenameBackAndForth", BM_RenameBackAndForth), count + count % 2);
    each(benchmark::RegisterBenchmark("Operation/EditInPlace", BM_EditInPlace), count);
    each(benchmark::RegisterBenchmark("Operation/SaveOver", BM_SaveOver), count);
    each(benchmark::RegisterBenchmark("Operation/CaseOnlyRenameBackAndForth", BM_CaseOnlyRenameBackAndForth),
         count + count % 2);
    each(benchmark::RegisterBenchmark("Operation/SaveOverAnotherSpelling", BM_SaveOverAnotherSpelling), count);
    each(benchmark::RegisterBenchmark("Operation/ListFolder", BM_ListFolder), count);
    each(benchmark::RegisterBenchmark("Operation/ListNames", BM_ListNames), count);
    each(benchmark::RegisterBenchmark("Operation/LookUpFreeName", BM_LookUpFreeName), count);
}

void buildLayouts(Layouts& built)
{
    if (options.operations) {
        built.flat = buildUserPresetsInOneFolder(built.presets);
        return;
    }
    built.flat = buildLibrary(built.presets, false);
    if (!options.oneFolderOnly)
        built.nested = buildLibrary(built.presets, true);
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> parsed = optionsFromArgs(argc, argv);
    if (!parsed)
        return 1;
    options = *parsed;
    Layouts built;
    built.presets = options.presets;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        buildLayouts(built);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    layouts = &built;
    if (options.operations)
        registerOperations();
    else
        registerAll();
    benchmark::AddCustomContext("presets", std::to_string(built.presets));
    if (options.disk != Disk::Local)
        benchmark::AddCustomContext("disk", nameOf(options.disk));
    if (!options.folder.empty())
        benchmark::AddCustomContext("folder", options.folder);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    layouts = nullptr;
    return 0;
}
