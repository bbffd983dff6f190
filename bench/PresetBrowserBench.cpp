// Cost of a search in the preset browser over a shared library of 5,000 and 20,000 presets:
// the browser's refreshNow (search, tag counts, count, list and tag-filter update), one paint
// of the list's visible rows, and the two together, which is what typing costs once the
// debounce has passed (the editor ticks every 33 ms). Each iteration runs the next query of a
// short typing sequence; median and 95th percentile in milliseconds are the counters.
//
// Then a library of 50,000 presets with 5,002 different tags (12 common ones and 4,990 rare
// ones), whose tag filter holds up to thousands of chips: the same three at that size; the
// library's own part of a refresh (search, tag counts, count) alone; and, with the browser in
// a window on screen as in an editor, each step timed up to the end of the window's repaint:
// a keystroke up to its results (the tick after the search delay), clearing the search, a click
// on a filter chip, the first press of DELETE, the tick that disarms it, and an idle tick. Last,
// one run of a scan that indexes the whole library into a fresh index: alone, with the browser
// open and ticked every 33 ms (the tick_ms counters), and with only the library's part of a
// refresh once a second (the queries_ms counters). Every tick has to stay under 50 ms.
//
// The libraries are generated once per size into a temporary folder (preset files written
// directly, then one scan), which takes a few seconds (the 50,000 presets about half a
// minute). Run under xvfb-run like ui_bench.

#include <tesk_ui_presets/tesk_ui_presets.h>

#include <preset_file.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace juce
{
// JUCE's own step of its message loop (juce_linux_Messaging.cpp); its public loops are
// compiled out because the build forbids modal loops.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
namespace fs = std::filesystem;
using tesk::ui::presets::PresetBrowser;

const char* const kWords[] = {"Deep", "Glass", "Tape", "Pumping", "Slow", "Gated", "Warm", "Broken"};
const char* const kKinds[] = {"Bass", "Pad", "Sidechain", "Wobble", "Swell", "Verb", "Chop", "Pulse"};
const char* const kTags[] = {"bass",     "pad", "sidechain", "lofi",    "drums", "ambient",
                             "rhythmic", "edm", "gate",      "stutter", "sub",   "swell"};
const char* const kTyping[] = {"b", "ba", "bas", "bass", "bass 1", "bass 12", "", "pad", "glass pad", ""};

/** Besides the 12 common tags, the many-tags library gives every preset one of these many. */
constexpr int kManyTagsPresets = 50000;
constexpr int kRareTags = 4990;

std::string rareTag(int preset)
{
    // 7919 is prime to 4990: consecutive presets spread over all of the rare tags.
    return "style " + std::to_string(preset * 7919 % kRareTags);
}

class NullHost : public tesk::ui::presets::PresetHost
{
public:
    std::vector<std::uint8_t> captureState() override { return {}; }
    void applyState(std::span<const std::uint8_t>) override {}
    std::string productSlug() const override { return "tesk-shaper"; }
    std::string pluginVersion() const override { return "2026.09.170"; }
    std::string defaultAuthor() const override { return {}; }
    void presetLoaded(const std::string&) override {}
    void authorUsed(const std::string&) override {}
};

/** A library of `count` presets in a temporary folder, removed again at exit; with
    `rareTags`, every preset carries one of the 4,990 rare tags too. */
struct GeneratedLibrary
{
    explicit GeneratedLibrary(int count, bool rareTags = false)
    {
        const auto folder = fs::path(root) / "presets";
        fs::create_directories(folder);

        for (int i = 0; i < count; ++i)
        {
            tesk::db::PresetDocument preset;
            preset.meta.product = "tesk-shaper";
            preset.meta.name =
                std::string(kWords[i % 8]) + " " + kKinds[(i / 8) % 8] + " " + std::to_string(i);
            preset.meta.author = i % 3 == 0 ? "Sound Team" : "Ann Example";
            for (int t = 0; t < i % 4; ++t)
                preset.meta.tags.push_back(kTags[(i + 5 * t) % 12]);
            if (rareTags)
                preset.meta.tags.push_back(rareTag(i));
            preset.data.assign(64, (std::uint8_t)i);

            std::ofstream(folder / (preset.meta.name + ".tkshaperpreset"), std::ios::binary)
                << tesk::db::encodeTkPreset(preset);
        }

        if (!library.open())
            throw std::runtime_error("cannot open the preset index: " + library.lastError());

        library.requestScan();
        while (library.scanStatus().scansCompleted == 0 || library.scanStatus().running)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

        if (library.count() != count)
            throw std::runtime_error("the scan indexed " + std::to_string(library.count()) + " presets");
    }

    ~GeneratedLibrary()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    static std::string makeFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "tesk-browser-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary folder");
        return pattern;
    }

    const std::string root = makeFolder();
    tesk::ui::presets::JuceFileSystem fileSystem;
    tesk::db::PresetLibrary library{
        tesk::ui::presets::productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"}),
        fileSystem};
};

/** The library of `count` presets; the one of kManyTagsPresets carries the rare tags. */
GeneratedLibrary& libraryOf(int count)
{
    static std::map<int, std::unique_ptr<GeneratedLibrary>> libraries;
    auto& library = libraries[count];
    if (library == nullptr)
        library = std::make_unique<GeneratedLibrary>(count, count == kManyTagsPresets);
    return *library;
}

/** The browser at the editor's design size over the shared library, with the editor's tag
    colours; its clock is `clock`, stepped by the benchmark, unless `realTime`. `onScreen`:
    in a window of its own on the (Xvfb) desktop, as in an editor, so that what a change
    costs the window (its repaint regions, the repaint itself) counts too. */
struct OpenBrowser
{
    explicit OpenBrowser(tesk::db::PresetLibrary& library, bool realTime = false, bool onScreen = false)
        : browser(library, host, {"PRESETS", "Tesk Shaper"},
                  realTime ? tesk::ui::presets::Clock{} : steppedClock()),
          listImage(juce::Image::ARGB, 1020, 662, true)
    {
        browser.setBounds(0, 0, 1020, 662);
        browser.setTagColours({juce::Colour(0xff1a73ffu), juce::Colour(0xffff2d78u),
                               juce::Colour(0xff00cc44u), juce::Colour(0xffffe135u),
                               juce::Colour(0xff9a5cffu)});
        browser.refreshNow();

        if (onScreen)
        {
            browser.addToDesktop(0);
            browser.setVisible(true);
            browser.tick();
            deliverMessages();
            repaintNow();
        }
    }

    ~OpenBrowser()
    {
        if (browser.isOnDesktop())
            browser.removeFromDesktop();
    }

    /** The messages posted so far, as the message loop would deliver them. */
    static void deliverMessages()
    {
        for (int i = 0; i < 10000 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
    }

    /** The window's pending repaint, done now rather than at its next repaint timer. */
    void repaintNow()
    {
        if (auto* peer = browser.getPeer())
            peer->performAnyPendingRepaintsNow();
    }

    tesk::ui::presets::Clock steppedClock()
    {
        return [this] { return clock; };
    }

    void search(int step)
    {
        browser.setSearchText(kTyping[step % (int)std::size(kTyping)]);
        browser.refreshNow();
    }

    /** A key typed, then the editor's tick once the search delay has passed. */
    void typeThenTick(const char* text)
    {
        clock += 40;
        browser.setSearchText(text);
        clock += tesk::ui::presets::PresetBrowserModel::kSearchDelayMs;
        browser.tick();
    }

    void paintList()
    {
        juce::Graphics g(listImage);
        browser.list.paintEntireComponent(g, true);
    }

    void paintBrowser()
    {
        juce::Graphics g(listImage);
        browser.paintEntireComponent(g, true);
    }

    juce::int64 clock = 1'000'000;
    NullHost host;
    PresetBrowser browser;
    juce::Image listImage;
};

using Milliseconds = std::chrono::duration<double, std::milli>;

double threadCpuMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return (double)now.tv_sec * 1000.0 + (double)now.tv_nsec / 1.0e6;
}

void reportPercentiles(benchmark::State& state, const char* name, std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    state.counters[std::string("median_") + name] = times[times.size() / 2];
    state.counters[std::string("p95_") + name] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
}

/** Times `work` once per iteration and reports the median and 95th percentile of the wall
    time (ms) and, as the machine may be shared, of this thread's processor time (cpu_ms). */
/** timeEach, with `prepare` run untimed before each timed `work`. */
template <typename Prepare, typename Work>
void timeEachAfter(benchmark::State& state, Prepare&& prepare, Work&& work)
{
    std::vector<double> wall, cpu;
    int step = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        prepare(step);
        state.ResumeTiming();

        const auto cpuStart = threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        work(step++);
        const Milliseconds took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / 1000.0);
        wall.push_back(took.count());
        cpu.push_back(threadCpuMilliseconds() - cpuStart);
    }

    reportPercentiles(state, "ms", std::move(wall));
    reportPercentiles(state, "cpu_ms", std::move(cpu));
}

template <typename Work> void timeEach(benchmark::State& state, Work&& work)
{
    timeEachAfter(
        state, [](int) {}, std::forward<Work>(work));
}

void refreshNow(benchmark::State& state)
{
    OpenBrowser open(libraryOf((int)state.range(0)).library);
    timeEach(state, [&open](int step) { open.search(step); });
}

void paintListScreen(benchmark::State& state)
{
    OpenBrowser open(libraryOf((int)state.range(0)).library);
    open.search(3);
    timeEach(state, [&open](int) { open.paintList(); });
}

void refreshNowThenPaint(benchmark::State& state)
{
    OpenBrowser open(libraryOf((int)state.range(0)).library);
    timeEach(state,
             [&open](int step)
             {
                 open.search(step);
                 open.paintList();
             });
}

/** The many-tags browser on screen: before each step `prepare` runs and the messages posted so
    far are delivered and the window repainted, untimed; each step is timed up to the end of
    the window's repaint. */
template <typename Prepare, typename Step>
void onScreenSteps(benchmark::State& state, Prepare&& prepare, Step&& step)
{
    OpenBrowser open(libraryOf(kManyTagsPresets).library, false, true);
    timeEachAfter(
        state,
        [&open, &prepare](int index)
        {
            prepare(open, index);
            OpenBrowser::deliverMessages();
            open.repaintNow();
        },
        [&open, &step](int index)
        {
            step(open, index);
            open.repaintNow();
        });
}

template <typename Step> void onScreenSteps(benchmark::State& state, Step&& step)
{
    onScreenSteps(
        state, [](OpenBrowser&, int) {}, std::forward<Step>(step));
}

void manyTagsKeystrokeToResults(benchmark::State& state)
{
    onScreenSteps(state, [](OpenBrowser& open, int step)
                  { open.typeThenTick(kTyping[step % (int)std::size(kTyping)]); });
}

void manyTagsClearingTheSearch(benchmark::State& state)
{
    onScreenSteps(
        state, [](OpenBrowser& open, int) { open.typeThenTick("bass"); },
        [](OpenBrowser& open, int) { open.typeThenTick(""); });
}

void manyTagsChipClick(benchmark::State& state)
{
    // On, then off again: the filter to the bass presets and back to all of them.
    onScreenSteps(state,
                  [](OpenBrowser& open, int)
                  {
                      for (const auto& chip : open.browser.chipFlow.chipButtons())
                          if (chip->getButtonText().startsWith("bass "))
                              return chip->onClick();
                      throw std::runtime_error("no chip for the tag bass");
                  });
}

void manyTagsFirstDeletePress(benchmark::State& state)
{
    onScreenSteps(
        state,
        [](OpenBrowser& open, int)
        {
            open.clock += 3001;
            open.browser.tick();
        },
        [](OpenBrowser& open, int) { open.browser.deleteSelected(); });
}

void manyTagsDeleteDisarmTick(benchmark::State& state)
{
    onScreenSteps(
        state, [](OpenBrowser& open, int) { open.browser.deleteSelected(); },
        [](OpenBrowser& open, int)
        {
            open.clock += 3001;
            open.browser.tick();
        });
}

void manyTagsIdleTick(benchmark::State& state)
{
    onScreenSteps(state,
                  [](OpenBrowser& open, int)
                  {
                      open.clock += 33;
                      open.browser.tick();
                  });
}

/** The library's own part of a refresh, without the browser: the search, the tag counts and
    the count of the many-tags library for the keystrokes of the typing sequence, together and
    each on its own (search_ms, tag_counts_ms, count_ms). */
void manyTagsLibraryQueries(benchmark::State& state)
{
    auto& library = libraryOf(kManyTagsPresets).library;
    tesk::db::PresetQuery query;
    query.limit = 500;
    std::vector<double> searches, tagCounts, counts;

    const auto timed = [](std::vector<double>& times, auto&& call)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(call());
        times.push_back(Milliseconds(std::chrono::steady_clock::now() - start).count());
    };

    timeEach(state,
             [&](int step)
             {
                 query.text = kTyping[step % (int)std::size(kTyping)];
                 timed(searches, [&] { return library.search(query); });
                 timed(tagCounts, [&] { return library.tagCounts(query); });
                 timed(counts, [&] { return library.count(); });
             });

    reportPercentiles(state, "search_ms", std::move(searches));
    reportPercentiles(state, "tag_counts_ms", std::move(tagCounts));
    reportPercentiles(state, "count_ms", std::move(counts));
}

/** What runs beside a scan in scanAfresh. */
enum class BesideTheScan
{
    nothing,
    /** A browser on screen, ticked by the editor's timer every 33 ms. */
    browser,
    /** The library's part of a refresh (search, tag counts, count), once a second. */
    queries,
};

/** The files of the many-tags library indexed from nothing into a new index in `folder`, with
    `beside` running meanwhile; the times of its steps are appended to `times` in milliseconds
    (a browser tick counts with the repaint it asks for). Returns the scan's duration in
    seconds. */
double scanAfresh(const GeneratedLibrary& files, const fs::path& folder, BesideTheScan beside,
                  std::vector<double>& times)
{
    tesk::db::PresetLibraryConfig config;
    config.product = "tesk-shaper";
    config.pluginVersion = "2026.09.170";
    config.dbPath = (folder / ("scan-" + std::to_string((int)beside) + ".db")).string();
    config.userDir = (fs::path(files.root) / "presets").string();
    config.factoryDir = (folder / "no-factory").string();
    config.extensions = {".tkshaperpreset"};

    tesk::ui::presets::JuceFileSystem fileSystem;
    tesk::db::PresetLibrary library(config, fileSystem);
    if (!library.open())
        throw std::runtime_error("cannot open the preset index: " + library.lastError());

    std::unique_ptr<OpenBrowser> open;
    if (beside == BesideTheScan::browser)
        open = std::make_unique<OpenBrowser>(library, true, true);

    tesk::db::PresetQuery query;
    query.limit = 500;
    const auto start = std::chrono::steady_clock::now();
    auto next = start;
    library.requestScan();

    for (auto step = 1, done = 0; done == 0; ++step)
    {
        next += std::chrono::milliseconds(33);
        std::this_thread::sleep_until(next);
        const auto status = library.scanStatus();
        done = status.scansCompleted > 0 && !status.running;
        const auto stepStart = std::chrono::steady_clock::now();

        if (beside == BesideTheScan::browser)
        {
            OpenBrowser::deliverMessages();
            const auto tickStart = std::chrono::steady_clock::now();
            open->browser.tick();
            open->repaintNow();
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - tickStart).count());
        }
        else if (beside == BesideTheScan::queries && step % 30 == 0)
        {
            benchmark::DoNotOptimize(library.search(query));
            benchmark::DoNotOptimize(library.tagCounts(query));
            benchmark::DoNotOptimize(library.count());
            times.push_back(Milliseconds(std::chrono::steady_clock::now() - stepStart).count());
        }
    }

    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (library.count() != kManyTagsPresets)
        throw std::runtime_error("the scan indexed " + std::to_string(library.count()) + " presets");
    if (open != nullptr && open->browser.totalCount != kManyTagsPresets)
        throw std::runtime_error("the browser's last refresh missed the end of the scan");
    return took.count();
}

void manyTagsTicksDuringAScan(benchmark::State& state)
{
    auto& files = libraryOf(kManyTagsPresets);

    for (auto _ : state)
    {
        const auto folder = fs::path(GeneratedLibrary::makeFolder());
        std::vector<double> nothing, ticks, queries;
        const auto alone = scanAfresh(files, folder, BesideTheScan::nothing, nothing);
        const auto withBrowser = scanAfresh(files, folder, BesideTheScan::browser, ticks);
        const auto withQueries = scanAfresh(files, folder, BesideTheScan::queries, queries);
        std::error_code ignored;
        fs::remove_all(folder, ignored);

        state.SetIterationTime(withBrowser);
        state.counters["scan_alone_s"] = alone;
        state.counters["scan_with_browser_s"] = withBrowser;
        state.counters["scan_with_queries_s"] = withQueries;
        state.counters["ticks"] = (double)ticks.size();
        state.counters["ticks_over_50ms"] =
            (double)std::count_if(ticks.begin(), ticks.end(), [](double tick) { return tick >= 50.0; });
        state.counters["max_tick_ms"] = *std::max_element(ticks.begin(), ticks.end());
        reportPercentiles(state, "tick_ms", std::move(ticks));
        state.counters["max_queries_ms"] = *std::max_element(queries.begin(), queries.end());
        reportPercentiles(state, "queries_ms", std::move(queries));
    }
}
} // namespace

BENCHMARK(refreshNow)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(kManyTagsPresets)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(paintListScreen)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(kManyTagsPresets)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(refreshNowThenPaint)
    ->Arg(5000)
    ->Arg(20000)
    ->Arg(kManyTagsPresets)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);

// The many-tags library: fewer iterations, as each one can take a large part of a second.
BENCHMARK(manyTagsLibraryQueries)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(manyTagsKeystrokeToResults)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(manyTagsClearingTheSearch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(manyTagsChipClick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(manyTagsFirstDeletePress)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(manyTagsDeleteDisarmTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(manyTagsIdleTick)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(manyTagsTicksDuringAScan)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);
