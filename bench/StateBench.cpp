// Loading and saving the heaviest states the state reader accepts (each just within its
// 256 KiB, 32 levels and 256 attributes), against an ordinary saved state: one host load
// (setStateInformation) and one host save (getStateInformation) of a processor that exists
// already, and the default state file saved and read by a new instance.

#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{
constexpr std::size_t kReaderLimit = 256 * 1024;

juce::MemoryBlock wrapped(const std::string& text)
{
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    out.writeInt(0x21324356);
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    out.writeByte(0);
    return bytes;
}

std::unique_ptr<TeskShaperProcessor> makeProcessor()
{
    TeskShaperProcessor::loadUserDefaultState = false;
    return std::make_unique<TeskShaperProcessor>();
}

std::string ordinaryState()
{
    auto processor = makeProcessor();
    juce::MemoryBlock bytes;
    processor->getStateInformation(bytes);
    return std::string(static_cast<const char*>(bytes.getData()) + 8, bytes.getSize() - 9);
}

// A root of the given version filled with copies of one child up to the reader's limit.
std::string filledWith(const std::string& version, const std::string& child)
{
    std::string text = "<TeskShaperState" + version + ">";
    const std::string close = "</TeskShaperState>";

    while (text.size() + child.size() + close.size() <= kReaderLimit)
        text += child;

    return text + close;
}

// One unknown attribute of double quotes: JUCE writes each as six characters.
std::string quotes()
{
    const std::string head = "<TeskShaperState stateVersion=\"3\" x='";
    const std::string tail = "'/>";
    return head + std::string(kReaderLimit - head.size() - tail.size(), '"') + tail;
}

// 32 levels of long names, the deepest holding 256 attributes of 64 characters: the default
// state file indents every attribute to its element's name.
std::string deepLongNames()
{
    std::string attributes;

    for (int i = 0; i < 256; ++i)
        attributes += " a" + std::to_string(i) + "=\"" + std::string(58, 'v') + "\"";

    const int nameLength = static_cast<int>((kReaderLimit - attributes.size() - 200) / (31 * 2 + 2));
    std::string open = "<TeskShaperState stateVersion=\"3\">";
    std::string close = "</TeskShaperState>";

    for (int level = 0; level < 31; ++level)
    {
        const auto name = "n" + std::to_string(level) + std::string(static_cast<size_t>(nameLength), 'x');
        open += "<" + name + (level == 30 ? attributes : "") + ">";
        close = "</" + name + ">" + close;
    }

    return open + close;
}

// Names the process has not seen yet: JUCE keeps each in one sorted list.
std::string distinctNames(int run)
{
    const std::string prefix = "r" + std::to_string(run) + "_";
    std::string text = "<TeskShaperState stateVersion=\"3\">";
    int name = 0;

    while (text.size() + 4000 < kReaderLimit)
    {
        text += "<e";

        for (int i = 0; i < 255; ++i)
            text += " " + prefix + std::to_string(name++) + "=\"\"";

        text += "/>";
    }

    return text + "</TeskShaperState>";
}

void loadAndSave(benchmark::State& state, const std::string& text)
{
    auto processor = makeProcessor();
    const auto bytes = wrapped(text);
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        processor->getStateInformation(saved);
        benchmark::DoNotOptimize(saved.getData());
    }

    state.counters["saved_bytes"] = static_cast<double>(saved.getSize());
}

void defaultFileSaveAndLoad(benchmark::State& state, const std::string& text)
{
    auto processor = makeProcessor();
    const auto bytes = wrapped(text);
    processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));

    for (auto _ : state)
    {
        processor->saveCurrentStateAsDefault();
        TeskShaperProcessor::loadUserDefaultState = true;
        benchmark::DoNotOptimize(std::make_unique<TeskShaperProcessor>());
        TeskShaperProcessor::loadUserDefaultState = false;
    }

    processor->clearDefaultState();
}

void BM_LoadAndSave_Ordinary(benchmark::State& state)
{
    loadAndSave(state, ordinaryState());
}

// A host may ask for the state after every change, for its undo history.
void BM_Save_Ordinary(benchmark::State& state)
{
    auto processor = makeProcessor();
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        processor->getStateInformation(saved);
        benchmark::DoNotOptimize(saved.getData());
    }
}

void BM_LoadAndSave_EmptyChildrenVersion0(benchmark::State& state)
{
    loadAndSave(state, filledWith("", "<a/>"));
}

void BM_LoadAndSave_EmptyChildrenVersion3(benchmark::State& state)
{
    loadAndSave(state, filledWith(" stateVersion=\"3\"", "<a/>"));
}

void BM_LoadAndSave_Quotes(benchmark::State& state)
{
    loadAndSave(state, quotes());
}

void BM_LoadAndSave_DeepLongNames(benchmark::State& state)
{
    loadAndSave(state, deepLongNames());
}

void BM_LoadAndSave_DistinctNames(benchmark::State& state)
{
    int run = 0;
    auto processor = makeProcessor();
    juce::MemoryBlock saved;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto bytes = wrapped(distinctNames(run++));
        state.ResumeTiming();
        processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        processor->getStateInformation(saved);
    }
}

void BM_DefaultFile_Ordinary(benchmark::State& state)
{
    defaultFileSaveAndLoad(state, ordinaryState());
}

void BM_DefaultFile_EmptyChildrenVersion3(benchmark::State& state)
{
    defaultFileSaveAndLoad(state, filledWith(" stateVersion=\"3\"", "<a/>"));
}

void BM_DefaultFile_DeepLongNames(benchmark::State& state)
{
    defaultFileSaveAndLoad(state, deepLongNames());
}
} // namespace

BENCHMARK(BM_LoadAndSave_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Save_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave_EmptyChildrenVersion0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave_EmptyChildrenVersion3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave_Quotes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave_DeepLongNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadAndSave_DistinctNames)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DefaultFile_Ordinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultFile_EmptyChildrenVersion3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DefaultFile_DeepLongNames)->Unit(benchmark::kMillisecond);
