// Cost of the kit's drawing: one 100 x 40 neo button painted in each of its rest states, a
// tag-sized translucent button (a chip) while hovered, and ensureContrast when no candidate
// passes (all 96 tried before the fallback). Painting is JUCE's software renderer into an
// image, as the tests do; run it under xvfb-run like the view tests.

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
