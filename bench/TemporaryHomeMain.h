#pragma once

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

/** The main of the benchmarks that build processors: the registered benchmarks run with
    JUCE's GUI initialised and HOME pointed at a fresh temporary folder, because the
    processor's shared services look in the user's folder; the folder goes afterwards. */
inline int runBenchmarksInTemporaryHome(int argc, char** argv, const char* folderName)
{
    auto home =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile(folderName, "");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return 0;
}
