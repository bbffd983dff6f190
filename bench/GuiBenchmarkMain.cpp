// The main of the benchmarks that paint: JUCE's GUI (fonts, images) initialised for the run.

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
