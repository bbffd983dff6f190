// The one main of the benchmarks: JUCE's GUI (fonts, images, message manager) initialised for
// the run, and HOME pointed at a fresh temporary folder, because processors and their shared
// services look in the user's folder; the folder goes afterwards. Benchmarks that open windows
// (TESK_BENCH_WINDOWS) get the window-manager atoms a bare Xvfb server lacks first.

#if TESK_BENCH_WINDOWS
#include "WindowManagerAtoms.h"
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                    .getNonexistentChildFile("tesk-bench-home", "");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

#if TESK_BENCH_WINDOWS
    tesk::uitest::createWindowManagerAtoms();
#endif

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }

    home.deleteRecursively();
    return 0;
}
