// The columns of the ability trees: titles of both view families, the text
// of chosen cells of a combat read by the real reader, with the precisions,
// spans and unguarded divisions the columns define, and the width of the
// name column as rows with longer names come into view.

#include "abilitytreemodel.h"
#include "headertesthelpers.h"
#include "modeltesthelpers.h"
#include "tabwidget.h"
#include "viewtype.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <cmath>
#include <limits>

using namespace modeltest;

namespace {

// Times in seconds after 12:00:
//   Gamma: Beam on Sphere Ship 10 at 10.9 and 20 at 11.0, on Probe 5 at 11.0;
//          Missile on Probe 10 and a miss, both at 11.0 (active 10.9 to 11.0)
//   Delta: Drain on Probe at 10.1, a shield share of 10 (base 10) joined with
//          a hull part of 30 whose base is -10, so its bases add up to 0;
//          Blast on Probe 10 at 10.9 (active within one whole second)
//   Sphere Ship hits Gamma 15 at 11.0
//   Beta:  heals Alpha with Heal Me 70 and Shield Boost 20 at 12.0, and with
//          Heal Me 30 (critical) at 12.5
QByteArray columnsLog()
{
    // Each prefix supplies the leading fields of a log line; the player prefixes end in an empty
    // field and a star, and the line builders below append the ability, its id, the damage type, a
    // flag, the magnitude and the base.
    const QByteArray gamma = "Gamma,P[3@33 Gamma@gamma],,*,";
    const QByteArray delta = "Delta,P[4@44 Delta@delta],,*,";
    const QByteArray beta = "Beta,P[2@22 Beta@beta],,*,Alpha,P[1@11 Alpha@alpha],";
    const QByteArray sphere = "Sphere Ship,C[100 Space_Borg_Sphere],";
    const QByteArray probe = "Probe,C[101 Space_Borg_Probe],";
    QByteArray log;
    // These two lines share one moment and one ability, which form the single Drain hit from the
    // header comment; the zero sum of their bases is what the "debuff over a zero base" row in
    // cells_data expects to show as infinity.
    log += line(10.1, delta + probe + "Drain,Pn.d1,Shield,,-10,-10");
    log += line(10.1, delta + probe + "Drain,Pn.d1,Phaser,,30,-10");
    log += line(10.9, gamma + sphere + "Beam,Pn.b1,Phaser,,10,10");
    log += line(10.9, delta + probe + "Blast,Pn.x1,Phaser,,10,10");
    log += line(11.0, gamma + sphere + "Beam,Pn.b1,Phaser,,20,20");
    log += line(11.0, gamma + probe + "Beam,Pn.b1,Phaser,,5,5");
    log += line(11.0, gamma + probe + "Missile,Pn.m1,Kinetic,,10,10");
    // The miss carries 0 and 0 but still counts as an attack, so the Missile has two attacks with
    // one hit: Atks reads 2 and Acc (%) reads 50.0.
    log += line(11.0, gamma + probe + "Missile,Pn.m1,Kinetic,Miss,0,0");
    // Here the ship is the source and Gamma the target, which gives the DamageTaken path "Team 1 /
    // Gamma / Sphere Ship 100 / Cannon" used in cells_data.
    log += line(11.0, sphere + ",*,Gamma,P[3@33 Gamma@gamma],Cannon,Pn.c1,Plasma,,15,15");
    log += line(12.0, beta + "Heal Me,Pn.h1,HitPoints,,-70,-70");
    // Shield Boost has a base of 0 and lands on the shield, so it counts as shield heal (20) and
    // never as hull heal.
    log += line(12.0, beta + "Shield Boost,Pn.s1,Shield,,-20,0");
    log += line(12.5, beta + "Heal Me,Pn.h1,HitPoints,Critical,-30,-30");
    return log;
}

} // namespace

// Each data-driven slot is paired with its _data slot by QtTest, which runs the slot once per row;
// the slots rebuild their log, reader and model each time and share only the temporary directory.
class TestAbilityTreeColumns : public QObject
{
    Q_OBJECT

private:
    // The log files of all slots are written here under different names; cells rewrites the same
    // file for every one of its rows.
    QTemporaryDir dir;

private slots:
    void titles_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("titles");
        // There are 18 damage titles, and both damage views must show them in this order; cells
        // looks columns up by these exact strings.
        const QString damage = "Name|Damage|DPS|%|Debuff (%)|BaseDamage|BaseDPS|Max Hit|CrtH (%)|"
                               "Flank (%)|Acc (%)|ShieldDamage|ShieldDPS|HullDamage|HullDPS|Atks|"
                               "Atks (%)|Time";
        // There are 11 healing titles, shared by the healing and healing-received views.
        const QString healing =
            "Name|Heal|HPS|%|Max Heal|CrtH (%)|Hull|HullHPS|Shield|ShieldHPS|Time";
        QTest::newRow("damage") << int(ViewType::Damage) << damage;
        QTest::newRow("damage taken") << int(ViewType::DamageTaken) << damage;
        QTest::newRow("healing") << int(ViewType::Healing) << healing;
        QTest::newRow("healing received") << int(ViewType::HealingReceived) << healing;
    }

    void titles()
    {
        QFETCH(int, type);
        QFETCH(QString, titles);
        // No combat is given, so the titles must come from the view type alone.
        AbilityTreeModel model(nullptr, type);
        QStringList shown;
        for (int section = 0; section < model.columnCount(); ++section)
            shown << model.headerData(section, Qt::Horizontal).toString();
        QCOMPARE(shown.join(QLatin1Char('|')), titles);
        // One past the last column still answers with an empty string rather than an invalid
        // variant, while vertical headers and tooltips below answer with nothing.
        QCOMPARE(model.headerData(model.columnCount(), Qt::Horizontal), QVariant(QString("")));
        QCOMPARE(model.headerData(1, Qt::Vertical), QVariant());
        QCOMPARE(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole), QVariant());
    }

    void cells_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("ownerTime");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");

        // The type column is declared as int, so the enum values are stored as plain ints and cast
        // back by the model constructor.
        const int damage = ViewType::Damage;
        const int healing = ViewType::Healing;
        // 10.9 s to 11.0 s: the whole seconds differ, so the span is 0.1 s.
        QTest::newRow("span of 0.1 s") << damage << true << "Team 1 / Gamma"
                                       << "Time"
                                       << "0.1";
        // Gamma's total is 10 + 20 + 5 + 10 + 0 = 45; over the 0.1 s span that gives the 450.00
        // DPS of the next row.
        QTest::newRow("damage") << damage << true << "Team 1 / Gamma"
                                << "Damage"
                                << "45.00";
        QTest::newRow("DPS over 0.1 s") << damage << true << "Team 1 / Gamma"
                                        << "DPS"
                                        << "450.00";
        // 10.1 s to 10.9 s: one whole second, so 1.
        QTest::newRow("span within a second") << damage << true << "Team 1 / Delta"
                                              << "Time"
                                              << "1.0";
        // Delta deals 10 + 30 from Drain and 10 from Blast, 50 in all, over the one-second span.
        QTest::newRow("DPS over 1 s") << damage << true << "Team 1 / Delta"
                                      << "DPS"
                                      << "50.00";
        // Team 1's damage is Gamma's 45 plus Delta's 50, so 45 / 95 = 47.37 %, shown with one
        // decimal as 47.4.
        QTest::newRow("share of the team") << damage << true << "Team 1 / Gamma"
                                           << "%"
                                           << "47.4";
        QTest::newRow("no share below level 1") << damage << true << "Team 1 / Gamma / Beam"
                                                << "%"
                                                << "";
        // Beam has three attacks, two on Sphere Ship: 66.67 % is cut to 66 rather than rounded,
        // then shown with one decimal.
        QTest::newRow("attacks truncated: 2 of 3")
            << damage << true << "Team 1 / Gamma / Beam / Sphere Ship"
            << "Atks (%)"
            << "66.0";
        QTest::newRow("attacks truncated: 1 of 3")
            << damage << true << "Team 1 / Gamma / Beam / Probe"
            << "Atks (%)"
            << "33.0";
        QTest::newRow("attacks without decimals") << damage << true << "Team 1 / Gamma / Missile"
                                                  << "Atks"
                                                  << "2";
        QTest::newRow("accuracy with a miss") << damage << true << "Team 1 / Gamma / Missile"
                                              << "Acc (%)"
                                              << "50.0";
        QTest::newRow("accuracy without misses") << damage << true << "Team 1 / Gamma / Beam"
                                                 << "Acc (%)"
                                                 << "100.0";
        QTest::newRow("max hit") << damage << true << "Team 1 / Gamma / Beam"
                                 << "Max Hit"
                                 << "20.00";
        // Beam's bases are 10 + 20 + 5 = 35, and over Gamma's 0.1 s that is 350.00 BaseDPS.
        QTest::newRow("base damage") << damage << true << "Team 1 / Gamma / Beam"
                                     << "BaseDamage"
                                     << "35.00";
        QTest::newRow("base DPS") << damage << true << "Team 1 / Gamma / Beam"
                                  << "BaseDPS"
                                  << "350.00";
        // Beam's damage of 35 against its base of 35 reads 100.0, while Drain's bases summing to
        // zero make the next row's value infinite.
        QTest::newRow("debuff") << damage << true << "Team 1 / Gamma / Beam"
                                << "Debuff (%)"
                                << "100.0";
        QTest::newRow("debuff over a zero base")
            << damage << true << "Team 1 / Delta / Drain"
            << "Debuff (%)"
            << QLocale(QLocale::English, QLocale::UnitedKingdom)
                   .toString(std::numeric_limits<double>::infinity(), 'f', 1);
        QTest::newRow("hull damage") << damage << true << "Team 1 / Gamma / Beam"
                                     << "HullDamage"
                                     << "35.00";
        QTest::newRow("shield damage") << damage << true << "Team 1 / Gamma / Beam"
                                       << "ShieldDamage"
                                       << "0.00";
        // With owner time, a child row divides by its player's span: Missile's 10 over Gamma's 0.1
        // s gives 100.00.
        QTest::newRow("owner time: every row of an entity alike")
            << damage << true << "Team 1 / Gamma / Missile"
            << "DPS"
            << "100.00";
        // With its own time, Missile's two lines both at 11.0 span zero seconds, and the divisor
        // becomes 1, giving 10.00.
        QTest::newRow("own time: hits in one second divide by 1")
            << damage << false << "Team 1 / Gamma / Missile"
            << "DPS"
            << "10.00";
        // Beam's hits on Sphere Ship at 10.9 and 11.0 cross a whole second, so 30 over 0.1 s gives
        // 300.00.
        QTest::newRow("own time of a row across a second")
            << damage << false << "Team 1 / Gamma / Beam / Sphere Ship"
            << "DPS"
            << "300.00";
        // Cannon has one hit at 11.0; with owner time it takes Gamma's 0.1 s span, and with its
        // own time the single hit counts as 1.0.
        QTest::newRow("incoming span is the target's")
            << int(ViewType::DamageTaken) << true << "Team 1 / Gamma / Sphere Ship 100 / Cannon"
            << "Time"
            << "0.1";
        QTest::newRow("incoming own span")
            << int(ViewType::DamageTaken) << false << "Team 1 / Gamma / Sphere Ship 100 / Cannon"
            << "Time"
            << "1.0";

        // Beta's heals are 70 + 20 + 30 = 120; Hull counts Heal Me's 70 + 30 and Shield counts the
        // 20 from Shield Boost.
        QTest::newRow("heal positive") << healing << true << "Team 1 / Beta"
                                       << "Heal"
                                       << "120.00";
        QTest::newRow("largest heal") << healing << true << "Team 1 / Beta"
                                      << "Max Heal"
                                      << "70.00";
        // One critical heal out of three gives 33.333…, and this column shows two decimals rather
        // than the one used for damage percentages.
        QTest::newRow("crits with two decimals") << healing << true << "Team 1 / Beta"
                                                 << "CrtH (%)"
                                                 << "33.33";
        QTest::newRow("hull heal") << healing << true << "Team 1 / Beta"
                                   << "Hull"
                                   << "100.00";
        QTest::newRow("shield heal") << healing << true << "Team 1 / Beta"
                                     << "Shield"
                                     << "20.00";
        QTest::newRow("heal share") << healing << true << "Team 1 / Beta"
                                    << "%"
                                    << "100.0";
        // 12.0 and 12.5 fall in the same whole second, so the span is 1.0.
        QTest::newRow("heal time") << healing << true << "Team 1 / Beta"
                                   << "Time"
                                   << "1.0";
        // Alpha receives Heal Me's 70 + 30 over the one-second span, giving 100.00 HPS.
        QTest::newRow("healing received")
            << int(ViewType::HealingReceived) << true << "Team 1 / Alpha / Beta / Heal Me"
            << "HPS"
            << "100.00";
    }

    void cells()
    {
        QFETCH(int, type);
        QFETCH(bool, ownerTime);
        QFETCH(QString, path);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        QVERIFY(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("columns.log"));
        writeAll(file, columnsLog());
        ReadLog log(file);
        // The option is set before both the read and the model, so whichever of them consults it
        // sees this row's value.
        log.config.setAbilityUseOwnerTime(ownerTime);
        QCOMPARE(log.read(), Parser::ReadResult::Ok);
        AbilityTreeModel model(log.newest(), type, log.parser.get());
        // The tester checks the model's consistency while the test walks it, and aborts at the
        // first violation.
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A title that matches no column leaves section at -1, and a match on Name leaves it at 0;
        // the check below rejects both, since only value columns are tested.
        int section = -1;
        for (int s = 0; s < model.columnCount(); ++s)
            if (model.headerData(s, Qt::Horizontal).toString() == column)
                section = s;
        QVERIFY(section > 0);
        const QModelIndex row = find(&model, path);
        QVERIFY2(row.isValid(), qPrintable(dumpTree(&model)));
        const QModelIndex cell = row.sibling(row.row(), section);
        QCOMPARE(cell.data().toString(), expected);
        // Value cells are right-aligned, while the name cell of the same row stays left-aligned.
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        QCOMPARE(row.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    }

    // Team rows show their label and nothing else.
    void teamRows()
    {
        const QString file = dir.filePath(QStringLiteral("teams.log"));
        writeAll(file, columnsLog());
        ReadLog log(file);
        // The read result is not checked here, because the cells slot already requires Ok for this
        // same log.
        log.read();
        AbilityTreeModel model(log.newest(), ViewType::Damage, log.parser.get());
        // The second top-level row is expected to be the other team.
        const QModelIndex team = model.index(1, 0);
        QCOMPARE(team.data().toString(), QStringLiteral("Team 2"));
        for (int c = 1; c < model.columnCount(); ++c)
            QCOMPARE(team.sibling(1, c).data(), QVariant(QString("")));
    }

    void nameColumnAfterTheDivider_data()
    {
        QTest::addColumn<bool>("dragged");
        QTest::newRow("a double click after a drag fits it again") << false;
        QTest::newRow("a dragged width stays") << true;
    }

    // A double click on the divider hands the column back to the fitter: an
    // ability with a longer name, expanded later, is shown whole. A width the
    // player dragged stays as it is, whatever comes into view.
    void nameColumnAfterTheDivider()
    {
        QFETCH(bool, dragged);
        const QByteArray eurus = "Eurus,P[5@55 Eurus@eurus],,*,Probe,C[101 Space_Borg_Probe],";
        const QString file = dir.filePath(QStringLiteral("names.log"));
        // The short-named ability comes first, so the fitted width starts out narrower than the
        // long name needs.
        writeAll(file, line(10.0, eurus + "Beam,Pn.b1,Phaser,,10,10") +
                           line(11.0, eurus + "Antiproton Beam Array Mk XIV of the Long Name,Pn.a1,"
                                              "Antiproton,,500,500"));
        ReadLog log(file);
        QCOMPARE(log.read(), Parser::ReadResult::Ok);
        TabWidget tab(ViewType::Damage);
        // The window is wide enough that the name column is not squeezed by the other columns.
        tab.resize(1200, 400);
        tab.setCombat(log.newest(), log.parser.get());
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QCoreApplication::processEvents();
        QTreeView* view = tab.treeView();
        QHeaderView* header = view->header();
        const QModelIndex player = find(tab.model(), QStringLiteral("Team 1 / Eurus"));
        QVERIFY2(player.isValid(), qPrintable(dumpTree(tab.model())));
        // The player starts collapsed, so the long name is not yet in view when the width is
        // taken.
        QVERIFY(!view->isExpanded(player));

        // Dragging first makes the width one the player set; the double click must then undo that.
        headertest::dragDivider(header, 0, 25);
        if (!dragged) {
            // The spy proves the double click hit the handle itself, not the section beside it.
            QSignalSpy doubleClicked(header, &QHeaderView::sectionHandleDoubleClicked);
            QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                               headertest::dividerOf(header, 0));
            QCOMPARE(doubleClicked.count(), 1);
        }
        QCoreApplication::processEvents();
        // The width is taken after the drag or double click has settled and before the long name
        // is shown.
        const int before = header->sectionSize(0);
        view->expand(player);
        QCoreApplication::processEvents();
        const QModelIndex longName =
            find(tab.model(),
                 QStringLiteral("Team 1 / Eurus / Antiproton Beam Array Mk XIV of the Long Name"));
        QVERIFY2(longName.isValid(), qPrintable(dumpTree(tab.model())));
        // Public in the base class; the call still reaches the tree view's own.
        const QAbstractItemView* rows = view;
        const int needed = rows->sizeHintForColumn(0);
        // A dragged width keeps its value even though the long name now needs more room, which the
        // second check confirms.
        if (dragged) {
            QCOMPARE(header->sectionSize(0), before);
            QVERIFY(needed > before);
        } else {
            // After the double click the column grows to at least the width the long name needs.
            QVERIFY2(header->sectionSize(0) >= needed,
                     qPrintable(QString("%1 < %2").arg(header->sectionSize(0)).arg(needed)));
            QVERIFY(header->sectionSize(0) > before);
        }
    }

    void formatNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("precision");
        QTest::addColumn<QString>("expected");
        // Thousands are grouped with commas, and 999.5 rounds up across a group boundary to
        // "1,000".
        QTest::newRow("grouping") << 1234567.891 << 2 << "1,234,567.89";
        QTest::newRow("no decimals") << 999.5 << 0 << "1,000";
        QTest::newRow("negative") << -0.26 << 1 << "-0.3";
        // NaN yields an empty string, not "nan".
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 2 << "";
    }

    void formatNumber()
    {
        QFETCH(double, value);
        QFETCH(int, precision);
        QFETCH(QString, expected);
        // No combat is needed, since formatNumber uses only its arguments here.
        AbilityTreeModel model(nullptr, ViewType::Damage);
        QCOMPARE(model.formatNumber(value, precision), expected);
    }
};

// QTEST_MAIN supplies main() and builds the application object that TabWidget and the mouse events
// in nameColumnAfterTheDivider need.
QTEST_MAIN(TestAbilityTreeColumns)
#include "tst_abilitytreemodel_columns.moc"
