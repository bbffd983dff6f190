#include "ScreenCapture.h"
#include "UiTestSupport.h"
#include "VST3Loading.h"

#include <set>

// The editor of a hosted VST3 runs inside the plug-in binary, with that binary's own copy
// of JUCE, in an X window of its own embedded into the host's. The host drives it through
// its run loop; what it painted is read back from the X server.
namespace
{
class VST3Editor : public testing::TestWithParam<VST3Edition>
{
protected:
    juce::AudioPluginFormatManager formats;
};

juce::Image toImage(const ScreenPixels& pixels)
{
    juce::Image image(juce::Image::ARGB, std::max(1, pixels.width), std::max(1, pixels.height), true);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            image.setPixelAt(x, y, juce::Colour(pixels.argb[(size_t)(y * pixels.width + x)]));
    return image;
}

size_t distinctColours(const ScreenPixels& pixels)
{
    return std::set<std::uint32_t>(pixels.argb.begin(), pixels.argb.end()).size();
}

TEST_P(VST3Editor, ShowsItsEditorInTheHostsWindow)
{
    auto plugin = loadVST3(formats, GetParam().binary);
    ASSERT_NE(plugin, nullptr);
    plugin->setPlayConfigDetails(2, 2, 48000.0, 512);
    plugin->prepareToPlay(48000.0, 512);

    std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->getWidth(), 1020);
    EXPECT_EQ(editor->getHeight(), 662);

    editor->setTopLeftPosition(0, 0);
    tesk::uitest::putOnDesktop(*editor);

    // Shown once the plug-in's window is mapped and has painted: a background with text,
    // icons and the scope's lanes in many shades.
    ScreenPixels shown;
    for (int attempt = 0; attempt < 300 && distinctColours(shown) < 64; ++attempt)
    {
        tesk::uitest::runPendingMessages();
        juce::Thread::sleep(10);
        shown = captureScreen(0, 0, 1020, 662);
    }

    ASSERT_EQ(shown.width, 1020) << "no X display";
    const auto image = toImage(shown);
    tesk::uitest::writePng(image, "vst3-editor-" + juce::String(GetParam().name).removeCharacters(" "));

    EXPECT_GE(distinctColours(shown), 64u) << "the editor's window shows nothing but a few flat colours";
    EXPECT_TRUE(tesk::uitest::showsInk(image, image.getPixelAt(2, 2), {12, 0, 250, 44})) << "the header";

    editor.reset();
    plugin->releaseResources();
    tesk::uitest::runPendingMessages();
}

TESK_INSTANTIATE_FOR_BOTH_VST3_EDITIONS(VST3Editor);
} // namespace
