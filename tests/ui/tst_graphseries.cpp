#include "graphseries.h"

#include "hit.h"

#include <QtTest>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace {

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

class Hits
{
public:
    explicit Hits(const std::vector<HitSpec>& specs)
    {
        for (const HitSpec& s : specs) {
            auto hit = std::make_unique<Hit>();
            hit->time = MTime(kStart + s.second, s.tenths);
            hit->shieldMagnitude = s.shield;
            hit->hullMagnitude = s.hull;
            hit->shieldBaseMagnitude = s.shieldBase;
            hit->hullBaseMagnitude = s.hullBase;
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
    return {second, tenths, 0, amount, 0, base};
}

} // namespace

Q_DECLARE_METATYPE(GraphMode)
Q_DECLARE_METATYPE(std::vector<HitSpec>)
Q_DECLARE_METATYPE(std::vector<double>)

class TestGraphSeries : public QObject
{
    Q_OBJECT

private slots:
    void curve_data()
    {
        QTest::addColumn<GraphMode>("mode");
        QTest::addColumn<std::vector<HitSpec>>("hits");
        QTest::addColumn<int>("lastSecond"); // end = kStart + lastSecond, tenths 9
        QTest::addColumn<std::vector<double>>("values");
        QTest::addColumn<double>("maximum");

        const std::vector<HitSpec> tenTwentyForty{damage(0, 10, 5), damage(1, 20, 10),
                                                  damage(2, 15, 30), damage(2, 25, 20)};
        QTest::newRow("damage sums a second") << GraphMode::DamageAndHeal << tenTwentyForty << 2
                                              << std::vector<double>{10, 20, 40} << 40.0;
        QTest::newRow("dps: first second kept, then running average")
            << GraphMode::DpsAndHps << tenTwentyForty << 2 << std::vector<double>{10, 20, 30}
            << 30.0;
        QTest::newRow("base damage") << GraphMode::BaseDamageAndHeal << tenTwentyForty << 2
                                     << std::vector<double>{5, 10, 50} << 50.0;
        QTest::newRow("base dps") << GraphMode::BaseDpsAndBaseHps << tenTwentyForty << 2
                                  << std::vector<double>{5, 10, 30} << 30.0;
        QTest::newRow("attacks count hits")
            << GraphMode::Attacks << tenTwentyForty << 2 << std::vector<double>{1, 1, 2} << 2.0;
        QTest::newRow("debuff: damage over base damage")
            << GraphMode::Debuff << tenTwentyForty << 3 << std::vector<double>{2, 2, 0.8, 0} << 2.0;

        // Shield and hull of one hit are added before the absolute value.
        QTest::newRow("heal plots positive, shield and hull added first")
            << GraphMode::DamageAndHeal
            << std::vector<HitSpec>{{0, 0, -30, -70, 0, -100}, {0, 5, 40, -10, 0, 0}} << 0
            << std::vector<double>{130} << 130.0;

        // A second without hits keeps the average going (and is 0 in mode 4).
        const std::vector<HitSpec> gap{damage(0, 8, 4), damage(1, 10, 5), damage(3, 20, 10)};
        QTest::newRow("dps over an empty second")
            << GraphMode::DpsAndHps << gap << 3 << std::vector<double>{8, 10, 5, 10} << 10.0;
        QTest::newRow("debuff of an empty second stays 0")
            << GraphMode::Debuff << gap << 3 << std::vector<double>{2, 2, 0, 2} << 2.0;
        QTest::newRow("debuff without base damage divides by nothing")
            << GraphMode::Debuff << std::vector<HitSpec>{{0, 0, -50, 0, 0, 0}, damage(1, 9, 3)} << 1
            << std::vector<double>{0, 3} << 3.0;

        // n = 1: nothing to average, and bucket 0 is no part of the scale.
        const std::vector<HitSpec> oneSecond{damage(0, 10, 5, 1), damage(0, 30, 5, 8)};
        QTest::newRow("one bucket, damage")
            << GraphMode::DamageAndHeal << oneSecond << 0 << std::vector<double>{40} << 40.0;
        QTest::newRow("one bucket, dps not averaged")
            << GraphMode::DpsAndHps << oneSecond << 0 << std::vector<double>{40} << 0.0;
        QTest::newRow("one bucket, base dps not averaged")
            << GraphMode::BaseDpsAndBaseHps << oneSecond << 0 << std::vector<double>{10} << 0.0;

        QTest::newRow("hits outside the combat left out")
            << GraphMode::Attacks
            << std::vector<HitSpec>{damage(-1, 1, 0, 9), damage(0, 1), damage(1, 1, 0, 9),
                                    damage(2, 1, 0, 0), damage(5, 1)}
            << 1 << std::vector<double>{1, 1} << 1.0;

        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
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
        QTest::newRow("dark 20") << 20 << true << QColor(192, 191, 131);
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
        QCOMPARE(graphColor(index, dark).alpha(), 255);
    }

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

    void palettesDifferOnlyInTwoEntries()
    {
        QList<int> differing;
        for (int i = 0; i < kGraphPaletteSize; ++i) {
            if (graphColor(i, false) != graphColor(i, true))
                differing.append(i);
        }
        QCOMPARE(differing, (QList<int>{0, 4}));
    }
};

QTEST_APPLESS_MAIN(TestGraphSeries)
#include "tst_graphseries.moc"
