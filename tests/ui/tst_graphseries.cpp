/*
 * Checks the pure graph helpers without any window: graphCurve turning hits into one value per
 * second for each graph mode, graphBucketCount, both theme palettes, contrastRatio, graphColorOn
 * and graphColourIndices. Each curve row builds a small combat from HitSpec values in a Hits
 * object, which owns the hits and passes graphCurve their raw pointers. The curve rows run from
 * kStart tenths 0 to kStart plus lastSecond tenths 9. The local ciede2000 is first checked against
 * known pairs and then used as the measure for telling the first twelve curve colours apart.
 */
#include "graphseries.h"

#include "hit.h"

#include <QtTest>

#include <map>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Base of every test time; hit and window times are given as whole seconds after it, so no row
// depends on its actual value.
constexpr std::uint64_t kStart = 1700000000;

// One hit of a hand-made combat: seconds after kStart, tenths, and the shield
// and hull magnitudes with their bases.
struct HitSpec
{
    int second;
    int tenths;
    double shield;
    double hull;
    double shieldBase;
    double hullBase;
};

// Keeps the hits alive for the length of a test row and hands out plain pointers to them in spec
// order, which is the form graphCurve takes.
class Hits
{
public:
    explicit Hits(const std::vector<HitSpec>& specs)
    {
        for (const HitSpec& s : specs) {
            auto hit = std::make_unique<Hit>();
            // Negative seconds are allowed, which puts a hit before the combat start for the
            // out-of-range rows.
            hit->time = MTime(kStart + s.second, s.tenths);
            hit->shieldMagnitude = s.shield;
            hit->hullMagnitude = s.hull;
            hit->shieldBaseMagnitude = s.shieldBase;
            hit->hullBaseMagnitude = s.hullBase;
            // The pointer is taken before the move; moving the unique_ptr does not move the heap
            // object, so it stays valid while owned holds it.
            pointers.push_back(hit.get());
            owned.push_back(std::move(hit));
        }
    }
    std::vector<Hit*> pointers;

private:
    std::vector<std::unique_ptr<Hit>> owned;
};

// Damage hull-only with its base, as most lines of a log are.
HitSpec damage(int second, double amount, double base = 0, int tenths = 0)
{
    // Shield magnitude and shield base are zero, so only the hull fields carry the amount and
    // base.
    return {second, tenths, 0, amount, 0, base};
}

// CIE L*a*b* (D65) of an sRGB colour.
struct Lab
{
    double l, a, b;
};

// Converts sRGB through linear light and XYZ to Lab; x and z are divided by the D65 white so that
// white maps to L 100 with a and b at 0.
Lab labOf(const QColor& colour)
{
    const auto linear = [](double c) {
        // Undoes the sRGB transfer curve: a straight segment near black, a 2.4 power above the
        // 0.04045 knee.
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(colour.redF());
    const double g = linear(colour.greenF());
    const double b = linear(colour.blueF());
    const double x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883;
    const auto f = [](double t) {
        // The cube root above the CIE threshold and the linear segment below it meet there, which
        // keeps very dark colours finite and continuous.
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double radians(double degrees)
{
    return degrees * M_PI / 180;
}

// The CIEDE2000 colour difference (Sharma, Wu and Dalal's formulation), with
// the weights kL = kC = kH = 1.
double ciede2000(const Lab& first, const Lab& second)
{
    // Chroma of each colour before the a* rescaling; their mean sets how far a* is stretched.
    const double c1 = std::hypot(first.a, first.b);
    const double c2 = std::hypot(second.a, second.b);
    const double cMean7 = std::pow((c1 + c2) / 2, 7);
    // g is near 0.5 for nearly grey pairs and falls toward 0 as mean chroma grows, so only
    // low-chroma a* values are stretched by much.
    const double g = 0.5 * (1 - std::sqrt(cMean7 / (cMean7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * first.a;
    const double a2 = (1 + g) * second.a;
    const double c1p = std::hypot(a1, first.b);
    const double c2p = std::hypot(a2, second.b);
    // Hue in degrees in [0, 360); a colour with a and b both zero gets hue 0 instead of whatever
    // atan2 would return.
    const auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) * 180 / M_PI;
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(first.b, a1);
    const double h2 = hue(second.b, a2);
    // If either adjusted chroma is zero, hue is undefined for the pair: the hue difference is
    // forced to 0 and the mean hue is left as the plain sum.
    const bool grey = c1p * c2p == 0;
    // Wraps the hue difference into [-180, 180]; for row 15 the hues lie just either side of 0, so
    // the raw difference is near 180 and takes this path.
    double dh = h2 - h1;
    if (grey)
        dh = 0;
    else if (dh > 180)
        dh -= 360;
    else if (dh < -180)
        dh += 360;
    const double dL = second.l - first.l;
    const double dC = c2p - c1p;
    // Turns the hue angle difference into a distance scaled by the geometric mean chroma, so a
    // large angle between two greys adds nothing.
    const double dH = 2 * std::sqrt(c1p * c2p) * std::sin(radians(dh / 2));
    const double lMean = (first.l + second.l) / 2;
    const double cMeanP = (c1p + c2p) / 2;
    double hMean = h1 + h2;
    if (!grey) {
        // Mean hue taken the short way round the circle: for hues 350 and 10 the gap exceeds 180,
        // the sum 360 is not below 360, so the mean is (360 - 360) / 2 = 0.
        if (std::fabs(h1 - h2) <= 180)
            hMean = (h1 + h2) / 2;
        else
            hMean = h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    // Hue-dependent weight t, used below to scale the hue term sH.
    const double t = 1 - 0.17 * std::cos(radians(hMean - 30)) +
                     0.24 * std::cos(radians(2 * hMean)) + 0.32 * std::cos(radians(3 * hMean + 6)) -
                     0.20 * std::cos(radians(4 * hMean - 63));
    // The rotation term peaks at mean hue 275, the blue region, and fades away from it.
    const double rotation = 30 * std::exp(-std::pow((hMean - 275) / 25, 2));
    const double cMeanP7 = std::pow(cMeanP, 7);
    const double rC = 2 * std::sqrt(cMeanP7 / (cMeanP7 + std::pow(25.0, 7)));
    const double sL = 1 + 0.015 * std::pow(lMean - 50, 2) / std::sqrt(20 + std::pow(lMean - 50, 2));
    const double sC = 1 + 0.045 * cMeanP;
    const double sH = 1 + 0.015 * cMeanP * t;
    const double rT = -std::sin(radians(2 * rotation)) * rC;
    // Weighted lightness, chroma and hue differences, plus the rT cross term coupling chroma and
    // hue; the function is symmetric in its two inputs, which colourDifference also checks.
    return std::sqrt(std::pow(dL / sL, 2) + std::pow(dC / sC, 2) + std::pow(dH / sH, 2) +
                     rT * (dC / sC) * (dH / sH));
}

// Convenience overload used on drawn colours; both sides go through labOf.
double ciede2000(const QColor& first, const QColor& second)
{
    return ciede2000(labOf(first), labOf(second));
}

// The window colours of the dark theme and of Fusion's light palette.
QColor windowOf(bool dark)
{
    return dark ? QColor(53, 53, 53) : QColor(239, 239, 239);
}

} // namespace

// Registers the types that QTest::addColumn and QFETCH carry in the data rows.
Q_DECLARE_METATYPE(Lab)
using GraphNames = std::vector<QString>;
using GraphKept = std::map<QString, int>;
// The aliases are needed because std::map<QString, int> written inside the macro would be split at
// its comma into two macro arguments.
Q_DECLARE_METATYPE(GraphNames)
Q_DECLARE_METATYPE(GraphKept)
Q_DECLARE_METATYPE(std::vector<int>)

Q_DECLARE_METATYPE(GraphMode)
Q_DECLARE_METATYPE(std::vector<HitSpec>)
Q_DECLARE_METATYPE(std::vector<double>)

class TestGraphSeries : public QObject
{
    Q_OBJECT

private slots:
    void curve_data()
    {
        // Each row gives the mode, the hits, the last second of the combat, the expected value of
        // every second and the expected maximum.
        QTest::addColumn<GraphMode>("mode");
        QTest::addColumn<std::vector<HitSpec>>("hits");
        QTest::addColumn<int>("lastSecond"); // end = kStart + lastSecond, tenths 9
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("maximum");

        // Hull amounts 10, 20, 15 and 25 with bases 5, 10, 30 and 20; the last two fall in the
        // same second.
        const std::vector<HitSpec> tenTwentyForty{damage(0, 10, 5), damage(1, 20, 10),
                                                  damage(2, 15, 30), damage(2, 25, 20)};
        QTest::newRow("damage sums a second") << GraphMode::DamageAndHeal << tenTwentyForty << 2
                                              << std::vector<double>{10, 20, 40} << 40.0;
        // Second 0 stays 10; from second 1 each value is the sum of seconds 1 to i over i, so 20 /
        // 1 = 20 and (20 + 40) / 2 = 30, with second 0 left out.
        QTest::newRow("dps: first second kept, then running average")
            << GraphMode::DpsAndHps << tenTwentyForty << 2 << std::vector<double>{10, 20, 30}
            << 30.0;
        QTest::newRow("base damage") << GraphMode::BaseDamageAndHeal << tenTwentyForty << 2
                                     << std::vector<double>{5, 10, 50} << 50.0;
        // Same averaging on bases: 10 / 1 = 10 and (10 + 50) / 2 = 30.
        QTest::newRow("base dps") << GraphMode::BaseDpsAndBaseHps << tenTwentyForty << 2
                                  << std::vector<double>{5, 10, 30} << 30.0;
        QTest::newRow("attacks count hits")
            << GraphMode::Attacks << tenTwentyForty << 2 << std::vector<double>{1, 1, 2} << 2.0;
        // lastSecond 3 adds an empty second; the values are 10 / 5, 20 / 10 and 40 / 50 = 0.8,
        // then 0 for the empty second.
        QTest::newRow("debuff: damage over base damage")
            << GraphMode::Debuff << tenTwentyForty << 3 << std::vector<double>{2, 2, 0.8, 0} << 2.0;

        // Shield and hull of one hit are added before the absolute value.
        QTest::newRow("heal plots positive, shield and hull added first")
            << GraphMode::DamageAndHeal
            << std::vector<HitSpec>{{0, 0, -30, -70, 0, -100}, {0, 5, 40, -10, 0, 0}} << 0
            << std::vector<double>{130} << 130.0;

        // A second without hits keeps the average going (and is 0 in mode 4).
        const std::vector<HitSpec> gap{damage(0, 8, 4), damage(1, 10, 5), damage(3, 20, 10)};
        // The empty second 2 still counts in the divisor: 10 / 1, then (10 + 0) / 2 = 5, then (10
        // + 0 + 20) / 3 = 10.
        QTest::newRow("dps over an empty second")
            << GraphMode::DpsAndHps << gap << 3 << std::vector<double>{8, 10, 5, 10} << 10.0;
        QTest::newRow("debuff of an empty second stays 0")
            << GraphMode::Debuff << gap << 3 << std::vector<double>{2, 2, 0, 2} << 2.0;
        // The first hit has zero base, so second 0 shows 0 instead of a division by zero; second 1
        // is 9 / 3.
        QTest::newRow("debuff without base damage divides by nothing")
            << GraphMode::Debuff << std::vector<HitSpec>{{0, 0, -50, 0, 0, 0}, damage(1, 9, 3)} << 1
            << std::vector<double>{0, 3} << 3.0;

        // n = 1: nothing to average, and bucket 0 is no part of the scale.
        const std::vector<HitSpec> oneSecond{damage(0, 10, 5, 1), damage(0, 30, 5, 8)};
        QTest::newRow("one bucket, damage")
            << GraphMode::DamageAndHeal << oneSecond << 0 << std::vector<double>{40} << 40.0;
        // The value stays 40, yet the maximum is 0 because only seconds from 1 on count toward the
        // scale in this mode.
        QTest::newRow("one bucket, dps not averaged")
            << GraphMode::DpsAndHps << oneSecond << 0 << std::vector<double>{40} << 0.0;
        QTest::newRow("one bucket, base dps not averaged")
            << GraphMode::BaseDpsAndBaseHps << oneSecond << 0 << std::vector<double>{10} << 0.0;

        // Only 0.0 and 1.9 fall in the span 0.0 to 1.9: -1.9 is too early, 2.0 and 5.0 too late,
        // so both ends are inclusive to the tenth.
        QTest::newRow("hits outside the combat left out")
            << GraphMode::Attacks
            << std::vector<HitSpec>{damage(-1, 1, 0, 9), damage(0, 1), damage(1, 1, 0, 9),
                                    damage(2, 1, 0, 0), damage(5, 1)}
            << 1 << std::vector<double>{1, 1} << 1.0;

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // Non-finite fields are skipped, not the hit: second 0 is (10 + 10) / (5 + 5) = 2, and
        // second 1 has an infinite amount, so 0 / 2 = 0.
        QTest::newRow("a field that is not a number adds nothing")
            << GraphMode::Debuff
            << std::vector<HitSpec>{{0, 0, nan, 10, 0, 5}, {0, 1, 0, 10, inf, 5}, damage(1, inf, 2)}
            << 1 << std::vector<double>{2, 0} << 2.0;
        QTest::newRow("a field that is not a number still counts as an attack")
            << GraphMode::Attacks << std::vector<HitSpec>{{0, 0, nan, nan, nan, nan}} << 0
            << std::vector<double>{1} << 1.0;
        QTest::newRow("a mode outside the six draws damage")
            << static_cast<GraphMode>(9) << tenTwentyForty << 2 << std::vector<double>{10, 20, 40}
            << 40.0;
    }

    // The 1 + x form lets qFuzzyCompare handle expected zeros, which it cannot compare directly;
    // the maximum must match exactly.
    void curve()
    {
        QFETCH(GraphMode, mode);
        QFETCH(std::vector<HitSpec>, hits);
        QFETCH(int, lastSecond);
        QFETCH(std::vector<double>, values);
        QFETCH(double, maximum);

        Hits combat(hits);
        const GraphCurve curve =
            graphCurve(mode, combat.pointers, MTime(kStart, 0), MTime(kStart + lastSecond, 9));
        QCOMPARE(curve.values.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            QVERIFY2(std::isfinite(curve.values[i]), qPrintable(QString::number(i)));
            QVERIFY2(qFuzzyCompare(1 + curve.values[i], 1 + values[i]),
                     qPrintable(QStringLiteral("second %1: %2, expected %3")
                                    .arg(i)
                                    .arg(curve.values[i])
                                    .arg(values[i])));
        }
        QCOMPARE(curve.maximum, maximum);
    }

    // An end earlier than the start yields no seconds in every mode 0 to 5, and the maximum stays
    // 0.
    void endBeforeStartGivesNoBuckets()
    {
        Hits combat({damage(0, 10)});
        for (int mode = 0; mode < 6; ++mode) {
            const GraphCurve curve = graphCurve(static_cast<GraphMode>(mode), combat.pointers,
                                                MTime(kStart + 3, 0), MTime(kStart, 5));
            QVERIFY(curve.values.empty());
            QCOMPARE(curve.maximum, 0.0);
        }
    }

    // Counts whole seconds touched, not time elapsed: 10.9 to 11.0 is a tenth apart but covers two
    // seconds, and an end before start gives 0, not a negative count.
    void bucketCount_data()
    {
        QTest::addColumn<int>("startSeconds");
        QTest::addColumn<int>("startTenths");
        QTest::addColumn<int>("endSeconds");
        QTest::addColumn<int>("endTenths");
        QTest::addColumn<int>("count");
        QTest::newRow("same second") << 10 << 1 << 10 << 9 << 1;
        QTest::newRow("across a second boundary") << 10 << 9 << 11 << 0 << 2;
        QTest::newRow("a minute") << 0 << 0 << 59 << 9 << 60;
        QTest::newRow("end before start") << 10 << 0 << 9 << 9 << 0;
    }

    void bucketCount()
    {
        QFETCH(int, startSeconds);
        QFETCH(int, startTenths);
        QFETCH(int, endSeconds);
        QFETCH(int, endTenths);
        QFETCH(int, count);
        QCOMPARE(graphBucketCount(MTime(kStart + startSeconds, startTenths),
                                  MTime(kStart + endSeconds, endTenths)),
                 count);
    }

    // The wrap rows show a period of 21: indices 21, 25 and 44 repeat 0, 4 and 2 (44 mod 21 = 2).
    void palette_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("light 0") << 0 << false << QColor(200, 39, 45);
        QTest::newRow("dark 0") << 0 << true << QColor(224, 121, 124);
        QTest::newRow("light 4") << 4 << false << QColor(133, 40, 145);
        QTest::newRow("dark 4") << 4 << true << QColor(158, 80, 168);
        QTest::newRow("light 1") << 1 << false << QColor(92, 169, 70);
        QTest::newRow("dark 1") << 1 << true << QColor(92, 169, 70);
        QTest::newRow("light 10") << 10 << false << QColor(0, 0, 0);
        QTest::newRow("dark 5") << 5 << true << QColor(111, 49, 23);
        QTest::newRow("light 9") << 9 << false << QColor(0, 109, 111);
        QTest::newRow("dark 11") << 11 << true << QColor(255, 20, 147);
        QTest::newRow("dark 20") << 20 << true << QColor(216, 135, 185);
        QTest::newRow("light 21 is 0 again") << 21 << false << QColor(200, 39, 45);
        QTest::newRow("dark 21 is 0 again") << 21 << true << QColor(224, 121, 124);
        QTest::newRow("dark 25 is 4 again") << 25 << true << QColor(158, 80, 168);
        QTest::newRow("light 44 is 2") << 44 << false << QColor(54, 122, 185);
    }

    void palette()
    {
        QFETCH(int, index);
        QFETCH(bool, dark);
        QFETCH(QColor, colour);
        QCOMPARE(graphColor(index, dark), colour);
        // Every palette entry must be fully opaque.
        QCOMPARE(graphColor(index, dark).alpha(), 255);
    }

    // The ratio is lighter luminance plus 0.05 over darker plus 0.05, so order does not matter:
    // black and white give 1.05 / 0.05 = 21, and equal colours give 1.
    void contrast_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(0, 0, 0) << QColor(255, 255, 255) << 21.0;
        QTest::newRow("white on black") << QColor(255, 255, 255) << QColor(0, 0, 0) << 21.0;
        QTest::newRow("same colour") << QColor(53, 53, 53) << QColor(53, 53, 53) << 1.0;
        // Luminances 0.2158605 and 0.0356013 (sRGB 128 and 53).
        QTest::newRow("mid grey on dark grey")
            << QColor(128, 128, 128) << QColor(53, 53, 53) << 0.2658605 / 0.0856013;
        // Pure green: 0.7152 of white's luminance.
        QTest::newRow("green on black") << QColor(0, 255, 0) << QColor(0, 0, 0) << 0.7652 / 0.05;
    }

    void contrast()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(std::fabs(contrastRatio(a, b) - ratio) < 1e-4,
                 qPrintable(QString::number(contrastRatio(a, b))));
    }

    void coloursStandOut_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QColor>("background");
        // The window colours of the dark theme and of Fusion's light palette.
        for (bool dark : {false, true}) {
            // One row per palette index on each of the two backgrounds.
            const QColor background = dark ? QColor(53, 53, 53) : QColor(239, 239, 239);
            for (int i = 0; i < kGraphPaletteSize; ++i)
                QTest::addRow("%s %d", dark ? "dark" : "light", i) << i << dark << background;
        }
    }

    // Every curve stands out from its theme's background: a colour that does
    // stays as it is, one that does not is lightened on the dark background
    // and darkened on the light one.
    void coloursStandOut()
    {
        QFETCH(int, index);
        QFETCH(bool, dark);
        QFETCH(QColor, background);
        const QColor palette = graphColor(index, dark);
        const QColor drawn = graphColorOn(index, dark, background);
        QVERIFY2(contrastRatio(drawn, background) >= 3.0,
                 qPrintable(QStringLiteral("%1 on %2: %3")
                                .arg(drawn.name(), background.name())
                                .arg(contrastRatio(drawn, background))));
        QCOMPARE(drawn.alpha(), 255);
        // A palette colour that already reaches 3:1 must come back unchanged; otherwise every
        // channel may only rise on dark and only fall on light.
        if (contrastRatio(palette, background) >= 3.0) {
            QCOMPARE(drawn, palette);
        } else if (dark) {
            QVERIFY(drawn.red() >= palette.red() && drawn.green() >= palette.green() &&
                    drawn.blue() >= palette.blue());
        } else {
            QVERIFY(drawn.red() <= palette.red() && drawn.green() <= palette.green() &&
                    drawn.blue() <= palette.blue());
        }
        // Curve 21 and on take the same colours again.
        QCOMPARE(graphColorOn(index + kGraphPaletteSize, dark, background), drawn);
    }

    void colourDifference_data()
    {
        QTest::addColumn<Lab>("first");
        QTest::addColumn<Lab>("second");
        QTest::addColumn<double>("difference");
        // Pairs from the CIEDE2000 test data of Sharma, Wu and Dalal (2005).
        QTest::newRow("1") << Lab{50, 2.6772, -79.7751} << Lab{50, 0, -82.7485} << 2.0425;
        QTest::newRow("7, a grey") << Lab{50, 0, 0} << Lab{50, -1, 2} << 2.3669;
        QTest::newRow("15, hues either side of 0")
            << Lab{50, 2.49, -0.001} << Lab{50, -2.49, 0.0011} << 7.2195;
        QTest::newRow("17") << Lab{50, 2.5, 0} << Lab{73, 25, -18} << 27.1492;
        QTest::newRow("19") << Lab{50, 2.5, 0} << Lab{50, 3.1736, 0.5854} << 1.0;
        QTest::newRow("25") << Lab{60.2574, -34.0099, 36.2677} << Lab{60.4626, -34.1751, 39.4387}
                            << 1.2644;
        QTest::newRow("33") << Lab{2.0776, 0.0795, -1.135} << Lab{0.9033, -0.0636, -0.5514}
                            << 0.9082;
    }

    // The measure the palette is held to, checked against published figures.
    void colourDifference()
    {
        QFETCH(Lab, first);
        QFETCH(Lab, second);
        QFETCH(double, difference);
        QVERIFY2(std::fabs(ciede2000(first, second) - difference) < 1e-4,
                 qPrintable(QString::number(ciede2000(first, second), 'f', 4)));
        // Swapping the inputs must give the same figure.
        QVERIFY(std::fabs(ciede2000(second, first) - difference) < 1e-4);
    }

    void firstTwelveApart_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    // The first twelve curves, as drawn on their theme's window, can be told
    // apart: each stands out from the window, and each pair differs by 15
    // or more.
    void firstTwelveApart()
    {
        QFETCH(bool, dark);
        const QColor window = windowOf(dark);
        // Every failing colour and pair is collected before the single check, so one run reports
        // all of them instead of stopping at the first.
        QStringList faults;
        for (int i = 0; i < 12; ++i) {
            const QColor a = graphColorOn(i, dark, window);
            // This bound is kGraphMinContrast, not the literal 3.0 that coloursStandOut uses.
            if (contrastRatio(a, window) < kGraphMinContrast)
                faults << QStringLiteral("%1 %2 on the window: %3")
                              .arg(i)
                              .arg(a.name())
                              .arg(contrastRatio(a, window));
            // Each of the 66 unordered pairs among the first twelve is compared once.
            for (int j = i + 1; j < 12; ++j) {
                const QColor b = graphColorOn(j, dark, window);
                const double difference = ciede2000(a, b);
                if (difference < 15)
                    faults << QStringLiteral("%1 %2 and %3 %4: %5")
                                  .arg(i)
                                  .arg(a.name())
                                  .arg(j)
                                  .arg(b.name())
                                  .arg(difference, 0, 'f', 1);
            }
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
    }

    void colourIndices_data()
    {
        using Names = std::vector<QString>;
        using Kept = std::map<QString, int>;
        QTest::addColumn<Names>("names");
        QTest::addColumn<Kept>("kept");
        QTest::addColumn<std::vector<int>>("indices");
        QTest::addColumn<Kept>("keptAfter");
        QTest::newRow("first drawing: by rank")
            << Names{"A", "B", "C"} << Kept{} << std::vector<int>{0, 1, 2}
            << Kept{{"A", 0}, {"B", 1}, {"C", 2}};
        // kept is updated in place by graphColourIndices; names already in it keep their index
        // whatever their rank.
        QTest::newRow("ranking changed: each keeps its own")
            << Names{"C", "A", "B"} << Kept{{"A", 0}, {"B", 1}, {"C", 2}}
            << std::vector<int>{2, 0, 1} << Kept{{"A", 0}, {"B", 1}, {"C", 2}};
        // An index counts as free when no current name holds it; B is absent, so newcomer D takes
        // B's 1 and B's entry stays.
        QTest::newRow("a newcomer takes the lowest free index")
            << Names{"D", "C", "A"} << Kept{{"A", 0}, {"B", 1}, {"C", 2}}
            << std::vector<int>{1, 2, 0} << Kept{{"A", 0}, {"B", 1}, {"C", 2}, {"D", 1}};
        // Ties go by order in names, not map order: X comes first and keeps 0, A gets the lowest
        // index neither X nor B holds, which is 2, and kept records that.
        QTest::newRow("two kept at one index: the first keeps it")
            << Names{"X", "A", "B"} << Kept{{"A", 0}, {"X", 0}, {"B", 1}}
            << std::vector<int>{0, 2, 1} << Kept{{"A", 2}, {"X", 0}, {"B", 1}};
        Names many;
        std::vector<int> byRank;
        Kept keptMany;
        for (int i = 0; i < 25; ++i) {
            many.push_back(QString::number(i));
            byRank.push_back(i % kGraphPaletteSize);
            keptMany[QString::number(i)] = i % kGraphPaletteSize;
        }
        // With no kept entries, 25 names take their rank modulo the palette size, so name 21 gets
        // 0 again.
        QTest::newRow("more curves than colours: from 0 again")
            << many << Kept{} << byRank << keptMany;
    }

    void colourIndices()
    {
        using Names = std::vector<QString>;
        using Kept = std::map<QString, int>;
        QFETCH(Names, names);
        QFETCH(Kept, kept);
        QFETCH(std::vector<int>, indices);
        QFETCH(Kept, keptAfter);
        QCOMPARE(graphColourIndices(names, kept), indices);
        QCOMPARE(kept, keptAfter);
    }

    void palettesDifferOnlyInTwoEntries()
    {
        QList<int> differing;
        for (int i = 0; i < kGraphPaletteSize; ++i) {
            if (graphColor(i, false) != graphColor(i, true))
                differing.append(i);
        }
        // Only entries 0 and 4 differ between the light and the dark palette.
        QCOMPARE(differing, (QList<int>{0, 4}));
    }
};

// No application object is created, so everything tested here has to work without one.
QTEST_APPLESS_MAIN(TestGraphSeries)
#include "tst_graphseries.moc"
