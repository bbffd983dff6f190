/*
 * Checks how processors in one process share their preset library and update client through common
 * holders that live only while some processor does. Construction is expected to start no thread,
 * open no library and create no product folder; the library opens on the first openLibraryOnce
 * call, under an override root if one is set, and a failed open is recorded and never retried. The
 * preset host must round-trip all parameters and the selected band, and the default author must be
 * shared by every instance through the settings file and cut to kMaxAuthorChars. Each test builds
 * its processors inside a TemporaryHome.
 */
#include "PluginProcessor.h"
#include "SettingsIO.h"
#include "TemporaryHome.h"

#include <preset_file.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<TeskShaperProcessor> makeProcessor()
{
    // The flag is a static member, so it is set before each construction and every processor made
    // here starts with it false.
    TeskShaperProcessor::loadUserDefaultState = false;
    return std::make_unique<TeskShaperProcessor>();
}

std::size_t threadsOfThisProcess()
{
    // Counts the entries of /proc/self/task, one per thread on Linux; the directory_iterator
    // constructor throws if that folder is absent.
    const std::filesystem::directory_iterator tasks("/proc/self/task");
    return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

std::vector<float> parameterValues(TeskShaperProcessor& processor)
{
    // Values follow the order of getParameters, so vectors from two processors compare element by
    // element; the dynamic_cast to a reference throws std::bad_cast for a parameter that is not a
    // RangedAudioParameter.
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
    {
        const auto& id = dynamic_cast<juce::RangedAudioParameter&>(*parameter).getParameterID();
        values.push_back(processor.apvts.getRawParameterValue(id)->load());
    }
    return values;
}

/** Points the preset library at a folder of the test's own while it lives. */
class PresetRootOverride
{
public:
    // The destructor resets the static override to an empty juce::File, so the override lasts for
    // the test's scope only; copying is deleted so no second object can clear it early.
    explicit PresetRootOverride(const juce::File& folder) { shaper::SharedPresets::presetRootOverride = folder; }
    ~PresetRootOverride() { shaper::SharedPresets::presetRootOverride = juce::File(); }

    PresetRootOverride(const PresetRootOverride&) = delete;
    PresetRootOverride& operator=(const PresetRootOverride&) = delete;
};

TEST(SharedServices, ProcessorsOfOneProcessShareOneLibraryAndOneUpdateClient)
{
    const TemporaryHome home;
    auto first = makeProcessor();
    auto second = makeProcessor();

    // Equal addresses show both processors reach one library object and one client.
    EXPECT_EQ(&first->sharedPresets->library, &second->sharedPresets->library);
    EXPECT_EQ(first->sharedUpdateClient->client.get(), second->sharedUpdateClient->client.get());
    ASSERT_NE(first->sharedUpdateClient->client, nullptr);

    // Opened through the first processor but read through the second, which works only because the
    // library is shared.
    first->sharedPresets->openLibraryOnce();
    auto& library = second->sharedPresets->library;
    ASSERT_TRUE(library.isOpen()) << library.lastError();
    first.reset();

    // The first instance going away leaves the library open for the second.
    EXPECT_TRUE(library.isOpen());
    tesk::db::PresetDocument document;
    document.meta.name = "Kept";
    EXPECT_TRUE(library.save(document, {}).success) << library.lastError();
    EXPECT_EQ(library.count(), 1);
    // The flag was set by the first processor's call yet is read through the second, so it too
    // lives in the shared holder.
    EXPECT_TRUE(second->sharedPresets->libraryOpenAttempted);

    // The last one takes the holders with it; the next instance starts afresh.
    second.reset();
    const auto third = makeProcessor();
    EXPECT_FALSE(third->sharedPresets->libraryOpenAttempted);
    EXPECT_FALSE(third->sharedPresets->library.isOpen());
}

TEST(SharedServices, ConstructingAProcessorOpensScansAndFetchesNothing)
{
    const TemporaryHome home;
    // Two processors are built after this count, so neither the first construction of the shared
    // holders nor their reuse may start a thread.
    const auto threadsBefore = threadsOfThisProcess();

    const auto first = makeProcessor();
    const auto second = makeProcessor();

    EXPECT_EQ(threadsOfThisProcess(), threadsBefore);

    const auto& presets = *first->sharedPresets;
    EXPECT_FALSE(presets.library.isOpen());
    EXPECT_FALSE(presets.libraryOpenAttempted);
    const auto scan = presets.library.scanStatus();
    EXPECT_FALSE(scan.running);
    EXPECT_EQ(scan.scansCompleted, 0u);
    EXPECT_EQ(first->sharedUpdateClient->client->snapshot().state, tesk::ui::update::CheckState::idle);

    // The folder's absence shows construction wrote nothing to disk there.
    EXPECT_FALSE(shaper::SettingsIO::productDir().exists());
}

TEST(SharedServices, TheRootOverrideHoldsTheIndexAndThePresets)
{
    const TemporaryHome home;
    const auto root = home.folder.getChildFile("elsewhere");
    const PresetRootOverride override(root);

    const auto processor = makeProcessor();
    processor->sharedPresets->openLibraryOnce();
    auto& library = processor->sharedPresets->library;
    ASSERT_TRUE(library.isOpen()) << library.lastError();

    tesk::db::PresetDocument document;
    document.meta.name = "Here";
    const auto saved = library.save(document, {});
    ASSERT_TRUE(saved.success) << saved.error;

    // The index and the preset both land under the override root: a preset named Here is saved as
    // presets/Here.tkshaperpreset, and the default product folder is never created.
    EXPECT_TRUE(root.getChildFile("tesk.db").existsAsFile());
    EXPECT_EQ(juce::File(saved.path), root.getChildFile("presets").getChildFile("Here.tkshaperpreset"));
    EXPECT_FALSE(shaper::SettingsIO::productDir().exists());
}

TEST(SharedServices, TheFirstOpenWorksOnAFreshInstall)
{
    const TemporaryHome home;
    const auto processor = makeProcessor();
    auto& presets = *processor->sharedPresets;
    // Starting with no product folder, the open itself must create the folder and the index file.
    ASSERT_FALSE(shaper::SettingsIO::productDir().exists());

    presets.openLibraryOnce();
    EXPECT_TRUE(presets.libraryOpenAttempted);
    EXPECT_FALSE(presets.libraryOpenFailed);
    EXPECT_TRUE(presets.library.isOpen()) << presets.library.lastError();
    EXPECT_TRUE(shaper::SettingsIO::productDir().getChildFile("tesk.db").existsAsFile());
}

TEST(SharedServices, AFailedOpenIsRecordedAndNotRetried)
{
    const TemporaryHome home;
    const auto blocker = home.folder.getChildFile("a-file");
    // A regular file at the root path cannot serve as a folder, so the open fails.
    ASSERT_TRUE(blocker.replaceWithText("not a folder"));
    const PresetRootOverride override(blocker);

    const auto processor = makeProcessor();
    auto& presets = *processor->sharedPresets;
    presets.openLibraryOnce();
    EXPECT_TRUE(presets.libraryOpenAttempted);
    EXPECT_TRUE(presets.libraryOpenFailed);

    // Even once the way is clear, this process does not try again.
    ASSERT_TRUE(blocker.deleteFile());
    presets.openLibraryOnce();
    EXPECT_FALSE(presets.library.isOpen());
}

TEST(SharedServices, PresetHostStateRoundTripsEveryParameterAndTheSelectedBand)
{
    const TemporaryHome home;
    const auto source = makeProcessor();
    // A fixed seed makes the random normalised values the same on every run.
    juce::Random random(77);
    for (auto* parameter : source->getParameters())
        parameter->setValueNotifyingHost(random.nextFloat());
    source->selectedBand = 0;

    const auto bytes = source->presetHost.captureState();
    ASSERT_FALSE(bytes.empty());

    const auto target = makeProcessor();
    target->presetHost.applyState(bytes);
    EXPECT_EQ(parameterValues(*target), parameterValues(*source));
    EXPECT_EQ(target->selectedBand.load(), 0);

    // Applying what was captured changes nothing.
    const auto before = parameterValues(*target);
    // State captured from the target and applied back to it must be a fixed point.
    target->presetHost.applyState(target->presetHost.captureState());
    EXPECT_EQ(parameterValues(*target), before);
    EXPECT_EQ(target->selectedBand.load(), 0);
}

TEST(SharedServices, AuthorUsedIsTheNextDefaultInEveryInstance)
{
    const TemporaryHome home;
    const auto first = makeProcessor();
    EXPECT_EQ(first->presetHost.defaultAuthor(), "");

    // The setting is given as UTF-8 bytes and read back as a juce::String decoded from UTF-8, so
    // the bytes survive the settings file.
    first->presetHost.authorUsed("Zo\xc3\xab");
    EXPECT_EQ(first->presetHost.defaultAuthor(), "Zo\xc3\xab");
    EXPECT_EQ(shaper::SettingsIO::loadPresetAuthor(), juce::String::fromUTF8("Zo\xc3\xab"));

    // Another instance, or the next session, reads it from the settings file.
    const auto second = makeProcessor();
    EXPECT_EQ(second->presetHost.defaultAuthor(), "Zo\xc3\xab");

    second->presetHost.authorUsed("Ana");
    // The first instance sees the second's change, so defaultAuthor does not return a value held
    // per instance.
    EXPECT_EQ(first->presetHost.defaultAuthor(), "Ana");
}

// The author of a shared preset can be any length; as the default author it goes into the
// settings file and into every preset saved after it.
TEST(SharedServices, TheDefaultAuthorKeepsToThePresetLimit)
{
    const TemporaryHome home;
    const auto processor = makeProcessor();
    auto& host = processor->presetHost;
    // A width saved first shows that writing the author keeps the other settings.
    ASSERT_TRUE(shaper::SettingsIO::saveEditorWidth(1224));
    const std::string limited(tesk::db::kMaxAuthorChars, 'm');

    // A 300 KiB name comes back cut to kMaxAuthorChars, and the settings file stays under 1024
    // bytes.
    host.authorUsed(std::string(300 * 1024, 'm'));
    EXPECT_EQ(host.defaultAuthor(), limited);
    EXPECT_EQ(shaper::SettingsIO::loadEditorWidth(), 1224) << "the other settings survive";
    EXPECT_LT(shaper::SettingsIO::settingsFile().getSize(), 1024);

    // One an older version saved.
    ASSERT_TRUE(shaper::SettingsIO::savePresetAuthor(juce::String::repeatedString("m", 200 * 1024)));
    EXPECT_EQ(host.defaultAuthor(), limited);
}
} // namespace
