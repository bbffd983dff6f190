/*
 * Shared fixture for the preset browser view tests. Each test gets a PresetLibrary over its own
 * temporary folder, a RecordingHost that logs what the browser asks of the plug-in, a clock value
 * that tests set by hand, and a PresetBrowser built over all three. Members are declared in
 * dependency order (root, fileSystem, library, host, clock, browser), so each one exists before
 * the next uses it. SetUp opens the library, and the destructor drops the browser before deleting
 * the folder. Helpers save presets through the library or write factory files and wait for a scan,
 * then drive the browser by ticking its clock.
 */
#pragma once

#include "UiTestSupport.h"

#include <tesk_ui_presets/tesk_ui_presets.h>

#include <preset_file.h>
#include <preset_library.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tesk::uitest
{
using tesk::db::PresetRow;
using tesk::ui::presets::PresetBrowser;

/** The plug-in side of the preset UI, recorded. */
class RecordingHost : public tesk::ui::presets::PresetHost
{
public:
    // Counts each capture and returns the fixed state bytes, so tests can see how often the
    // browser asked for the plug-in's state.
    std::vector<std::uint8_t> captureState() override
    {
        ++captures;
        return state;
    }

    // Keeps a copy of each applied state. Tests compare these with what a load should pass: {22,
    // 42} for a preset saved with stateByte 22.
    void applyState(std::span<const std::uint8_t> data) override
    {
        applied.emplace_back(data.begin(), data.end());
    }
    // Matches the product slug in the fixture's productConfig.
    std::string productSlug() const override { return "tesk-shaper"; }
    std::string pluginVersion() const override { return "2026.09.170"; }
    std::string defaultAuthor() const override { return author; }
    void presetLoaded(const std::string& name) override { loadedNames.push_back(name); }
    void authorUsed(const std::string& used) override { usedAuthors.push_back(used); }

    // Returned by captureState; these bytes differ from the {stateByte, 42} data of saved
    // documents.
    std::vector<std::uint8_t> state{7, 8, 9};
    // Returned by defaultAuthor; tests may overwrite it before acting.
    std::string author = "Host Author";
    int captures = 0;
    std::vector<std::vector<std::uint8_t>> applied;
    std::vector<std::string> loadedNames;
    std::vector<std::string> usedAuthors;
};

/** A real preset library in a temporary folder, a recording host, a stepped clock and a
    1000 x 600 browser over them (stacked layout), owned the way an editor owns it. */
class PresetBrowserFixture : public ::testing::Test
{
protected:
    // Fixes the browser at 1000 x 600, a size the layout tests expect to be stacked.
    PresetBrowserFixture() { browser->setBounds(0, 0, 1000, 600); }

    // Resets the browser before removing the folder. The error_code overload of remove_all reports
    // failures instead of throwing, so teardown does not throw on a leftover file.
    ~PresetBrowserFixture() override
    {
        browser.reset();
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Opening the library in SetUp lets ASSERT_TRUE stop the test and print the library's error
    // text.
    void SetUp() override { ASSERT_TRUE(library.open()) << library.lastError(); }

    // Creates a unique folder under the system temp directory. mkdtemp rewrites the trailing
    // XXXXXX in place, which is why it gets the string's own buffer. This runs in a member
    // initialiser before any test body, so failure aborts rather than using a gtest assertion.
    static std::string makeTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tesk-browser-view-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        return pattern;
    }

    // Builds an unsaved document with data always {stateByte, 42}. Tests identify which preset was
    // loaded by the first byte the host receives.
    static tesk::db::PresetDocument document(const std::string& name, std::vector<std::string> tags = {},
                                             const std::string& author = {}, std::uint8_t stateByte = 1)
    {
        tesk::db::PresetDocument preset;
        preset.meta.name = name;
        preset.meta.author = author;
        preset.meta.tags = std::move(tags);
        preset.data = {stateByte, 42};
        return preset;
    }

    // Saves through the library and returns the path the library chose. A failed save is reported
    // with the library's error text, and whatever path the result holds is still returned.
    std::string save(const std::string& name, std::vector<std::string> tags = {},
                     const std::string& author = {}, std::uint8_t stateByte = 1)
    {
        const auto result = library.save(document(name, std::move(tags), author, stateByte), {});
        EXPECT_TRUE(result.success) << result.error;
        return result.path;
    }

    /** A preset file in the factory folder, indexed by a scan. */
    std::string saveFactory(const std::string& name, std::vector<std::string> tags = {})
    {
        // The preset gets author Factory and the product slug. Its file goes in presets/Factory;
        // after a scan, tests expect that row to be marked isFactory.
        auto preset = document(name, std::move(tags), "Factory");
        preset.meta.product = "tesk-shaper";
        const auto folder = std::filesystem::path(root) / "presets" / "Factory";
        std::filesystem::create_directories(folder);
        const auto path = (folder / (name + ".tkshaperpreset")).string();
        juce::File(path).replaceWithText(juce::String::fromUTF8(tesk::db::encodeTkPreset(preset).c_str()));

        scanAndWait();
        EXPECT_TRUE(library.byPath(path).has_value()) << "the scan indexed " << path;
        return path;
    }

    /** One scan of the preset folders by the library's indexer, waited for. */
    void scanAndWait()
    {
        // Records the completed count before the request, so a scan that finished earlier cannot
        // end the wait.
        const auto before = library.scanStatus().scansCompleted;
        library.requestScan();
        // Polls every 10 ms for up to 500 attempts, about five seconds. It then records a failure
        // without stopping the test.
        for (int attempt = 0; attempt < 500; ++attempt)
        {
            const auto status = library.scanStatus();
            // Both conditions must hold, so the wait ends only after a scan that completed after
            // the request.
            if (!status.running && status.scansCompleted > before)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the scan did not finish";
    }

    /** One editor tick at `time` on the browser's clock. */
    void tickAt(juce::int64 time)
    {
        // The browser reads this member through the lambda it was given at construction, so
        // setting it before tick moves the browser's time.
        clock = time;
        browser->tick();
    }

    // Ticks without moving time, so the browser picks up library changes such as new saves.
    void refresh() { tickAt(clock); }

    void select(int row)
    {
        // Sets the model's selection, then pushes it to the list, so the two agree the way the
        // tests check.
        browser->model.selected = row;
        browser->syncListSelection();
    }

    // at() throws on an index outside the rows instead of reading past them.
    const PresetRow& row(int index) const { return browser->model.rows.at((size_t)index); }
    // Returns the index of the first row whose name matches exactly, or -1 when none does.
    int rowIndexNamed(const std::string& name) const
    {
        const auto& rows = browser->model.rows;
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].name == name)
                return (int)i;
        return -1;
    }

    // Null when the list has no component for that row number, or when the component is some other
    // type.
    PresetBrowser::RowComponent* rowComponent(int index) const
    {
        return dynamic_cast<PresetBrowser::RowComponent*>(browser->list.getComponentForRowNumber(index));
    }

    juce::String status() const { return browser->statusLine().text; }
    bool statusIsError() const { return browser->statusLine().isError; }

    // Initialised before library because members are built in declaration order and library's
    // config reads root.
    const std::string root = makeTempFolder();
    tesk::ui::presets::JuceFileSystem fileSystem;
    tesk::db::PresetLibrary library{
        tesk::ui::presets::productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"}),
        fileSystem};
    RecordingHost host;
    // Tests move time by adding to this value, as in clock + 3001 in the delete tests.
    juce::int64 clock = 1'000'000;
    // Built last, so library, host and clock already exist. The lambda captures this and reads
    // clock on every call.
    std::unique_ptr<PresetBrowser> browser = std::make_unique<PresetBrowser>(
        library, host, tesk::ui::presets::PresetBrowserCopy{"PRESETS", "Tesk Shaper"},
        [this] { return clock; });
};
} // namespace tesk::uitest
