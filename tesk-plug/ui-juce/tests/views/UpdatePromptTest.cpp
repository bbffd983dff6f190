/*
 * Tests UpdatePrompt, which reads an UpdateClient's snapshot on each tick and shows its
 * UpdateOverlay card for the version heading the list when an update is available, not skipped and
 * not deferred. Once it has decided, it stays silent until resetSessionDecision. FakeClient
 * returns a settable snapshot and can imitate a check whose thread fails to start. MemoryStore
 * holds the skipped version in memory and counts reads and writes. The fixture routes the card's
 * openLink into a list so links are observed, not opened. Tests cover the decision rules, the
 * Later, Skip and Escape paths, layout, texts, colours, link checks and malformed UTF-8 from the
 * service.
 */
#include "UiTestSupport.h"

#include <tesk_ui_update/tesk_ui_update.h>

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

namespace
{
using tesk::ui::update::CheckSnapshot;
using tesk::ui::update::CheckState;
using tesk::ui::update::UpdateOverlay;
using tesk::ui::update::UpdatePrompt;
using tesk::ui::update::VersionInfo;

class FakeClient : public tesk::ui::update::UpdateClient
{
public:
    void checkOnce() override
    {
        ++checks;

        // What the real client does when std::thread cannot start.
        if (threadStartFails)
        {
            // Marking the snapshot failed before throwing leaves a state that later ticks read.
            current.state = CheckState::failed;
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    }

    void recheck() override {}
    CheckSnapshot snapshot() const override { return current; }
    std::string currentVersion() const override { return running; }

    CheckSnapshot current;
    std::string running = "2026.09.170";
    bool threadStartFails = false;
    int checks = 0;
};

class MemoryStore : public tesk::ui::update::IgnoredVersionStore
{
public:
    // loads lets tests assert that the store is read only when the prompt decides.
    std::string load() override
    {
        ++loads;
        return value;
    }

    void save(const std::string& version) override
    {
        saves.push_back(version);
        value = version;
    }

    std::string value;
    std::vector<std::string> saves;
    int loads = 0;
};

const char* const goodLink = "https://downloads.example.com/tesk-shaper-2026.10.1.tar.gz";

// Every field is filled, with links for all three platforms, so each test changes only what it
// probes.
VersionInfo release(const std::string& version)
{
    VersionInfo info;
    info.version = version;
    info.title = "Sharper edges";
    info.body = "Smoother curves and a faster preset browser.";
    info.videoUrl = "https://video.example.com/watch/1";
    info.macDownloadUrl = "https://downloads.example.com/mac.dmg";
    info.windowsDownloadUrl = "https://downloads.example.com/windows.exe";
    info.linuxDownloadUrl = goodLink;
    return info;
}

CheckSnapshot available(std::vector<VersionInfo> versions)
{
    return {CheckState::updateAvailable, std::move(versions)};
}

class UpdatePromptTest : public ::testing::Test
{
protected:
    UpdatePromptTest()
    {
        prompt.setBounds(0, 0, 1020, 662);
        // Records each link instead of opening it and reports it as opened.
        prompt.card().openLink = [this](const juce::String& link)
        {
            opened.add(link);
            return true;
        };
    }

    // Hiding the prompt and clearing this session's decision lets one tick decide afresh, and the
    // assertion demands that it shows.
    void offer(const VersionInfo& info)
    {
        client.current = available({info});
        prompt.setVisible(false);
        prompt.resetSessionDecision();
        prompt.tick();
        ASSERT_TRUE(prompt.isVisible());
    }

    FakeClient client;
    MemoryStore store;
    UpdatePrompt prompt{client, store};
    UpdateOverlay& card = prompt.card();
    juce::StringArray opened;
};
} // namespace

TEST_F(UpdatePromptTest, OffersOnlyAnAvailableUpdateThatWasNotSkipped)
{
    struct Case
    {
        const char* name;
        CheckSnapshot snapshot;
        std::string skipped;
        bool shown;
        bool decided;
    };

    // Only an available update with at least one version reads the store. The skip hides the offer
    // only when it equals the first listed version, so skipping an older one still shows. The last
    // case shows a skip matched as a whole string, so a skipped version that is a prefix of the
    // offered one hides nothing.
    const Case cases[] = {
        {"idle", {CheckState::idle, {}}, "", false, false},
        {"checking", {CheckState::checking, {}}, "", false, false},
        {"up to date", {CheckState::upToDate, {}}, "", false, false},
        {"failed", {CheckState::failed, {}}, "", false, false},
        {"available, empty list", available({}), "", false, false},
        {"available", available({release("2026.10.1")}), "", true, true},
        {"the newest was skipped", available({release("2026.10.1"), release("2026.09.171")}), "2026.10.1", false,
         true},
        {"an older one was skipped", available({release("2026.10.1"), release("2026.09.171")}), "2026.09.171",
         true, true},
        {"compared byte-wise, not as numbers", available({release("2026.10.50")}), "2026.10.5", true, true},
    };

    for (const auto& c : cases)
    {
        FakeClient caseClient;
        MemoryStore caseStore;
        caseStore.value = c.skipped;
        // A separate client, store and prompt per case, so loads and the session decision start
        // fresh.
        UpdatePrompt casePrompt(caseClient, caseStore);
        caseClient.current = c.snapshot;

        casePrompt.tick();
        EXPECT_EQ(casePrompt.isVisible(), c.shown) << c.name;
        EXPECT_EQ(caseStore.loads, c.decided ? 1 : 0) << c.name << ": the store is read only to decide";

        // A decided prompt stays silent however the snapshot changes; an undecided one
        // offers as soon as the update is there.
        casePrompt.setVisible(false);
        caseClient.current = available({release("2026.11.1")});
        casePrompt.tick();
        EXPECT_EQ(casePrompt.isVisible(), !c.decided) << c.name;
    }
}

TEST_F(UpdatePromptTest, WaitsWhileDeferredAndOffersTheNewestVersion)
{
    bool browserOpen = true;
    // While shouldDefer returns true, ticks do not decide at all and the store is not read. The
    // first tick after it turns false shows the offer.
    prompt.shouldDefer = [&browserOpen] { return browserOpen; };
    client.current = available({release("2026.11.2"), release("2026.10.1")});

    for (int i = 0; i < 3; ++i)
        prompt.tick();

    EXPECT_FALSE(prompt.isVisible());
    EXPECT_EQ(store.loads, 0);

    browserOpen = false;
    prompt.tick();
    EXPECT_TRUE(prompt.isVisible());
    // The first version in the list is offered, not the older one after it.
    EXPECT_EQ(prompt.offeredVersionText(), "2026.11.2");
    EXPECT_TRUE(card.versionLineText().endsWith("2026.11.2"));
}

TEST_F(UpdatePromptTest, LaterHidesForThisEditorUntilTheDecisionIsReset)
{
    offer(release("2026.10.1"));
    // Later hides the card without saving anything, and ticks stay silent until the decision is
    // reset.
    tesk::uitest::click(card.later);
    EXPECT_FALSE(prompt.isVisible());

    prompt.tick();
    EXPECT_FALSE(prompt.isVisible()) << "offered once per editor";

    prompt.resetSessionDecision();
    prompt.tick();
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_TRUE(store.saves.empty());
}

TEST_F(UpdatePromptTest, SkipVersionStoresTheOfferedVersionAndStaysSilentForIt)
{
    offer(release("2026.10.1"));
    tesk::uitest::click(card.skipVersion);

    EXPECT_FALSE(prompt.isVisible());
    // Skip saves the offered version exactly once.
    EXPECT_EQ(store.saves, std::vector<std::string>{"2026.10.1"});

    prompt.resetSessionDecision();
    prompt.tick();
    EXPECT_FALSE(prompt.isVisible());

    // A different version now heads the list, so the stored skip no longer matches it.
    client.current = available({release("2026.10.2")});
    prompt.resetSessionDecision();
    prompt.tick();
    EXPECT_TRUE(prompt.isVisible()) << "a newer version heads the list";
}

TEST_F(UpdatePromptTest, EscapeAndPressesBesideTheCardCountAsLater)
{
    offer(release("2026.10.1"));
    // Other keys are not consumed and leave the card up. Escape is consumed and acts as Later, so
    // nothing is saved.
    EXPECT_FALSE(card.keyPressed(juce::KeyPress('a', {}, 'a')));
    EXPECT_TRUE(prompt.isVisible());
    EXPECT_TRUE(card.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(prompt.isVisible());

    offer(release("2026.10.1"));
    const auto inside = card.cardBounds().getCentre().toFloat();
    card.mouseDown(tesk::uitest::mouseEvent(card, inside));
    EXPECT_TRUE(prompt.isVisible()) << "a press on the card itself";

    // One pixel left of the card's top-left corner lies on the scrim, and a press there dismisses
    // like Later.
    const auto besideLeft = card.cardBounds().getTopLeft().toFloat() - juce::Point<float>(1.0f, 0.0f);
    card.mouseDown(tesk::uitest::mouseEvent(card, besideLeft));
    EXPECT_FALSE(prompt.isVisible());
    EXPECT_TRUE(store.saves.empty());
}

TEST_F(UpdatePromptTest, AThreadThatCannotStartLeavesThePromptHiddenAndQuiet)
{
    client.threadStartFails = true;

    // checkAtStartup calls checkOnce once and keeps its exception from escaping. The failed
    // snapshot then shows nothing, and later ticks still read the client.
    EXPECT_NO_THROW(prompt.checkAtStartup());
    EXPECT_EQ(client.checks, 1);

    prompt.tick();
    EXPECT_FALSE(prompt.isVisible());

    // Still polling: a later successful check is offered.
    client.current = available({release("2026.10.1")});
    prompt.tick();
    EXPECT_TRUE(prompt.isVisible());
}

TEST_F(UpdatePromptTest, TitleAndVersionTexts)
{
    auto info = release("2026.10.1");
    info.title = "Sharper edges, v2";
    offer(info);
    // The title is shown in capitals, and the version line joins the running and offered versions
    // with two spaces each side of a separator.
    EXPECT_EQ(UpdateOverlay::headerText(), "UPDATE AVAILABLE");
    EXPECT_EQ(card.titleText(), "SHARPER EDGES, V2");
    EXPECT_EQ(card.versionLineText(), juce::String::fromUTF8("2026.09.170  \xe2\x86\x92  2026.10.1"));

    info.title.clear();
    client.running.clear();
    offer(info);
    // With no title a fixed text appears, and with no running version the line holds only the
    // offered one.
    EXPECT_EQ(card.titleText(), "A NEW VERSION IS AVAILABLE");
    EXPECT_EQ(card.versionLineText(), "2026.10.1");
}

TEST(UpdateOverlayLayout, CardBoundsFromTheDesignSizeDownToATinyWindow)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> card;
    };

    // Worked: at 1020 x 662 the 500 x 320 card is centred at ((1020 − 500) / 2, (662 − 320) / 2) =
    // (260, 171), and 601 x 401 rounds down to (50, 40). At least 8 px of margin is kept, so the
    // card shrinks to width − 16 by height − 16 when smaller: 400 x 300 gives 384 x 284, and 10 x
    // 10 stops at 0 x 0.
    const Case cases[] = {
        {1020, 662, {260, 171, 500, 320}},
        {516, 336, {8, 8, 500, 320}},
        {400, 300, {8, 8, 384, 284}},
        {601, 401, {50, 40, 500, 320}},
        {30, 20, {8, 8, 14, 4}},
        {10, 10, {8, 8, 0, 0}},
    };

    UpdateOverlay overlay;

    for (const auto& c : cases)
    {
        overlay.setSize(c.width, c.height);
        EXPECT_EQ(overlay.cardBounds(), c.card) << c.width << " x " << c.height;
    }
}

TEST_F(UpdatePromptTest, ButtonRowWithAndWithoutTheVideoButton)
{
    offer(release("2026.10.1"));
    const auto cardArea = card.cardBounds();
    // The 30 px button row ends 18 px above the card's bottom. DOWNLOAD sits at the 18 px inset
    // and WATCH VIDEO 8 px after it. SKIP VERSION ends at the right inset, with LATER 4 px before
    // it.
    const auto rowTop = cardArea.getBottom() - 18 - 30;

    EXPECT_TRUE(card.watchVideo.isVisible());
    EXPECT_EQ(card.download.getBounds().getTopLeft(), juce::Point<int>(cardArea.getX() + 18, rowTop));
    EXPECT_EQ(card.watchVideo.getX(), card.download.getRight() + 8);
    EXPECT_EQ(card.skipVersion.getRight(), cardArea.getRight() - 18);
    EXPECT_EQ(card.later.getRight(), card.skipVersion.getX() - 4);

    const auto bold14 = tesk::ui::fonts::body(14.0f, true);
    for (auto* button : {&card.download, &card.watchVideo, &card.later, &card.skipVersion})
    {
        // Every button is its bold 14 px text width rounded up plus 28, and 30 high.
        EXPECT_EQ(button->getWidth(), (int)std::ceil(bold14.getStringWidthFloat(button->getButtonText())) + 28)
            << button->getButtonText();
        EXPECT_EQ(button->getHeight(), 30);
    }

    const auto laterWithVideo = card.later.getBounds();
    auto info = release("2026.10.1");
    info.videoUrl.clear();
    offer(info);

    EXPECT_FALSE(card.watchVideo.isVisible());
    // Hiding the video button moves nothing on the right, and the notes viewport still ends 12 px
    // above the row.
    EXPECT_EQ(card.later.getBounds(), laterWithVideo) << "LATER and SKIP VERSION stay right-aligned";
    EXPECT_EQ(card.viewport.getBottom(), rowTop - 12);
}

TEST_F(UpdatePromptTest, NotesFillTheViewportOrScrollVerticallyOnly)
{
    auto info = release("2026.10.1");
    offer(info);

    const auto viewportArea = card.viewport.getBounds();
    const auto cardArea = card.cardBounds();
    // The viewport starts below the 30 px accent strip and the 46 px title band (18 + 28). The
    // notes are 12 px (8 + 4) narrower than the viewport.
    EXPECT_EQ(viewportArea.getPosition(), juce::Point<int>(cardArea.getX() + 18, cardArea.getY() + 30 + 18 + 28));
    EXPECT_EQ(card.notes.getWidth(), viewportArea.getWidth() - 8 - 4);
    EXPECT_EQ(card.notes.getHeight(), viewportArea.getHeight()) << "short notes";
    EXPECT_FALSE(card.viewport.getVerticalScrollBar().isVisible());

    juce::String longNotes;
    for (int i = 1; i <= 40; ++i)
        longNotes << "Line " << i << " of the release notes.\n";
    info.body = longNotes.toStdString();
    offer(info);

    EXPECT_GT(card.notes.getHeight(), viewportArea.getHeight());
    // Long notes take their measured height at the notes' width, rounded, plus 2, and only the
    // vertical scroll bar shows.
    EXPECT_EQ(card.notes.getHeight(), (int)std::lround(card.notes.measureHeight((float)card.notes.getWidth())) + 2);
    EXPECT_TRUE(card.viewport.getVerticalScrollBar().isVisible());
    EXPECT_FALSE(card.viewport.getHorizontalScrollBar().isVisible());
    tesk::uitest::snapshot(prompt, "update-prompt-long-notes");
}

TEST_F(UpdatePromptTest, UnsafeLinksCountAsNoLink)
{
    // Each of these, the empty string included, must count as no link: download disabled and video
    // button hidden.
    const std::string refused[] = {"file:///bin/sh", "https://x/$(id)", "https://example.com/a\"b",
                                   "https://example.com/a'b", "javascript:alert(1)", ""};

    for (const auto& link : refused)
    {
        auto info = release("2026.10.1");
        info.videoUrl = link;
        info.linuxDownloadUrl = link;
        info.macDownloadUrl = link;
        info.windowsDownloadUrl = link;
        offer(info);

        EXPECT_FALSE(card.download.isEnabled()) << link;
        EXPECT_FALSE(card.watchVideo.isVisible()) << link;

        // Even a click that reaches the handlers opens nothing.
        card.download.onClick();
        card.watchVideo.onClick();
        EXPECT_TRUE(opened.isEmpty()) << link;
    }
}

TEST_F(UpdatePromptTest, DownloadOpensThisPlatformsLinkAndKeepsTheCard)
{
    auto info = release("2026.10.1");
    offer(info);

    ASSERT_TRUE(card.download.isEnabled());
    // Both buttons open their link, and the card stays up afterwards.
    tesk::uitest::click(card.download);
    tesk::uitest::click(card.watchVideo);
    EXPECT_TRUE(prompt.isVisible());
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[0], juce::String(tesk::ui::update::downloadUrlForThisPlatform(info)));
    EXPECT_EQ(opened[1], "https://video.example.com/watch/1");

#if JUCE_LINUX || JUCE_BSD
    // On these platforms the Linux link is the download. Once it is cleared, the Mac and Windows
    // links alone do not enable the button.
    EXPECT_EQ(opened[0], goodLink);

    // Another platform's link alone is no download for this one.
    info.linuxDownloadUrl.clear();
    offer(info);
    EXPECT_FALSE(card.download.isEnabled());
#endif
}

TEST_F(UpdatePromptTest, EveryTextOfTheCardShows)
{
    offer(release("2026.10.1"));
    const auto image = tesk::uitest::snapshot(prompt, "update-prompt");
    tesk::uitest::snapshot(prompt, "update-prompt-2x", 2.0f);
    const auto cardArea = card.cardBounds();

    // col reads the overlay's colour ids; these are the colours it holds when no theme is applied.
    const auto panel = card.col(UpdateOverlay::ColourIds::panel);
    const auto accent = card.col(UpdateOverlay::ColourIds::accent);
    EXPECT_EQ(panel, juce::Colour(0xff1a0b1fu));
    EXPECT_EQ(accent, juce::Colour(0xffffe135u));

    // The 30 px accent strip carries the header text within its first 180 px.
    const auto strip = cardArea.withHeight(30);
    EXPECT_EQ(image.getPixelAt(strip.getRight() - 3, strip.getCentreY()), accent);
    EXPECT_TRUE(tesk::uitest::showsInk(image, accent, strip.withWidth(180)));

    // The 46 px band under the strip holds the title at the left and the version line beyond 300
    // px.
    const auto band = juce::Rectangle<int>(cardArea.getX() + 18, cardArea.getY() + 30, 464, 46);
    EXPECT_TRUE(tesk::uitest::showsInk(image, panel, band.withWidth(160))) << "title";
    EXPECT_TRUE(tesk::uitest::showsInk(image, panel, band.withTrimmedLeft(300))) << "version line";
    EXPECT_TRUE(tesk::uitest::showsInk(image, panel, card.viewport.getBounds().withHeight(24))) << "notes";

    // DOWNLOAD is solid; the flat buttons show their text on the card.
    EXPECT_TRUE(tesk::uitest::showsInk(image, accent, card.download.getBounds().reduced(8)));
    for (auto* flat : {&card.watchVideo, &card.later, &card.skipVersion})
        EXPECT_TRUE(tesk::uitest::showsInk(image, panel, flat->getBounds().reduced(6)))
            << flat->getButtonText();

    // The scrim darkens what lies around the card.
    const auto scrim = image.getPixelAt(2, 2);
    // Pixel (2, 2) is scrim only, painted at 72% alpha within 0.01.
    EXPECT_NEAR(scrim.getFloatAlpha(), 0.72f, 0.01f);
}

TEST_F(UpdatePromptTest, ApplyThemeRecoloursTheCardFromTheLookAndFeel)
{
    juce::LookAndFeel_V4 lookAndFeel;
    juce::Component editor;
    // The prompt sits in a parent using this look and feel. After applyTheme, the accent set on it
    // reaches the buttons, their readable text colour and the strip.
    editor.setLookAndFeel(&lookAndFeel);
    editor.addChildComponent(prompt);
    offer(release("2026.10.1"));

    const juce::Colour teal{0xff00a0a0u};
    lookAndFeel.setColour(tesk::ui::OverlayColourIds::accent, teal);
    prompt.applyTheme();

    EXPECT_EQ(card.download.findColour(juce::TextButton::buttonColourId), teal);
    EXPECT_EQ(card.later.findColour(juce::TextButton::buttonOnColourId), teal);
    EXPECT_EQ(card.download.findColour(juce::TextButton::textColourOffId), tesk::ui::readableInk(teal));

    const auto image = tesk::uitest::snapshot(prompt, "update-prompt-teal");
    const auto strip = card.cardBounds().withHeight(30);
    EXPECT_EQ(image.getPixelAt(strip.getRight() - 3, strip.getCentreY()), teal);

    // The prompt is detached and the look and feel cleared before both locals go out of scope, as
    // JUCE expects a LookAndFeel to be unused when it is destroyed.
    editor.removeChildComponent(&prompt);
    editor.setLookAndFeel(nullptr);
}

TEST_F(UpdatePromptTest, BrokenUtf8FromTheServiceShowsReplacedAndItsLinksCountAsNoLink)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };

    // Each case is an invalid UTF-8 sequence of the kind its label names. Title and notes must
    // show the replacement character in its place.
    const Case cases[] = {{"stray continuation bytes", "\xB1\xB1"},
                          {"a sequence cut at the end", "\xE8\x80"},
                          {"an overlong form", "\xC0\xAF"},
                          {"a surrogate", "\xED\xA0\x80"},
                          {"0xFF", "\xFF"}};
    const auto replacement = juce::String::charToString(0xFFFD);

    for (const auto& c : cases)
    {
        auto info = release("2026.10.1");
        info.title = "Sharper " + c.bytes;
        info.body = "Notes " + c.bytes;
        // Broken bytes inside a link make it count as no link, like the refused links.
        for (auto* link : {&info.videoUrl, &info.linuxDownloadUrl, &info.macDownloadUrl, &info.windowsDownloadUrl})
            *link = "https://downloads.ex" + c.bytes + "ample.com/x";
        // A link that ends in the broken bytes has nothing after them to stop a reader.
        info.videoUrl = "https://video.example.com/" + c.bytes;
        offer(info);

        EXPECT_TRUE(card.titleText().startsWith("SHARPER " + replacement)) << c.what;
        EXPECT_TRUE(card.notes.text.startsWith("Notes " + replacement)) << c.what;
        EXPECT_FALSE(card.download.isEnabled()) << c.what;
        EXPECT_FALSE(card.watchVideo.isVisible()) << c.what;

        card.download.onClick();
        card.watchVideo.onClick();
        EXPECT_TRUE(opened.isEmpty()) << c.what;

        // The notes still paint ink on their first line.
        const auto image = tesk::uitest::snapshot(prompt, "update-prompt-broken-utf8");
        tesk::uitest::snapshot(prompt, "update-prompt-broken-utf8-2x", 2.0f);
        const auto panel = card.col(UpdateOverlay::ColourIds::panel);
        EXPECT_TRUE(tesk::uitest::showsInk(image, panel, card.viewport.getBounds().withHeight(24))) << c.what;
    }
}
