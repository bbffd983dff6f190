/*
 * Checks the parameter layout a new processor exposes: the order and uniqueness of its ids,
 * display names, ranges and skews, default values, version hints and choice lists. It also checks
 * the free helpers that name MIDI notes and bands. LayoutFixture clears the static default-state
 * switch and owns one processor. The fixture reads values back in real units through the
 * processor's parameter tree. The index table pins the layout as three 109-parameter band blocks
 * (Low, Mid, High) followed by five globals.
 */
#include "ParameterLayout.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
struct LayoutFixture : testing::Test
{
    // Clears the static switch that makes a processor apply the saved default-state file; the
    // switch is shared by every processor and stays false after the test.
    LayoutFixture() { TeskShaperProcessor::loadUserDefaultState = false; }

    TeskShaperProcessor processor;
    // A reference into the processor's own array; members are built in declaration order, so this
    // must stay declared below processor.
    const juce::Array<juce::AudioProcessorParameter*>& parameters = processor.getParameters();

    // Index means position in the host-facing order from getParameters(), not an id; the cast
    // gives null for a parameter that is not ranged.
    juce::RangedAudioParameter* byIndex(int index) const
    {
        return dynamic_cast<juce::RangedAudioParameter*>(parameters[index]);
    }

    // A missing id records a failure that names the id.
    juce::RangedAudioParameter& byID(const juce::String& id) const
    {
        auto* parameter = processor.apvts.getParameter(id);
        EXPECT_NE(parameter, nullptr) << id;
        return *parameter;
    }

    // getValue() is normalised 0..1, so it is mapped back through the range; crossover_low's
    // default reads as about 250 rather than its normalised position.
    float value(const juce::String& id) const { return byID(id).convertFrom0to1(byID(id).getValue()); }
};

TEST_F(LayoutFixture, HoldsThreeBandBlocksThenTheGlobals)
{
    // 332 = 3 bands × 109 + 5 globals. Each band holds 13 scalar parameters (0 to 12) and 32
    // points of x, y and curve (96). So Low spans 0..108, Mid 109..217, High 218..326 and the
    // globals 327..331.
    ASSERT_EQ(parameters.size(), 332);

    // Gathering ids into a set proves they are unique, because a duplicate would leave the set
    // smaller than 332.
    std::set<juce::String> ids;
    for (auto* parameter : parameters)
        ids.insert(dynamic_cast<juce::RangedAudioParameter*>(parameter)->getParameterID());
    EXPECT_EQ(ids.size(), 332u);

    // Only boundary entries are listed: the first and last of each band block, the first point's
    // three members and each global. A shift anywhere in the layout moves at least one of them.
    const std::vector<std::pair<int, const char*>> expected{
        {0, "shaper_enabled_low"},      {12, "sc_size_low"},           {13, "shaper_point_x_0_low"},
        {14, "shaper_point_y_0_low"},   {15, "shaper_point_c_0_low"},  {108, "shaper_point_c_31_low"},
        {109, "shaper_enabled_mid"},    {217, "shaper_point_c_31_mid"}, {218, "shaper_enabled_high"},
        {326, "shaper_point_c_31_high"}, {327, "crossover_low"},        {328, "crossover_high"},
        {329, "band_low_active"},       {330, "band_high_active"},     {331, "curve_grid"},
    };

    for (const auto& [index, id] : expected)
        EXPECT_EQ(byIndex(index)->getParameterID(), id) << "index " << index;
}

TEST_F(LayoutFixture, NamesCarryTheBandWord)
{
    // Per-band names end in the band word in parentheses and globals have none. Point numbers are
    // shown one-based, so point_x_0 reads as Pt 1 and point_c_31 as Pt 32.
    const std::vector<std::pair<const char*, const char*>> expected{
        {"shaper_depth_low", "Depth (Low)"},
        {"sc_freq_high", "Trigger Freq (High)"},
        {"sc_sensitivity_mid", "Trigger Sensitivity (Mid)"},
        {"shaper_point_x_0_low", "Pt 1 X (Low)"},
        {"shaper_point_c_31_high", "Pt 32 Curve (High)"},
        {"crossover_low", "Crossover Low"},
        {"band_high_active", "High Band Active"},
        {"curve_grid", "Curve Grid"},
    };

    // A limit of 100 characters is longer than every expected name, so none is cut.
    for (const auto& [id, name] : expected)
        EXPECT_EQ(byID(id).getName(100), name) << id;
}

TEST_F(LayoutFixture, RangesAndSkews)
{
    struct Expected
    {
        const char* id;
        float start, end, skew;
    };

    // Skew 1 is linear; 0.25 gives the low end of the frequency and smoothing ranges more of the
    // normalised travel.
    const Expected expected[]{
        {"shaper_depth_mid", 0.0f, 1.0f, 1.0f},        {"shaper_rate_mid", 0.0f, 1.0f, 1.0f},
        {"shaper_smooth_mid", 0.15f, 30.0f, 0.25f},    {"sc_freq_low", 20.0f, 20000.0f, 0.25f},
        {"sc_size_high", 0.0f, 1.0f, 1.0f},            {"shaper_point_c_5_mid", -1.0f, 1.0f, 1.0f},
        {"crossover_low", 20.0f, 20000.0f, 0.25f},     {"crossover_high", 20.0f, 20000.0f, 0.25f},
    };

    for (const auto& e : expected)
    {
        const auto& range = byID(e.id).getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, e.start) << e.id;
        EXPECT_FLOAT_EQ(range.end, e.end) << e.id;
        EXPECT_FLOAT_EQ(range.skew, e.skew) << e.id;
        // The skew runs from the range start rather than mirrored about its centre, and interval 0
        // means the values are continuous, not stepped.
        EXPECT_FALSE(range.symmetricSkew) << e.id;
        EXPECT_EQ(range.interval, 0.0f) << e.id;
    }

    // Half-way on a 20..20000 range with skew 0.25 sits at 20 + 19980 * 0.5^4.
    EXPECT_NEAR(byID("crossover_low").convertFrom0to1(0.5f), 20.0f + 19980.0f / 16.0f, 0.01f);
}

TEST_F(LayoutFixture, FreshInstanceSitsAtTheDefaults)
{
    for (auto band : kAllBands)
    {
        const auto id = [band](const char* base) { return ParameterIDs::forBand(base, band); };
        EXPECT_EQ(value(id("shaper_enabled")), 1.0f);
        EXPECT_FLOAT_EQ(value(id("shaper_depth")), 0.4f);
        // 0.47058824 is 8/17, the same default rate the state tests expect after a load that
        // leaves the rate alone.
        EXPECT_FLOAT_EQ(value(id("shaper_rate")), 0.47058824f);
        // Choice parameters read back as their index: rate mode 1 is Sync, env mode 1 is Envelope
        // and sc_source 0 is Audio Input, per the lists in ChoiceLists.
        EXPECT_EQ(value(id("shaper_rate_mode")), 1.0f);
        EXPECT_FLOAT_EQ(value(id("shaper_smooth")), 1.5f);
        EXPECT_EQ(value(id("shaper_trigger")), 0.0f);
        EXPECT_EQ(value(id("shaper_env_mode")), 1.0f);
        EXPECT_EQ(value(id("sc_source")), 0.0f);
        EXPECT_EQ(value(id("sc_midi_note")), 0.0f);
        EXPECT_EQ(value(id("sc_split")), 0.0f);
        EXPECT_FLOAT_EQ(value(id("sc_sensitivity")), 0.5f);
        EXPECT_NEAR(value(id("sc_freq")), 20.0f, 1.0e-3f);
        EXPECT_FLOAT_EQ(value(id("sc_size")), 1.0f);

        // Only the first three points are placed; every later point sits at (1, 1) with curve 0,
        // as the loop's fallbacks expect.
        const float defaultCurve[3][3]{{0.0f, 0.99048293f, 0.0f}, {0.02f, 0.0f, -1.0f}, {0.53226489f, 1.0f, 0.0f}};
        for (int i = 0; i < kNumCurvePoints; ++i)
        {
            const float x = i < 3 ? defaultCurve[i][0] : 1.0f;
            const float y = i < 3 ? defaultCurve[i][1] : 1.0f;
            const float c = i < 3 ? defaultCurve[i][2] : 0.0f;
            EXPECT_NEAR(value(ParameterIDs::forPoint("shaper_point_x_", i, band)), x, 1.0e-6f) << i;
            EXPECT_NEAR(value(ParameterIDs::forPoint("shaper_point_y_", i, band)), y, 1.0e-6f) << i;
            EXPECT_NEAR(value(ParameterIDs::forPoint("shaper_point_c_", i, band)), c, 1.0e-6f) << i;
        }
    }

    EXPECT_NEAR(value("crossover_low"), 250.0f, 1.0e-2f);
    EXPECT_NEAR(value("crossover_high"), 2500.0f, 1.0e-1f);
    EXPECT_EQ(value("band_low_active"), 0.0f);
    EXPECT_EQ(value("band_high_active"), 0.0f);
    // curve_grid holds choice index 2, which both the divisions table and the choice list map to
    // 4.
    EXPECT_EQ(value("curve_grid"), 2.0f);
    EXPECT_EQ(ParameterIDs::kCurveGridDivisions[(size_t) ParameterIDs::kDefaultCurveGridIndex], 4);
}

TEST_F(LayoutFixture, VersionHints)
{
    const std::vector<std::pair<const char*, int>> expected{
        {"shaper_enabled_low", 1}, {"shaper_smooth_mid", 1}, {"shaper_env_mode_high", 1},
        {"sc_source_low", 2},      {"sc_midi_note_mid", 3},  {"sc_split_mid", 2},
        {"sc_size_high", 2},       {"shaper_point_y_7_low", 1}, {"curve_grid", 1},
    };

    for (const auto& [id, hint] : expected)
        EXPECT_EQ(byID(id).getVersionHint(), hint) << id;
}

TEST_F(LayoutFixture, ChoiceLists)
{
    // The reference cast throws std::bad_cast when the id is not a choice parameter, and gtest
    // reports that as a failure.
    const auto choices = [this](const char* id) {
        return dynamic_cast<juce::AudioParameterChoice&>(byID(id)).choices;
    };

    EXPECT_EQ(choices("shaper_rate_mode_low"), juce::StringArray({"Hz", "Sync", "Note", "Audio"}));
    EXPECT_EQ(choices("shaper_trigger_low"), juce::StringArray({"Free", "Transient"}));
    EXPECT_EQ(choices("shaper_env_mode_low"), juce::StringArray({"Retrigger", "Envelope"}));
    EXPECT_EQ(choices("sc_source_low"), juce::StringArray({"Audio Input", "External Sidechain", "MIDI"}));
    EXPECT_EQ(choices("sc_split_low"), juce::StringArray({"Pre", "Post"}));
    EXPECT_EQ(choices("curve_grid"), juce::StringArray({"1", "2", "4", "8", "12", "16", "24", "32"}));

    const auto notes = choices("sc_midi_note_high");
    // One ALL entry comes before MIDI notes 0 to 127, so entry n + 1 names note n: entry 61 is
    // note 60, C4, and entry 128 is note 127, G9.
    ASSERT_EQ(notes.size(), 129);
    EXPECT_EQ(notes[0], "ALL");
    EXPECT_EQ(notes[1], "C-1");
    EXPECT_EQ(notes[61], "C4");
    EXPECT_EQ(notes[128], "G9");
}

TEST(NoteName, ClampsAndNamesOctaves)
{
    // Notes outside 0..127 clamp to the ends, so -5 names like 0 and 200 like 127. Octaves start
    // at -1: note 12 opens octave 0 and note 60 is C4.
    const std::vector<std::pair<int, const char*>> cases{
        {-5, "C-1"}, {0, "C-1"}, {11, "B-1"}, {12, "C0"}, {60, "C4"}, {61, "C#4"}, {69, "A4"}, {127, "G9"}, {200, "G9"},
    };

    for (const auto& [note, name] : cases)
        EXPECT_EQ(shaper::rate::noteName(note), name) << note;
}

TEST(BandWords, UnknownBandsCountAsMid)
{
    EXPECT_STREQ(bandSuffix(Band::Low), "_low");
    EXPECT_STREQ(bandSuffix(Band::Mid), "_mid");
    EXPECT_STREQ(bandSuffix(Band::High), "_high");
    // Casting integers outside the enum shows that both helpers fall back to the Mid words for any
    // value that is neither Low nor High.
    EXPECT_STREQ(bandSuffix(static_cast<Band>(7)), "_mid");
    EXPECT_STREQ(bandName(Band::Low), "Low");
    EXPECT_STREQ(bandName(Band::High), "High");
    EXPECT_STREQ(bandName(static_cast<Band>(-1)), "Mid");
}
} // namespace
