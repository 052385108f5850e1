// The overview table of a combat read by the real reader: its columns and
// values, sort keys, display names, the team row's node, and the online
// record marks filled in from a record server on 127.0.0.1.

#include "abilitycomposite.h"
#include "clientconfig.h"
#include "combat.h"
#include "dovrel.h"
#include "entity.h"
#include "modeltesthelpers.h"
#include "onlineendpoints.h"
#include "tabwidget.h"
#include "tests/common/growinglog.h"
#include "tests/online/httptestserver.h"
#include "viewtype.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QUrlQuery>
#include <QtTest>

#include <functional>
#include <limits>

using namespace modeltest;

namespace {

// Times in seconds after 12:00:
//   Ann hits Probe 500 at 10.9 and 499 at 11.0 (active 0.1 s)
//   Cara heals Ann 50 at 15.0; Probe hits Cara 200 at 15.2, a killing blow
//   bob hits Probe 1000 at 20.0
QByteArray overviewLog()
{
    // Creature name and id with a trailing comma. Placed after "*," it fills the target pair of
    // fields; placed first, as on the 15.2 line, it fills the source pair.
    const QByteArray probe = "Probe,C[101 Space_Borg_Probe],";
    QByteArray log;
    log += line(10.9, "Ann,P[1@11 Ann@ann],,*," + probe + "Beam,Pn.b1,Phaser,,500,500");
    log += line(11.0, "Ann,P[1@11 Ann@ann],,*," + probe + "Beam,Pn.b1,Phaser,,499,499");
    // The heal is written as a negative magnitude. The cells test expects Heal to read 50.00, so
    // the overview turns the sign.
    log += line(15.0, "Cara,P[3@33 Cara],,*,Ann,P[1@11 Ann@ann],Mend,Pn.m1,HitPoints,,-50,-50");
    // The Kill flag on this hit is what gives Cara one death and Ann and bob none.
    log += line(15.2, probe + ",*,Cara,P[3@33 Cara],Cannon,Pn.c1,Plasma,Kill,200,200");
    log += line(20.0, "bob,P[2@22 bob@bob],,*," + probe + "Torpedo,Pn.t1,Kinetic,,1000,1000");
    return log;
}

// Reads column 0 of the children of the single top-level row, in the order the view's model
// currently holds them. Sort tests therefore compare this list directly.
QStringList playerNames(const QAbstractItemModel* model)
{
    QStringList names;
    const QModelIndex team = model->index(0, 0);
    for (int row = 0; row < model->rowCount(team); ++row)
        names << model->index(row, 0, team).data().toString();
    return names;
}

// Matches a player by the displayed text of column 0, so the name must be given as the current
// display name mode writes it. The first match wins; with no match it returns an invalid index,
// which callers check.
QModelIndex playerCell(const QAbstractItemModel* model, const QString& name, int column)
{
    const QModelIndex team = model->index(0, 0);
    for (int row = 0; row < model->rowCount(team); ++row)
        if (model->index(row, 0, team).data().toString() == name)
            return model->index(row, column, team);
    return QModelIndex();
}

// Looks the entity up by its own name and indexes its tree's children by the category's numeric
// value. at() throws if the tree has fewer children; nullptr means no entity had that name.
AbilityComponent* categoryOf(Combat* combat, const std::string& player, AbilityCategory category)
{
    for (const auto& tree : combat->abilityTrees)
        if (tree.first->name() == player)
            return tree.second->childNodes.at(static_cast<std::size_t>(category));
    return nullptr;
}

// A log read by its own parser (its settings set first by configure) and
// shown on an overview page.
struct ShownOverview
{
    // configure runs before read(), so settings such as the display name mode are already in place
    // when the log is parsed and the tab first fills.
    explicit ShownOverview(const QString& path, const std::function<void(Config&)>& configure = {})
        : log(path)
    {
        if (configure)
            configure(log.config);
        log.read();
        tab.setCombat(log.newest(), log.parser.get());
    }

    ReadLog log;
    // Declared after log, so it is destroyed before the log whose combat and parser it was handed.
    TabWidget tab{ViewType::Overview};
};

} // namespace

class TestOverview : public QObject
{
    Q_OBJECT

private:
    // One folder for the whole run; each test writes its own file name into it, so tests do not
    // read each other's logs.
    LogFolder dir;

private slots:
    // Runs once before any test; if the folder cannot serve as the config home, the whole run
    // fails here.
    void initTestCase() { QVERIFY(dir.useAsConfigHome()); }

    // Each row names a player, a header title and the text expected in that cell.
    void cells_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");

        // 500 + 499 = 999, written with two decimals.
        QTest::newRow("damage") << "Ann"
                                << "Damage"
                                << "999.00";
        // 10.9 s to 11.0 s: 0.1 s, so the DPS is ten times the damage.
        QTest::newRow("time across a second") << "Ann"
                                              << "Time"
                                              << "0.1";
        // 999 / 0.1 = 9990, with thousands grouped.
        QTest::newRow("DPS over 0.1 s") << "Ann"
                                        << "DPS"
                                        << "9,990.00";
        // bob has a single hit, yet his time reads 1.0 rather than 0.
        QTest::newRow("time within a second") << "bob"
                                              << "Time"
                                              << "1.0";
        // 1000 damage over 1.0 s gives 1,000.00.
        QTest::newRow("grouped thousands") << "bob"
                                           << "DPS"
                                           << "1,000.00";
        // 999 of the 1999 that Ann and bob dealt is 49.97 %, written with one decimal as 50.0.
        QTest::newRow("damage share") << "Ann"
                                      << "Damage (%)"
                                      << "50.0";
        QTest::newRow("heal with the sign turned") << "Cara"
                                                   << "Heal"
                                                   << "50.00";
        // Cara's -50 over a heal sum of -50 is 100 %.
        QTest::newRow("heal share of a negative sum") << "Cara"
                                                      << "Heal (%)"
                                                      << "100.0";
        // bob healed nothing: 0 / -50 gives 0.0.
        QTest::newRow("no heal share") << "bob"
                                       << "Heal (%)"
                                       << "0.0";
        // Probe's 200 on Cara is the only incoming damage, hence 100.0 in the next row.
        QTest::newRow("incoming damage") << "Cara"
                                         << "iDamage"
                                         << "200.00";
        QTest::newRow("incoming share") << "Cara"
                                        << "iDamage (%)"
                                        << "100.0";
        QTest::newRow("deaths without decimals") << "Cara"
                                                 << "Deaths"
                                                 << "1";
        QTest::newRow("no deaths") << "Ann"
                                   << "Deaths"
                                   << "0";
    }

    // Every data row reads the log afresh. The fatal tester aborts at once if the model breaks an
    // item model rule.
    void cells()
    {
        QFETCH(QString, player);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        ShownOverview shown(dir.writeLog(QStringLiteral("cells.log"), overviewLog()));
        TabWidget& tab = shown.tab;
        QAbstractItemModel* model = tab.model();
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The column is found by header title; section > 0 rejects both a missing title (-1) and
        // the Name column.
        int section = -1;
        for (int s = 0; s < model->columnCount(); ++s)
            if (model->headerData(s, Qt::Horizontal).toString() == column)
                section = s;
        QVERIFY(section > 0);
        const QModelIndex cell = playerCell(model, player, section);
        QVERIFY(cell.isValid());
        QCOMPARE(cell.data().toString(), expected);
        // Value cells are right-aligned and only selectable and enabled, so they cannot be edited.
        QCOMPARE(cell.data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight));
        QCOMPARE(cell.flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    }

    void headerAndTopRow()
    {
        // Twelve titles are expected in this order; later tests address columns by these indices
        // (1 Damage, 6 Heal (%), 11 Time).
        ShownOverview shown(dir.writeLog(QStringLiteral("header.log"), overviewLog()));
        TabWidget& tab = shown.tab;
        QAbstractItemModel* model = tab.model();
        QStringList titles;
        for (int s = 0; s < model->columnCount(); ++s)
            titles << model->headerData(s, Qt::Horizontal).toString();
        QCOMPARE(titles.join(QLatin1Char('|')),
                 QStringLiteral("Name|Damage|DPS|Damage (%)|Heal|HPS|Heal (%)|iDamage|iDPS|"
                                "iDamage (%)|Deaths|Time"));
        // A single top-level row, the team, holds every player.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->index(0, 0).data().toString(), QStringLiteral("Team"));
        // The team row shows only its name; columns 1 to 11 are empty text.
        for (int c = 1; c < 12; ++c)
            QCOMPARE(model->index(0, c).data().toString(), QString());
        // A new view starts on DPS, highest first, with the team row open.
        QCOMPARE(playerNames(model), QStringList({"Ann", "bob", "Cara"}));
        // The team row must be open, or the player rows would be hidden from the user.
        QVERIFY(tab.treeView()->isExpanded(model->index(0, 0)));
    }

    // The team row hands the graph a node whose children are every player's
    // own outgoing damage node, and a player row that player's node, in any
    // column.
    void nodes()
    {
        ShownOverview shown(dir.writeLog(QStringLiteral("nodes.log"), overviewLog()));
        Combat* combat = shown.log.newest();
        TabWidget& tab = shown.tab;
        QAbstractItemModel* model = tab.model();
        // Every cell hands its node out under Qt::UserRole.
        auto* team = model->index(0, 0).data(Qt::UserRole).value<AbilityComponent*>();
        QVERIFY(team);
        // Child 1 of each player's tree, taken in abilityTrees order. The vector comparison
        // requires the team node's children to follow that same order.
        std::vector<AbilityComponent*> expected;
        for (const auto& tree : combat->abilityTrees)
            if (tree.first->isPlayer())
                expected.push_back(tree.second->childNodes.at(1));
        QCOMPARE(team->children(), expected);
        AbilityComponent* bob = categoryOf(combat, "bob", AbilityCategory::OutgoingDamage);
        // All twelve columns are checked, so a click anywhere in a row yields the same node.
        for (int c = 0; c < 12; ++c) {
            QCOMPARE(model->index(0, c).data(Qt::UserRole).value<AbilityComponent*>(), team);
            QCOMPARE(playerCell(model, "bob", c).data(Qt::UserRole).value<AbilityComponent*>(),
                     bob);
        }
    }

    // Rows are named by header title but carry only the column index.
    void clickSelectsTheRowInEveryColumn_data()
    {
        QTest::addColumn<int>("column");
        const QStringList titles{"Name",     "Damage",  "DPS",  "Damage (%)",  "Heal",   "HPS",
                                 "Heal (%)", "iDamage", "iDPS", "iDamage (%)", "Deaths", "Time"};
        for (int c = 0; c < titles.size(); ++c)
            QTest::newRow(qPrintable(titles[c])) << c;
    }

    // What the main window draws is the node of the cell clicked: the team
    // row's in any column draws every player, also once a reload of the same
    // combat has made the team node anew.
    void clickSelectsTheRowInEveryColumn()
    {
        QFETCH(int, column);
        ShownOverview shown(dir.writeLog(QStringLiteral("click.log"), overviewLog()));
        Combat* combat = shown.log.newest();
        TabWidget& tab = shown.tab;
        // A wide window keeps the columns in view. scrollTo in the lambda also brings each cell on
        // screen before its rectangle is taken.
        tab.resize(1600, 300);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTreeView* view = tab.treeView();
        QAbstractItemModel* model = tab.model();
        // Each emission carries the selected index as its first argument; the lambda reads the
        // node from it.
        QSignalSpy selected(&tab, &TabWidget::onTreeViewSelectionChanged);
        // Clears the spy and then clicks the centre of the cell. It returns nullptr when no
        // selection signal came, so a click that selects nothing fails the comparisons below.
        const auto click = [&](const QModelIndex& cell) -> AbilityComponent* {
            view->scrollTo(cell);
            selected.clear();
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              view->visualRect(cell).center());
            if (selected.isEmpty())
                return nullptr;
            return selected.last()
                .at(0)
                .value<QModelIndex>()
                .data(Qt::UserRole)
                .value<AbilityComponent*>();
        };
        // Gathered once before both passes, so the second pass checks that a reload keeps the same
        // player nodes under a new team node.
        std::vector<AbilityComponent*> players;
        for (const auto& tree : combat->abilityTrees)
            if (tree.first->isPlayer())
                players.push_back(tree.second->childNodes.at(1));
        AbilityComponent* bob = categoryOf(combat, "bob", AbilityCategory::OutgoingDamage);

        // The second pass runs after reloadCombat. Column 0 is re-read at the team click, so the
        // new team node must be the one the click yields.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(click(playerCell(model, QStringLiteral("bob"), column)), bob);
            AbilityComponent* team = click(model->index(0, column));
            QCOMPARE(team, model->index(0, 0).data(Qt::UserRole).value<AbilityComponent*>());
            QVERIFY(team);
            QCOMPARE(team->children(), players);
            // As after the settings dialog: the rows stay, their team node is new.
            tab.reloadCombat();
            // The reload must reuse the model rather than replace it, or model would point at a
            // stale object.
            QCOMPARE(tab.model(), model);
        }
    }

    // Column 0 is Name and column 1 is Damage; the order travels as an int.
    void sortKeys_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QStringList>("expected");
        // Compared case by case, "bob" would sort after "Cara", since lowercase letters follow
        // uppercase ones in character order.
        QTest::newRow("names without case")
            << 0 << int(Qt::AscendingOrder) << QStringList{"Ann", "bob", "Cara"};
        QTest::newRow("names descending")
            << 0 << int(Qt::DescendingOrder) << QStringList{"Cara", "bob", "Ann"};
        // As text "999.00" would come after "1,000.00".
        QTest::newRow("numbers by value")
            << 1 << int(Qt::DescendingOrder) << QStringList{"bob", "Ann", "Cara"};
        QTest::newRow("numbers ascending")
            << 1 << int(Qt::AscendingOrder) << QStringList{"Cara", "Ann", "bob"};
    }

    // The test relies on a change of the header's sort indicator re-sorting the rows, as a header
    // click would.
    void sortKeys()
    {
        QFETCH(int, column);
        QFETCH(int, order);
        QFETCH(QStringList, expected);
        ShownOverview shown(dir.writeLog(QStringLiteral("sort.log"), overviewLog()));
        TabWidget& tab = shown.tab;
        tab.treeView()->header()->setSortIndicator(column, Qt::SortOrder(order));
        QCOMPARE(playerNames(tab.model()), expected);
    }

    // Without heals every heal share is 0 / 0: shown as the locale writes it,
    // and those rows stay below the others, by name, in either order.
    void percentagesOfAZeroSum()
    {
        QByteArray bytes;
        bytes += hit(1.0, "zed,P[5@55 zed@z]", kProbe, "Beam,Pn.b1,Phaser,,10,10");
        bytes += hit(1.5, "Abe,P[6@66 Abe@a]", kProbe, "Beam,Pn.b1,Phaser,,20,20");
        ShownOverview shown(dir.writeLog(QStringLiteral("noheal.log"), bytes));
        TabWidget& tab = shown.tab;
        QAbstractItemModel* model = tab.model();
        // The expected NaN text comes from the same locale call, so the test does not fix its
        // spelling.
        const QString nan = QLocale(QLocale::English, QLocale::UnitedKingdom)
                                .toString(std::numeric_limits<double>::quiet_NaN(), 'f', 1);
        QCOMPARE(playerCell(model, "zed", 6).data().toString(), nan);
        // Column 6 is Heal (%). Under Qt::UserRole + 1 the cell holds the raw number, which is NaN
        // here.
        QVERIFY(std::isnan(playerCell(model, "zed", 6).data(Qt::UserRole + 1).toDouble()));
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            tab.treeView()->header()->setSortIndicator(6, order);
            QCOMPARE(playerNames(model), QStringList({"Abe", "zed"}));
        }
    }

    // Modes 1 to 3 go straight to setDisplayNameMode. Each list is in the players' Ann, bob, Cara
    // order, not in display order.
    void displayNames_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("character name") << 1 << QStringList{"Ann", "bob", "Cara"};
        // Cara's internal name has no "@": her name stands in.
        QTest::newRow("handle from the @") << 2 << QStringList{"@ann", "@bob", "Cara"};
        QTest::newRow("internal name") << 3 << QStringList{"Ann@ann", "bob@bob", "Cara"};
    }

    void displayNames()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        ShownOverview shown(dir.writeLog(QStringLiteral("names.log"), overviewLog()),
                            [&](Config& config) { config.setDisplayNameMode(mode); });
        TabWidget& tab = shown.tab;
        // Sorting by Damage makes the order independent of the displayed names, which would change
        // a sort by name; here bob's 1000 beats Ann's 999.
        tab.treeView()->header()->setSortIndicator(1, Qt::DescendingOrder);
        const QStringList names = playerNames(tab.model());
        QCOMPARE(names.size(), 3);
        // Damage order: bob, Ann, Cara.
        QCOMPARE(names, QStringList({expected[1], expected[0], expected[2]}));
    }

    // The same combat again: a reload that read nothing changes no cell, a
    // settings change (reloadCombat) and a grown combat do; the proxy, the
    // user's sort and the current row stay through all three.
    void sameCombatAgain()
    {
        const QString path = dir.writeLog(QStringLiteral("again.log"), overviewLog());
        ShownOverview shown(path);
        TabWidget& tab = shown.tab;
        QAbstractItemModel* model = tab.model();
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
        // A sort by name and bob as the current row set the state that must survive the three
        // reloads below.
        tab.treeView()->sortByColumn(0, Qt::AscendingOrder);
        tab.treeView()->setCurrentIndex(playerCell(model, QStringLiteral("bob"), 0));
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Reads column 0 of the current row, so it reports the name as the present mode writes it.
        auto current = [&] {
            const QModelIndex at = tab.treeView()->currentIndex();
            return at.sibling(at.row(), 0).data().toString();
        };

        // A second read finds no new lines, and setCombat with that same combat must emit no
        // dataChanged.
        shown.log.read();
        tab.setCombat(shown.log.newest(), shown.log.parser.get());
        QCOMPARE(changed.count(), 0);

        // Mode 3 shows internal names, and reloadCombat applies it without a new model. Sorted by
        // name without case, this gives Ann@ann, bob@bob, Cara.
        shown.log.config.setDisplayNameMode(3);
        tab.reloadCombat();
        QCOMPARE(tab.model(), model);
        QCOMPARE(playerNames(model), (QStringList{"Ann@ann", "bob@bob", "Cara"}));
        QCOMPARE(current(), QStringLiteral("bob@bob"));

        // Dan's hit is added to the log file, and the next read takes the combat to four players.
        writeAll(path,
                 hit(21.0, "Dan,P[4@44 Dan@dan]", "Probe,C[101 Space_Borg_Probe]",
                     "Beam,Pn.b1,Phaser,,5,5"),
                 true);
        shown.log.read();
        tab.setCombat(shown.log.newest(), shown.log.parser.get());
        QCOMPARE(tab.model(), model);
        // Dan joins under the same team row, last by name, while the model pointer stays the same.
        QCOMPARE(playerNames(model), (QStringList{"Ann@ann", "bob@bob", "Cara", "Dan@dan"}));
        QCOMPARE(current(), QStringLiteral("bob@bob"));
        // The name sort is kept, and exactly one row stays selected.
        QCOMPARE(tab.treeView()->header()->sortIndicatorSection(), 0);
        QCOMPARE(tab.treeView()->selectionModel()->selectedRows().size(), 1);
    }

    // Both sides of a fight between players share the one team row.
    void playerVersusPlayer()
    {
        // A stored log in which players fight each other.
        ReadLog log(dataPath(QStringLiteral("reader-pvp.log")));
        log.read();
        Combat* combat = log.newest();
        QVERIFY(combat);
        // Every player entity is counted, whichever side it stands on.
        int players = 0;
        for (const auto& tree : combat->abilityTrees)
            players += tree.first->isPlayer() ? 1 : 0;
        // With more than two players, the count below means something.
        QVERIFY(players > 2);
        TabWidget tab(ViewType::Overview);
        tab.setCombat(combat, log.parser.get());
        // Still one top-level row, with every player under it rather than split by side.
        QCOMPARE(tab.model()->rowCount(), 1);
        QCOMPARE(tab.model()->rowCount(tab.model()->index(0, 0)), players);
    }

    // The overview is rebuilt on every reload of a growing log; the tester
    // checks every proxy it shows along the way.
    void growingLog()
    {
        // A fixed seed makes the generated combat, five players over 60 s, the same on every run.
        const QString full = dir.filePath(QStringLiteral("full.log"));
        QVERIFY(
            genlog({"--combats", "1", "--players", "5", "--seconds", "60", "--seed", "8"}, full));
        // The file is written up to each of four steps in turn, and each step is read as a reload
        // of one growing combat.
        testfiles::GrowingLog growing(readAll(full), dir.filePath(QStringLiteral("growing.log")),
                                      4);
        ReadLog log(growing.path());
        TabWidget tab(ViewType::Overview);
        // The testers are kept alive, so each proxy shown stays checked while later steps change
        // it.
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        QString previous;
        for (int step = 1; step <= 4; ++step) {
            QVERIFY(growing.writeUpTo(step));
            log.read();
            tab.setCombat(log.newest(), log.parser.get());
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                tab.model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
            // Dumps Name, Damage and Time. Each step must change the dump, so the table follows
            // the growth.
            const QString now = dumpTree(tab.model(), {}, {0, 1, 11});
            QVERIFY(now != previous);
            previous = now;
            // All five players are present from the first step on.
            QCOMPARE(tab.model()->rowCount(tab.model()->index(0, 0)), 5);
        }
    }

    // -1 stands for a record not known yet and never earns a mark; 0.0 is a real record that 100
    // beats.
    void recordMark_data()
    {
        QTest::addColumn<double>("clr");
        QTest::addColumn<double>("ryx");
        QTest::addColumn<double>("dps");
        QTest::addColumn<bool>("green");
        QTest::addColumn<bool>("blue");
        QTest::newRow("no records yet") << -1.0 << -1.0 << 100.0 << false << false;
        QTest::newRow("beats CLR") << 50.0 << -1.0 << 100.0 << true << false;
        QTest::newRow("beats RYX") << -1.0 << 50.0 << 100.0 << false << true;
        QTest::newRow("beats both") << 0.0 << 0.0 << 100.0 << true << true;
        // The DPS must exceed the record; a tie gives no mark.
        QTest::newRow("equal is no record") << 100.0 << 100.0 << 100.0 << false << false;
        QTest::newRow("below both") << 200.0 << 300.0 << 100.0 << false << false;
    }

    // A static call, so no table is needed.
    void recordMark()
    {
        QFETCH(double, clr);
        QFETCH(double, ryx);
        QFETCH(double, dps);
        QFETCH(bool, green);
        QFETCH(bool, blue);
        DPSInfo info;
        info.clr = clr;
        info.ryx = ryx;
        // The mark is 10 by 10 pixels: pixel (2,5) on the left shows the CLR colour and pixel
        // (7,5) on the right the RYX colour, each transparent when not beaten.
        const QImage mark = TabWidget::recordMarkPixmap(info, dps).toImage();
        QCOMPARE(mark.size(), QSize(10, 10));
        QCOMPARE(mark.pixelColor(2, 5), green ? QColor(0, 153, 51) : QColor(Qt::transparent));
        QCOMPARE(mark.pixelColor(7, 5), blue ? QColor(102, 153, 255) : QColor(Qt::transparent));
    }

    // With online records on, each player's cell carries a mark and a tool
    // tip; the record server's answers arrive one by one and rebuild the table.
    void recordsFromTheServer()
    {
        const QString path = dir.filePath(QStringLiteral("records.log"));
        // The map name chosen here is the combat's display name checked below; it travels in the
        // requests.
        QVERIFY(genlog({"--combats", "1", "--players", "3", "--seconds", "40", "--maps",
                        "Infected Space", "--seed", "2"},
                       path));
        HttpTestServer server;
        QVERIFY(server.isListening());
        // The first player asked for holds records nobody beats; every other
        // one is beaten on CLR only.
        QStringList asked;
        // Each request is logged by user, and the answer echoes the user and map from the query.
        server.setHandler([&asked](const TestHttpRequest& request) {
            const QUrlQuery query(QUrl(QString::fromLatin1(request.target)));
            const QString user = query.queryItemValue(QStringLiteral("user"));
            const QString map = query.queryItemValue(QStringLiteral("map"));
            asked << user;
            const QByteArray values =
                asked.size() == 1 ? "\"clr\":1e12,\"ryx\":1e12" : "\"clr\":1,\"ryx\":1e12";
            return TestHttpResponse::ok("{" + values + ",\"user\":\"" + user.toUtf8() +
                                            "\",\"map\":\"" + map.toUtf8() + "\"}",
                                        "application/json");
        });
        // The record requests go to the local server.
        OnlineEndpoints::setRecordsUrl(server.url("/api.php"));

        ClientConfig config;
        config.setMinCombatLines(1);
        // Online records are off by default, as noRecordsWhenOff shows; here they are turned on.
        config.setCheckForOnlineDPSRecord(true);
        Parser parser(path.toStdString(), &config);
        QCOMPARE(parser.readFile(), Parser::ReadResult::Ok);
        Combat* combat = parser.combats.back();
        QCOMPARE(combat->displayName(), std::string("Infected Space"));
        TabWidget tab(ViewType::Overview);
        tab.setCombat(combat, &parser);

        // Before any answer, both records read -1, and the lines end in CRLF with tab-indented
        // values.
        const QString unknown = QStringLiteral("Green: New DPS record for CLR\r\n"
                                               "Blue: New DPS record for RYX\r\n"
                                               "Current DPS:\r\n\tCLR: -1\r\n\tRYX: -1");
        QAbstractItemModel* model = tab.model();
        // The first player row under the team row.
        const QModelIndex first = model->index(0, 0, model->index(0, 0));
        QCOMPARE(first.data(Qt::ToolTipRole).toString(), unknown);
        // A mark is present even before any answer.
        QVERIFY(first.data(Qt::DecorationRole).canConvert<QPixmap>());

        // Fetches tab.model() anew on each poll, because answers rebuild the table. All three
        // player rows must be present, and none may still show -1.
        auto allAnswered = [&tab] {
            QAbstractItemModel* shown = tab.model();
            const QModelIndex team = shown->index(0, 0);
            for (int row = 0; row < shown->rowCount(team); ++row)
                if (shown->index(row, 0, team).data(Qt::ToolTipRole).toString().contains("-1"))
                    return false;
            return shown->rowCount(team) == 3;
        };
        // Polls for up to ten seconds while the answers arrive.
        QTRY_VERIFY_WITH_TIMEOUT(allAnswered(), 10000);
        // One request per player, with none repeated.
        QCOMPARE(asked.size(), 3);
        model = tab.model();
        const QModelIndex team = model->index(0, 0);
        int green = 0;
        for (int row = 0; row < model->rowCount(team); ++row) {
            const QModelIndex cell = model->index(row, 0, team);
            const QImage mark = cell.data(Qt::DecorationRole).value<QPixmap>().toImage();
            // A player counts as beaten when the answer gave CLR 1, as written in the tooltip.
            const bool beaten = cell.data(Qt::ToolTipRole).toString().contains("CLR: 1\r\n");
            QCOMPARE(mark.pixelColor(2, 5) == QColor(0, 153, 51), beaten);
            QCOMPARE(mark.pixelColor(7, 5), QColor(Qt::transparent));
            green += beaten ? 1 : 0;
        }
        // Everyone except the first player asked beats CLR.
        QCOMPARE(green, 2);
        // Every answer sets RYX to 1e12, so whichever player sits first ends with it.
        QVERIFY(model->index(0, 0, team).data(Qt::ToolTipRole).toString().endsWith("RYX: 1e+12"));
    }

    // Without online records no mark and no tool tip are set.
    void noRecordsWhenOff()
    {
        // The default configuration, in which online records are off.
        ShownOverview shown(dir.writeLog(QStringLiteral("off.log"), overviewLog()));
        TabWidget& tab = shown.tab;
        const QModelIndex cell = playerCell(tab.model(), "Ann", 0);
        QVERIFY(!cell.data(Qt::DecorationRole).isValid());
        QVERIFY(!cell.data(Qt::ToolTipRole).isValid());
    }
};

// Creates the application object and runs each private slot as a test, with the _data slots
// feeding their rows.
QTEST_MAIN(TestOverview)
#include "tst_overview.moc"
