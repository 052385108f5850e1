/*
 * Drives the main window's graph on logs written by hand or generated, and checks the curves each
 * of six modes draws, their colours, their axes, the legend layout and how curves keep their
 * colours across reloads. The helpers build hit lines from a fixed base time and assemble logs
 * whose per-second sums are worked out in advance. They also read each plotted graph back as a map
 * from name to values for comparison. Each test resets settings through the shared fixture, opens
 * a window on a log, picks a combat in the fight combo box, a tab page and perhaps a tree row, and
 * sets a graph mode before reading the plot. The hand log is written once in initTestCase and
 * reopened by most tests; other logs are written, appended to and reloaded within one test.
 */
#include "combatwindowfixture.h"

#include "graphseries.h"
#include "tabwidget.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>
#include <qcustomplot.h>

#include <cmath>

using namespace windowtest;

namespace {

using Curves = QMap<QString, QVector<double>>;

// The display name comes before the comma; the bracketed part is what tells two players apart, as
// sameNamesKeepTheirColours relies on.
const QByteArray kAlice = "Alice,P[1@1 Alice@alice]";
const QByteArray kBob = "Bob,P[2@2 Bob@bob]";

// Formats the time second seconds after 2024-03-10 12:00:00 as yy:MM:dd:HH:mm:ss plus one digit of
// tenths, e.g. stamp(65, 3) gives "24:03:10:12:01:05.3"; every caller keeps tenths in 0..9 so it
// stays a single digit.
QByteArray stamp(int second, int tenths)
{
    static const QDateTime base(QDate(2024, 3, 10), QTime(12, 0, 0));
    return base.addSecs(second).toString(QStringLiteral("yy:MM:dd:HH:mm:ss")).toLatin1() + '.' +
           QByteArray::number(tenths);
}

// Builds one hit of owner on a target shown as Dummy with the given ability, with magnitude and
// base as the last two fields; the trailing newline lets lines be concatenated straight into a
// log.
QByteArray hitLine(int second, int tenths, const QByteArray& owner, double magnitude, double base,
                   const QByteArray& ability = "Phaser Beam")
{
    return stamp(second, tenths) + "::" + owner + ",,*,Dummy,C[10 Space_Dummy]," + ability +
           ",Pn.Pb1,Phaser,," + QByteArray::number(magnitude) + ',' + QByteArray::number(base) +
           '\n';
}

// Four combats, oldest first; the fight list shows them newest first:
// 3 "values": Alice 10, 20, 40 (bases 20, 40, 80; 4, 8, 8 hits), Bob 7 a second;
// 2 "one second": 20 hits of Alice, 3 each (base 6), all within one second;
// 1 "abilities": Alice with 25 abilities of one hit each;
// 0 "filler": Bob alone, the newest combat, still open.
QByteArray handLog()
{
    QByteArray log;
    // Per second s of the values combat, Alice has counts[s] hits of sizes[s], each with a base
    // twice its size: second 0 sums 4 × 2.5 = 10 (base 20), second 1 sums 8 × 2.5 = 20 (base 40),
    // and second 2 sums 8 × 5 = 40 (base 80).
    const int counts[3] = {4, 8, 8};
    const double sizes[3] = {2.5, 2.5, 5};
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < counts[s]; ++i)
            log += hitLine(s, i, kAlice, sizes[s], 2 * sizes[s]);
        // Bob hits once for 7 in each second, after Alice's hits: at tenth 8, and at tenth 9 in
        // second 2.
        log += hitLine(s, 8 + (s == 2), kBob, 7, 7);
    }
    // Second 200, two hits per tenth: 20 × 3 = 60 damage and 20 attacks fall in a single bucket,
    // far enough after second 2 to count as a combat of its own.
    for (int i = 0; i < 20; ++i)
        log += hitLine(200, i / 2, kAlice, 3, 6);
    // 25 hits over seconds 400 to 402, ten per second, each of a different ability named Ability
    // 10 to Ability 34, with magnitude 100 + i against base 100.
    for (int i = 0; i < 25; ++i)
        log += hitLine(400 + i / 10, i % 10, kAlice, 100 + i, 100,
                       "Ability " + QByteArray::number(i + 10));
    // Bob alone, 20 hits of 1 over seconds 600 and 601: the newest combat.
    for (int i = 0; i < 20; ++i)
        log += hitLine(600 + i / 10, i % 10, kBob, 1, 1);
    return log;
}

// Display names with spaces before the comma; manyCurvesKeepPlotLegendAndViews finds each player's
// tree row by that text.
const QByteArray kManyOwners[3] = {"Alpha Centauri,P[11@11 Alpha Centauri@alpha]",
                                   "Bravo Company,P[12@12 Bravo Company@bravo]",
                                   "Charlie Station,P[13@13 Charlie Station@charlie]"};
// Abilities per owner of kManyOwners, by index; also the number of curves and legend entries
// expected for that owner.
const int kManyAbilities[3] = {100, 45, 12};

// One combat: three players with 100, 45 and 12 abilities of long names,
// each ability hitting once, for up to some 70000.
QByteArray manyAbilitiesLog()
{
    QByteArray log;
    int second = 0;
    for (int p = 0; p < 3; ++p) {
        for (int a = 0; a < kManyAbilities[p]; ++a) {
            // Names alternate by parity and end in a + 1, so each of a player's abilities is
            // distinct: a = 0 gives "Quantum Phase Torpedo - High Yield 1", a = 1 the Dual Heavy
            // Cannons name ending in 2.
            const QByteArray ability = (a % 2 ? "Dual Heavy Cannons - Scatter Volley "
                                              : "Quantum Phase Torpedo - High Yield ") +
                                       QByteArray::number(a + 1);
            // One running counter spreads all 157 hits ten to a second over seconds 0 to 15;
            // magnitude 700 × (a + 1) against base 700 × a, so the 100th ability reaches 70000.
            log += hitLine(second / 10, second % 10, kManyOwners[p], 700.0 * (a + 1), 700.0 * a,
                           ability);
            ++second;
        }
    }
    return log;
}

// Combo-box indices of handLog's combats: the list shows newest first, so the oldest, values, is
// entry 3.
enum CombatEntry { Filler = 0, Abilities = 1, OneSecond = 2, Values = 3 };

QCustomPlot* plotOf(QWidget* window)
{
    return child<QCustomPlot>(window, "graphView");
}

// Reads each graph's values in key order into a map by graph name; two graphs of one name leave
// only the later one's values, so same-named players need their own reading.
Curves curvesOf(QCustomPlot* plot)
{
    Curves curves;
    for (int i = 0; i < plot->graphCount(); ++i) {
        QVector<double> values;
        for (auto it = plot->graph(i)->data()->constBegin();
             it != plot->graph(i)->data()->constEnd(); ++it)
            values.append(it->value);
        curves.insert(plot->graph(i)->name(), values);
    }
    return curves;
}

// Switches the tab widget to index before returning its page, so the graph draws for that page;
// qobject_cast gives null for a page that is not a TabWidget.
TabWidget* page(QWidget* window, int index)
{
    auto* tabs = child<QTabWidget>(window, "tabWidget");
    tabs->setCurrentIndex(index);
    return qobject_cast<TabWidget*>(tabs->widget(index));
}

// The row of the view whose first column reads text, searched to any depth.
QModelIndex rowNamed(QAbstractItemModel* model, const QString& text,
                     const QModelIndex& parent = QModelIndex())
{
    // Depth first, each row before its children: the first match in that order wins, and an
    // invalid index means no row reads text.
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data().toString() == text)
            return index;
        const QModelIndex below = rowNamed(model, text, index);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

// Picks a combat through the fight combo box, the same path a user's choice takes; CombatEntry
// holds handLog's indices.
void showEntry(QWidget* window, int entry)
{
    child<QComboBox>(window, "fightComboBox")->setCurrentIndex(entry);
}

// Sizes must match; values may differ by at most 1e-9, to absorb rounding in values computed by
// division.
bool near(const QVector<double>& a, const QVector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i] - b[i]) > 1e-9)
            return false;
    }
    return true;
}

// Renders curves for a failure message, e.g. "Alice=[10,20,40] Bob=[7,7,7]".
QString describe(const Curves& curves)
{
    QStringList parts;
    for (auto it = curves.begin(); it != curves.end(); ++it) {
        QStringList values;
        for (double v : it.value())
            values.append(QString::number(v));
        parts.append(it.key() + "=[" + values.join(',') + ']');
    }
    return parts.join(' ');
}

// Alice's and Bob's curves of the "values" combat in each mode.
Curves valuesCombat(int mode)
{
    // Expected per-second values of handLog's values combat: mode 0 damage 10, 20, 40; mode 2 base
    // 20, 40, 80; mode 4 equals damage over base, 10/20 = 0.5 each second for Alice and 7/7 = 1
    // for Bob; mode 5 hit counts 4, 8, 8 and 1.
    switch (mode) {
    case 1:
        return {{"Alice", {10, 20, 30}}, {"Bob", {7, 7, 7}}};
    case 2:
        return {{"Alice", {20, 40, 80}}, {"Bob", {7, 7, 7}}};
    case 3:
        return {{"Alice", {20, 40, 60}}, {"Bob", {7, 7, 7}}};
    case 4:
        return {{"Alice", {0.5, 0.5, 0.5}}, {"Bob", {1, 1, 1}}};
    case 5:
        return {{"Alice", {4, 8, 8}}, {"Bob", {1, 1, 1}}};
    default:
        return {{"Alice", {10, 20, 40}}, {"Bob", {7, 7, 7}}};
    }
}

// The actions of modes 0 to 5, in mode order; checkedModes and modeActionsKeepOneOn index this
// table by mode.
const char* const kModeActions[6] = {
    "actionShow_Damage_Heal",    "actionDPS_HPS", "actionBasedamage_and_heal",
    "actionBaseDPS_and_BaseHPS", "actionDebuff",  "actionAttacks"};

// Every mode whose action is checked, in mode order; a one-entry list means exactly one mode is
// on.
QList<int> checkedModes(QWidget* window)
{
    QList<int> on;
    for (int i = 0; i < 6; ++i) {
        if (action(window, kModeActions[i])->isChecked())
            on.append(i);
    }
    return on;
}

} // namespace

// Lets Curves be a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(Curves)

class TestGraph : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and kept until the run ends, so files written under it, like the
    // hand log, serve later tests.
    std::unique_ptr<WindowFixture> fixture;
    QString handLogPath;

    // Resets settings to the hand log with graphs on or off and opens a window; the 4 matches
    // handLog's four combats, as other tests pass 1 or 3 for their logs.
    Window handWindow(bool graphs = true)
    {
        fixture->resetSettings(handLogPath, graphs);
        return openWindow(4);
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->isValid());
        // Written once; every handWindow reopens this same file.
        handLogPath = fixture->path(QStringLiteral("hand.log"));
        QVERIFY(writeAll(handLogPath, handLog()));
    }

    void emptyStateWithoutCombat()
    {
        // No log path, so there is no combat to draw.
        fixture->resetSettings(QString(), true);
        MainWindow window;
        window.show();
        QCustomPlot* plot = plotOf(&window);
        QVERIFY(plot->isVisible());
        QCOMPARE(plot->graphCount(), 1);
        // The placeholder is one named graph without points, which gives the legend its single
        // entry while the axes stay at 0 .. 1.
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("Nothing to show"));
        QCOMPARE(plot->graph(0)->data()->size(), 0);
        QCOMPARE(plot->xAxis->range(), QCPRange(0, 1));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 1));
        auto* legend = child<QCustomPlot>(&window, "graphLegend")->legend;
        QVERIFY(legend->visible());
        QCOMPARE(legend->itemCount(), 1);
        auto* entry = qobject_cast<QCPPlottableLegendItem*>(legend->item(0));
        QVERIFY(entry);
        QCOMPARE(entry->plottable()->name(), QStringLiteral("Nothing to show"));
    }

    void graphsOffDrawNothing()
    {
        // Graphs off in the settings: the plot starts hidden.
        auto window = handWindow(false);
        QVERIFY(window);
        QCustomPlot* plot = plotOf(window.get());
        QVERIFY(plot->isHidden());
        showEntry(window.get(), Values);
        TabWidget* overview = page(window.get(), 0);
        overview->treeView()->setCurrentIndex(rowNamed(overview->model(), "Alice"));
        page(window.get(), 1);
        // Combat, row, page and mode all change while the plot is hidden, and none of them may
        // create a curve.
        window->setGraphMode(3);
        QCOMPARE(plot->graphCount(), 0);
        // Grabbing the window sizes its hidden widgets: the plots, at no
        // size, draw nothing (the message check would catch the attempt).
        QVERIFY(!window->grab().isNull());

        // Switching graphs on draws at once and stores the choice in the settings.
        action(window.get(), "actionView_Graphs")->setChecked(true);
        QVERIFY(plot->isVisible());
        QCOMPARE(QSettings().value(QStringLiteral("graphActivated")).toBool(), true);
        // The Damage page without a selected row: its first team, in mode 3.
        QCOMPARE(curvesOf(plot), valuesCombat(3));
    }

    void modeValues_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("row"); // empty: no row selected
        QTest::addColumn<int>("mode");
        QTest::addColumn<Curves>("curves");
        QTest::addColumn<double>("yTop");

        // The largest value of valuesCombat(mode) for each mode: 40, 30, 80, 60, 1 and 8.
        const double tops[6] = {40, 30, 80, 60, 1, 8};
        for (int mode = 0; mode < 6; ++mode) {
            QTest::addRow("damage page, first team, mode %d", mode)
                << int(Values) << 1 << QString() << mode << valuesCombat(mode) << tops[mode];
        }
        // The Overview's team row draws every player of the team, here in damage.
        QTest::newRow("overview team row: a curve per player")
            << int(Values) << 0 << "Team" << 0 << valuesCombat(0) << 40.0;
        QTest::newRow("overview player row: only that player")
            << int(Values) << 0 << "Alice" << 1 << Curves{{"Alice", {10, 20, 30}}} << 30.0;
        QTest::newRow("damage page, one player: a curve per ability")
            << int(Values) << 1 << "Alice" << 5 << Curves{{"PB", {4, 8, 8}}} << 8.0;
        // The one-second combat fills one bucket: 20 hits of 3 sum to 60 damage, and in mode 5 to
        // 20 attacks.
        QTest::newRow("one second: one bucket")
            << int(OneSecond) << 1 << QString() << 0 << Curves{{"Alice", {60}}} << 60.0;
        // Nothing is averaged, and bucket 0 sets no scale: the axis keeps 0 .. 1.
        QTest::newRow("one second, dps: not averaged")
            << int(OneSecond) << 1 << QString() << 1 << Curves{{"Alice", {60}}} << 1.0;
        QTest::newRow("one second, attacks")
            << int(OneSecond) << 1 << QString() << 5 << Curves{{"Alice", {20}}} << 20.0;
    }

    void modeValues()
    {
        QFETCH(int, entry);
        QFETCH(int, tab);
        QFETCH(QString, row);
        QFETCH(int, mode);
        QFETCH(Curves, curves);
        QFETCH(double, yTop);

        auto window = handWindow();
        QVERIFY(window);
        window->setGraphMode(mode);
        showEntry(window.get(), entry);
        TabWidget* view = page(window.get(), tab);
        if (!row.isEmpty()) {
            const QModelIndex index = rowNamed(view->model(), row);
            QVERIFY(index.isValid());
            view->treeView()->setCurrentIndex(index);
        }
        QCustomPlot* plot = plotOf(window.get());
        const Curves drawn = curvesOf(plot);
        // Keys first, so a missing or extra curve fails here rather than in near().
        QCOMPARE(drawn.keys(), curves.keys());
        for (auto it = curves.begin(); it != curves.end(); ++it)
            QVERIFY2(near(drawn.value(it.key()), it.value()), qPrintable(describe(drawn)));
        // One bucket per second: the x axis runs from 0 to the number of buckets.
        QCOMPARE(plot->xAxis->range(), QCPRange(0, curves.first().size()));
        QCOMPARE(plot->yAxis->range().lower, 0.0);
        QVERIFY2(qFuzzyCompare(plot->yAxis->range().upper, yTop),
                 qPrintable(QString::number(plot->yAxis->range().upper)));
        // Each point's key equals its position, so buckets are consecutive indices from 0 with no
        // gaps.
        for (int i = 0; i < plot->graphCount(); ++i) {
            const auto data = plot->graph(i)->data();
            for (auto it = data->constBegin(); it != data->constEnd(); ++it)
                QCOMPARE(it->key, double(it - data->constBegin()));
        }
    }

    void coloursRepeatAfter21_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }

    void coloursRepeatAfter21()
    {
        QFETCH(bool, dark);
        fixture->resetSettings(handLogPath, true);
        QSettings().setValue(QStringLiteral("darkTheme"), dark);
        auto window = openWindow(4);
        QVERIFY(window);
        showEntry(window.get(), Abilities);
        TabWidget* view = page(window.get(), 1);
        view->treeView()->setCurrentIndex(rowNamed(view->model(), "Alice"));
        QCustomPlot* plot = plotOf(window.get());
        // Alice's 25 abilities in the abilities combat give 25 curves, more than one cycle of
        // colours.
        QCOMPARE(plot->graphCount(), 25);
        const QPalette palette = QApplication::palette();
        const QColor background = palette.color(QPalette::Window);
        for (int i = 0; i < plot->graphCount(); ++i) {
            QCOMPARE(plot->graph(i)->pen().color(), graphColorOn(i, dark, background));
            // Each curve stands out from the background of its theme.
            QVERIFY2(contrastRatio(plot->graph(i)->pen().color(), background) >= 3.0,
                     qPrintable(QString::number(i)));
        }
        // Colours repeat with period 21: graph 21 takes graph 0's colour and graph 24 takes graph
        // 3's.
        QCOMPARE(plot->graph(21)->pen().color(), plot->graph(0)->pen().color());
        QCOMPARE(plot->graph(25 - 1)->pen().color(), plot->graph(3)->pen().color());
        // The legend takes the theme's window colours.
        QCPLegend* legend = child<QCustomPlot>(window.get(), "graphLegend")->legend;
        QCOMPARE(legend->brush().color(), background);
        QCOMPARE(plot->xAxis->basePen().color(), palette.color(QPalette::WindowText));
        QCOMPARE(legend->textColor(), palette.color(QPalette::WindowText));
        // Puts the light theme setting back after the dark row.
        if (dark)
            QSettings().setValue(QStringLiteral("darkTheme"), false);
    }

    // From every mode, the user chooses every mode's action.
    void modeActionsKeepOneOn()
    {
        auto window = handWindow();
        QVERIFY(window);
        showEntry(window.get(), Values);
        page(window.get(), 1);
        QCustomPlot* plot = plotOf(window.get());
        for (int from = 0; from < 6; ++from) {
            for (int to = 0; to < 6; ++to) {
                const QString step = QStringLiteral("from %1 to %2").arg(from).arg(to);
                window->setGraphMode(from);
                // setGraphMode leaves exactly its own action checked.
                QCOMPARE(checkedModes(window.get()), QList<int>{from});
                // A click on the current mode's action switches it off: back to mode 0.
                const int expected = from == to ? 0 : to;
                action(window.get(), kModeActions[to])->trigger();
                QVERIFY2(checkedModes(window.get()) == QList<int>{expected}, qPrintable(step));
                // The resulting mode is stored and drawn as well as checked.
                QVERIFY2(QSettings().value(QStringLiteral("graphMode")).toInt() == expected,
                         qPrintable(step));
                QVERIFY2(curvesOf(plot) == valuesCombat(expected), qPrintable(step));
            }
        }
    }

    void storedModeOutsideTheSix()
    {
        fixture->resetSettings(handLogPath, true);
        // A stored mode beyond the six actions.
        QSettings().setValue(QStringLiteral("graphMode"), 9);
        auto window = openWindow(4);
        QVERIFY(window);
        // The window falls back to mode 0 and writes 0 back to the settings.
        QCOMPARE(checkedModes(window.get()), QList<int>{0});
        QCOMPARE(QSettings().value(QStringLiteral("graphMode")).toInt(), 0);
    }

    void sliderScalesOnlyTheAxis()
    {
        auto window = handWindow();
        QVERIFY(window);
        showEntry(window.get(), Values);
        page(window.get(), 1);
        QCustomPlot* plot = plotOf(window.get());
        auto* slider = child<QSlider>(window.get(), "graphMaxSlider");
        // The slider is a percentage of the data's top: 100 shows 0 .. 40, 50 halves it to 0 ..
        // 20, and 1 gives 0 .. 0.4.
        QCOMPARE(slider->value(), 100);
        const Curves before = curvesOf(plot);
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 40));

        slider->setValue(50);
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 20));
        slider->setValue(1);
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 0.4));
        // Only the y range moves; the data and the x range stay as they were.
        QCOMPARE(curvesOf(plot), before);
        QCOMPARE(plot->xAxis->range(), QCPRange(0, 3));
    }

    void growingCombatRedrawnAfterReload()
    {
        const QString path = fixture->path(QStringLiteral("growing.log"));
        QByteArray log;
        // Four hits of 10 a second over seconds 0 to 4: five buckets of 40.
        for (int i = 0; i < 20; ++i)
            log += hitLine(i / 4, i % 4, kAlice, 10, 10);
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, true);
        auto window = openWindow(1);
        QVERIFY(window);
        page(window.get(), 1);
        QCustomPlot* plot = plotOf(window.get());
        QCOMPARE(plot->xAxis->range(), QCPRange(0, 5));

        QByteArray more;
        // Three hits a second over seconds 5 to 9: five more buckets of 30.
        for (int s = 5; s < 10; ++s) {
            for (int i = 0; i < 3; ++i)
                more += hitLine(s, i, kAlice, 10, 10);
        }
        // Appended onto the existing log, the way a live log grows, before the reload.
        QVERIFY(writeAll(path, more, true));
        QVERIFY(reload(window.get()));
        QCOMPARE(plot->xAxis->range(), QCPRange(0, 10));
        const QVector<double> alice = curvesOf(plot).value(QStringLiteral("Alice"));
        QCOMPARE(alice.size(), 10);
        QCOMPARE(alice.mid(0, 5), (QVector<double>{40, 40, 40, 40, 40}));
        // The newest line may still wait for a partner; the seconds before it are complete.
        QCOMPARE(alice.mid(5, 4), (QVector<double>{30, 30, 30, 30}));
    }

    // While a live combat grows and its ranking changes, each curve keeps
    // its colour, on every page, and a newcomer takes the next free one;
    // the first drawing of a combat colours by rank.
    void coloursStayThroughReloads()
    {
        const QByteArray kCarol = "Carol,P[3@3 Carol@carol]";
        const QString path = fixture->path(QStringLiteral("ranking.log"));
        QByteArray log;
        // Each second for ten seconds, Alice deals 3 × 100 and Bob 3 × 10, so Alice ranks first.
        for (int s = 0; s < 10; ++s) {
            for (int i = 0; i < 3; ++i) {
                log += hitLine(s, i, kAlice, 100, 100);
                log += hitLine(s, 3 + i, kBob, 10, 10);
            }
        }
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, true);
        auto window = openWindow(1);
        QVERIFY(window);
        QCustomPlot* plot = plotOf(window.get());
        const QColor background = QApplication::palette().color(QPalette::Window);
        // The colour for rank index in the light theme on this window's background.
        const auto colour = [&](int index) { return graphColorOn(index, false, background); };
        // Each curve's colour, by name.
        const auto colours = [plot] {
            QMap<QString, QColor> drawn;
            for (int i = 0; i < plot->graphCount(); ++i)
                drawn[plot->graph(i)->name()] = plot->graph(i)->pen().color();
            return drawn;
        };
        // True only when each curve has the colour of its position and there is at least one
        // curve.
        const auto byRank = [&] {
            for (int i = 0; i < plot->graphCount(); ++i) {
                if (plot->graph(i)->pen().color() != colour(i))
                    return false;
            }
            return plot->graphCount() > 0;
        };
        // The Overview, drawn at open.
        QCOMPARE(plot->graphCount(), 2);
        QVERIFY(byRank());
        const QMap<QString, QColor> first = colours();
        // The Damage page lists Alice first too, in the Overview's colours.
        page(window.get(), 1);
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("Alice"));
        QCOMPARE(colours(), first);

        // Bob overtakes Alice, and Carol joins.
        QByteArray more;
        // Seconds 10 to 19: Bob deals 3 × 1000 and Carol 3 × 500 a second, so Bob passes Alice's
        // 3000 and Carol ranks above Alice, yet Carol takes colour 2, the first one not in use.
        for (int s = 10; s < 20; ++s) {
            for (int i = 0; i < 3; ++i) {
                more += hitLine(s, i, kBob, 1000, 1000);
                more += hitLine(s, 3 + i, kCarol, 500, 500);
            }
        }
        QVERIFY(writeAll(path, more, true));
        QVERIFY(reload(window.get()));
        QCOMPARE(plot->graphCount(), 3);
        QVERIFY(plot->graph(0)->name() != QStringLiteral("Alice"));
        QMap<QString, QColor> kept = first;
        kept[QStringLiteral("Carol")] = colour(2);
        QCOMPARE(colours(), kept);
        // Another mode, and another page, draw them in the same colours.
        window->setGraphMode(5);
        QCOMPARE(colours(), kept);
        window->setGraphMode(0);
        page(window.get(), 0);
        QCOMPARE(colours(), kept);
        page(window.get(), 1);

        // A combat after a pause is another one: by rank again.
        QByteArray next;
        // Seconds 300 to 302, after a long pause from second 19: a new combat in which Carol, at 2
        // a hit, outranks Alice at 1.
        for (int i = 0; i < 30; ++i) {
            next += hitLine(300 + i / 10, i % 10, kAlice, 1, 1);
            next += hitLine(300 + i / 10, i % 10, kCarol, 2, 2);
        }
        QVERIFY(writeAll(path, next, true));
        // Reloads through the action; waitForRead is given 2, the combats the log now holds, and
        // QTRY_COMPARE waits until the new combat is drawn.
        action(window.get(), "actionReload")->trigger();
        QVERIFY(waitForRead(window.get(), 2));
        QTRY_COMPARE(colours().keys(), (QStringList{"Alice", "Carol"}));
        QVERIFY(byRank());
    }

    // Two players the window shows by one name are two curves, each in its
    // own colour at every drawing: across reloads in which the one overtakes
    // the other, on both pages that list them, and in another mode.
    void sameNamesKeepTheirColours()
    {
        // The same display name with different bracketed parts: two players the window shows
        // alike.
        const QByteArray first = "Skadi,P[41@41 Skadi@first]";
        const QByteArray second = "Skadi,P[42@42 Skadi@second]";
        const QString path = fixture->path(QStringLiteral("skadi.log"));
        // In the first ten seconds the first hits 3 times a second for 100
        // each, the second twice for 15: the first second tells them apart in
        // every mode.
        QByteArray log;
        for (int s = 0; s < 10; ++s) {
            for (int i = 0; i < 3; ++i)
                log += hitLine(s, i, first, 100, 100);
            for (int i = 0; i < 2; ++i)
                log += hitLine(s, 3 + i, second, 15, 15);
        }
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, true);
        auto window = openWindow(1);
        QVERIFY(window);
        QCustomPlot* plot = plotOf(window.get());
        // The first bucket tells the players apart in modes 0 and 5, the only modes this test
        // draws: 3 × 100 = 300 damage or 3 attacks for the first, against 2 × 15 = 30 or 2 for the
        // second.
        const auto isFirst = [](double firstSecond) {
            return firstSecond == 300 || firstSecond == 3;
        };
        // Each curve's colour by its player.
        const auto colours = [plot, isFirst] {
            QMap<QString, QColor> drawn;
            for (int i = 0; i < plot->graphCount(); ++i) {
                if (plot->graph(i)->name() != QStringLiteral("Skadi"))
                    continue;
                const double firstSecond = plot->graph(i)->data()->at(0)->value;
                drawn[isFirst(firstSecond) ? QStringLiteral("first") : QStringLiteral("second")] =
                    plot->graph(i)->pen().color();
            }
            return drawn;
        };
        const QMap<QString, QColor> kept = colours();
        QCOMPARE(kept.size(), 2);
        // The two players start in different colours.
        QVERIFY(kept.first() != kept.last());

        // Odd rounds give the second 100000 × round a hit and the first 1, even rounds the
        // reverse, so the lead changes at each reload; round r adds seconds 10r to 10r + 9.
        for (int round = 1; round <= 3; ++round) {
            // The second overtakes the first, then the first the second.
            QByteArray more;
            for (int i = 0; i < 30; ++i) {
                const int at = 10 * round + i / 3;
                more += hitLine(at, i % 3, first, round % 2 ? 1 : 100000 * round, 1);
                more += hitLine(at, 3 + i % 3, second, round % 2 ? 100000 * round : 1, 1);
            }
            QVERIFY(writeAll(path, more, true));
            QVERIFY(reload(window.get()));
            const QString which = QStringLiteral("reload %1").arg(round);
            QVERIFY2(colours() == kept, qPrintable(which));
            // Modes 5 and 0 are the ones isFirst can read.
            for (const int mode : {5, 0}) {
                window->setGraphMode(mode);
                QVERIFY2(colours() == kept,
                         qPrintable(which + QStringLiteral(", mode %1").arg(mode)));
            }
            for (const int tab : {1, 0}) {
                page(window.get(), tab);
                QVERIFY2(colours() == kept,
                         qPrintable(which + QStringLiteral(", page %1").arg(tab)));
            }
        }
    }

    void genlogModes_data()
    {
        QTest::addColumn<int>("mode");
        for (int mode = 0; mode < 6; ++mode)
            QTest::addRow("mode %d", mode) << mode;
    }

    void manyCurvesKeepPlotLegendAndViews_data()
    {
        QTest::addColumn<int>("owner");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("acronyms");
        // 3 owners × 3 widths × 2 acronym settings give 18 rows, named like "100 curves, 800 px,
        // acronyms".
        for (int owner = 0; owner < 3; ++owner) {
            for (int width : {800, 1100, 1920}) {
                for (bool acronyms : {false, true}) {
                    QTest::addRow("%d curves, %d px%s", kManyAbilities[owner], width,
                                  acronyms ? ", acronyms" : "")
                        << owner << width << acronyms;
                }
            }
        }
    }

    // However many curves and however narrow the window (500 px high), the
    // plot keeps tick labels apart, every legend name has its whole room and
    // can be scrolled to, and the view below keeps a useful number of rows.
    void manyCurvesKeepPlotLegendAndViews()
    {
        QFETCH(int, owner);
        QFETCH(int, width);
        QFETCH(bool, acronyms);
        const QString path = fixture->path(QStringLiteral("many.log"));
        // Written by the first row and reused by the rest, since the fixture's directory lasts the
        // whole run.
        if (!QFile::exists(path))
            QVERIFY(writeAll(path, manyAbilitiesLog()));
        fixture->resetSettings(path, true);
        QSettings().setValue(QStringLiteral("abilityAcronyms"), acronyms);
        auto window = openWindow(1);
        QVERIFY(window);
        // 500 px high at every width.
        window->resize(width, 500);
        TabWidget* view = page(window.get(), 1);
        // The owner's display name, the text before the comma, e.g. Alpha Centauri.
        const QString name =
            QString::fromLatin1(kManyOwners[owner].left(kManyOwners[owner].indexOf(',')));
        view->treeView()->setCurrentIndex(rowNamed(view->model(), name));
        QCoreApplication::processEvents();
        QCustomPlot* plot = plotOf(window.get());
        QCOMPARE(plot->graphCount(), kManyAbilities[owner]);
        QCustomPlot* legendPlot = child<QCustomPlot>(window.get(), "graphLegend");
        // Replotting both plots and processing events lays them out at the new size before any
        // geometry is measured.
        plot->replot();
        legendPlot->replot();
        QCoreApplication::processEvents();

        // The y tick labels, one font height each, stay apart.
        const QFontMetrics tickFont(plot->yAxis->tickLabelFont());
        QVector<double> ticks = plot->yAxis->tickVector();
        QVERIFY(ticks.size() >= 2);
        // Pixel distance between the first two ticks; a font height or more keeps their labels
        // apart.
        const double spacing =
            std::fabs(plot->yAxis->coordToPixel(ticks[1]) - plot->yAxis->coordToPixel(ticks[0]));
        QVERIFY2(spacing >= tickFont.height(),
                 qPrintable(QStringLiteral("%1 px between ticks, labels %2 px high")
                                .arg(spacing)
                                .arg(tickFont.height())));
        QVERIFY(plot->axisRect()->height() >= 100);

        // Every entry whole, inside the legend, on none of the others.
        QCPLegend* legend = legendPlot->legend;
        QList<QRect> entries;
        for (int i = 0; i < legend->itemCount(); ++i) {
            QCPLayoutElement* entry = legend->item(i);
            // A legend cell may hold no item; only items are measured.
            if (!entry)
                continue;
            const QRect at = entry->outerRect();
            const QString which = QString::number(i);
            QVERIFY2(legendPlot->rect().contains(at), qPrintable(which));
            QVERIFY2(at.width() >= entry->minimumOuterSizeHint().width(), qPrintable(which));
            QVERIFY2(at.height() >= entry->minimumOuterSizeHint().height(), qPrintable(which));
            for (const QRect& other : entries)
                QVERIFY2(!other.intersects(at), qPrintable(which));
            entries.append(at);
        }
        QCOMPARE(entries.size(), kManyAbilities[owner]);
        // At most a few rows on show; the others are reached by scrolling.
        const int rowHeight = entries.front().height();
        auto* area = child<QScrollArea>(window.get(), "graphLegendArea");
        QVERIFY(area);
        // Three rows, or as many as the bar needs for a handle.
        const int barRows =
            (area->verticalScrollBar()->sizeHint().height() + rowHeight - 1) / rowHeight;
        QVERIFY(area->viewport()->height() <= std::max(3, barRows) * rowHeight);
        // A legend taller than its viewport must show its scroll bar.
        if (legendPlot->height() > area->viewport()->height())
            QVERIFY(area->verticalScrollBar()->isVisible());

        // The view below shows at least five rows.
        QTreeView* tree = view->treeView();
        // The tree's viewport holds at least five rows of its first row's height.
        QVERIFY2(tree->viewport()->height() >= 5 * tree->sizeHintForRow(0),
                 qPrintable(QString::number(tree->viewport()->height())));
    }

    // Every mode on a realistic combat: finite values, one key per second, and
    // the y axis at the largest value that counts for the scale.
    void genlogModes()
    {
        QFETCH(int, mode);
        const QString path = fixture->path(QStringLiteral("genlog.log"));
        if (!QFile::exists(path)) {
            // Three combats of five players over 90 seconds with a fixed seed, generated by the
            // first row and reused by the rest.
            QVERIFY(genlog({"--combats", "3", "--players", "5", "--seconds", "90", "--seed", "4"},
                           path));
        }
        fixture->resetSettings(path, true);
        auto window = openWindow(3);
        QVERIFY(window);
        window->setGraphMode(mode);
        // Combat entry 1 of the generated log; it spans more than 60 buckets.
        showEntry(window.get(), 1);
        for (int tab : {0, 1, 2, 3, 4}) {
            TabWidget* view = page(window.get(), tab);
            // The Overview draws for its first row; the other pages draw with no row selected.
            if (tab == 0)
                view->treeView()->setCurrentIndex(view->model()->index(0, 0));
            QCustomPlot* plot = plotOf(window.get());
            QVERIFY(plot->graphCount() >= 1);
            // The x range's upper end is the bucket count, which every curve must match point for
            // point.
            const int buckets = int(plot->xAxis->range().upper);
            QVERIFY(buckets > 60);
            double top = 0;
            for (int i = 0; i < plot->graphCount(); ++i) {
                const auto data = plot->graph(i)->data();
                QCOMPARE(data->size(), buckets);
                for (auto it = data->constBegin(); it != data->constEnd(); ++it) {
                    QVERIFY(std::isfinite(it->value));
                    QVERIFY(it->value >= 0);
                    // Averaging modes 1 and 3 leave their first bucket out of the scale, as the
                    // one-second row of modeValues shows; the top is the largest of the remaining
                    // values.
                    const bool averaged = mode == 1 || mode == 3;
                    if (!(averaged && it == data->constBegin()))
                        top = std::max(top, it->value);
                }
            }
            // A drawing of zeros keeps the axis at 0 .. 1.
            if (top == 0)
                top = 1;
            QVERIFY2(qFuzzyCompare(plot->yAxis->range().upper, top),
                     qPrintable(QStringLiteral("tab %1: %2 vs %3")
                                    .arg(tab)
                                    .arg(plot->yAxis->range().upper)
                                    .arg(top)));
        }
    }
};

// A full application object, since these tests build and show windows.
QTEST_MAIN(TestGraph)
#include "tst_graph.moc"
