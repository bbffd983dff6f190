// Cost of the kit's drawing: one 100 x 40 neo button painted in each of its rest states, a
// tag-sized translucent button (a chip) while hovered, ensureContrast when no candidate
// passes (all 96 tried before the fallback), and a line of body text laid out, and drawn at
// twice the size as on a 2x display, by JUCE's own typeface of the body family and by the
// kit's body typeface, which falls back to other faces for other scripts. Painting is JUCE's
// software renderer into an image, as the tests do; run it under xvfb-run like the view tests.

#include <tesk_ui_kit/tesk_ui_kit.h>

#include <benchmark/benchmark.h>

namespace
{
struct PaintedButton
{
    PaintedButton(int width, int height, const juce::String& text, juce::Colour colour)
        : button(text),
          image(juce::Image::ARGB, width, height, true)
    {
        button.setLookAndFeel(&look);
        button.setSize(width, height);
        button.setColour(juce::TextButton::buttonColourId, colour);
        button.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffffe135u));
        button.setColour(juce::TextButton::textColourOffId, juce::Colours::white);
        button.setColour(juce::TextButton::textColourOnId, juce::Colours::black);
    }

    ~PaintedButton() { button.setLookAndFeel(nullptr); }

    void setAmounts(float hover, float press)
    {
        button.getProperties().set(tesk::ui::ButtonPopAnimation::hoverId(), hover);
        button.getProperties().set(tesk::ui::ButtonPopAnimation::pressId(), press);
    }

    void paint()
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xff120716u));
        button.paintEntireComponent(g, true);
    }

    tesk::ui::NeoLookAndFeel look;
    juce::TextButton button;
    juce::Image image;
};

void paintButton(benchmark::State& state)
{
    const float amounts[][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const char* names[] = {"idle", "hovered", "pressed", "pressed-pointer-gone"};
    const auto index = (size_t)state.range(0);

    PaintedButton painted(100, 40, "DOWNLOAD", juce::Colour(0xff241030u));
    painted.setAmounts(amounts[index][0], amounts[index][1]);
    state.SetLabel(names[index]);

    for (auto _ : state)
    {
        painted.paint();
        benchmark::ClobberMemory();
    }
}

void paintChip(benchmark::State& state)
{
    PaintedButton painted(64, 20, "drums", juce::Colours::transparentBlack);
    painted.setAmounts(1, 0);

    for (auto _ : state)
    {
        painted.paint();
        benchmark::ClobberMemory();
    }
}

/** Argument 0: Latin in JUCE's own typeface of the body family; 1: the same in the kit's
    body typeface; 2: Latin, Hebrew, Arabic, Chinese and emoji in the kit's body typeface. */
struct TextSample
{
    explicit TextSample(benchmark::State& state)
    {
        const auto index = state.range(0);
        const char* names[] = {"latin-juce-typeface", "latin-fallback-typeface", "scripts-fallback-typeface"};
        state.SetLabel(names[index]);

        font = index == 0 ? juce::Font(tesk::ui::fonts::bodyFamily(), "Regular", 15.0f)
                          : tesk::ui::fonts::body(15.0f);
        text = index == 2 ? juce::String::fromUTF8(
                                "Bass \xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xd9\x85\xd8\xb1\xd8\xad"
                                "\xd8\xa8\xd8\xa7 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x91\xa9 by Ann "
                                "Example, warm pad 2")
                          : juce::String("Warm analog pad with slow attack, by Ann Example");
    }

    juce::Font font;
    juce::String text;
};

void layOutText(benchmark::State& state)
{
    const TextSample sample(state);

    for (auto _ : state)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText(sample.font, sample.text, 0.0f, 20.0f);
        benchmark::DoNotOptimize(glyphs.getNumGlyphs());
    }
}

void drawTextAtTwiceTheSize(benchmark::State& state)
{
    const TextSample sample(state);
    juce::Image image(juce::Image::ARGB, 800, 60, true);
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(sample.font, sample.text, 0.0f, 20.0f);

    for (auto _ : state)
    {
        juce::Graphics g(image);
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);
        glyphs.draw(g, juce::AffineTransform::scale(2.0f));
        benchmark::ClobberMemory();
    }
}

void ensureContrastWorstCase(benchmark::State& state)
{
    const juce::Colour foreground(0x80ff2d78u);
    const juce::Colour background(0xff7a7a7au);

    for (auto _ : state)
        benchmark::DoNotOptimize(tesk::ui::ensureContrast(foreground, background, 22.0f));
}
} // namespace

BENCHMARK(paintButton)->DenseRange(0, 3);
BENCHMARK(paintChip);
BENCHMARK(ensureContrastWorstCase);
BENCHMARK(layOutText)->DenseRange(0, 2);
BENCHMARK(drawTextAtTwiceTheSize)->DenseRange(0, 2);
