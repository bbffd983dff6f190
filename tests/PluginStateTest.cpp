/*
 * Exercises how the processor saves and restores its state. This covers the binary XML block a
 * host stores, migration from older state versions, and refusal of truncated, malformed or hostile
 * input without any change. It also covers the user default-state file, written as plain XML text.
 * Helpers build processors with the static default-state switch set only around construction, read
 * raw and normalised values, and wrap any text in JUCE's binary framing so it reaches the reader
 * unaltered. DefaultStateFixture gives each test its own temporary home and restores the switch
 * afterwards. The last tests bound sizes: extras a state carries must survive every later save to
 * host and file or be dropped whole at the load.
 */
#include "PluginProcessor.h"
#include "SafeXml.h"
#include "SettingsIO.h"
#include "StateMigration.h"
#include "StateText.h"
#include "TemporaryHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <string>

#include <sys/stat.h>

namespace
{
namespace state = shaper::state;

// The constructor reads the static switch, so it is set only around construction and then put
// back. Under DefaultStateFixture a processor ignores the file unless true is passed.
std::unique_ptr<TeskShaperProcessor> makeProcessor(bool loadDefaultState = false)
{
    const auto previous = TeskShaperProcessor::loadUserDefaultState;
    TeskShaperProcessor::loadUserDefaultState = loadDefaultState;
    auto processor = std::make_unique<TeskShaperProcessor>();
    TeskShaperProcessor::loadUserDefaultState = previous;
    return processor;
}

juce::RangedAudioParameter& parameter(TeskShaperProcessor& processor, const juce::String& id)
{
    auto* found = processor.apvts.getParameter(id);
    EXPECT_NE(found, nullptr) << id;
    return *found;
}

float rawValue(TeskShaperProcessor& processor, const juce::String& id)
{
    // Reads the atomic value in real units directly, without the normalised parameter object in
    // between.
    return processor.apvts.getRawParameterValue(id)->load();
}

float defaultRawValue(TeskShaperProcessor& processor, const juce::String& id)
{
    auto& p = parameter(processor, id);
    // getDefaultValue() is normalised, so it is mapped into the parameter's range to compare with
    // rawValue().
    return p.convertFrom0to1(p.getDefaultValue());
}

// Every parameter to a random value, the way a host or the editor sets one.
void randomise(TeskShaperProcessor& processor, juce::Random& random)
{
    // setValueNotifyingHost takes a normalised value, so nextFloat()'s 0..1 spans each full range,
    // choice and boolean parameters included.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost(random.nextFloat());
}

std::map<juce::String, float> rawValues(TeskShaperProcessor& processor)
{
    // Keyed by id, so two processors are compared parameter by parameter regardless of order.
    std::map<juce::String, float> values;

    for (auto* p : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*p).getParameterID();
        values[id] = rawValue(processor, id);
    }

    return values;
}

void expectRawValuesEqual(const std::map<juce::String, float>& actual, const std::map<juce::String, float>& expected)
{
    // Equal sizes plus an at() lookup for each expected id mean both maps hold the same ids; at()
    // throws for an id missing from actual.
    ASSERT_EQ(actual.size(), expected.size());

    for (const auto& [id, value] : expected)
        EXPECT_NEAR(actual.at(id), value, std::abs(value) * 1e-6f + 1e-6f) << id;
}

juce::MemoryBlock stateOf(TeskShaperProcessor& processor)
{
    juce::MemoryBlock bytes;
    processor.getStateInformation(bytes);
    return bytes;
}

void load(TeskShaperProcessor& processor, const juce::MemoryBlock& bytes)
{
    // The size is narrowed to int because setStateInformation takes an int.
    processor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
}

juce::MemoryBlock binaryOf(const juce::XmlElement& xml)
{
    juce::MemoryBlock bytes;
    juce::AudioProcessor::copyXmlToBinary(xml, bytes);
    return bytes;
}

juce::MemoryBlock binaryOf(const juce::String& xmlText)
{
    const auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr) << xmlText;
    // Text that does not parse gives an empty block, which the load has to ignore.
    return xml != nullptr ? binaryOf(*xml) : juce::MemoryBlock();
}

juce::String param(const juce::String& id, const juce::String& value)
{
    // Ids and values are pasted in unescaped, so callers pass only plain text.
    return "<PARAM id=\"" + id + "\" value=\"" + value + "\"/>";
}

// JUCE's binary XML block around any text, as a host hands it back.
juce::MemoryBlock wrapped(const std::string& text)
{
    juce::MemoryBlock bytes;
    // false makes the stream overwrite bytes rather than append to it.
    juce::MemoryOutputStream out(bytes, false);
    out.writeInt(0x21324356); // the binary XML marker
    // JUCE's writeInt is little-endian, so this fills the length field a reader takes from bytes 4
    // to 7. The text is never parsed or escaped, so malformed and hostile XML reaches the plugin's
    // reader as written.
    out.writeInt(static_cast<int>(text.size()));
    out.write(text.data(), text.size());
    // A NUL byte follows the counted text, closing it as a C string.
    out.writeByte(0);
    return bytes;
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& bytes)
{
    // Gives null when the block lacks the binary XML framing or its text does not parse.
    return juce::AudioProcessor::getXmlFromBinary(bytes.getData(), static_cast<int>(bytes.getSize()));
}

TEST(PluginState, RoundTripsEveryParameterAndTheSelectedBand)
{
    juce::Random random(1234);
    auto source = makeProcessor();
    randomise(*source, random);
    // Band 2 is High, which differs from the fresh default of 1, so the restore is visible.
    source->selectedBand = 2;

    const auto bytes = stateOf(*source);
    auto restored = makeProcessor();
    load(*restored, bytes);

    EXPECT_EQ(restored->selectedBand.load(), 2);
    expectRawValuesEqual(rawValues(*restored), rawValues(*source));
    // Saving the restored processor must reproduce the exact bytes, so nothing in the state drifts
    // across a load.
    EXPECT_EQ(stateOf(*restored), bytes) << "saved again, byte for byte";
}

TEST(PluginState, SavedFormIsBinaryXmlWithVersionBandAndEveryParameter)
{
    auto processor = makeProcessor();
    processor->selectedBand = 0;

    const auto xml = xmlOf(stateOf(*processor));
    ASSERT_NE(xml, nullptr);

    EXPECT_EQ(xml->getTagName(), "TeskShaperState");
    // 2 is the current version; the migration tests load 0 and 1, and 3 as a newer one.
    EXPECT_EQ(xml->getIntAttribute("stateVersion", -1), 2);
    EXPECT_EQ(xml->getIntAttribute("selectedBand", -1), 0);
    // One child per parameter and no other children at the root.
    EXPECT_EQ(xml->getNumChildElements(), ParameterIDs::kTotalParameters);

    int withValue = 0;
    for (const auto* child : xml->getChildIterator())
        withValue += child->hasTagName("PARAM") && child->hasAttribute("id") && child->hasAttribute("value") ? 1 : 0;

    EXPECT_EQ(withValue, ParameterIDs::kTotalParameters);
    EXPECT_EQ(xml->getChildByAttribute("id", "crossover_high")->getDoubleAttribute("value"), 2500.0)
        << "values are stored unnormalised";
}

TEST(PluginState, ParametersMissingFromALoadedStateReturnToTheirDefaults)
{
    juce::Random random(99);
    auto source = makeProcessor();
    randomise(*source, random);

    auto xml = xmlOf(stateOf(*source));
    ASSERT_NE(xml, nullptr);

    // Three single ids plus Mid points 3 to 11, each with x, y and curve: 3 + 9 × 3 = 30 missing
    // children.
    juce::StringArray removed{"shaper_depth_low", "crossover_low", "curve_grid"};
    for (int i = 3; i < 12; ++i)
        for (const auto* prefix : {ParameterIDs::pointXPrefix, ParameterIDs::pointYPrefix, ParameterIDs::pointCPrefix})
            removed.add(ParameterIDs::forPoint(prefix, i, Band::Mid));

    for (const auto& id : removed)
        xml->removeChildElement(xml->getChildByAttribute("id", id), true);

    auto target = makeProcessor();
    randomise(*target, random); // the values a load must not leave behind
    load(*target, binaryOf(*xml));

    for (const auto& id : removed)
    {
        // The raw value is what the engine reads, so it must follow the reset too.
        EXPECT_FLOAT_EQ(rawValue(*target, id), defaultRawValue(*target, id)) << id;
        // The normalised value must follow the reset as well, so the host's view matches the
        // engine's.
        EXPECT_FLOAT_EQ(parameter(*target, id).getValue(), parameter(*target, id).getDefaultValue()) << id;
    }

    // A child left in the state still loads its saved value, so only the missing ids were reset.
    EXPECT_NEAR(rawValue(*target, "shaper_depth_mid"), rawValue(*source, "shaper_depth_mid"), 1e-6f);

    // Saving again writes the defaults, not the values from before the load.
    const auto saved = xmlOf(stateOf(*target));
    for (const auto& id : removed)
        EXPECT_FLOAT_EQ(static_cast<float>(saved->getChildByAttribute("id", id)->getDoubleAttribute("value", -99.0)),
                        defaultRawValue(*target, id))
            << id;
}

TEST(PluginState, UnreadableBytesChangeNothing)
{
    juce::Random random(7);
    auto processor = makeProcessor();
    randomise(*processor, random);
    processor->selectedBand = 0;

    // After each bad load the processor must save exactly these bytes again.
    const auto good = stateOf(*processor);
    const auto* goodBytes = static_cast<const char*>(good.getData());
    const auto goodSize = good.getSize();

    // Copies the good state and overwrites its second 32-bit word, the length field, little-endian
    // as JUCE writes it. 0x80000000 reads as a negative int, and 0x7fffffff promises far more
    // bytes than the block holds.
    auto withLengthField = [&](juce::uint32 length) {
        juce::MemoryBlock bytes(good);
        static_cast<juce::uint32*>(bytes.getData())[1] = juce::ByteOrder::swapIfBigEndian(length);
        return bytes;
    };

    // Noise comes from its own seed, so each random case is repeatable.
    auto garbage = [&](size_t size, juce::int64 seed) {
        juce::Random noise(seed);
        juce::MemoryBlock bytes(size);
        noise.fillBitsRandomly(bytes.getData(), bytes.getSize());
        return bytes;
    };

    std::vector<std::pair<juce::String, juce::MemoryBlock>> mutations{
        {"empty", juce::MemoryBlock()},
        {"one byte", juce::MemoryBlock(goodBytes, 1)},
        {"header only", juce::MemoryBlock(goodBytes, 8)},
        {"header and one byte", juce::MemoryBlock(goodBytes, 9)},
        {"random bytes", garbage(4096, 1)},
        {"random bytes after the header", [&] {
             auto bytes = garbage(2048, 2);
             // Keeps the real 8-byte header, marker and length, in front of the noise.
             bytes.copyFrom(goodBytes, 0, 8);
             return bytes;
         }()},
        {"plain XML text", [&] {
             // The same state as bare text without the binary header, which the reader must
             // refuse.
             const auto text = xmlOf(good)->toString();
             return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
         }()},
        {"length field zero", withLengthField(0)},
        {"length field negative", withLengthField(0x80000000u)},
        {"length field too large", withLengthField(0x7fffffffu)},
        {"not XML", wrapped("this is not xml")},
        {"unclosed root", wrapped("<TeskShaperState selectedBand=\"2\">")},
        {"text only", wrapped("<!-- just a comment -->")},
        {"broken attribute", wrapped("<TeskShaperState selectedBand=\"2><PARAM id=\"x\"/></TeskShaperState>")},
    };

    // Cut short anywhere: in the header, in an attribute, between children, before the
    // closing tag.
    for (size_t length = 10; length + 20 < goodSize; length += 97)
        mutations.emplace_back("truncated to " + juce::String(static_cast<juce::int64>(length)),
                               juce::MemoryBlock(goodBytes, length));
    // Cuts exactly the last 20 bytes; the loop never reaches this length, since it runs only while
    // length + 20 < goodSize.
    mutations.emplace_back("without the closing tag", juce::MemoryBlock(goodBytes, goodSize - 20));

    for (const auto& [what, bytes] : mutations)
    {
        // Every mutation loads into the same processor, so one that slipped through would also
        // spoil the checks of all later cases.
        processor->setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
        EXPECT_EQ(stateOf(*processor), good) << what;
        EXPECT_EQ(processor->selectedBand.load(), 0) << what;
    }

    // A null pointer and a negative size must both be turned away before any data is read.
    processor->setStateInformation(nullptr, 0);
    processor->setStateInformation(goodBytes, -5);
    EXPECT_EQ(stateOf(*processor), good) << "null or negative sizes";
}

TEST(PluginState, VersionZeroStateIsMigratedOnLoad)
{
    auto processor = makeProcessor();

    // No stateVersion attribute means version 0, whose sidechain settings carry no band suffix;
    // the migration spreads them to every band.
    load(*processor, binaryOf("<TeskShaperState selectedBand=\"0\">" + param("sc_filter", "-1")
                              + param("sc_source", "1") + "</TeskShaperState>"));

    for (const auto band : kAllBands)
    {
        SCOPED_TRACE(bandName(band));
        // sc_source 1 (External Sidechain) reaches every band.
        EXPECT_EQ(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::scSource, band)), 1.0f);
        EXPECT_EQ(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::scSplit, band)), 0.0f);
        EXPECT_NEAR(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::scFreq, band)), 20.0f, 1e-3f);
        // sc_filter at -1 leaves frequency and sensitivity at their defaults (20 and 0.5) but
        // moves size away from its default of 1.
        EXPECT_NEAR(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::scSize, band)), 0.114207f, 1e-5f);
        EXPECT_NEAR(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::scSensitivity, band)), 0.5f, 1e-6f);
        // The version-1 step ran too: a Sync band without a rate keeps the default rate.
        EXPECT_NEAR(rawValue(*processor, ParameterIDs::forBand(ParameterIDs::shaperRate, band)), 8.0f / 17.0f, 1e-6f);
    }

    EXPECT_EQ(processor->selectedBand.load(), 0);
    // The next save writes the current version, so the migration runs only once.
    EXPECT_EQ(xmlOf(stateOf(*processor))->getIntAttribute("stateVersion"), 2);
}

TEST(PluginState, VersionOneSyncRatesAreRemappedOnLoad)
{
    auto processor = makeProcessor();

    // Mode 1 is Sync and 0 is Hz, per the choice list.
    load(*processor, binaryOf("<TeskShaperState stateVersion=\"1\">" + param("shaper_rate_mode_low", "1")
                              + param("shaper_rate_low", "0") + param("shaper_rate_mode_mid", "1")
                              + param("shaper_rate_mid", "0.5") + param("shaper_rate_mode_high", "0")
                              + param("shaper_rate_high", "0.5") + "</TeskShaperState>"));

    // Sync rates move, 0 to 2/17 and 0.5 to 10/17, while the Hz band's 0.5 stays as stored.
    EXPECT_NEAR(rawValue(*processor, "shaper_rate_low"), 2.0f / 17.0f, 1e-6f);
    EXPECT_NEAR(rawValue(*processor, "shaper_rate_mid"), 10.0f / 17.0f, 1e-6f);
    EXPECT_NEAR(rawValue(*processor, "shaper_rate_high"), 0.5f, 1e-6f);
}

TEST(PluginState, NewerStateIsAppliedWithoutMigration)
{
    auto processor = makeProcessor();

    load(*processor, binaryOf("<TeskShaperState stateVersion=\"3\">" + param("shaper_rate_mode_mid", "1")
                              + param("shaper_rate_mid", "0") + param("sc_filter", "-1") + "</TeskShaperState>"));

    // Version 3 is newer than 2, so no step runs: the Sync rate stays 0 and sc_filter changes
    // nothing.
    EXPECT_EQ(rawValue(*processor, "shaper_rate_mid"), 0.0f);
    EXPECT_NEAR(rawValue(*processor, "sc_freq_mid"), 20.0f, 1e-3f);
    EXPECT_NEAR(rawValue(*processor, "sc_size_mid"), 1.0f, 1e-6f) << "no detector migration";
}

TEST(PluginState, SelectedBandOutsideTheBandsLoadsAsMid)
{
    struct Case
    {
        const char* attribute;
        int band;
    };

    // Only 0, 1 and 2 are kept; an absent attribute, out-of-range ints and a value past 32 bits
    // all give Mid (1).
    const Case cases[]{{" selectedBand=\"2\"", 2},
                       {"", 1},
                       {" selectedBand=\"7\"", 1},
                       {" selectedBand=\"-1\"", 1},
                       {" selectedBand=\"4294967296\"", 1}, // not 0 by wrapping around
                       {" selectedBand=\"-2147483648\"", 1}};
    auto processor = makeProcessor();

    for (const auto& c : cases)
    {
        // Resetting to 0 before each case shows a load that left the band alone, since Mid would
        // then not appear.
        processor->selectedBand = 0;
        load(*processor, binaryOf(juce::String("<TeskShaperState stateVersion=\"2\"") + c.attribute + "/>"));
        EXPECT_EQ(processor->selectedBand.load(), c.band) << c.attribute;
    }
}

TEST(PluginState, NonFiniteValuesLoadAsDefaults)
{
    auto processor = makeProcessor();
    // Setting 0.9 first shows that nan resets to the default 0.4 rather than keeping the value
    // from before the load.
    parameter(*processor, "shaper_depth_mid").setValueNotifyingHost(0.9f);

    load(*processor, binaryOf("<TeskShaperState stateVersion=\"2\">" + param("shaper_depth_mid", "nan")
                              + param("crossover_low", "inf") + param("shaper_depth_low", "0.7")
                              + "</TeskShaperState>"));

    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f);
    EXPECT_FLOAT_EQ(rawValue(*processor, "crossover_low"), 250.0f);
    EXPECT_NEAR(rawValue(*processor, "shaper_depth_low"), 0.7f, 1e-6f);

    // No normalised value may be NaN or infinite after the load.
    for (auto* p : processor->getParameters())
        EXPECT_TRUE(std::isfinite(p->getValue()));
}

// Builds depth nested <a> elements inside the root; depth 2 gives
// <TeskShaperState><a><a></a></a></TeskShaperState>.
std::string nestedState(int depth)
{
    std::string text = "<TeskShaperState>";

    for (int i = 0; i < depth; ++i)
        text += "<a>";

    for (int i = 0; i < depth; ++i)
        text += "</a>";

    return text + "</TeskShaperState>";
}

// States from damaged or hostile projects; JUCE's XML reader would hang, crash, read past
// the text or keep a repeated attribute. Each is refused and changes nothing.
TEST(PluginState, HostileStatesChangeNothing)
{
    juce::Random random(11);
    auto processor = makeProcessor();
    randomise(*processor, random);
    processor->selectedBand = 0;
    const auto good = stateOf(*processor);

    // The repeated-attribute cases are refused whole rather than settled on either copy, so
    // neither version 0 nor the id "nothing" takes effect.
    const std::pair<const char*, std::string> cases[]{
        {"instruction then text", "<TeskShaperState><?x?>b</TeskShaperState>"},
        {"self-referencing entity",
         "<!DOCTYPE a [<!ENTITY e \"&xe;\">]><TeskShaperState selectedBand=\"&e;\"/>"},
        {"lead byte before the end", "<TeskShaperState selectedBand=\"2\xFF"},
        {"40,000 levels", nestedState(40000)},
        {"repeated version", "<TeskShaperState stateVersion=\"2\" stateVersion=\"0\" selectedBand=\"2\"/>"},
        {"repeated id", "<TeskShaperState stateVersion=\"2\"><PARAM id=\"shaper_depth_mid\" id=\"nothing\" value=\"1.0\"/>"
                        "</TeskShaperState>"},
    };

    for (const auto& [what, text] : cases)
    {
        // wrapped keeps each text byte for byte, so the 0xFF byte, the unclosed root and the
        // entity reach the reader unchanged.
        load(*processor, wrapped(text));
        EXPECT_EQ(stateOf(*processor), good) << what;
        EXPECT_EQ(processor->selectedBand.load(), 0) << what;
    }
}

// JUCE adds an exponent's digits up in an int: 1e4294967297 would read as 10 and
// 1e-4294967297 as 0.1.
TEST(PluginState, ExponentsPastIntReadAsInfinityOrZero)
{
    auto processor = makeProcessor();
    parameter(*processor, "shaper_depth_mid").setValueNotifyingHost(0.9f);
    parameter(*processor, "shaper_depth_low").setValueNotifyingHost(0.9f);

    load(*processor, binaryOf("<TeskShaperState stateVersion=\"2\">" + param("shaper_depth_mid", "1e4294967297")
                              + param("shaper_depth_low", " 5e-4294967297") + "</TeskShaperState>"));

    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f) << "infinity goes to the default";
    // The leading space is accepted, and the huge negative exponent gives 0, a finite value inside
    // the range that loads as stored.
    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_low"), 0.0f);
}

TEST(PluginState, ARootOfAnotherNameIsAppliedUnderTheStateType)
{
    auto processor = makeProcessor();

    // The root's name is not checked; its children are still read as this plugin's parameters.
    load(*processor, binaryOf("<OlderRoot stateVersion=\"2\">" + param("shaper_depth_mid", "0.7") + "</OlderRoot>"));

    EXPECT_NEAR(rawValue(*processor, "shaper_depth_mid"), 0.7f, 1e-6f);
    EXPECT_EQ(xmlOf(stateOf(*processor))->getTagName(), "TeskShaperState");
}

TEST(PluginState, LoadingClearsTheUndoHistory)
{
    auto processor = makeProcessor();
    // Opens a transaction so the change is recorded as an undoable step.
    processor->undoManager.beginNewTransaction();
    parameter(*processor, "shaper_depth_mid").setValueNotifyingHost(0.9f);
    processor->apvts.copyState(); // pushes the change into the tree, where undo records it

    // Loading any state, here a fresh processor's defaults, must leave nothing to undo.
    load(*processor, stateOf(*makeProcessor()));

    EXPECT_FALSE(processor->undoManager.canUndo());
}

// The default state file, in a product folder of its own.
struct DefaultStateFixture : testing::Test
{
    // Members are initialised before this body runs, so previousSwitch already holds the switch as
    // it was before it is set to true here.
    DefaultStateFixture() { TeskShaperProcessor::loadUserDefaultState = true; }
    // Putting the switch back keeps later tests, which share the static, unaffected.
    ~DefaultStateFixture() override { TeskShaperProcessor::loadUserDefaultState = previousSwitch; }

    const bool previousSwitch = TeskShaperProcessor::loadUserDefaultState;
    // The settings paths lie under this folder; SaveFailsWhenTheProductFolderCannotBeMade relies
    // on that by blocking its .config child.
    TemporaryHome home;
    juce::Random random{4321};
};

TEST_F(DefaultStateFixture, IsSavedAsPlainXmlTextAndLoadedByNewInstances)
{
    auto source = makeProcessor();
    randomise(*source, random);
    source->selectedBand = 2;

    // The temporary home starts empty, so there is no file before the save.
    EXPECT_FALSE(source->hasDefaultState());
    ASSERT_TRUE(source->saveCurrentStateAsDefault());
    EXPECT_TRUE(source->hasDefaultState());

    const auto file = shaper::SettingsIO::defaultStateFile();
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml")) << text.substring(0, 40);
    // Lines end in CRLF: once every CRLF is removed, no bare LF is left.
    EXPECT_TRUE(text.contains("\r\n"));
    EXPECT_EQ(text.replace("\r\n", "").indexOfChar('\n'), -1);

    const auto xml = juce::XmlDocument::parse(file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "TeskShaperState");
    EXPECT_EQ(xml->getIntAttribute("stateVersion"), 2);

    auto fresh = makeProcessor(true);
    // makeProcessor(true) applies the file in the constructor, restoring band 2 and every
    // randomised value.
    EXPECT_EQ(fresh->selectedBand.load(), 2);
    expectRawValuesEqual(rawValues(*fresh), rawValues(*source));

    auto ignoring = makeProcessor(false);
    // With the switch off the file is ignored, leaving band Mid and depth 0.4.
    EXPECT_EQ(ignoring->selectedBand.load(), 1);
    EXPECT_FLOAT_EQ(rawValue(*ignoring, "shaper_depth_mid"), 0.4f);
}

TEST_F(DefaultStateFixture, UnusableFilesAreIgnored)
{
    struct Case
    {
        const char* what;
        std::string text;
    };

    // Each file is either not this plugin's state or text the checks must refuse. The UTF-16 case
    // passes an explicit length so its NUL bytes stay in the string.
    const Case cases[]{
        {"another root type", "<?xml version=\"1.0\"?>\r\n<OtherPlugin><PARAM id=\"shaper_depth_mid\" value=\"0.9\"/></OtherPlugin>"},
        {"not XML", "shaper_depth_mid = 0.9"},
        {"truncated", "<?xml version=\"1.0\"?>\r\n<TeskShaperState><PARAM id=\"shaper_depth_mid\" value=\"0.9\"/>"},
        {"empty", ""},
        // Every new instance would hang, crash or read past the text on these.
        {"instruction then text", "<?xml version=\"1.0\"?>\r\n<TeskShaperState><?x?>b</TeskShaperState>"},
        {"self-referencing entity", "<!DOCTYPE a [<!ENTITY e \"&xe;\">]><TeskShaperState selectedBand=\"&e;\">"
                                    "<PARAM id=\"shaper_depth_mid\" value=\"0.9\"/></TeskShaperState>"},
        {"lead byte before the end", "<TeskShaperState><PARAM id=\"shaper_depth_mid\" value=\"0.9\"/></TeskShaperState>\xF0"},
        {"40,000 levels", nestedState(40000)},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Created on every round, so each case writes into an existing product folder.
        ASSERT_TRUE(shaper::SettingsIO::productDir().createDirectory().wasOk());
        // The empty case is accepted whether or not the write reports success, since either way no
        // usable file results.
        ASSERT_TRUE(shaper::SettingsIO::defaultStateFile().replaceWithData(c.text.data(), c.text.size())
                    || c.text.empty());

        auto processor = makeProcessor(true);
        // The depth of 0.9 in several of these files is never applied, so depth stays at its
        // default.
        EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f);
        // Applying the file by hand is refused too, not only the constructor's attempt.
        EXPECT_FALSE(processor->applyUserDefaultState());
    }
}

TEST_F(DefaultStateFixture, IsWrittenAgainByteForByte)
{
    auto source = makeProcessor();
    randomise(*source, random);
    ASSERT_TRUE(source->saveCurrentStateAsDefault());
    juce::MemoryBlock first;
    ASSERT_TRUE(shaper::SettingsIO::defaultStateFile().loadFileAsData(first));

    auto fresh = makeProcessor(true);
    ASSERT_TRUE(fresh->saveCurrentStateAsDefault());
    juce::MemoryBlock second;
    ASSERT_TRUE(shaper::SettingsIO::defaultStateFile().loadFileAsData(second));

    // A state loaded from the file and saved again writes identical bytes, so repeated saves of
    // the default never drift.
    EXPECT_EQ(second, first);
}

TEST_F(DefaultStateFixture, AByteOrderMarkIsAllowed)
{
    ASSERT_TRUE(shaper::SettingsIO::productDir().createDirectory().wasOk());
    // The leading EF BB BF is the UTF-8 byte order mark; the value after it must still load.
    const std::string text = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<TeskShaperState>"
                             + param("shaper_depth_mid", "0.9").toStdString() + "</TeskShaperState>";
    ASSERT_TRUE(shaper::SettingsIO::defaultStateFile().replaceWithData(text.data(), text.size()));

    auto processor = makeProcessor(true);
    EXPECT_NEAR(rawValue(*processor, "shaper_depth_mid"), 0.9f, 1e-6f);
}

// A named pipe in place of the file would keep a reader waiting for a writer forever.
TEST_F(DefaultStateFixture, ANamedPipeIsNoFile)
{
    ASSERT_TRUE(shaper::SettingsIO::productDir().createDirectory().wasOk());
    // mkfifo returns 0 on success and puts the fifo at the file's path, with mode 0600 for owner
    // read and write.
    ASSERT_EQ(mkfifo(shaper::SettingsIO::defaultStateFile().getFullPathName().toRawUTF8(), 0600), 0);

    auto processor = makeProcessor(true);
    // Constructing the processor at all shows the pipe was not opened for reading, and applying it
    // by hand also fails.
    EXPECT_FALSE(processor->applyUserDefaultState());
    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f);
}

TEST_F(DefaultStateFixture, IsMigratedWhenItComesFromAnOlderVersion)
{
    ASSERT_TRUE(shaper::SettingsIO::productDir().createDirectory().wasOk());
    // Only Mid's rate is given; Mid's default rate mode is Sync, so the version-1 remap turns 0
    // into 2/17.
    ASSERT_TRUE(shaper::SettingsIO::defaultStateFile().replaceWithText(
        "<?xml version=\"1.0\"?>\r\n<TeskShaperState stateVersion=\"1\" selectedBand=\"0\">"
        + param("shaper_rate_mid", "0") + "</TeskShaperState>"));

    auto processor = makeProcessor(true);

    EXPECT_EQ(processor->selectedBand.load(), 0);
    EXPECT_NEAR(rawValue(*processor, "shaper_rate_mid"), 2.0f / 17.0f, 1e-6f);
    // A parameter absent from the file takes its factory default.
    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f);
}

TEST_F(DefaultStateFixture, InitialiseUsesTheDefaultStateOrElseTheFactoryDefaults)
{
    auto processor = makeProcessor();
    parameter(*processor, "shaper_depth_mid").setValueNotifyingHost(0.9f);
    processor->selectedBand = 2;
    ASSERT_TRUE(processor->saveCurrentStateAsDefault());

    randomise(*processor, random);
    processor->selectedBand = 0;
    // initialiseState applies the file because the fixture left the switch on.
    processor->initialiseState();
    EXPECT_NEAR(rawValue(*processor, "shaper_depth_mid"), 0.9f, 1e-6f);
    EXPECT_EQ(processor->selectedBand.load(), 2);

    // With the file removed, initialiseState falls back to factory values for every parameter and
    // band Mid.
    ASSERT_TRUE(processor->clearDefaultState());
    EXPECT_FALSE(processor->hasDefaultState());

    randomise(*processor, random);
    processor->selectedBand = 0;
    processor->initialiseState();
    EXPECT_EQ(processor->selectedBand.load(), 1);

    for (auto* p : processor->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*p).getParameterID();
        EXPECT_FLOAT_EQ(p->getValue(), p->getDefaultValue()) << id;
        EXPECT_FLOAT_EQ(rawValue(*processor, id), defaultRawValue(*processor, id)) << id;
    }
}

TEST_F(DefaultStateFixture, SwitchedOffDefaultStateIsNeverApplied)
{
    auto processor = makeProcessor();
    parameter(*processor, "shaper_depth_mid").setValueNotifyingHost(0.9f);
    ASSERT_TRUE(processor->saveCurrentStateAsDefault());

    // Switched off after the save; the fixture's destructor restores the old value.
    TeskShaperProcessor::loadUserDefaultState = false;
    EXPECT_FALSE(processor->applyUserDefaultState());
    // initialiseState then resets to factory defaults, so the depth of 0.9 in the file is never
    // seen.
    processor->initialiseState();

    EXPECT_FLOAT_EQ(rawValue(*processor, "shaper_depth_mid"), 0.4f);
}

TEST_F(DefaultStateFixture, ClearingWithoutAFileSucceeds)
{
    auto processor = makeProcessor();
    // Having nothing to remove counts as success.
    EXPECT_TRUE(processor->clearDefaultState());
    EXPECT_FALSE(processor->hasDefaultState());
}

TEST_F(DefaultStateFixture, SaveFailsWhenTheProductFolderCannotBeMade)
{
    // A plain file named .config stops the folders below it from being created.
    ASSERT_TRUE(home.folder.getChildFile(".config").replaceWithText("not a folder"));

    auto processor = makeProcessor();
    EXPECT_FALSE(processor->saveCurrentStateAsDefault());
    EXPECT_FALSE(processor->hasDefaultState());
}
void expectSameState(TeskShaperProcessor& actual, TeskShaperProcessor& expected)
{
    EXPECT_EQ(actual.selectedBand.load(), expected.selectedBand.load());
    expectRawValuesEqual(rawValues(actual), rawValues(expected));
}

// What a user saved: every parameter at a random value, Mid's depth at 0.8, High selected.
std::unique_ptr<juce::XmlElement> userState(juce::Random& random)
{
    auto source = makeProcessor();
    randomise(*source, random);
    // A fixed 0.8 lets a round trip tell a loaded state from factory defaults.
    parameter(*source, "shaper_depth_mid").setValueNotifyingHost(0.8f);
    source->selectedBand = 2;
    return xmlOf(stateOf(*source));
}

// An older version's state: the parameters it had, at the user's values.
std::unique_ptr<juce::XmlElement> olderState(juce::Random& random, int newestVersionHint)
{
    auto xml = userState(random);
    auto processor = makeProcessor();

    // This processor only lists ids and version hints. With hint 1, sc_source, sc_split and
    // sc_size (hint 2) and sc_midi_note (hint 3) are removed, per the layout tests' hints.
    for (auto* p : processor->getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter&>(*p).getParameterID();

        if (p->getVersionHint() > newestVersionHint)
            xml->removeChildElement(xml->getChildByAttribute("id", id), true);
    }

    return xml;
}

std::string oneLine(const juce::XmlElement& xml)
{
    // One line without the <?xml?> header, so the first '>' in the text closes the root's start
    // tag.
    return xml.toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

// Attributes JUCE would not write (quoted with apostrophes, named as JUCE reads blocks),
// added to the root's start tag; JUCE writes every '>' in a value as "&gt;".
std::string withRootAttributes(std::string text, const std::string& attributes)
{
    // Inserts just before the first '>', so the root must have children: in a self-closing root
    // the text would fall between '/' and '>'.
    return text.insert(text.find('>'), attributes);
}

std::string withFirstChildren(std::string text, const std::string& children)
{
    // Inserts right after the root's start tag, so the new children come first.
    return text.insert(text.find('>') + 1, children);
}

std::string doubleQuotes(std::size_t count)
{
    // One attribute x, quoted with apostrophes and holding count double quotes; at six characters
    // each, 44,000 save as 264,000.
    return " x='" + std::string(count, '"') + "'";
}

std::string versionZeroWithEmptyChildren(int count)
{
    // No stateVersion, so version 0 with unsuffixed sidechain ids; the count empty children add
    // bulk but no parameter.
    std::string text = "<TeskShaperState selectedBand=\"0\">";
    text += param("sc_filter", "-0.5").toStdString() + param("sc_source", "1").toStdString();
    text += param("shaper_depth_mid", "0.8").toStdString();

    for (int i = 0; i < count; ++i)
        text += "<a/>";

    return text + "</TeskShaperState>";
}

// Every state the reader takes, this version saves a state that it takes again: host
// projects and presets and the default state file keep what the user set.
TEST_F(DefaultStateFixture, EveryLoadedStateSavesAStateThatLoadsBack)
{
    // With selectedBand removed, stateVersion is the root's only attribute, so 255 more make 256.
    auto withoutSelectedBand = userState(random);
    withoutSelectedBand->removeAttribute("selectedBand");
    std::string rootAttributes;

    for (int i = 0; i < 255; ++i)
        rootAttributes += " a" + std::to_string(i) + "=\"\"";

    // Version 0 shape: hint-2 and later parameters removed, no stateVersion, and the unsuffixed
    // sidechain ids put in front.
    auto versionZero = olderState(random, 1);
    versionZero->removeAttribute("stateVersion");
    versionZero->prependChildElement(juce::parseXML(param("sc_source", "1")).release());
    versionZero->prependChildElement(juce::parseXML(param("sc_filter", "0.3")).release());
    versionZero->prependChildElement(juce::parseXML(param("sc_sensitivity", "0.7")).release());

    // Version 1 shape: only parameters of hint 3 and above are removed.
    auto versionOne = olderState(random, 2);
    versionOne->setAttribute("stateVersion", 1);

    const std::pair<const char*, std::string> cases[]{
        // JUCE writes each '"' as six characters: 44 KB of them save as 275 KB.
        {"44 KB of double quotes", withRootAttributes(oneLine(*userState(random)), doubleQuotes(44000))},
        // The save adds "selectedBand" as the 257th.
        {"256 root attributes", withRootAttributes(oneLine(*withoutSelectedBand), rootAttributes)},
        {"version 0 with 64,000 empty children", versionZeroWithEmptyChildren(64000)},
        // JUCE's own reader would make it a block of (size_t) -1 bytes and throw.
        {"a block of -1 bytes", withRootAttributes(oneLine(*userState(random)), " base64:x=\"-1.\"")},
        {"ordinary version 0", oneLine(*versionZero)},
        {"ordinary version 1", oneLine(*versionOne)},
    };

    auto roundTrip = [](const std::string& text) {
        // The checker must accept every text, so each case exercises a state the reader takes. A
        // fatal assertion here returns from the lambda only, and the loop goes on to the next
        // case.
        ASSERT_TRUE(shaper::SafeXml::check(text).wasOk()) << shaper::SafeXml::check(text).getErrorMessage();

        auto loaded = makeProcessor();
        load(*loaded, wrapped(text));
        // Each case carries Mid depth 0.8, from userState or an explicit PARAM, which tells a load
        // from a refusal.
        ASSERT_NEAR(rawValue(*loaded, "shaper_depth_mid"), 0.8f, 1e-6f) << "the state was not loaded";

        auto reloaded = makeProcessor();
        // The host path: saved bytes loaded into a new processor must match.
        load(*reloaded, stateOf(*loaded));
        expectSameState(*reloaded, *loaded);

        // The file path: saved as default and picked up by a new processor's constructor.
        ASSERT_TRUE(loaded->saveCurrentStateAsDefault());
        auto fresh = makeProcessor(true);
        expectSameState(*fresh, *loaded);
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE(what);
        roundTrip(text);
    }
}

// What a newer version adds to its state (a setting, a block of its own, a parameter, a
// subtree) has to come back when a project goes through this version and back. It stays
// as it came while the saved state can hold it, and goes as a whole when it cannot.
TEST_F(DefaultStateFixture, ANewerVersionsExtrasStayWhileTheSavedStateCanHoldThem)
{
    auto newerXml = userState(random);
    // Version 3 marks the state as newer, so no migration touches it.
    newerXml->setAttribute("stateVersion", 3);
    // Adds two root attributes and, as first children, an unknown parameter and a subtree.
    const auto newer = withFirstChildren(
        withRootAttributes(oneLine(*newerXml), " uiScale=\"1.25\" base64:layout=\"200000.\""),
        param("shaper_tilt_mid", "0.3").toStdString()
            + "<MIDI_MAP><ENTRY cc=\"7\" target=\"shaper_depth_mid\"/></MIDI_MAP>");

    auto expectExtras = [](const juce::XmlElement& saved, bool kept) {
        EXPECT_EQ(saved.getStringAttribute("uiScale"), kept ? "1.25" : "");
        EXPECT_EQ(saved.getStringAttribute("base64:layout"), kept ? "200000." : "");
        EXPECT_EQ(saved.getChildByAttribute("id", "shaper_tilt_mid") != nullptr, kept);
        const auto* map = saved.getChildByName("MIDI_MAP");
        EXPECT_EQ(map != nullptr && map->getChildByName("ENTRY") != nullptr, kept);
        // x is only in the oversized case and is never saved.
        EXPECT_FALSE(saved.hasAttribute("x"));
    };

    for (const bool fits : {true, false})
    {
        SCOPED_TRACE(fits ? "fits" : "with 44 KB of double quotes");
        auto loaded = makeProcessor();
        // The second round adds the 44 KB attribute, pushing the save past what it can hold.
        load(*loaded, wrapped(fits ? newer : withRootAttributes(newer, doubleQuotes(44000))));
        ASSERT_NEAR(rawValue(*loaded, "shaper_depth_mid"), 0.8f, 1e-6f);

        // Left behind at the load, not only out of each save.
        EXPECT_EQ(loaded->apvts.state.getNumChildren(), ParameterIDs::kTotalParameters + (fits ? 2 : 0));
        EXPECT_EQ(loaded->apvts.state.hasProperty("uiScale"), fits);

        const auto saved = xmlOf(stateOf(*loaded));
        ASSERT_NE(saved, nullptr);
        expectExtras(*saved, fits);

        ASSERT_TRUE(loaded->saveCurrentStateAsDefault());
        const auto file = juce::parseXML(shaper::SettingsIO::defaultStateFile());
        ASSERT_NE(file, nullptr);
        expectExtras(*file, fits);
    }
}

// JUCE's parameter state takes a parameter's value from any child that carries its id, and
// the default state file indents a wrapped attribute to its element's name. When Mid's depth
// takes a longer text, this element's last attribute wraps behind 150,000 spaces: the state
// that fits at the load would not fit the default state file then. The load sees it coming
// and leaves the element out of both saves.
TEST_F(DefaultStateFixture, ValuesChangedAfterTheLoadStillSave)
{
    // An element name of n plus 150,000 characters.
    const std::string name = "n" + std::string(150000, 'x');
    const std::string text = "<TeskShaperState stateVersion=\"2\" selectedBand=\"0\"><" + name
                             + " id=\"shaper_depth_mid\" a=\"" + std::string(20, 'a') + "\" value=\"0\" b=\""
                             + std::string(40, 'b') + "\"/></TeskShaperState>";

    auto loaded = makeProcessor();
    load(*loaded, wrapped(text));
    // Changes the value's text after the load, the case the comment above describes.
    parameter(*loaded, "shaper_depth_mid").setValueNotifyingHost(0.8f);
    EXPECT_EQ(xmlOf(stateOf(*loaded))->getChildByName(name), nullptr) << "the element went at the load";

    ASSERT_TRUE(loaded->saveCurrentStateAsDefault());
    EXPECT_EQ(juce::parseXML(shaper::SettingsIO::defaultStateFile())->getChildByName(name), nullptr);
    auto fresh = makeProcessor(true);
    expectSameState(*fresh, *loaded);
    EXPECT_NEAR(rawValue(*fresh, "shaper_depth_mid"), 0.8f, 1e-6f);
}
// JUCE writes a value's text by its magnitude: a negative curvature
// of magnitude 1e-5 to 1e-4 takes the most characters, and none takes more.
TEST(PluginState, NoValueTakesALongerTextThanTheLongest)
{
    auto processor = makeProcessor();
    int longest = 0;

    for (auto* p : processor->getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);

        // 2001 evenly spaced normalised positions per parameter, both ends included.
        for (int k = 0; k <= 2000; ++k)
        {
            const float value = ranged.convertFrom0to1(static_cast<float>(k) / 2000.0f);
            longest = std::max(longest, juce::var(value).toString().length());
        }
    }

    // Every float of magnitude 1e-7 to 1e5, both signs, in steps of a few thousand.
    for (const float sign : {1.0f, -1.0f})
    {
        // For positive floats the bit pattern grows with the magnitude, so stepping the integer by
        // 4099 walks magnitudes upward from 1e-7 to 1e5.
        for (auto bits = std::bit_cast<uint32_t>(1.0e-7f); bits <= std::bit_cast<uint32_t>(1.0e5f); bits += 4099)
        {
            const float value = sign * std::bit_cast<float>(bits);
            longest = std::max(longest, juce::var(value).toString().length());
        }
    }

    // kLongestValueText must match the longest length found here.
    EXPECT_EQ(longest, static_cast<int>(shaper::StateText::kLongestValueText.size()));
    EXPECT_EQ(juce::var(-1.2345679e-5f).toString().length(), longest);
}

// Every parameter to the value whose text is longest among a sweep of its range.
void moveToLongTexts(TeskShaperProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        const auto& ranged = dynamic_cast<juce::RangedAudioParameter&>(*p);
        float chosen = 0.0f;
        int longest = -1;
        // The normalised positions of ±1.2345679e-5, the value the previous test finds longest,
        // are tried besides the grid.
        const float candidates[] = {ranged.convertTo0to1(-1.2345679e-5f), ranged.convertTo0to1(1.2345679e-5f)};

        // k 0 to 200 walk the grid, and k 201 and 202 pick the two candidates.
        for (int k = 0; k <= 200 + 2; ++k)
        {
            const float normalised = k <= 200 ? static_cast<float>(k) / 200.0f : candidates[k - 201];
            const int length = juce::var(ranged.convertFrom0to1(normalised)).toString().length();

            // A strict > keeps the first position of the longest length.
            if (length > longest)
            {
                longest = length;
                chosen = normalised;
            }
        }

        p->setValueNotifyingHost(chosen);
    }
}

// What a state carries beside the parameters and the selected band either stays at every
// later save, to the host and to the default state file, whatever values the user then
// sets, or goes as a whole at the load. A value the loaded state lacked gets its attribute
// when it changes (32 characters at most), so it has to be counted in full.
TEST_F(DefaultStateFixture, ExtrasStayAtEverySaveOrGoAtTheLoad)
{
    // A version 2 state whose root carries an attribute of size e's plus the given children.
    const auto withExtraOf = [](const std::string& children, std::size_t size) {
        return "<TeskShaperState stateVersion=\"2\" selectedBand=\"1\" extra=\"" + std::string(size, 'e') + "\">"
               + children + "</TeskShaperState>";
    };

    std::string everyValue;
    const auto reference = makeProcessor();
    for (auto* p : reference->getParameters())
        everyValue += param(dynamic_cast<juce::RangedAudioParameter&>(*p).getParameterID(), "0").toStdString();

    // id plus 255 attributes make 256, with no value.
    std::string manyAttributes = "<PARAM id=\"shaper_depth_mid\"";
    for (int i = 0; i < 255; ++i)
        manyAttributes += " a" + std::to_string(i) + "=\"\"";
    manyAttributes += "/>";

    const std::pair<const char*, std::string> children[]{
        {"no parameters", ""},
        {"every parameter at 0", everyValue},
        {"a parameter of 256 attributes without its value", manyAttributes},
    };

    for (const auto& [what, childText] : children)
    {
        // Loads a state with an extra of that size and reports whether the tree kept it; childText
        // is copied into the lambda.
        const auto keptAtTheLoad = [&, childText = childText](std::size_t size) {
            auto loaded = makeProcessor();
            load(*loaded, wrapped(withExtraOf(childText, size)));
            return loaded->apvts.state.hasProperty("extra");
        };

        // The largest extra the load keeps, if any.
        const bool keepsAny = keptAtTheLoad(0);
        // Binary search: kept holds a size the load keeps, and dropped starts at kMaxBytes as one
        // it drops. kept 0 and dropped 100 would test 50 first.
        std::size_t kept = 0, dropped = shaper::SafeXml::kMaxBytes;
        // Stops when the two are adjacent, leaving kept as the largest size that is kept.
        while (keepsAny && dropped - kept > 1)
        {
            const auto middle = (kept + dropped) / 2;
            (keptAtTheLoad(middle) ? kept : dropped) = middle;
        }

        // 0, the boundary, and one past it.
        for (const auto size : {std::size_t{0}, kept, dropped})
        {
            SCOPED_TRACE(std::string(what) + ", an extra of " + std::to_string(size) + " characters");
            auto loaded = makeProcessor();
            load(*loaded, wrapped(withExtraOf(childText, size)));
            const bool keptExtra = loaded->apvts.state.hasProperty("extra");
            // When even size 0 is dropped, every size expects no extra.
            EXPECT_EQ(keptExtra, keepsAny && size <= kept);
            // The longest value texts make each save as large as any user values could.
            moveToLongTexts(*loaded);

            const auto hostState = stateOf(*loaded);
            const auto saved = xmlOf(hostState);
            ASSERT_NE(saved, nullptr);
            EXPECT_EQ(saved->hasAttribute("extra"), keptExtra) << "in the host's state";

            ASSERT_TRUE(loaded->saveCurrentStateAsDefault());
            const auto file = juce::parseXML(shaper::SettingsIO::defaultStateFile());
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(file->hasAttribute("extra"), keptExtra) << "in the default state file";

            auto fromHost = makeProcessor();
            load(*fromHost, hostState);
            // Both the host bytes and the file must load back to the same band and values.
            expectSameState(*fromHost, *loaded);
            auto fromFile = makeProcessor(true);
            expectSameState(*fromFile, *loaded);
        }
    }
}
} // namespace
