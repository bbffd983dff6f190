// Draws text with the kit's fonts in the ways the plug-in does, shuts JUCE down and starts it
// again as a host reloading the plug-in would, draws again, and ends with FcFini(), as some
// hosts do. Built with JUCE in Debug, so JUCE's leak detectors count at the program's end:
// CTest fails the run on their report or any other JUCE assertion (see CMakeLists.txt), and
// fontconfig aborts in FcFini() while a character set the kit took is still held.
// Prints "N passed, N failed" for the rounds whose text showed.

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

int inkedPixels(const juce::Image& image)
{
    int inked = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getBrightness() > 0.5f)
                ++inked;
    return inked;
}

/** Latin, Hebrew, Chinese and a character no font has, in every kit face, drawn through
    JUCE's glyph and layout caches, and through a font resolved by name by the kit's look,
    which puts the kit's typeface into JUCE's typeface cache. True when every line showed. */
bool drawTextTheWaysThePlugInDoes()
{
    const juce::String texts[] = {"Preset by Tesk", utf8("\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"),
                                  utf8("\xe4\xb8\xad\xe6\x96\x87"), juce::String::charToString(0xE000)};

    tesk::ui::NeoLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);

    const juce::Font fonts[] = {tesk::ui::fonts::body(15.0f), tesk::ui::fonts::body(15.0f, true),
                                tesk::ui::fonts::title(20.0f),
                                juce::Font(tesk::ui::fonts::bodyTypefaceName(), "Bold", 14.0f)};

    bool allShowed = true;
    for (const auto& font : fonts)
        for (const auto& text : texts)
        {
            juce::Image image(juce::Image::RGB, 160, 32, true);
            {
                juce::Graphics g(image);
                g.setColour(juce::Colours::white);
                g.setFont(font);
                g.drawText(text, image.getBounds(), juce::Justification::centredLeft);

                juce::AttributedString attributed;
                attributed.append(text, font, juce::Colours::white);
                juce::TextLayout layout;
                layout.createLayout(attributed, 160.0f);
                layout.draw(g, image.getBounds().toFloat());
            }

            if (inkedPixels(image) < 4)
            {
                std::fprintf(stderr, "Nothing drawn: \"%s\" in %s\n", text.toRawUTF8(),
                             font.getTypefaceName().toRawUTF8());
                allShowed = false;
            }
        }

    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    return allShowed;
}
} // namespace

int main()
{
    std::string home = (std::filesystem::temp_directory_path() / "tesk-fonts-home-XXXXXX").string();
    if (mkdtemp(home.data()) == nullptr)
        return 1;
    setenv("HOME", home.c_str(), 1);

    int passed = 0, failed = 0;
    for (int round = 0; round < 2; ++round)
    {
        const juce::ScopedJuceInitialiser_GUI initialised;
        (drawTextTheWaysThePlugInDoes() ? passed : failed) += 1;
    }

    FcFini();

    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);

    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
