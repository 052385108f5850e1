/*
 * Turns a combat's hits into one value per second for each graph mode, and picks the colour each
 * curve is drawn in. graphCurve sorts each hit into a second with graphTimeInRange and
 * graphBucketCount, then turns the sums into running averages or ratios where the mode asks for
 * it. graphColorOn starts from graphColor's palette entry and measures it with contrastRatio
 * against the background. graphColourIndices shares the kept map with its caller across drawings,
 * so that a curve keeps its colour from one redraw to the next.
 */
#include "graphseries.h"

#include "hit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace {

struct Rgb
{
    int r, g, b;
};

// The first twelve stay apart from each other (CIEDE2000 15 or more) on
// either theme's window, as drawn (graphColorOn): a dozen players, the most a
// team has, tell their curves apart.
constexpr std::array<Rgb, kGraphPaletteSize> kLightPalette{{
    {200, 39, 45},   {92, 169, 70},  {54, 122, 185},  {236, 158, 54},  {133, 40, 145},
    {111, 49, 23},   {235, 100, 34}, {147, 214, 232}, {192, 191, 131}, {0, 109, 111},
    {0, 0, 0},       {255, 20, 147}, {141, 175, 61},  {242, 204, 78},  {41, 48, 153},
    {236, 229, 101}, {228, 51, 26},  {89, 43, 143},   {117, 129, 128}, {232, 129, 98},
    {216, 135, 185},
}};

// Only the red and the purple are lightened, so that both stay readable on a
// dark window background; the other entries read well on either.
constexpr Rgb kDarkFirst{224, 121, 124};
constexpr Rgb kDarkFifth{158, 80, 168};

// The tenths within the current second, e.g. 123 total tenths at 12 seconds gives 3.
std::int64_t tenthsOf(const MTime& time)
{
    return time.totalTenths() - static_cast<std::int64_t>(time.seconds()) * 10;
}

// A field that is not a number (the log may hold one) must not turn a whole
// second, and with it the y-axis scale, into NaN.
double finiteOrZero(double value)
{
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QColor graphColor(int index, bool darkTheme)
{
    // The double modulo also brings a negative index into the palette, e.g. -1 gives ((-1 % 21) +
    // 21) % 21 = 20.
    const int i = ((index % kGraphPaletteSize) + kGraphPaletteSize) % kGraphPaletteSize;
    Rgb c = kLightPalette[static_cast<std::size_t>(i)];
    if (darkTheme && i == 0)
        c = kDarkFirst;
    else if (darkTheme && i == 4)
        c = kDarkFifth;
    return QColor(c.r, c.g, c.b);
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double channel) {
            // Each channel, 0 to 1, is turned from sRGB into linear light before the weights for
            // red, green and blue are applied.
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Because of max and min, the order of a and b does not change the result; the 0.05 keeps the
    // lower bound at 1 and the upper at 21 (1.05 / 0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor graphColorOn(int index, bool darkTheme, const QColor& background)
{
    QColor colour = graphColor(index, darkTheme);
    if (contrastRatio(colour, background) >= kGraphMinContrast)
        return colour;
    const QColor white(255, 255, 255);
    const QColor black(0, 0, 0);
    // One of the two always reaches the figure, whatever the background.
    QColor toward =
        contrastRatio(white, background) >= contrastRatio(black, background) ? white : black;
    constexpr int kSteps = 64;
    // Moves each channel a 64th further per step and returns at the first step that reaches the
    // figure, so the colour changes as little as it can. For example, 200 toward 255 at step 32 is
    // 200 + lround(27.5) = 228. The full 64th step is the plain white or black returned below.
    for (int step = 1; step < kSteps; ++step) {
        const auto mix = [&](int from, int to) {
            return from + static_cast<int>(std::lround((to - from) * double(step) / kSteps));
        };
        QColor mixed(mix(colour.red(), toward.red()), mix(colour.green(), toward.green()),
                     mix(colour.blue(), toward.blue()));
        if (contrastRatio(mixed, background) >= kGraphMinContrast)
            return mixed;
    }
    return toward;
}

std::vector<int> graphColourIndices(const std::vector<QString>& keys, std::map<QString, int>& kept)
{
    // -1 marks a curve that has no index yet; the second pass gives one to each of them.
    std::vector<int> indices(keys.size(), -1);
    std::array<bool, kGraphPaletteSize> taken{};
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto found = kept.find(keys[i]);
        // When two curves of this drawing share a key, or two keys were kept with the same index,
        // only the first of them gets that index back.
        if (found != kept.end() && !taken[std::size_t(found->second)]) {
            indices[i] = found->second;
            taken[std::size_t(found->second)] = true;
        }
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (indices[i] >= 0)
            continue;
        const auto freeOne = std::find(taken.begin(), taken.end(), false);
        if (freeOne != taken.end()) {
            indices[i] = int(freeOne - taken.begin());
            *freeOne = true;
        } else {
            // All 21 indices are already held, so colours repeat, e.g. the 23rd curve (i = 22)
            // gets index 1.
            indices[i] = int(i % kGraphPaletteSize);
        }
        // Only newly given indices are stored; kept keys that are absent from this drawing stay in
        // the map.
        kept[keys[i]] = indices[i];
    }
    return indices;
}

int graphBucketCount(const MTime& start, const MTime& end)
{
    // Only whole seconds are compared, so an end at 10.2 s after a start at 10.7 s still gives one
    // bucket.
    if (end.seconds() < start.seconds())
        return 0;
    return static_cast<int>(end.seconds() - start.seconds() + 1);
}

bool graphTimeInRange(const MTime& time, const MTime& start, const MTime& end)
{
    const auto before = [](const MTime& a, const MTime& b) {
        return a.seconds() < b.seconds() ||
               (a.seconds() == b.seconds() && tenthsOf(a) < tenthsOf(b));
    };
    return !before(time, start) && !before(end, time);
}

GraphCurve graphCurve(GraphMode mode, const std::vector<Hit*>& hits, const MTime& start,
                      const MTime& end)
{
    GraphCurve curve;
    const int n = graphBucketCount(start, end);
    curve.values.assign(static_cast<std::size_t>(n), 0.0);
    if (n == 0)
        return curve;
    std::vector<double> baseSums;
    if (mode == GraphMode::Debuff)
        baseSums.assign(static_cast<std::size_t>(n), 0.0);

    // In these modes the sum of a bucket is the value shown, so the maximum can follow it hit by
    // hit; the averaging and ratio modes find it after the loop.
    const bool raiseEachHit = mode != GraphMode::DpsAndHps &&
                              mode != GraphMode::BaseDpsAndBaseHps && mode != GraphMode::Debuff;
    for (const Hit* hit : hits) {
        if (!graphTimeInRange(hit->time, start, end))
            continue;
        // graphTimeInRange has already checked the hit's seconds against start and end, so the
        // bucket lies in 0 .. n-1.
        const auto bucket = static_cast<std::size_t>(hit->time.seconds() - start.seconds());
        const double amount = finiteOrZero(std::fabs(hit->shieldMagnitude + hit->hullMagnitude));
        const double base =
            finiteOrZero(std::fabs(hit->shieldBaseMagnitude + hit->hullBaseMagnitude));
        double& value = curve.values[bucket];
        switch (mode) {
        case GraphMode::BaseDamageAndHeal:
        case GraphMode::BaseDpsAndBaseHps:
            value += base;
            break;
        case GraphMode::Debuff:
            value += amount;
            baseSums[bucket] += base;
            break;
        case GraphMode::Attacks:
            value += 1;
            break;
        default:
            value += amount;
            break;
        }
        if (raiseEachHit && value > curve.maximum)
            curve.maximum = value;
    }

    if (mode == GraphMode::DpsAndHps || mode == GraphMode::BaseDpsAndBaseHps) {
        // The first second is shown as it is and is not part of the average.
        double runningSum = 0;
        // Seconds 1 .. k are averaged, e.g. sums 5, 2, 4 become 5, 2, 3.
        for (int k = 1; k < n; ++k) {
            auto& value = curve.values[static_cast<std::size_t>(k)];
            runningSum += value;
            value = runningSum / k;
            if (value > curve.maximum)
                curve.maximum = value;
        }
    } else if (mode == GraphMode::Debuff) {
        for (std::size_t k = 0; k < curve.values.size(); ++k) {
            auto& value = curve.values[k];
            // A second with damage but no base damage (shield heals carry none)
            // has no ratio to show.
            if (value != 0)
                value = baseSums[k] != 0 ? value / baseSums[k] : 0.0;
            if (value > curve.maximum)
                curve.maximum = value;
        }
    }
    return curve;
}
