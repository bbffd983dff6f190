/*
 * Tests ShapeStrip: where its tabs, chips and buttons sit; how it picks a group; how a chip or a
 * loaded file becomes one named undo step on the CurveEditor; and how save and load go through
 * CurveIO. The fixture swaps the file chooser, the replace question and the error display for
 * lambdas. Each lambda records what it was asked and answers at once from chosenFile and
 * replaceAnswer, so no dialog opens. The last test keeps the strip's own message boxes and checks
 * their lifetime against the modal manager. The group selection lives in the static
 * ShapeStrip::lastGroupIndex, which carries over from one strip to the next.
 */
#include "CanvasTestSupport.h"
#include "ScopedTheme.h"
#include "TemporaryHome.h"

#include "CurveIO.h"
#include "ui/ShapeStrip.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace
{
using canvastest::expectSamePoints;
using LF = TeskShaperLookAndFeel;
using Point = shaper::shapes::Point;

// The editor's starting curve; one undo after the first change restores it.
const std::vector<Point> defaultCurve{
    {0.0f, 0.9904829f, 0.0f}, {0.02f, 0.0f, -1.0f}, {0.5322649f, 1.0f, 0.0f}};

struct ShapeStripTest : testing::Test
{
    ShapeStripTest()
    {
        // A new strip opens on lastGroupIndex, so the index is reset here and in the destructor.
        // Otherwise one test's tab choice would leak into the next test.
        ShapeStrip::lastGroupIndex = 0;
        editor.setSize(984, 227);
        // The third argument runs canvastest::flush on the processor whenever the strip asks for
        // it.
        strip = std::make_unique<ShapeStrip>(editor, processor->undoManager,
                                             [this] { canvastest::flush(*processor); });
        strip->setSize(996, 38);

        // Every dialog answers from the test unless a test wants the real one.
        strip->chooseFile = [this](const ShapeStrip::FileRequest& request, ShapeStrip::FileHandler handler)
        {
            // chooseFile answers synchronously. An empty File stands for a cancelled chooser,
            // which is how the save test starts.
            requests.push_back(request);
            handler(chosenFile);
        };
        strip->askToReplace = [this](const juce::String& question, ShapeStrip::AnswerHandler handler)
        {
            questions.push_back(question);
            handler(replaceAnswer);
        };
        strip->showError = [this](const juce::String& message) { errors.push_back(message); };
    }

    ~ShapeStripTest() override { ShapeStrip::lastGroupIndex = 0; }

    // Clicks the chip whose shape has the given name. If no chip in the shown group has that name,
    // the test fails.
    void clickChip(const char* name)
    {
        for (int i = 0; i < strip->getNumChips(); ++i)
            if (juce::String(strip->getChip(i)->getShape().name) == name)
                return tesk::uitest::click(*strip->getChip(i));

        FAIL() << name << " is not shown";
    }

    // Members are built in order: home before processor, and processor before editor, which holds
    // *processor. They are destroyed in reverse order.
    TemporaryHome home;
    std::unique_ptr<TeskShaperProcessor> processor = canvastest::makeProcessor();
    CurveEditor editor{*processor};
    std::unique_ptr<ShapeStrip> strip;

    juce::File chosenFile;
    bool replaceAnswer = false;
    std::vector<ShapeStrip::FileRequest> requests;
    std::vector<juce::String> questions;
    std::vector<juce::String> errors;
};
} // namespace

TEST_F(ShapeStripTest, TabsNameTheGroupsAndTheRowFitsTheDesignWidth)
{
    strip->resized();

    const char* texts[] = {"BASIC", "GATES", "DUCK", "CREATIVE"};
    const char* tooltips[] = {"Basics", "Trance Gates", "Ducking", "Creative"};
    // Tabs are 53, 53, 46 and 74 px wide, with 4 px gaps between them.
    const juce::Range<int> spans[] = {{0, 53}, {57, 110}, {114, 160}, {164, 238}};

    ASSERT_EQ(strip->getNumTabs(), 4);
    for (int i = 0; i < 4; ++i)
    {
        auto* tab = strip->getTab(i);
        EXPECT_EQ(tab->getButtonText(), texts[i]);
        EXPECT_EQ(tab->getTooltip(), tooltips[i]);
        EXPECT_EQ(tab->getBounds(), juce::Rectangle<int>(spans[i].getStart(), 0, spans[i].getLength(), 38));
    }

    // SAVE and LOAD are 56 px wide at the right edge with a 4 px gap: 940 + 56 = 996.
    EXPECT_EQ(strip->getSaveButton().getBounds(), juce::Rectangle<int>(880, 0, 56, 38));
    EXPECT_EQ(strip->getLoadButton().getBounds(), juce::Rectangle<int>(940, 0, 56, 38));
    EXPECT_EQ(strip->getSaveButton().getButtonText(), "SAVE");
    EXPECT_EQ(strip->getLoadButton().getButtonText(), "LOAD");

    ASSERT_EQ(strip->getNumChips(), 8);
    for (int i = 0; i < 8; ++i)
    {
        // Chips start at x 250 on a 77 px pitch (73 wide plus a 4 px gap). The eighth chip ends at
        // 862, which stays clear of SAVE at 880.
        EXPECT_EQ(strip->getChip(i)->getBounds(), juce::Rectangle<int>(250 + 77 * i, 0, 73, 38))
            << "chip " << i;
        EXPECT_EQ(strip->getChip(i)->getTooltip(), shaper::shapes::groups()[0].shapes[(size_t)i].name);
    }

    // A wide strip caps the chips at 78 px.
    strip->setSize(1400, 38);
    // At 1400 px the width is capped at 78, giving an 82 px pitch.
    EXPECT_EQ(strip->getChip(7)->getBounds(), juce::Rectangle<int>(250 + 82 * 7, 0, 78, 38));
}

TEST_F(ShapeStripTest, ATabShowsItsGroupAndTheNextStripOpensOnIt)
{
    ScopedTheme theme;
    const juce::Colour accent{0xff1a73ffu};
    strip->setAccent(accent);

    tesk::uitest::click(*strip->getTab(2));
    EXPECT_EQ(strip->getSelectedGroup(), 2);
    EXPECT_STREQ(strip->getChip(0)->getShape().name, "Soft Duck");
    EXPECT_EQ(strip->getChip(3)->getBounds().getWidth(), 73) << "laid out again";

    // The selected tab is filled with the accent and uses readableInk for its text; unselected
    // tabs use the popout roles.
    EXPECT_EQ(strip->getTab(2)->findColour(juce::TextButton::buttonColourId), accent);
    EXPECT_EQ(strip->getTab(2)->findColour(juce::TextButton::textColourOffId),
              shaper::theme::readableInk(accent));
    EXPECT_EQ(strip->getTab(0)->findColour(juce::TextButton::buttonColourId), LF::kPopout);
    EXPECT_EQ(strip->getTab(0)->findColour(juce::TextButton::textColourOffId), LF::kPopoutInk);

    // The shown tab again: the chips stay as they are.
    const auto* firstChip = strip->getChip(0);
    tesk::uitest::click(*strip->getTab(2));
    // Clicking the tab already shown keeps the same chip objects, as the pointer check shows.
    EXPECT_EQ(strip->getChip(0), firstChip);

    ShapeStrip second(editor, processor->undoManager, {});
    EXPECT_EQ(second.getSelectedGroup(), 2);
    EXPECT_STREQ(second.getChip(0)->getShape().name, "Soft Duck");

    ShapeStrip::lastGroupIndex = 17;
    ShapeStrip clamped(editor, processor->undoManager, {});
    // An index past the end is clamped to the last group, so 17 becomes 3 of four.
    EXPECT_EQ(clamped.getSelectedGroup(), 3);
}

TEST_F(ShapeStripTest, EveryShapeLandsExactlyAsANamedStepAndAgainWritesNothing)
{
    const auto& groups = shaper::shapes::groups();
    // The flat curve matches no library shape, so every first click is a real change.
    editor.applyPoints({{0.0f, 0.5f, 0.0f}, {1.0f, 0.5f, 0.0f}}); // none of the shapes
    canvastest::flush(*processor);

    for (int g = 0; g < (int)groups.size(); ++g)
    {
        strip->selectGroup(g);

        for (int s = 0; s < strip->getNumChips(); ++s)
        {
            const auto& shape = groups[(size_t)g].shapes[(size_t)s];
            tesk::uitest::click(*strip->getChip(s));

            expectSamePoints(editor.currentPoints(), shape.points, shape.name);
            EXPECT_EQ(editor.activePointCount(), (int)shape.points.size()) << shape.name;
            EXPECT_EQ(processor->undoManager.getUndoDescription(), juce::String("Shape: ") + shape.name);

            canvastest::HostLog log(*processor);
            // Applying the same shape a second time must send no host events, as logged by
            // HostLog.
            strip->applyShape(shape);
            EXPECT_TRUE(log.events.empty()) << shape.name << " applied again";
        }
    }
}

TEST_F(ShapeStripTest, AChipClickInTheEditorIsOneUndoStepNamedAfterTheShape)
{
    strip->selectGroup(2);
    strip->resized();
    // EditorLikeHost and DesktopWindow send the click through a real window, not by calling the
    // chip directly.
    canvastest::EditorLikeHost host(*processor, *strip);
    canvastest::DesktopWindow window(host);

    const auto pump = strip->getChip(3);
    ASSERT_STREQ(pump->getShape().name, "Pump");
    window.click(pump->getBounds().getCentre().toFloat());

    EXPECT_EQ(processor->undoManager.getUndoDescription(), "Shape: Pump");
    expectSamePoints(editor.currentPoints(), pump->getShape().points);

    // One undo returns the default curve and leaves nothing more to undo, which proves the click
    // was a single step.
    EXPECT_TRUE(processor->undoManager.undo());
    expectSamePoints(editor.currentPoints(), defaultCurve);
    EXPECT_FALSE(processor->undoManager.canUndo());
}

TEST_F(ShapeStripTest, APressReleasedOutsideTheChipAppliesNothing)
{
    auto& chip = *strip->getChip(2); // Saw
    chip.mouseDown(tesk::uitest::mouseEvent(chip, {10.0f, 10.0f}));
    // The last argument is the press position, so the release at x -5 lands outside a press that
    // began inside.
    chip.mouseUp(tesk::uitest::mouseEvent(chip, {-5.0f, 10.0f}, {}, 1, juce::Point<float>(10.0f, 10.0f)));

    expectSamePoints(editor.currentPoints(), defaultCurve);
}

TEST_F(ShapeStripTest, AChipLiftsWhileHoveredAndSinksWhilePressed)
{
    ScopedTheme theme;
    auto& chip = *strip->getChip(4); // Sine
    const auto at = tesk::uitest::mouseEvent(chip, {20.0f, 20.0f});

    // The body is 2 px smaller than the chip: resting and pressed it sits 2 px in, raised it
    // sits at the corner over its shadow.
    const auto corner = [&chip] { return tesk::uitest::paintToImage(chip).getPixelAt(0, 0).getAlpha(); };

    // Resting and pressed, the 2 px inset leaves the corner transparent. Hovered, the body sits at
    // the corner.
    EXPECT_EQ(corner(), 0) << "resting";
    chip.mouseEnter(at);
    EXPECT_EQ(corner(), 255) << "hovered";
    tesk::uitest::snapshot(chip, "shape-chip-hovered", 3.0f, LF::kPopout);
    chip.mouseDown(at);
    EXPECT_EQ(corner(), 0) << "pressed";
    chip.mouseExit(at);
    // Once pressed, leaving the chip keeps the chip sunk.
    EXPECT_EQ(corner(), 0) << "left";
    // The curve of the shape shows in canvas ink inside the chip.
    EXPECT_TRUE(tesk::uitest::showsInk(tesk::uitest::paintToImage(chip), LF::kCanvasBg,
                                       chip.getLocalBounds().reduced(8)))
        << "the shape's curve";
}

TEST_F(ShapeStripTest, SaveProposesTheBandsCurveFileAndAlwaysWritesTheCurveExtension)
{
    const auto folder = shaper::CurveIO::curvesDirectory();

    // The cancelled save still reports its request. It proposes "<band> curve.tkshaper" in the
    // curves folder, with Mid as the starting band, and writes nothing.
    chosenFile = juce::File();
    strip->saveCurveToFile();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Save curve");
    EXPECT_EQ(requests[0].start, folder.getChildFile("Mid curve.tkshaper"));
    EXPECT_EQ(requests[0].patterns, "*.tkshaper");
    EXPECT_TRUE(requests[0].saving);
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles), 0) << "cancelled";

    editor.setBand(Band::Low);
    strip->applyShape(shaper::shapes::groups()[0].shapes[3]); // Tri

    struct Case
    {
        const char* typed;
        const char* written;
    };

    // Whatever is typed, the file ends in .tkshaper: a .txt ending is replaced, a missing one is
    // added, and an existing one is kept. The curve's saved name is the file name without its
    // extension.
    for (const auto& c : {Case{"mine.txt", "mine.tkshaper"}, Case{"plain", "plain.tkshaper"},
                          Case{"kept.tkshaper", "kept.tkshaper"}})
    {
        chosenFile = home.folder.getChildFile(c.typed);
        strip->saveCurveToFile();
        EXPECT_EQ(requests.back().start, folder.getChildFile("Low curve.tkshaper"));

        const auto loaded = shaper::CurveIO::load(home.folder.getChildFile(c.written));
        ASSERT_TRUE(loaded.success) << c.typed << ": " << loaded.error;
        EXPECT_EQ(loaded.name, juce::File(c.written).getFileNameWithoutExtension());
        expectSamePoints(loaded.points, shaper::shapes::groups()[0].shapes[3].points, c.typed);
        // A typed name that differs from the name written must never exist as a file.
        EXPECT_FALSE(home.folder.getChildFile(c.typed).existsAsFile() && juce::String(c.typed) != c.written);
    }

    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(ShapeStripTest, ASaveThatTheExtensionTurnsOntoAnExistingFileAsksFirst)
{
    const auto existing = home.folder.getChildFile("groove.tkshaper");
    ASSERT_TRUE(existing.replaceWithText("kept"));
    strip->applyShape(shaper::shapes::groups()[0].shapes[2]); // Saw

    // The chooser only warned about "groove". The added extension lands on an existing file, so
    // the strip asks before writing over it.
    chosenFile = home.folder.getChildFile("groove");
    replaceAnswer = false;
    strip->saveCurveToFile();

    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].contains("groove.tkshaper")) << questions[0];
    EXPECT_EQ(existing.loadFileAsString(), "kept") << "Cancel keeps the file";

    replaceAnswer = true;
    strip->saveCurveToFile();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(shaper::CurveIO::load(existing).success) << "OK replaces it";

    // The chooser itself warned about the name as typed: no second question.
    ASSERT_TRUE(existing.replaceWithText("kept"));
    // A chosen file that already has the extension was warned about by the chooser itself, so the
    // strip does not ask again.
    chosenFile = existing;
    strip->saveCurveToFile();
    EXPECT_EQ(questions.size(), 2u);
    EXPECT_TRUE(shaper::CurveIO::load(existing).success);
}

TEST_F(ShapeStripTest, LoadAppliesACurveFileAsANamedStepAndShowsWhyOneIsRefused)
{
    const auto good = home.folder.getChildFile("Pumped.tkshaper");
    juce::String error;
    ASSERT_TRUE(shaper::CurveIO::save({{0.0f, 1.0f, 0.0f}, {0.3f, 0.2f, 0.5f}, {0.999f, 1.0f, 0.0f}},
                                      "Pumped", good, error));

    chosenFile = good;
    strip->loadCurveFromFile();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Load curve");
    EXPECT_EQ(requests[0].start, shaper::CurveIO::curvesDirectory());
    EXPECT_FALSE(requests[0].saving);
    // A load becomes one undo step named after the curve stored in the file.
    EXPECT_EQ(processor->undoManager.getUndoDescription(), "Load curve: Pumped");
    expectSamePoints(editor.currentPoints(), {{0.0f, 1.0f, 0.0f}, {0.3f, 0.2f, 0.5f}, {0.999f, 1.0f, 0.0f}});
    EXPECT_TRUE(errors.empty());

    struct Case
    {
        const char* file;
        const char* text;
        const char* message;
    };

    const Case refused[] = {
        {"newer.tkshaper",
         R"({"type": "tkshaper.curve", "version": 2, "name": "n", "points": [{"x": 0, "y": 0, "c": 0}]})",
         "This curve was saved by a newer version of Tesk Shaper."},
        {"broken.tkshaper", "{\"type\": \"tkshaper.curve\", \"points\": [",
         "Not a valid .tkshaper file (unreadable JSON)."},
    };

    // Each refused file shows its error and leaves the points and the last undo step as they were,
    // so a failed load adds no undo step.
    for (const auto& c : refused)
    {
        const auto file = home.folder.getChildFile(c.file);
        ASSERT_TRUE(file.replaceWithText(c.text));
        const auto before = editor.currentPoints();

        chosenFile = file;
        strip->loadCurveFromFile();

        ASSERT_FALSE(errors.empty()) << c.file;
        EXPECT_EQ(errors.back(), c.message);
        expectSamePoints(editor.currentPoints(), before, c.file);
        EXPECT_EQ(processor->undoManager.getUndoDescription(), "Load curve: Pumped") << c.file;
    }
}

TEST_F(ShapeStripTest, TheOnScreenBoxesAreOwnedByTheStripAndAnswered)
{
    ShapeStrip onScreen(editor, processor->undoManager, {});
    // Only the chooser is stubbed; the replace question and the error display are the strip's own
    // message boxes.
    onScreen.chooseFile = [this](const ShapeStrip::FileRequest&, ShapeStrip::FileHandler handler)
    { handler(chosenFile); };
    auto& modal = *juce::ModalComponentManager::getInstance();

    const auto pressButton = [](juce::AlertWindow& box, const juce::String& text)
    {
        for (auto* child : box.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child);
                button != nullptr && button->getButtonText() == text)
                tesk::uitest::click(*button);

        // Pending messages are run so that the box finishes closing after its button is pressed.
        tesk::uitest::runPendingMessages();
    };

    // An error: a warning box titled "Tesk Shaper" with one button.
    chosenFile = home.folder.getChildFile("missing.tkshaper");
    onScreen.loadCurveFromFile();
    auto* box = onScreen.getMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isCurrentlyModal());
    EXPECT_EQ(box->getName(), "Tesk Shaper");
    EXPECT_EQ(box->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ(box->getNumButtons(), 1);
    pressButton(*box, "OK");
    EXPECT_EQ(onScreen.getMessageBox(), nullptr);
    EXPECT_EQ(modal.getNumModalComponents(), 0);

    // The question: OK and Cancel.
    const auto existing = home.folder.getChildFile("riff.tkshaper");
    chosenFile = home.folder.getChildFile("riff");

    for (const auto* answer : {"Cancel", "OK"})
    {
        ASSERT_TRUE(existing.replaceWithText("kept"));
        onScreen.saveCurveToFile();
        box = onScreen.getMessageBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getNumButtons(), 2);
        pressButton(*box, answer);

        // The file keeps "kept" only when Cancel is pressed.
        EXPECT_EQ(existing.loadFileAsString() == "kept", juce::String(answer) == "Cancel") << answer;
        EXPECT_EQ(onScreen.getMessageBox(), nullptr);
    }

    // A box still open goes with the strip.
    {
        ShapeStrip shortLived(editor, processor->undoManager, {});
        shortLived.chooseFile = onScreen.chooseFile;
        chosenFile = home.folder.getChildFile("missing.tkshaper");
        shortLived.loadCurveFromFile();
        // The second failed load replaces the first box, so only one modal component is open.
        shortLived.loadCurveFromFile();
        EXPECT_EQ(modal.getNumModalComponents(), 1) << "a new box replaces the last";
    }
    // Pending messages run after shortLived is destroyed, so its box is gone and no modal
    // components remain.
    tesk::uitest::runPendingMessages();
    EXPECT_EQ(modal.getNumModalComponents(), 0);
}
