/*
 * Tests PresetBrowserController, the logic behind the preset browser panel. A fake clock and a
 * subclass that records each call the controller makes to its panel drive it. The fixture builds a
 * PresetLibrary on a GatedFileSystem over a fresh temporary folder, so a test can hold the
 * library's indexer inside a file read and see a scan still running. Tests drive the controller
 * through tick, searchTextChanged, toggleTagFilter, moveSelection and selectedRowsChanged. They
 * check when searches run, how the selection is kept in range, when status messages and delete
 * confirmation expire, the scan line's text, and tag colours.
 */
#include <tesk_ui_presets/tesk_ui_presets.h>

#include <preset_file.h>
#include <preset_library.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tesk::ui::presets
{
namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Built from UTF-8 bytes so comparisons match the controller's scan-line text.
const juce::String kEllipsis = juce::String::fromUTF8("\xe2\x80\xa6");
const juce::String kDot = juce::String::fromUTF8("\xc2\xb7");

/** Reads through to the real files, but can hold the indexer inside a read so a
    test sees a scan that is still running. */
class GatedFileSystem : public JuceFileSystem
{
public:
    // Each read counts itself as waiting and wakes waitForReader, then blocks while the gate is
    // closed. The count drops and the lock is released before the real read, so the read itself
    // runs unlocked.
    std::optional<std::vector<std::uint8_t>> readFile(const std::string& path) const override
    {
        std::unique_lock<std::mutex> lock(mutex);
        ++waiting;
        changed.notify_all();
        changed.wait(lock, [this] { return ! closed; });
        --waiting;
        lock.unlock();
        return JuceFileSystem::readFile(path);
    }

    // No notify is needed: held readers only wait for the gate to open.
    void close()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
    }

    // Wakes every reader held at the gate.
    void open()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = false;
        changed.notify_all();
    }

    bool waitForReader()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Gives up after 5 s and returns false if no reader reached the gate.
        return changed.wait_for(lock, 5s, [this] { return waiting > 0; });
    }

private:
    // Mutable because readFile is const.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    mutable int waiting = 0;
    // Starts open, so reads pass until a test closes the gate.
    bool closed = false;
};

// A host with a fixed product identity that captures no state and ignores every notification.
class NullHost : public PresetHost
{
public:
    std::vector<std::uint8_t> captureState() override { return {}; }
    void applyState(std::span<const std::uint8_t>) override {}
    std::string productSlug() const override { return "tesk-shaper"; }
    std::string pluginVersion() const override { return "2026.09.170"; }
    std::string defaultAuthor() const override { return {}; }
    void presetLoaded(const std::string&) override {}
    void authorUsed(const std::string&) override {}
};

/** The panel's side of each step, recorded. Like juce::ListBox, selecting a row
    calls straight back into selectedRowsChanged. */
class RecordingBrowser : public PresetBrowserController
{
public:
    using PresetBrowserController::PresetBrowserController;

    // The fake clock's time at each resultsChanged call, used as the moment each search ran.
    std::vector<juce::int64> searches;
    std::vector<int> shownRows;
    // Stays true only if every showSelection call arrived while suppressSelectionEvents was set.
    bool shownQuietly = true;
    int statusRepaints = 0;
    int deleteDisarms = 0;
    int focusRequests = 0;
    int colourPushes = 0;

private:
    void resultsChanged() override { searches.push_back(now()); }

    void showSelection(int row) override
    {
        shownRows.push_back(row);
        shownQuietly = shownQuietly && suppressSelectionEvents;
        // Calls straight back as juce::ListBox does, so the controller must recognise and ignore
        // its own echo.
        selectedRowsChanged(row);
    }

    void repaintBrowser() override {}
    void repaintStatus() override { ++statusRepaints; }
    void deleteDisarmed() override { ++deleteDisarms; }
    void tagColoursChanged() override { ++colourPushes; }
    void focusSearchBox() override { ++focusRequests; }
};

std::string makeTempFolder()
{
    std::string pattern = (fs::temp_directory_path() / "tesk-browser-XXXXXX").string();
    // Aborts rather than asserting: gtest's ASSERT macros need a void function, and this one runs
    // from a member initialiser that returns a string.
    if (mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

tesk::db::PresetLibraryConfig configAt(const std::string& root)
{
    return productConfig("tesk-shaper", "2026.09.170", juce::File(root), {".tkshaperpreset"});
}

tesk::db::PresetDocument documentNamed(const std::string& name, std::vector<std::string> tags = {})
{
    tesk::db::PresetDocument document;
    document.meta.name = name;
    document.meta.tags = std::move(tags);
    // Fixed state bytes, so each saved document has data.
    document.data = {1, 2, 3};
    return document;
}

std::vector<std::string> namesOf(const std::vector<tesk::db::PresetRow>& rows)
{
    std::vector<std::string> names;
    for (const auto& row : rows)
        names.push_back(row.name);
    return names;
}

class PresetBrowserControllerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(library.open()) << library.lastError(); }

    void TearDown() override
    {
        // An indexer still held in a read would never let the library go.
        fileSystem.open();
    }

    // The folder is removed in the destructor, which runs after TearDown has opened the gate.
    ~PresetBrowserControllerTest() override
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::string save(const std::string& name, std::vector<std::string> tags = {})
    {
        const auto result = library.save(documentNamed(name, std::move(tags)), {});
        EXPECT_TRUE(result.success) << result.error;
        return result.path;
    }

    void tickAt(juce::int64 time)
    {
        // Sets the clock before ticking, so the controller sees the new time during the tick.
        clock = time;
        browser.tick();
    }

    /** Ticks in real time until the browser searches again: changes made through
        another connection arrive through the library's throttled poll. */
    bool tickUntilSearched()
    {
        // Checks every 20 ms for up to 5 s, and returns true once a new search has been recorded.
        const auto before = browser.searches.size();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline)
        {
            browser.tick();
            if (browser.searches.size() > before)
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Declaration order matters. root exists before library's config is built from it, and
    // fileSystem before library takes it. clock exists before browser, whose clock function reads
    // it.
    const std::string root = makeTempFolder();
    GatedFileSystem fileSystem;
    tesk::db::PresetLibrary library{configAt(root), fileSystem};
    NullHost host;
    juce::int64 clock = 0;
    // The browser's clock returns the fixture's clock value, so tests set time exactly.
    RecordingBrowser browser{library, host, [this] { return clock; }};
};

TEST_F(PresetBrowserControllerTest, TypingSearchesOncePerPause)
{
    struct Keystroke
    {
        juce::int64 time;
        const char* text;
    };
    struct Case
    {
        const char* what;
        std::vector<Keystroke> keys;
        std::vector<juce::int64> searches;
        std::vector<std::string> names;
    };
    // The editor's timer ticks every 40 ms from 1000 here, so 1320 is a tick.
    const std::vector<Case> cases{
        {"five keystrokes 50 ms apart",
         {{1000, "a"}, {1050, "al"}, {1100, "alp"}, {1150, "alph"}, {1200, "alpha"}},
         {1320},
         {"Alpha"}},
        {"typed and deleted again", {{1000, "a"}, {1040, ""}}, {1160}, {"Alpha", "Beta"}},
        {"the text it already has", {{1000, ""}}, {}, {"Alpha", "Beta"}},
    };

    save("Alpha");
    save("Beta");

    // Each case starts at clock 0 with empty search text and a fresh refresh, then clears the
    // recorded searches.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        clock = 0;
        browser.searchTextChanged({});
        browser.refreshNow();
        browser.searches.clear();

        auto key = c.keys.begin();
        // Steps 10 ms at a time. Keystrokes are delivered at their times and ticks run at
        // multiples of 40. In the first two cases the search lands on the first tick 120 ms after
        // the last keystroke, 1200 to 1320 and 1040 to 1160; the tick 80 ms after does nothing.
        for (juce::int64 time = 1000; time <= 2000; time += 10)
        {
            clock = time;
            for (; key != c.keys.end() && key->time == time; ++key)
                browser.searchTextChanged(juce::String::fromUTF8(key->text));
            if (time % 40 == 0)
                browser.tick();
        }

        // One search per pause. Text equal to the current text searches never.
        EXPECT_EQ(browser.searches, c.searches);
        EXPECT_EQ(namesOf(browser.model.rows), c.names);
    }
}

TEST_F(PresetBrowserControllerTest, TogglingATagSearchesAtOnceInAnyLetterCase)
{
    save("Kick", {"Drums"});
    save("Pad", {"Ambient"});
    // The first tick loads the rows. Clearing afterwards leaves only searches caused by the
    // toggles.
    tickAt(0);
    browser.searches.clear();

    // The lower-case name matches the stored "Drums" tag. Toggling searches at once, without
    // waiting for a tick, and hands focus back to the search box.
    browser.toggleTagFilter("drums");
    EXPECT_EQ(browser.searches.size(), 1u);
    EXPECT_EQ(namesOf(browser.model.rows), std::vector<std::string>{"Kick"});
    EXPECT_EQ(browser.focusRequests, 1);

    // A different case of the same tag switches the same filter off.
    browser.toggleTagFilter("DRUMS");
    EXPECT_EQ(browser.searches.size(), 2u);
    EXPECT_TRUE(browser.model.activeTags.empty());
    EXPECT_EQ(namesOf(browser.model.rows), (std::vector<std::string>{"Kick", "Pad"}));

    // Suggestions come from the whole library, whatever the filter.
    browser.toggleTagFilter("Ambient");
    EXPECT_EQ(browser.knownTags(), (std::vector<std::string>{"Ambient", "Drums"}));
}

TEST_F(PresetBrowserControllerTest, AnotherConnectionsChangeRefreshesAndKeepsTheSelection)
{
    save("Bass");
    const auto keys = save("Keys");
    tickAt(0);
    // Rows are ordered Bass, Keys, so one step down selects Keys at row 1.
    browser.moveSelection(1);
    ASSERT_EQ(browser.model.selectedRow()->path, keys);

    // A second library on the same root with its own file system: a separate connection whose
    // changes this browser can see only through polling.
    JuceFileSystem otherFiles;
    tesk::db::PresetLibrary other{configAt(root), otherFiles};
    ASSERT_TRUE(other.open());

    // Nothing changed: ticks run no query, however much time passes.
    browser.searches.clear();
    // A large jump in time with no change anywhere runs no query.
    tickAt(100000);
    EXPECT_TRUE(browser.searches.empty());

    ASSERT_TRUE(other.save(documentNamed("Arp"), {}).success);
    ASSERT_TRUE(tickUntilSearched());
    EXPECT_EQ(namesOf(browser.model.rows), (std::vector<std::string>{"Arp", "Bass", "Keys"}));
    EXPECT_EQ(browser.totalCount, 3);
    // Arp sorts first, so Keys moves to row 2. The selection follows the preset's path, not the
    // row number.
    EXPECT_EQ(browser.model.selected, 2);
    EXPECT_EQ(browser.shownRows.back(), 2);

    std::string error;
    ASSERT_TRUE(other.remove(keys, error)) << error;
    ASSERT_TRUE(tickUntilSearched());
    EXPECT_EQ(namesOf(browser.model.rows), (std::vector<std::string>{"Arp", "Bass"}));
    EXPECT_EQ(browser.totalCount, 2);
    // With the selected Keys gone, the selection falls to row 0.
    EXPECT_EQ(browser.model.selected, 0);
    // The model records the library's change counter it reflects, so the next tick sees nothing
    // new.
    EXPECT_EQ(browser.model.libraryGeneration, library.changeCounter.load());
}

TEST_F(PresetBrowserControllerTest, MovingTheSelectionStaysInsideTheRows)
{
    struct Case
    {
        int from;
        int delta;
        int expected;
    };
    // Each case is a start row, a step and the expected row, with 5 rows. Results are held to
    // 0..4, INT_MAX and INT_MIN do not overflow, and a start of -1 or 7, outside the rows, moved
    // by 1 gives 0.
    const std::vector<Case> cases{
        {3, -10, 0}, {-1, 1, 0}, {3, 10, 4}, {2, 1, 3}, {0, -1, 0}, {4, INT_MAX, 4}, {3, INT_MIN, 0}, {7, 1, 0},
    };

    for (const auto* name : {"A", "B", "C", "D", "E"})
        save(name);
    tickAt(0);
    ASSERT_EQ(browser.model.rows.size(), 5u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " by " << c.delta);
        // Sets the selection directly so a case can start anywhere, even outside the rows.
        browser.model.selected = c.from;
        browser.moveSelection(c.delta);
        EXPECT_EQ(browser.model.selected, c.expected);
        EXPECT_EQ(browser.shownRows.back(), c.expected);
    }

    // The list's echo of the browser's own selection changes nothing.
    EXPECT_TRUE(browser.shownQuietly);
    // The suppression flag is cleared again after each move.
    EXPECT_FALSE(browser.suppressSelectionEvents);
    // Keyboard moves never ask for focus, unlike clicks in the list.
    EXPECT_EQ(browser.focusRequests, 0);
}

TEST_F(PresetBrowserControllerTest, EmptyResultsHaveNoSelection)
{
    // With no presets nothing can be selected, and the list is told -1.
    tickAt(0);
    EXPECT_EQ(browser.model.selected, -1);
    EXPECT_EQ(browser.shownRows.back(), -1);

    browser.moveSelection(1);
    EXPECT_EQ(browser.model.selected, -1);
    EXPECT_EQ(browser.shownRows.back(), -1);

    // A click on a row that does not exist leaves the selection at -1.
    browser.selectedRowsChanged(0);
    EXPECT_EQ(browser.model.selected, -1);
}

TEST_F(PresetBrowserControllerTest, ClicksInTheListSelectWithinTheRows)
{
    for (const auto* name : {"A", "B", "C"})
        save(name);
    tickAt(0);

    browser.selectedRowsChanged(1);
    EXPECT_EQ(browser.model.selected, 1);
    // A row past the end is held to the last row, 2.
    browser.selectedRowsChanged(9);
    EXPECT_EQ(browser.model.selected, 2);
    // -1 leaves the current selection in place.
    browser.selectedRowsChanged(-1);
    EXPECT_EQ(browser.model.selected, 2);
    // Typing goes on searching after a click in the list.
    EXPECT_EQ(browser.focusRequests, 3);
}

TEST_F(PresetBrowserControllerTest, StatusMessageShowsForFourSeconds)
{
    tickAt(5000);
    EXPECT_EQ(browser.statusLine().text, "0 presets");
    EXPECT_FALSE(browser.statusLine().isMessage);

    // A message replaces the count line and is marked as a message, not an error.
    browser.setStatus("Saved Alpha", false);
    auto line = browser.statusLine();
    EXPECT_EQ(line.text, "Saved Alpha");
    EXPECT_TRUE(line.isMessage);
    EXPECT_FALSE(line.isError);

    // Set at 7000, the error is still shown at 10999 and gone at 11000: 4000 ms.
    clock = 7000;
    browser.setStatus("Nothing selected", true);
    clock = 10999;
    line = browser.statusLine();
    EXPECT_EQ(line.text, "Nothing selected");
    EXPECT_TRUE(line.isError);

    clock = 11000;
    EXPECT_EQ(browser.statusLine().text, "0 presets");

    const auto repaints = browser.statusRepaints;
    tickAt(11000);
    // At 11000 the message no longer shows, but the deadline is only cleared, with one status
    // repaint, on a tick strictly after it: at 11001.
    EXPECT_EQ(browser.statusUntil, 11000);
    tickAt(11001);
    EXPECT_EQ(browser.statusUntil, 0);
    EXPECT_EQ(browser.statusRepaints, repaints + 1);
}

TEST_F(PresetBrowserControllerTest, ScanLineCountsPresetsAndWhatIsShown)
{
    tickAt(0);
    // The count reads "1 preset" in the singular and "presets" otherwise.
    EXPECT_EQ(browser.scanLine(), "0 presets");

    save("Alpha", {"Lead"});
    tickAt(40);
    EXPECT_EQ(browser.scanLine(), "1 preset");

    save("Beta");
    tickAt(80);
    EXPECT_EQ(browser.scanLine(), "2 presets");

    browser.searchTextChanged("alp");
    // Typed at 80, searched by the tick at 200, 120 ms later. The shown count is added only when
    // it differs from the total.
    tickAt(200);
    EXPECT_EQ(browser.scanLine(), "2 presets  " + kDot + "  1 shown");

    browser.searchTextChanged("");
    browser.toggleTagFilter("lead");
    // A tag toggle searches at once, so the line is current without a tick.
    EXPECT_EQ(browser.scanLine(), "2 presets  " + kDot + "  1 shown");
}

TEST_F(PresetBrowserControllerTest, ScanLineFollowsARunningScan)
{
    const auto folder = fs::path(root) / "presets";
    fs::create_directories(folder);
    // Two valid encoded presets and one file that is not JSON, written straight into the presets
    // folder without going through the library.
    for (const auto* name : {"One", "Two"})
        std::ofstream(folder / (std::string(name) + ".tkshaperpreset"), std::ios::binary)
            << tesk::db::encodeTkPreset({{"tesk-shaper", "2026.09.170", name, "", "", {}}, {1}});
    const auto broken = (folder / "Broken.tkshaperpreset").string();
    std::ofstream(broken, std::ios::binary) << "not json";

    tickAt(0);
    // With the gate closed, the scan's indexer stops inside its first read. waitForReader confirms
    // it got there.
    fileSystem.close();
    library.requestScan();
    ASSERT_TRUE(fileSystem.waitForReader());

    const auto repaints = browser.statusRepaints;
    // A tick during the scan repaints the status line once.
    tickAt(40);
    EXPECT_EQ(browser.statusRepaints, repaints + 1);
    const auto seen = library.scanStatus().filesSeen;
    // While scanning, the line shows the files seen so far, taken from the library's scan status.
    EXPECT_EQ(browser.scanLine(), "Scanning" + kEllipsis + "  " + juce::String(seen) + " found");

    fileSystem.open();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Polls every 5 ms for up to 5 s for the scan to finish once the gate opens.
    while (library.scanStatus().running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(library.scanStatus().running);

    tickAt(80);
    EXPECT_EQ(browser.totalCount, 2);
    // After the scan, both valid presets are counted and the line names the broken file.
    EXPECT_EQ(browser.scanLine(), "2 presets  " + kDot + "  not a preset: " + juce::String(broken));
}

TEST_F(PresetBrowserControllerTest, WhileAScanWritesTheResultsFollowItOncePerIntervalAndAtItsEnd)
{
    const auto folder = fs::path(root) / "presets";
    fs::create_directories(folder);
    std::ofstream(folder / "Found.tkshaperpreset", std::ios::binary)
        << tesk::db::encodeTkPreset({{"tesk-shaper", "2026.09.170", "Found", "", "", {}}, {1}});

    tickAt(0);
    fileSystem.close();
    library.requestScan();
    ASSERT_TRUE(fileSystem.waitForReader());
    browser.searches.clear();

    // A scan raises the change counter with every batch it writes; here one lands before
    // every tick of the editor's 40 ms timer.
    const auto interval = PresetBrowserController::kScanRefreshIntervalMs;
    // The counter rises before every tick, yet searches land only at interval and 2 × interval.
    // During a scan a change waits out the interval instead of searching on every tick.
    for (juce::int64 time = 40; time <= 2 * interval + 40; time += 40)
    {
        library.changeCounter.fetch_add(1);
        tickAt(time);
    }
    EXPECT_EQ(browser.searches, (std::vector<juce::int64>{interval, 2 * interval}));

    // Typing still searches after its pause, scan or not.
    browser.searchTextChanged("found");
    // The text was typed at 2 × interval + 40, the last tick's time. The tick 120 ms later
    // searches, as it would without a scan.
    tickAt(2 * interval + 160);
    EXPECT_EQ(browser.searches.back(), 2 * interval + 160);

    // The scan ends: the next tick shows its last batch at once.
    fileSystem.open();
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (library.scanStatus().running && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(library.scanStatus().running);

    const auto before = browser.searches.size();
    // Once the scan has ended, the next tick searches at once, without waiting for the interval.
    tickAt(2 * interval + 200);
    ASSERT_EQ(browser.searches.size(), before + 1);
    EXPECT_EQ(namesOf(browser.model.rows), std::vector<std::string>{"Found"});
    // The model has caught up with the library's change counter.
    EXPECT_EQ(browser.model.libraryGeneration, library.changeCounter.load());

    // Idle again: ticks run no query.
    tickAt(2 * interval + 240);
    // With the counter unchanged, the tick runs no query.
    EXPECT_EQ(browser.searches.size(), before + 1);
}

TEST_F(PresetBrowserControllerTest, DeleteConfirmationExpiresAfterItsTime)
{
    tickAt(0);
    // Arms the confirmation by setting its deadline directly.
    browser.deleteArmedUntil = 3000;

    // A tick exactly at the deadline keeps the confirmation armed.
    tickAt(3000);
    EXPECT_EQ(browser.deleteArmedUntil, 3000);
    EXPECT_EQ(browser.deleteDisarms, 0);

    // One millisecond later it is disarmed and the panel is told once.
    tickAt(3001);
    EXPECT_EQ(browser.deleteArmedUntil, 0);
    EXPECT_EQ(browser.deleteDisarms, 1);
}

TEST_F(PresetBrowserControllerTest, TagColourDependsOnTheTagInAnyLetterCase)
{
    // With no palette set, no tag has a colour.
    EXPECT_FALSE(browser.tagColour("bass").has_value());

    std::vector<juce::Colour> colours;
    // Five colours that differ only in their low byte, so each index can be told apart.
    for (juce::uint32 i = 0; i < 5; ++i)
        colours.emplace_back(0xff000000u + i);
    // Setting the palette notifies the panel once.
    browser.setTagColours(colours);
    EXPECT_EQ(browser.colourPushes, 1);

    struct Case
    {
        const char* tag;
        int index;
    };
    // ASCII letter case does not change the colour: bass, Bass and BASS share index 1. The empty
    // tag still gets a colour.
    const std::vector<Case> cases{
        {"bass", 1},
        {"Bass", 1},
        {"BASS", 1},
        {"drums", 0},
        {"pad", 1},
        {"Pad", 1},
        {"", 3},
        {"Lo-Fi", 3},
        // Bytes above 127 count unsigned and are not folded.
        {"\xc3\xa9", 0},
        {"\xc3\x89", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tag);
        // Each tag must map to the palette entry at its expected index.
        EXPECT_EQ(browser.tagColour(c.tag), colours[static_cast<std::size_t>(c.index)]);
    }
}

} // namespace
} // namespace tesk::ui::presets
