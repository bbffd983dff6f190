#include "EditorHarness.h"

#include "SettingsIO.h"

#include <gtest/gtest.h>

namespace
{
using LF = TeskShaperLookAndFeel;
} // namespace

TEST(TeskShaperEditor, Snapshots)
{
    EditorHarness harness;
    harness.useThreeTransientBands();
    harness.process(2.0);
    harness.tick();
    tesk::uitest::snapshot(harness.editor(), "editor-1x");
}
