/*
 * Checks the versioned migration of saved state trees and two related helpers. migrate reads
 * stateVersion, taking a missing one as 0, and runs each step from there up to version 2: the
 * version-0 step turns the global sidechain source, filter and sensitivity into per-band source,
 * split, frequency, size and sensitivity values, and the version-1 step moves Sync-mode rates up
 * two divisions. Trees at version 2 or above are left as they are. removeNonFiniteValues drops
 * PARAM children whose value parses to NaN or an infinity, and selectedBandOf falls back to band
 * 1. Small helpers build trees from XML text and read PARAM values back out.
 */
#include "ParameterLayout.h"
#include "StateMigration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace
{
namespace state = shaper::state;

// Trees are built from XML text, as a host or preset load builds them: every value
// arrives as text.
juce::ValueTree treeFromXml(const juce::String& xml)
{
    // fromXml gives an invalid tree on malformed text; EXPECT lets the test go on and print the
    // XML with the failure.
    auto tree = juce::ValueTree::fromXml(xml);
    EXPECT_TRUE(tree.isValid()) << xml;
    return tree;
}

juce::String param(const juce::String& id, const juce::String& value)
{
    // The id and value are pasted in unescaped, so they must hold no quotes or angle brackets.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

juce::ValueTree paramChild(const juce::ValueTree& tree, const juce::String& id)
{
    // Returns the first match only, so a duplicate id later in the tree stays hidden.
    for (const auto& child : tree)
        if (child.hasType(state::kParamType) && child[state::kIdProp].toString() == id)
            return child;

    return {};
}

std::optional<float> valueOf(const juce::ValueTree& tree, const juce::String& id)
{
    const auto child = paramChild(tree, id);

    // nullopt keeps a missing child or value apart from a stored zero.
    if (!child.isValid() || !child.hasProperty(state::kValueProp))
        return std::nullopt;

    // A text value such as "0.25" is parsed by the var-to-float conversion.
    return static_cast<float>(child[state::kValueProp]);
}

int versionOf(const juce::ValueTree& tree)
{
    // A missing property gives an empty string, which getIntValue reads as 0.
    return tree[state::kVersionProperty].toString().getIntValue();
}

juce::String bandID(const char* base, Band band)
{
    return ParameterIDs::forBand(base, band);
}

TEST(StateMigration, CurrentVersionIsTwo)
{
    // Two steps, one each for versions 0 and 1, lead to the current version 2.
    EXPECT_EQ(state::stepCount(), 2);

    juce::ValueTree tree("TeskShaperState");
    state::stamp(tree);
    EXPECT_EQ(versionOf(tree), 2);
}

TEST(StateMigration, VersionZeroGivesEveryBandTheOldGlobalDetector)
{
    // No stateVersion attribute, so the tree counts as version 0; filter -1 should give the same
    // frequency and size as the clamped -7 case below.
    auto tree = treeFromXml("<TeskShaperState>" + param("sc_filter", "-1") + param("sc_source", "1")
                            + param("shaper_depth_mid", "0.25") + "</TeskShaperState>");

    state::migrate(tree);

    EXPECT_EQ(versionOf(tree), 2);

    for (const auto band : kAllBands)
    {
        SCOPED_TRACE(bandName(band));
        // The old global source goes to every band; split, not in the old tree, becomes 0 and
        // sensitivity 0.5.
        EXPECT_EQ(valueOf(tree, bandID(ParameterIDs::scSource, band)), 1.0f);
        EXPECT_EQ(valueOf(tree, bandID(ParameterIDs::scSplit, band)), 0.0f);
        EXPECT_NEAR(*valueOf(tree, bandID(ParameterIDs::scFreq, band)), 20.0f, 1e-4f);
        EXPECT_NEAR(*valueOf(tree, bandID(ParameterIDs::scSize, band)), 0.114207f, 1e-6f);
        EXPECT_EQ(valueOf(tree, bandID(ParameterIDs::scSensitivity, band)), 0.5f);
    }

    EXPECT_FALSE(paramChild(tree, "sc_source").isValid());
    EXPECT_FALSE(paramChild(tree, "sc_filter").isValid());
    EXPECT_FALSE(paramChild(tree, "sc_sensitivity").isValid());
    EXPECT_EQ(valueOf(tree, "shaper_depth_mid"), 0.25f) << "unrelated parameters stay";
}

TEST(StateMigration, VersionZeroFilterKnobBecomesFrequencyAndSize)
{
    struct Case
    {
        const char* source;
        const char* filter;
        const char* sensitivity;
        float expectedSource;
        float expectedFreq;
        float expectedSize;
        float expectedSensitivity;
    };

    // The expected values show the split: a positive filter sets frequency with size 1, a negative
    // one sets size with frequency 20, and zero or NaN gives 20 and 1; source rounds to 0 or 1 and
    // sensitivity is clamped to 0..1.
    const Case cases[]{
        {"0", "0.5", "0.3", 0.0f, 316.2278f, 1.0f, 0.3f},
        {"0", "-0.5", "0.3", 0.0f, 20.0f, 0.555302f, 0.3f},
        {"0", "0", "0.3", 0.0f, 20.0f, 1.0f, 0.3f},
        {"0", "1", "0.3", 0.0f, 5000.0f, 1.0f, 0.3f},
        {"0", "7", "0.3", 0.0f, 5000.0f, 1.0f, 0.3f},        // clamped to 1
        {"0", "-7", "0.3", 0.0f, 20.0f, 0.114207f, 0.3f},     // clamped to -1
        {"0", "nan", "0.3", 0.0f, 20.0f, 1.0f, 0.3f},         // unusable: counts as 0
        {"0.49", "0", "1.7", 0.0f, 20.0f, 1.0f, 1.0f},        // sensitivity clamped
        {"0.5", "0", "-2", 1.0f, 20.0f, 1.0f, 0.0f},          // halves round away from zero
        {"2", "0", "0.5", 1.0f, 20.0f, 1.0f, 0.5f},           // any source above 0 is the sidechain
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("source ") + c.source + ", filter " + c.filter);
        // The version is written out as 0 here, while the first test leaves it out; both reach the
        // version-0 step.
        auto tree = treeFromXml("<TeskShaperState stateVersion=\"0\">" + param("sc_source", c.source)
                                + param("sc_filter", c.filter) + param("sc_sensitivity", c.sensitivity)
                                + "</TeskShaperState>");
        state::migrate(tree);

        for (const auto band : kAllBands)
        {
            EXPECT_EQ(valueOf(tree, bandID(ParameterIDs::scSource, band)), c.expectedSource);
            EXPECT_NEAR(*valueOf(tree, bandID(ParameterIDs::scFreq, band)), c.expectedFreq, 1e-3f);
            EXPECT_NEAR(*valueOf(tree, bandID(ParameterIDs::scSize, band)), c.expectedSize, 1e-6f);
            EXPECT_EQ(valueOf(tree, bandID(ParameterIDs::scSensitivity, band)), c.expectedSensitivity);
        }
    }
}

TEST(StateMigration, VersionZeroOverwritesExistingPerBandDetectorValuesInPlace)
{
    auto tree = treeFromXml("<TeskShaperState>" + param("sc_freq_low", "900") + param("sc_filter", "0.5")
                            + "</TeskShaperState>");

    state::migrate(tree);

    int lowFreqChildren = 0;
    // Counted over every child, since paramChild stops at the first match and would hide a
    // duplicate added beside the existing one.
    for (const auto& child : tree)
        lowFreqChildren += child[state::kIdProp].toString() == "sc_freq_low" ? 1 : 0;

    EXPECT_EQ(lowFreqChildren, 1);
    // The existing child takes the value derived from filter 0.5 instead of keeping 900.
    EXPECT_NEAR(*valueOf(tree, "sc_freq_low"), 316.2278f, 1e-3f);
}

TEST(StateMigration, VersionOneMovesSyncedRatesUpTwoDivisions)
{
    struct Case
    {
        const char* mode; // nullptr: no rate-mode child
        const char* rate; // nullptr: no rate child
        std::optional<float> expected;
    };

    // The expected values read an old rate as an index of 0..15 and a new one as an index of
    // 0..17: 0.4 is index 6, two up is 8, stored as 8/17; 1 is index 15, becomes 17, stored as 1.
    const Case cases[]{
        {"1", "0", 2.0f / 17.0f},
        {"1", "0.5", 10.0f / 17.0f},
        {"1", "1", 1.0f},
        {"1", "0.4", 8.0f / 17.0f}, // 6 of version 1's 16 divisions
        {"1", "-3", 2.0f / 17.0f},  // clamped
        {"1.4", "0", 2.0f / 17.0f}, // the mode rounds to Sync
        {nullptr, "0", 2.0f / 17.0f}, // a missing mode counts as Sync
        {"0", "0.3", 0.3f},         // Hz keeps its rate
        {"2", "0.3", 0.3f},         // Note
        {"3", "0.3", 0.3f},         // Audio
        {"1", nullptr, std::nullopt}, // a missing rate stays missing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("mode ") + (c.mode ? c.mode : "missing") + ", rate " + (c.rate ? c.rate : "missing"));
        juce::String xml = "<TeskShaperState stateVersion=\"1\">";

        for (const auto band : kAllBands)
        {
            // A null entry leaves that child out for every band.
            if (c.mode != nullptr)
                xml << param(bandID(ParameterIDs::shaperRateMode, band), c.mode);
            if (c.rate != nullptr)
                xml << param(bandID(ParameterIDs::shaperRate, band), c.rate);
        }

        auto tree = treeFromXml(xml + "</TeskShaperState>");
        state::migrate(tree);

        EXPECT_EQ(versionOf(tree), 2);

        for (const auto band : kAllBands)
        {
            const auto rate = valueOf(tree, bandID(ParameterIDs::shaperRate, band));
            // Presence is compared first so the dereference below runs only when both values
            // exist.
            ASSERT_EQ(rate.has_value(), c.expected.has_value());

            if (rate)
                EXPECT_FLOAT_EQ(*rate, *c.expected);
        }
    }
}

TEST(StateMigration, VersionOneStepLeavesOtherBandsAlone)
{
    // Low is in mode 0 and high in mode 1, so only high's rate moves; mid has no children at all.
    auto tree = treeFromXml("<TeskShaperState stateVersion=\"1\">" + param("shaper_rate_mode_low", "0")
                            + param("shaper_rate_low", "0.5") + param("shaper_rate_mode_high", "1")
                            + param("shaper_rate_high", "0.5") + "</TeskShaperState>");

    state::migrate(tree);

    EXPECT_EQ(valueOf(tree, "shaper_rate_low"), 0.5f);
    EXPECT_FLOAT_EQ(*valueOf(tree, "shaper_rate_high"), 10.0f / 17.0f);
    EXPECT_FALSE(paramChild(tree, "sc_source_low").isValid()) << "the version-0 step must not run";
}

TEST(StateMigration, VersionZeroRunsBothSteps)
{
    // Only a mid rate with no mode: the version-0 step adds per-band detector values, and the
    // version-1 step shifts the rate as Sync because a missing mode counts as Sync.
    auto tree = treeFromXml("<TeskShaperState>" + param("shaper_rate_mid", "0") + "</TeskShaperState>");

    state::migrate(tree);

    EXPECT_FLOAT_EQ(*valueOf(tree, "shaper_rate_mid"), 2.0f / 17.0f);
    EXPECT_EQ(valueOf(tree, "sc_source_mid"), 0.0f);
    EXPECT_EQ(versionOf(tree), 2);
}

TEST(StateMigration, CurrentAndNewerVersionsAreLeftUntouched)
{
    for (const char* version : {"2", "3", "99"})
    {
        const auto original = treeFromXml(juce::String("<TeskShaperState stateVersion=\"") + version + "\">"
                                          + param("shaper_rate_mid", "0") + param("sc_filter", "-1")
                                          + "</TeskShaperState>");
        // ValueTree copies share their data, so a deep copy is migrated and the original stays
        // intact for comparison; sc_filter surviving shows the version-0 step did not run.
        auto tree = original.createCopy();

        state::migrate(tree);

        EXPECT_TRUE(tree.isEquivalentTo(original)) << version;
    }
}

TEST(StateMigration, InvalidTreeIsIgnored)
{
    juce::ValueTree invalid;
    // Both calls must accept an invalid tree and leave it invalid.
    state::migrate(invalid);
    state::removeNonFiniteValues(invalid);
    EXPECT_FALSE(invalid.isValid());
}

TEST(StateMigration, NonFiniteValuesAreDropped)
{
    // Non-numeric text and a child with no value are kept; only values that parse to NaN or an
    // infinity are removed.
    auto tree = treeFromXml("<TeskShaperState>" + param("shaper_depth_low", "nan") + param("shaper_depth_mid", "inf")
                            + param("shaper_depth_high", "-inf") + param("crossover_low", "300")
                            + param("crossover_high", "text") + "<PARAM id=\"curve_grid\"/>" + "</TeskShaperState>");

    state::removeNonFiniteValues(tree);

    EXPECT_FALSE(paramChild(tree, "shaper_depth_low").isValid());
    EXPECT_FALSE(paramChild(tree, "shaper_depth_mid").isValid());
    EXPECT_FALSE(paramChild(tree, "shaper_depth_high").isValid());
    EXPECT_TRUE(paramChild(tree, "crossover_low").isValid());
    EXPECT_TRUE(paramChild(tree, "crossover_high").isValid());
    EXPECT_TRUE(paramChild(tree, "curve_grid").isValid());
}

TEST(StateMigration, SelectedBandFallsBackToMid)
{
    struct Case
    {
        const char* attribute; // nullptr: no property
        int band;
    };

    // Only 0, 1 and 2 are kept; a missing, negative or out-of-range value gives 1.
    const Case cases[]{{"0", 0}, {"1", 1}, {"2", 2}, {nullptr, 1}, {"3", 1}, {"-1", 1}, {"2147483647", 1}};

    for (const auto& c : cases)
    {
        const auto xml = c.attribute != nullptr ? juce::String("<S selectedBand=\"") + c.attribute + "\"/>"
                                                : juce::String("<S/>");
        EXPECT_EQ(state::selectedBandOf(treeFromXml(xml)), c.band) << xml;
    }
}
} // namespace
