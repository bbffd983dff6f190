// Cost of a search in the preset browser over a shared library of 5,000 and 20,000 presets:
// the browser's refreshNow (search, tag counts, count, list and tag-filter update), one paint
// of the list's visible rows, and the two together, which is what typing costs once the
// debounce has passed (the editor ticks every 33 ms). Each iteration runs the next query of a
// short typing sequence; median and 95th percentile in milliseconds are the counters.
// The library is generated once per size into a temporary folder (preset files written
// directly, then one scan), which takes a few seconds. Run under xvfb-run like ui_bench.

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

namespace
{
namespace fs = std::filesystem;
using tesk::ui::presets::PresetBrowser;

const char* const kWords[] = {"Deep", "Glass", "Tape", "Pumping", "Slow", "Gated", "Warm", "Broken"};
const char* const kKinds[] = {"Bass", "Pad", "Sidechain", "Wobble", "Swell", "Verb", "Chop", "Pulse"};
const char* const kTags[] = {"bass",     "pad", "sidechain", "lofi",    "drums", "ambient",
                             "rhythmic", "edm", "gate",      "stutter", "sub",   "swell"};
const char* const kTyping[] = {"b", "ba", "bas", "bass", "bass 1", "bass 12", "", "pad", "glass pad", ""};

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

/** A library of `count` presets in a temporary folder, removed again at exit. */
struct GeneratedLibrary
{
    explicit GeneratedLibrary(int count)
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

GeneratedLibrary& libraryOf(int count)
{
    static std::map<int, std::unique_ptr<GeneratedLibrary>> libraries;
    auto& library = libraries[count];
    if (library == nullptr)
        library = std::make_unique<GeneratedLibrary>(count);
    return *library;
}

/** The browser at the editor's design size over the shared library. */
struct OpenBrowser
{
    explicit OpenBrowser(tesk::db::PresetLibrary& library)
        : browser(library, host, {"PRESETS", "Tesk Shaper"}), listImage(juce::Image::ARGB, 1020, 662, true)
    {
        browser.setBounds(0, 0, 1020, 662);
        browser.refreshNow();
    }

    void search(int step)
    {
        browser.setSearchText(kTyping[step % (int)std::size(kTyping)]);
        browser.refreshNow();
    }

    void paintList()
    {
        juce::Graphics g(listImage);
        browser.list.paintEntireComponent(g, true);
    }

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
template <typename Work> void timeEach(benchmark::State& state, Work&& work)
{
    std::vector<double> wall, cpu;
    int step = 0;

    for (auto _ : state)
    {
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
} // namespace

BENCHMARK(refreshNow)->Arg(5000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(paintListScreen)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
BENCHMARK(refreshNowThenPaint)
    ->Arg(5000)
    ->Arg(20000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200);
