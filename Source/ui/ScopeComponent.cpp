/*
 * Draws a scrolling history of up to three bands read from a ScopeHistory, with one lane per
 * active band side by side and one pixel per frame. resized sizes the frame and trace buffers to
 * the plot width. Each paint reads visibleFrames frames and maps peaks and gain onto a 0..1, 60 dB
 * scale, widening the peaks and smoothing the gain. It then draws each lane's input and output
 * silhouettes, gain line, optional onset marks and legend. refresh sets which bands are active,
 * show onsets and are enabled, and the lane rectangles stored by paint are what bandAt hit-tests.
 */
#include "ScopeComponent.h"

#include "ShaperTheme.h"
#include "TeskShaperLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace
{
using LF = TeskShaperLookAndFeel;

size_t indexOf(Band band)
{
    // Array slots are Low 0, Mid 1, High 2; any other value maps to 1.
    return static_cast<size_t>(band == Band::Low ? 0 : band == Band::High ? 2 : 1);
}

const char* legendLabel(Band band, bool enabled)
{
    switch (band)
    {
        case Band::Low: return enabled ? "LOW" : "LOW OFF";
        case Band::High: return enabled ? "HIGH" : "HIGH OFF";
        case Band::Mid: break;
    }
    return enabled ? "MID" : "MID OFF";
}

juce::Font legendFont()
{
    return LF::font(9.0f, true);
}

float textWidth(const juce::Font& font, const juce::String& text)
{
    return std::ceil(font.getStringWidthFloat(text));
}

juce::PathStrokeType roundStroke(float thickness)
{
    return {thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}

/** Running maximum over i - 2 .. i + 2 of the first `count` values. */
void widenPeaks(std::vector<float>& trace, std::vector<float>& scratch, int count)
{
    // Maxima are taken from the unchanged copy, not from values already widened. For example
    // 0,0,1,0,0,0 becomes 1,1,1,1,1,0.
    std::copy_n(trace.begin(), count, scratch.begin());

    for (int i = 0; i < count; ++i)
    {
        float peak = 0.0f;
        for (int j = std::max(0, i - 2); j <= std::min(count - 1, i + 2); ++j)
            peak = std::max(peak, scratch[(size_t)j]);
        trace[(size_t)i] = peak;
    }
}

/** Running mean over i - 1 .. i + 1 of the first `count` values. */
void averageGain(std::vector<float>& trace, std::vector<float>& scratch, int count)
{
    std::copy_n(trace.begin(), count, scratch.begin());

    for (int i = 0; i < count; ++i)
    {
        float sum = 0.0f;
        int inside = 0;
        for (int j = std::max(0, i - 1); j <= std::min(count - 1, i + 1); ++j, ++inside)
            sum += scratch[(size_t)j];
        // Edge windows hold two values, so a first pair of 0.2, 0.8 averages to 0.5.
        trace[(size_t)i] = sum / (float)inside;
    }
}
} // namespace

ScopeComponent::ScopeComponent(const ScopeHistory& historyToShow) : history(historyToShow)
{
    setInterceptsMouseClicks(true, false);
    // Opaque is valid because paint starts by filling all of its bounds.
    setOpaque(true);
}

ScopeComponent::~ScopeComponent() = default;

void ScopeComponent::refresh(const std::array<bool, 3>& newActive, const std::array<bool, 3>& newTransient,
                             const std::array<bool, 3>& newEnabled)
{
    active = newActive;
    transient = newTransient;
    enabled = newEnabled;
    repaint();
}

void ScopeComponent::setSelectedBand(Band band)
{
    selectedBand = band;
    repaint();
}

std::optional<Band> ScopeComponent::bandAt(juce::Point<int> position) const
{
    for (const auto band : kAllBands)
    {
        const auto& lane = laneRects[indexOf(band)];
        // Inactive bands, and any band before the first paint, have empty rectangles and never
        // match.
        if (lane.getWidth() > 0 && lane.getHeight() > 0 && lane.contains(position))
            return band;
    }
    return std::nullopt;
}

float ScopeComponent::toNorm(float value)
{
    // Zero, negative values and NaN (where the comparison is false) all map to 0.
    if (!(value > 0.0f))
        return 0.0f;

    const auto decibels = std::max(20.0f * std::log10(value), -60.0f);
    // -60 dB maps to 0, 0 dB to 1, and anything above unity clamps to 1; a value of 0.5 (-6.02 dB)
    // maps to about 0.9.
    return std::clamp((decibels + 60.0f) / 60.0f, 0.0f, 1.0f);
}

juce::Rectangle<int> ScopeComponent::plotBounds() const
{
    const auto bounds = getLocalBounds();
    // The plot is inset 4 px at the left and top and 8 px at the right and bottom: a width of 100
    // gives 88 px starting at x + 4.
    return {bounds.getX() + 4, bounds.getY() + 4, std::max(0, std::max(0, bounds.getWidth() - 4) - 8),
            std::max(0, std::max(0, bounds.getHeight() - 4) - 8)};
}

double ScopeComponent::secondsPerFrame() const
{
    const auto sampleRate = history.getSampleRate();
    // A sample rate of zero or less gives 0, which turns off the time grid and shows "0.0 s".
    return sampleRate > 0.0 ? history.getFrameLength() / sampleRate : 0.0;
}

juce::String ScopeComponent::timeLabelText() const
{
    // For example, 200 frames of 512 samples at 48 kHz is 2.13 s, shown as "2.1 s".
    return juce::String(visibleFrames * secondsPerFrame(), 1) + " s";
}

void ScopeComponent::mouseMove(const juce::MouseEvent& event)
{
    const bool overLane = onBandClicked != nullptr && bandAt(event.getPosition()).has_value();
    setMouseCursor(overLane ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void ScopeComponent::mouseDown(const juce::MouseEvent& event)
{
    if (onBandClicked == nullptr)
        return;

    if (const auto band = bandAt(event.getPosition()))
        onBandClicked(*band);
}

void ScopeComponent::resized()
{
    const auto width = (size_t)plotBounds().getWidth();
    // Buffers span the full plot width, which visibleFrames never exceeds. Gain starts at 1, the
    // top of its scale.
    frames.assign(width, ScopeHistory::Frame{});

    for (auto& trace : traces)
    {
        trace.input.assign(width, 0.0f);
        trace.output.assign(width, 0.0f);
        trace.gain.assign(width, 1.0f);
    }

    scratch.assign(width, 0.0f);
}

void ScopeComponent::paint(juce::Graphics& g)
{
    g.fillAll(LF::kBackground);
    LF::drawCanvasCard(g, getLocalBounds().toFloat());

    const auto plot = plotBounds();
    const int plotWidth = plot.getWidth();

    if (plotWidth < 1 || frames.empty())
        return;

    // There is always at least one lane, even with no band active; then no lane is drawn, only the
    // time label. A 300 px plot with two active bands gives 150 px lanes.
    const int lanes = std::max(1, (int)std::count(active.begin(), active.end(), true));
    const int laneWidth = plotWidth / lanes;
    // At one pixel per frame, the lane width caps how many frames are shown, so more lanes show a
    // shorter span.
    visibleFrames = std::min(laneWidth, (int)frames.size());

    if (visibleFrames < 2)
        return;

    pullFrames();
    // Cleared so that bands no longer active stop being hit-tested.
    laneRects = {};

    int laneX = plot.getX();
    int remaining = plotWidth;
    int lanesLeft = lanes;
    bool first = true;

    for (const auto band : kAllBands)
    {
        if (!active[indexOf(band)])
            continue;

        // The last lane takes the leftover pixels: a 301 px plot with three lanes gives 100, 100
        // and 101.
        const int width = lanesLeft > 1 ? std::min(laneWidth, remaining) : remaining;
        const juce::Rectangle<int> lane{laneX, plot.getY(), width, plot.getHeight()};
        laneRects[indexOf(band)] = lane;

        if (!first)
        {
            g.setColour(LF::kGrid);
            g.fillRect(laneX, plot.getY(), 1, plot.getHeight());
        }

        // Only the first lane gets the full IN, OUT and GAIN legend.
        paintBandLane(g, lane, band, first);

        if (transient[indexOf(band)])
            paintOnsets(g, lane.withHeight(std::max(plot.getHeight(), 4) - 4), band);

        laneX += width;
        remaining -= width;
        --lanesLeft;
        first = false;
    }

    paintTimeLabel(g, plot);
}

void ScopeComponent::paintTimeLabel(juce::Graphics& g, juce::Rectangle<int> plot)
{
    const auto text = timeLabelText();
    const auto font = legendFont();
    const auto width = (int)textWidth(font, text);
    // The label box ends 4 px inside the plot's right edge and sits 3 px below its top.
    const juce::Rectangle<int> box{plot.getRight() - width - 12, plot.getY() + 3, width + 8, 13};

    g.setColour(LF::kCanvasBg);
    g.fillRect(box);
    g.setFont(font);
    g.setColour(shaper::theme::ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f));
    g.drawText(text, box, juce::Justification::centred, false);
}

void ScopeComponent::pullFrames()
{
    history.read(frames.data(), visibleFrames);

    for (int i = 0; i < visibleFrames; ++i)
        for (size_t b = 0; b < traces.size(); ++b)
        {
            const auto& frame = frames[(size_t)i].bands[b];
            // All three bands are converted, but only active ones are widened and smoothed below.
            traces[b].input[(size_t)i] = toNorm(frame.inputPeak);
            traces[b].output[(size_t)i] = toNorm(frame.outputPeak);
            traces[b].gain[(size_t)i] = toNorm(frame.gain);
        }

    for (size_t b = 0; b < traces.size(); ++b)
    {
        if (!active[b])
            continue;

        widenPeaks(traces[b].input, scratch, visibleFrames);
        widenPeaks(traces[b].output, scratch, visibleFrames);
        averageGain(traces[b].gain, scratch, visibleFrames);
    }
}

void ScopeComponent::paintBandLane(juce::Graphics& g, juce::Rectangle<int> lane, Band band, bool fullLegend)
{
    const auto index = indexOf(band);
    const bool bandEnabled = enabled[index];
    // A disabled band keeps its hue but is drawn nearly grey, at saturation 0.12.
    const auto colour = bandEnabled ? LF::bandAccent(band) : LF::bandAccent(band).withSaturation(0.12f);
    const bool selected = band == selectedBand;

    if (selected)
    {
        g.setColour(colour.withAlpha(0.10f));
        g.fillRect(lane);
        g.setColour(shaper::theme::ensureContrast(colour, LF::kCanvasBg, 3.0f).withAlpha(0.9f));
        g.fillRect(lane.getX(), lane.getBottom() - 4, lane.getWidth(), 4);
    }

    const auto outputFillAlpha = selected ? 0.20f : 0.12f;
    const auto outputLineAlpha = selected ? 0.70f : 0.40f;
    const auto gainLineAlpha = selected ? 0.75f : 0.45f;

    const auto area = lane.withHeight(std::max(lane.getHeight(), 4) - 4);
    paintTimeGrid(g, area);
    g.setColour(LF::kGrid);
    // The midline sits at half height, which is -30 dB on the 60 dB scale.
    g.fillRect(area.getX(), area.getY() + area.getHeight() / 2, area.getWidth(), 1);

    const auto& trace = traces[index];
    // Input is drawn first, then output over it, then the gain line on top.
    paintSilhouette(g, area, trace.input, LF::kScopeInput.withAlpha(0.75f),
                    LF::kScopeInput.darker(0.5f).withAlpha(0.55f), LF::kScopeInput.brighter(0.3f).withAlpha(0.6f));
    paintSilhouette(g, area, trace.output, colour.withAlpha(outputFillAlpha), colour.withAlpha(0.0f),
                    colour.withAlpha(outputLineAlpha));
    paintGainLine(g, area, trace.gain, gainLineAlpha);

    std::vector<LegendItem> items{{legendLabel(band, bandEnabled), colour}};

    if (fullLegend)
    {
        items.push_back({"IN", LF::kScopeInput.brighter(0.35f)});
        items.push_back({"OUT", colour});
        items.push_back({"GAIN", LF::kInk});
    }

    paintLegend(g, lane, items);
}

float ScopeComponent::traceX0(juce::Rectangle<int> area) const
{
    // Traces are right-aligned: frame j is at x0 + j, and the last frame touches the lane's right
    // edge.
    return (float)(area.getRight() - visibleFrames);
}

// One point every second frame, joined by quadratic segments through the midpoints, with
// a straight last segment; `yOf` gives a frame's height on screen.
juce::Path ScopeComponent::traceCurve(juce::Rectangle<int> area, const std::function<float(int)>& yOf) const
{
    // Only even frames are used. With visibleFrames 7 there are 4 points: the path starts at frame
    // 0, curves through controls at frames 2 and 4 to midpoints x0 + 3 and x0 + 5, then runs
    // straight to frame 6 at x0 + 6.
    const int points = (visibleFrames + 1) / 2;
    const auto x0 = traceX0(area);
    const auto yAt = [&](int frame) { return yOf(std::min(frame, visibleFrames - 1)); };

    juce::Path path;
    path.startNewSubPath(x0, yAt(0));

    for (int k = 1; k <= points - 2; ++k)
    {
        const juce::Point<float> control{x0 + 2.0f * (float)k, yAt(2 * k)};
        const juce::Point<float> next{x0 + 2.0f * (float)k + 2.0f, yAt(2 * k + 2)};
        path.quadraticTo(control, (control + next) / 2.0f);
    }

    path.lineTo(x0 + 2.0f * (float)points - 2.0f, yAt(2 * points - 2));
    return path;
}

void ScopeComponent::paintSilhouette(juce::Graphics& g, juce::Rectangle<int> area, const std::vector<float>& trace,
                                     juce::Colour fill, juce::Colour top, juce::Colour line)
{
    const int points = (visibleFrames + 1) / 2;
    const auto end = trace.begin() + visibleFrames;

    // Nothing is drawn with fewer than two points, with no height, or when every value is zero.
    if (points < 2 || area.getHeight() - 2 <= 0 || std::none_of(trace.begin(), end, [](float v) { return v > 0.0f; }))
        return;

    const auto base = (float)area.getBottom();
    const auto span = (float)(area.getHeight() - 2);
    const auto outline = traceCurve(area, [&](int frame)
    {
        const auto value = trace[(size_t)frame];
        // Any non-zero level stands at least 0.6 px above the base so a quiet signal stays
        // visible.
        return value <= 0.0f ? base : base - std::max(span * value, 0.6f);
    });

    auto filled = outline;
    // Drops to the base at the last point and returns to x0, closing the filled shape under the
    // curve.
    filled.lineTo(filled.getCurrentPosition().withY(base));
    filled.lineTo(traceX0(area), base);
    filled.closeSubPath();

    // Equal colours give a plain fill. Otherwise the gradient runs from fill at the base to top at
    // full height; the output passes a transparent top, so its fill fades upward.
    if (fill == top)
        g.setColour(fill);
    else
        g.setGradientFill(juce::ColourGradient(fill, 0.0f, base, top, 0.0f, base - span, false));

    g.fillPath(filled);

    if (!line.isTransparent())
    {
        g.setColour(line);
        g.strokePath(outline, roundStroke(1.0f));
    }
}

void ScopeComponent::paintGainLine(juce::Graphics& g, juce::Rectangle<int> area, const std::vector<float>& trace,
                                   float alpha)
{
    if ((visibleFrames + 1) / 2 < 2)
        return;

    // Gain runs from the area's bottom (silence) to one pixel below its top (unity).
    const auto top = (float)area.getY() + 1.0f;
    const auto bottom = (float)area.getBottom();
    // In a lane from y 10 to 110, top is 11 and a gain of 0.5 sits at 110 - 0.5 * 99 = 60.5.
    const auto curve = traceCurve(area, [&](int frame) { return bottom - trace[(size_t)frame] * (bottom - top); });

    auto reduction = curve;
    // Closes the shape up to the unity line, so the shaded band shows how far gain sits below 1.
    reduction.lineTo(reduction.getCurrentPosition().withY(top));
    reduction.lineTo(traceX0(area), top);
    reduction.closeSubPath();

    g.setColour(LF::kInk.withAlpha(0.09f));
    g.fillPath(reduction);
    g.setColour(LF::kInk.withAlpha(alpha));
    g.strokePath(curve, roundStroke(1.3f));
}

void ScopeComponent::paintOnsets(juce::Graphics& g, juce::Rectangle<int> area, Band band)
{
    const auto colour = shaper::theme::ensureContrast(LF::bandAccent(band), LF::kCanvasBg, 3.0f);
    const auto index = indexOf(band);

    for (int j = 0; j < visibleFrames; ++j)
    {
        if (!frames[(size_t)j].bands[index].triggered)
            continue;

        // Each triggered frame gets a 1 px line with a 3 x 3 cap centred on it at the top.
        const int x = area.getRight() - visibleFrames + j;
        g.setColour(colour.withAlpha(0.6f));
        g.fillRect(x, area.getY(), 1, area.getHeight());
        g.setColour(colour.withAlpha(0.95f));
        g.fillRect(x - 1, area.getY(), 3, 3);
    }
}

void ScopeComponent::paintTimeGrid(juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto seconds = secondsPerFrame();

    // Grid lines are one second apart, and frames per second equals pixels per second. They are
    // skipped below 8 px per second: 512-sample frames at 48 kHz give 93.75 px.
    if (seconds <= 0.0 || 1.0 / seconds < 8.0)
        return;

    const auto pixelsPerSecond = 1.0 / seconds;
    const auto right = (double)area.getRight();
    const auto oldest = right - visibleFrames;

    g.setColour(LF::kGrid.withAlpha(0.55f));

    for (int k = 1;; ++k)
    {
        // Lines step back from the right edge one second at a time and stop at the oldest frame
        // shown.
        const auto x = right - k * pixelsPerSecond;
        if (x <= oldest)
            break;
        g.fillRect(juce::Rectangle<float>((float)x, (float)area.getY(), 1.0f, (float)area.getHeight()));
    }
}

void ScopeComponent::paintLegend(juce::Graphics& g, juce::Rectangle<int> lane, const std::vector<LegendItem>& items)
{
    const auto font = legendFont();
    const auto limit = (float)lane.getWidth() - 8.0f;

    std::vector<float> widths;
    // The first item is always kept; later ones are added while the total stays within the lane
    // width minus 8. Each item takes its text width plus 18: 7 for swatch and gap, plus 11 after
    // the text.
    float total = 6.0f;

    for (const auto& item : items)
    {
        const auto width = textWidth(font, item.label) + 18.0f;
        if (!widths.empty() && total + width > limit)
            break;
        widths.push_back(width);
        total += width;
    }

    const auto x = (float)lane.getX();
    const auto y = (float)lane.getY();
    g.setColour(LF::kCanvasBg);
    g.fillRect(x + 4.0f, y + 3.0f, total, 13.0f);
    g.setFont(font);

    const auto labelColour = shaper::theme::ensureContrast(LF::kTextMuted, LF::kCanvasBg, 4.5f);
    auto cx = x + 10.0f;

    for (size_t i = 0; i < widths.size(); ++i)
    {
        const auto labelWidth = widths[i] - 18.0f;
        g.setColour(shaper::theme::ensureContrast(items[i].colour, LF::kCanvasBg, 3.0f));
        g.fillRect(cx, y + 7.5f, 4.0f, 4.0f);
        cx += 7.0f;
        g.setColour(labelColour);
        g.drawText(items[i].label, juce::Rectangle<float>(cx, y + 3.0f, labelWidth + 2.0f, 13.0f),
                   juce::Justification::centredLeft, false);
        cx += labelWidth + 11.0f;
    }
}
