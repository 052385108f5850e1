// The ability tree model on combats read by the real log reader: the shape of
// the four trees, labels and highlights, sorting, and reloads of a growing log
// that views (and QAbstractItemModelTester) follow without a reset.

#include "abilitytreecolumns.h"
#include "abilitytreemodel.h"
#include "clientconfig.h"
#include "modeltesthelpers.h"
#include "tests/common/growinglog.h"
#include "viewtype.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QBrush>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace modeltest;

namespace {

// Fatal mode makes the tester abort the run at the first broken model rule it sees, so a bad
// signal sequence during a reload points at that reload instead of surfacing later as a wrong
// dump. The tester watches only while the returned pointer lives, so the caller has to keep it for
// as long as the model changes.
std::unique_ptr<QAbstractItemModelTester> attachTester(QAbstractItemModel* model)
{
    return std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
}

// Column indices of the root level, from 0 to columnCount() - 1, so that dumpTree compares every
// cell of every row and not only the labels.
QVector<int> allColumns(const QAbstractItemModel& model)
{
    QVector<int> columns;
    for (int c = 0; c < model.columnCount(); ++c)
        columns << c;
    return columns;
}

// Paths of every row whose background is set, one per line.
QString highlightedRows(const QAbstractItemModel& model, const QModelIndex& parent = {})
{
    // Depth-first, each row before its children, which is the order the expected strings in
    // highlight_data are written in.
    QString out;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex index = model.index(row, 0, parent);
        // A row without a background gives an invalid QVariant, which does not convert to QBrush,
        // so only rows the model actually paints are listed.
        if (index.data(Qt::BackgroundRole).canConvert<QBrush>())
            out += pathOf(index) + QLatin1Char('\n');
        // Recurses into every row, painted or not: a target row can be painted below an ability
        // row that is not, as in "Team 1 / Beta / Torpedo / Probe".
        out += highlightedRows(model, index);
    }
    return out;
}

// Only the direct children of parent, in their current row order; the sorting and team tests
// compare these lists before and after a sort or reload. An invalid parent gives the team rows.
QStringList topLabels(const QAbstractItemModel& model, const QModelIndex& parent)
{
    QStringList labels;
    for (int row = 0; row < model.rowCount(parent); ++row)
        labels << model.index(row, 0, parent).data().toString();
    return labels;
}

// A log read by its own parser (its settings set first by configure) and
// shown by a model of the given type, which a tester watches.
struct ShownTree
{
    // configure runs before the read so that settings such as pet summing, the name mode or team
    // detection are already in force when the log is parsed and the model is built. An empty
    // function is skipped and the defaults of ReadLog apply.
    ShownTree(const QString& path, int type, const std::function<void(Config&)>& configure = {})
        : log(path)
    {
        if (configure)
            configure(log.config);
        // Kept so that a test can check the read succeeded; tests that skip the check rely on the
        // model coping with what newest() gives, which is nullptr when no combat was read.
        result = log.read();
        // Built on the last combat only; the model keeps pointers to that combat, which the parser
        // inside log owns.
        model = std::make_unique<AbilityTreeModel>(log.newest(), type, log.parser.get());
        // Attached after construction, so the tester checks the model's first state and then every
        // signal the test triggers.
        tester = attachTester(model.get());
    }

    // Declared first on purpose: it is constructed before the body uses log.config, and destroyed
    // last, after the tester and the model, so neither ever outlives the parser and combat it
    // points into.
    ReadLog log;
    // Left unset by the initialiser list; the constructor body always assigns it from log.read().
    Parser::ReadResult result;
    std::unique_ptr<AbilityTreeModel> model;
    // Declared after model, so it is destroyed first and never watches a model that is already
    // gone.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

// All test functions share one temporary folder; each writes its log under its own name, and data
// rows of one function overwrite the same file.
class TestAbilityTreeModel : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so files written by one data row (the generated full.log)
    // are still there for the next.
    LogFolder dir;

private slots:
    // Runs before any test function; setting XDG_CONFIG_HOME here puts the settings store that
    // ClientConfig opens in highlightColour into the temporary folder.
    void initTestCase() { QVERIFY(dir.useAsConfigHome()); }

    // Each row gives the view type, the pet-summing setting and the expected column-0 dump of
    // basicLog. Levels are team, entity, ability, target, with the pets branch adding pet name and
    // pet entity in between. Rows come in the model's first order, damage descending: Beta's 300
    // tops Alpha's 100 plus 50 from the pet.
    void trees_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("sumPets");
        QTest::addColumn<QString>("expected");

        // Alpha's own target shows as "Sphere Ship", while the target under the pet's Pulse keeps
        // its number, "Sphere Ship 100".
        QTest::newRow("damage, pets summed") << int(ViewType::Damage) << true
                                             << "Team 1\n"
                                                "  Beta\n"
                                                "    Torpedo\n"
                                                "      Probe\n"
                                                "  Alpha\n"
                                                "    Phaser Beam\n"
                                                "      Sphere Ship\n"
                                                "    Pets (Sum)\n"
                                                "      Fighter\n"
                                                "        Fighter 200\n"
                                                "          Pulse\n"
                                                "            Sphere Ship 100\n"
                                                "Team 2\n"
                                                "  Sphere Ship 100\n"
                                                "    Cannon\n"
                                                "      Alpha\n";
        // Without summing, the pet's 50-point Pulse hit appears nowhere in the damage tree; Beta
        // still leads with 300 against Alpha's 100.
        QTest::newRow("damage, pets not summed") << int(ViewType::Damage) << false
                                                 << "Team 1\n"
                                                    "  Beta\n"
                                                    "    Torpedo\n"
                                                    "      Probe\n"
                                                    "  Alpha\n"
                                                    "    Phaser Beam\n"
                                                    "      Sphere Ship\n"
                                                    "Team 2\n"
                                                    "  Sphere Ship 100\n"
                                                    "    Cannon\n"
                                                    "      Alpha\n";
        // A team without rows of the category keeps its team row.
        QTest::newRow("healing") << int(ViewType::Healing) << true
                                 << "Team 1\n"
                                    "  Beta\n"
                                    "    Heal Me\n"
                                    "      Alpha\n"
                                    "Team 2\n";
        // Incoming: target, attacker, ability; the pet's hit stays with the
        // owner and no pets-sum branch appears.
        QTest::newRow("damage taken") << int(ViewType::DamageTaken) << true
                                      << "Team 1\n"
                                         "  Alpha\n"
                                         "    Sphere Ship 100\n"
                                         "      Cannon\n"
                                         "Team 2\n"
                                         "  Probe 101\n"
                                         "    Beta\n"
                                         "      Torpedo\n"
                                         "  Sphere Ship 100\n"
                                         "    Alpha\n"
                                         "      Phaser Beam\n"
                                         "      Pulse\n";
        // Beta's heal of 70 on Alpha, seen from the receiving side: target Alpha, healer Beta,
        // ability Heal Me.
        QTest::newRow("healing received") << int(ViewType::HealingReceived) << true
                                          << "Team 1\n"
                                             "  Alpha\n"
                                             "    Beta\n"
                                             "      Heal Me\n"
                                             "Team 2\n";
    }

    // Team detection stays off here, so the split between Team 1 and Team 2 comes from the default
    // settings of ReadLog's Config.
    void trees()
    {
        QFETCH(int, type);
        QFETCH(bool, sumPets);
        QFETCH(QString, expected);
        // Rewrites trees.log for every data row, so each row reads a fresh copy of basicLog under
        // its own pet setting.
        ShownTree shown(dir.writeLog(QStringLiteral("trees.log"), basicLog()), type,
                        [&](Config& config) { config.setSumPets(sumPets); });
        QCOMPARE(shown.result, Parser::ReadResult::Ok);
        AbilityTreeModel& model = *shown.model;
        QCOMPARE(dumpTree(&model), expected);

        // Every row hands out the display node it stands for.
        const QModelIndex entity = model.index(0, 0, model.index(0, 0));
        // Qt::UserRole carries the AbilityComponent behind the row; indexOf must map it back to
        // the same index.
        auto* node = entity.data(Qt::UserRole).value<AbilityComponent*>();
        QVERIFY(node);
        QCOMPARE(node->level(), 1);
        QCOMPARE(model.indexOf(node), entity);
        // Column 3 of the same row gives the same node, so any cell of a row leads to its
        // component.
        QCOMPARE(model.componentAt(entity.sibling(entity.row(), 3)), node);
    }

    // Mode 1 shows the name, mode 2 the "@handle", mode 3 the whole "name@handle". Each path is
    // written in the labels the model shows under that mode, since find matches shown text; the
    // expected value is what displayName returns for the found node.
    void labels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("acronyms");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");

        QTest::newRow("name") << 1 << false << "Team 1 / Alpha"
                              << "Alpha";
        QTest::newRow("handle from the @") << 2 << false << "Team 1 / @alpha"
                                           << "@alpha";
        QTest::newRow("whole internal name") << 3 << false << "Team 1 / Alpha@alpha"
                                             << "Alpha@alpha";
        QTest::newRow("non-player with number at level 1")
            << 2 << false << "Team 2 / Sphere Ship 100"
            << "Sphere Ship 100";
        QTest::newRow("target at level 3 by plain name")
            << 3 << false << "Team 1 / Alpha@alpha / Phaser Beam / Sphere Ship"
            << "Sphere Ship";
        QTest::newRow("player target by mode")
            << 2 << false << "Team 2 / Sphere Ship 100 / Cannon / @alpha"
            << "@alpha";
        // Acronyms take the first character of each word: "Phaser Beam" gives "PB".
        QTest::newRow("ability acronym") << 1 << true << "Team 1 / Alpha / Phaser Beam"
                                         << "PB";
        // The same rule on "Pets (Sum)" takes "P" and "(", giving "P(".
        QTest::newRow("pets-sum acronym") << 1 << true << "Team 1 / Alpha / Pets (Sum)"
                                          << "P(";
        QTest::newRow("entities never shortened")
            << 1 << true << "Team 1 / Alpha / Pets (Sum) / Fighter / Fighter 200"
            << "Fighter 200";
    }

    // The model shows labels without acronyms; the graph asks for them.
    void labels()
    {
        // The acronyms flag is passed straight to displayName only; the model's own labels, used
        // by find, stay unshortened.
        QFETCH(int, mode);
        QFETCH(bool, acronyms);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        ShownTree shown(dir.writeLog(QStringLiteral("labels.log"), basicLog()), ViewType::Damage,
                        [&](Config& config) { config.setDisplayNameMode(mode); });
        const QModelIndex index = find(shown.model.get(), path);
        // On failure the message is the whole column-0 tree, which shows the labels the mode
        // actually produced.
        QVERIFY2(index.isValid(), qPrintable(dumpTree(shown.model.get())));
        auto* node = index.data(Qt::UserRole).value<AbilityComponent*>();
        QCOMPARE(QString::fromStdString(
                     AbilityTreeModel::displayName(node, &shown.log.config, false, acronyms)),
                 expected);
    }

    // A player named without an "@" keeps its name under mode 2.
    void handleWithoutAt()
    {
        // Gamma's identifier has no "@handle" part, so mode 2 falls back to the plain name. Under
        // the damage order the labels read @beta (300), @alpha (150) and Gamma (10).
        QByteArray bytes = basicLog();
        bytes += hit(12.5, "Gamma,P[3@33 Gamma]", kProbe, "Torpedo,Pn.t1,Kinetic,,10,10");
        ShownTree shown(dir.writeLog(QStringLiteral("noat.log"), bytes), ViewType::Damage,
                        [](Config& config) { config.setDisplayNameMode(2); });
        const AbilityTreeModel& model = *shown.model;
        QCOMPARE(topLabels(model, model.index(0, 0)),
                 QStringList(
                     {QStringLiteral("@beta"), QStringLiteral("@alpha"), QStringLiteral("Gamma")}));
    }

    // Each row gives the view type, the player handle to highlight and the expected paths of
    // painted rows, in depth-first order.
    void highlight_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("handle");
        QTest::addColumn<QString>("expected");

        // An empty handle matches every row that stands for an entity or the
        // pets sum; ability rows stand for themselves and team rows for nothing.
        QTest::newRow("damage, empty handle")
            << int(ViewType::Damage) << ""
            << "Team 1 / Beta\n"
               "Team 1 / Beta / Torpedo / Probe\n"
               "Team 1 / Alpha\n"
               "Team 1 / Alpha / Phaser Beam / Sphere Ship\n"
               "Team 1 / Alpha / Pets (Sum)\n"
               "Team 1 / Alpha / Pets (Sum) / Fighter\n"
               "Team 1 / Alpha / Pets (Sum) / Fighter / Fighter 200\n"
               "Team 1 / Alpha / Pets (Sum) / Fighter / Fighter 200 / Pulse / Sphere Ship 100\n"
               "Team 2 / Sphere Ship 100\n"
               "Team 2 / Sphere Ship 100 / Cannon / Alpha\n";
        // Alpha's own row and the one target row that names Alpha (under the Sphere Ship's
        // Cannon); Alpha's targets and abilities are not painted.
        QTest::newRow("outgoing: the player and targets naming it")
            << int(ViewType::Damage) << "@alpha"
            << "Team 1 / Alpha\n"
               "Team 2 / Sphere Ship 100 / Cannon / Alpha\n";
        // In the incoming tree Alpha appears as an attacker below the Sphere Ship it hit, and that
        // row is painted.
        QTest::newRow("incoming: the player and its attacker rows")
            << int(ViewType::DamageTaken) << "@alpha"
            << "Team 1 / Alpha\n"
               "Team 2 / Sphere Ship 100 / Alpha\n";
        // The handle differs from "@alpha" only in case, and no row is painted.
        QTest::newRow("case-sensitive") << int(ViewType::Damage) << "@ALPHA"
                                        << "";
    }

    // Both settings are in place before the read, so the first comparison sees the highlight as
    // built.
    void highlight()
    {
        QFETCH(int, type);
        QFETCH(QString, handle);
        QFETCH(QString, expected);
        ShownTree shown(dir.writeLog(QStringLiteral("highlight.log"), basicLog()), type,
                        [&](Config& config) {
                            config.setHighlightPlayer(true);
                            config.setPlayerHandle(handle.toStdString());
                        });
        QCOMPARE(highlightedRows(*shown.model), expected);

        // Switched off without a reload, and the test expects every background to vanish at once,
        // so the model has to consult the setting each time the role is asked for.
        shown.log.config.setHighlightPlayer(false);
        QCOMPARE(highlightedRows(*shown.model), QString());
    }

    // The brush follows the theme of the settings store.
    void highlightColour()
    {
        // ClientConfig instead of the plain Config, because the theme setting is tested here; its
        // settings store lands in the config home set in initTestCase.
        ClientConfig config;
        config.setMinCombatLines(1);
        config.setHighlightPlayer(true);
        const QString path = dir.writeLog(QStringLiteral("colour.log"), basicLog());
        // Read by hand rather than through ReadLog, which always uses its own Config.
        Parser parser(path.toStdString(), &config);
        parser.readFile();
        AbilityTreeModel model(parser.combats.back(), ViewType::Damage, &parser);
        const QModelIndex alpha = find(&model, QStringLiteral("Team 1 / Alpha"));
        QCOMPARE(alpha.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::lightGray));
        // Changed without a reload; the next query of the same index already expects the dark
        // colour.
        config.setDarkTheme(true);
        QCOMPARE(alpha.data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::darkGray));
    }

    // compareNames is expected to give -1, 0 or 1. Case is ignored, a proper prefix comes first,
    // and since letters are compared as upper case, "a" is taken as "A" (0x41) and sorts before
    // "_" (0x5F), although "a" itself is 0x61.
    void nameOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("without case") << "alpha"
                                      << "ALPHA" << 0;
        QTest::newRow("letters") << "alpha"
                                 << "Beta" << -1;
        QTest::newRow("proper prefix first") << "Beam"
                                             << "Beam Array" << -1;
        QTest::newRow("longer after") << "Beam Array"
                                      << "beam" << 1;
        QTest::newRow("non-ASCII before ASCII") << QString::fromUtf8("Äther") << "Alpha" << -1;
        QTest::newRow("lower case sorts as upper, before underscore") << "a"
                                                                      << "_" << -1;
    }

    // Swapping the arguments must negate the result, so each row also checks the reverse order,
    // and for 0 that both directions agree.
    void nameOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(AbilityTreeColumns::compareNames(a.toStdString(), b.toStdString()), expected);
        QCOMPARE(AbilityTreeColumns::compareNames(b.toStdString(), a.toStdString()), -expected);
    }

    // Each row gives a sort column and the expected ascending order of the four players under Team
    // 1.
    void sorting_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QStringList>("ascending");

        // Beta, beta2 and alpha deal the same damage in the same time.
        QTest::newRow("by name") << 0 << QStringList{"alpha", "Beta", "beta2", "Charlie"};
        // Charlie's 30 comes first; the three 300-point hits tie and fall back to the name order
        // alpha, Beta, beta2.
        QTest::newRow("by damage, ties by name")
            << 1 << QStringList{"Charlie", "alpha", "Beta", "beta2"};
    }

    // Descending is exactly the reverse of ascending, ties included.
    void sorting()
    {
        // All four hit Probe at the same second, so they share team 1 and the only differences are
        // names and Charlie's smaller hit.
        QFETCH(int, column);
        QFETCH(QStringList, ascending);
        QByteArray bytes;
        bytes += hit(1.0, "Beta,P[2@22 Beta@b]", kProbe, "Torpedo,Pn.t1,Kinetic,,300,300");
        bytes += hit(1.0, "beta2,P[4@44 beta2@c]", kProbe, "Torpedo,Pn.t1,Kinetic,,300,300");
        bytes += hit(1.0, "alpha,P[1@11 alpha@a]", kProbe, "Torpedo,Pn.t1,Kinetic,,300,300");
        bytes += hit(1.0, "Charlie,P[3@33 Charlie@d]", kProbe, "Torpedo,Pn.t1,Kinetic,,30,30");
        ShownTree shown(dir.writeLog(QStringLiteral("sorting.log"), bytes), ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        const QModelIndex team = model.index(0, 0);
        model.sort(column, Qt::AscendingOrder);
        const QStringList up = topLabels(model, team);
        model.sort(column, Qt::DescendingOrder);
        QStringList down = topLabels(model, team);
        // Reversing the descending list must give the ascending one exactly, so ties are expected
        // to be broken by name in the reverse direction as well.
        std::reverse(down.begin(), down.end());
        QCOMPARE(down, up);
        QCOMPARE(up, ascending);
    }

    // "%" has no value below level 1, so those rows keep the name order in
    // both directions; values sort by number, not by text.
    void rowsWithoutValueLast()
    {
        // Two Antiproton hits of 999 and 1000 are added under Alpha: as text "999.00" sorts after
        // "1,000.00", so a numeric sort is the only way Zap ends up first.
        QByteArray bytes = basicLog();
        bytes += hit(12.1, kAlpha, kSphere, "Antiproton Beam,Pn.a9,Antiproton,,999,999");
        bytes += hit(12.2, kAlpha, kSphere, "Zap,Pn.a8,Antiproton,,1000,1000");
        ShownTree shown(dir.writeLog(QStringLiteral("novalue.log"), bytes), ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        const QModelIndex alpha = find(&model, QStringLiteral("Team 1 / Alpha"));
        const QStringList byName = {"Antiproton Beam", "Pets (Sum)", "Phaser Beam", "Zap"};
        // Sorting on column 3 in either direction must leave Alpha's abilities in plain name
        // order, since they have no value there.
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            model.sort(3, order);
            QCOMPARE(topLabels(model, alpha), byName);
        }
        // Descending by damage: Zap 1000, Antiproton Beam 999, Phaser Beam 100, Pets (Sum) 50.
        model.sort(1, Qt::DescendingOrder);
        QCOMPARE(topLabels(model, alpha),
                 QStringList({"Zap", "Antiproton Beam", "Phaser Beam", "Pets (Sum)"}));
    }

    // Inside the pets-sum branch only pet names and pets are sorted; a pet's
    // abilities keep the order of the clone.
    void petBranchKeepsCloneOrder()
    {
        // Alpha's pets, as "pet,petId,": each hits Probe.
        auto petHit = [](double seconds, const QByteArray& pet, const QByteArray& what) {
            // The pet argument carries its own trailing comma, so owner, pet, target and the rest
            // join into one complete line.
            return line(seconds, kAlpha + ',' + pet + kProbe + ',' + what);
        };
        // Two Fighters (ids 200 and 201) and one Drone, all Alpha's pets, so every hit lands in
        // Alpha's pets branch.
        QByteArray bytes;
        bytes += petHit(1.0, "Fighter,C[200 Pet_Fighter],", "Small,Pn.s1,Kinetic,,10,10");
        bytes += petHit(1.5, "Fighter,C[200 Pet_Fighter],", "Big,Pn.b1,Kinetic,,500,500");
        bytes += petHit(1.6, "Fighter,C[201 Pet_Fighter],", "Big,Pn.b1,Kinetic,,900,900");
        bytes += petHit(1.7, "Drone,C[202 Pet_Drone],", "Big,Pn.b1,Kinetic,,5,5");
        ShownTree shown(dir.writeLog(QStringLiteral("pets.log"), bytes), ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        // Fighter totals 10 + 500 + 900 = 1,410 and leads Drone's 5; Fighter 201 (900) comes
        // before Fighter 200 (510). Inside Fighter 200, Small (10) stays above Big (500), the
        // order the hits came in, although the sort is descending.
        model.sort(1, Qt::DescendingOrder);
        const QModelIndex pets = find(&model, QStringLiteral("Team 1 / Alpha / Pets (Sum)"));
        QCOMPARE(dumpTree(&model, pets, {0, 1}), QStringLiteral("Fighter | 1,410.00\n"
                                                                "  Fighter 201 | 900.00\n"
                                                                "    Big | 900.00\n"
                                                                "      Probe 101 | 900.00\n"
                                                                "  Fighter 200 | 510.00\n"
                                                                "    Small | 10.00\n"
                                                                "      Probe 101 | 10.00\n"
                                                                "    Big | 500.00\n"
                                                                "      Probe 101 | 500.00\n"
                                                                "Drone | 5.00\n"
                                                                "  Drone 202 | 5.00\n"
                                                                "    Big | 5.00\n"
                                                                "      Probe 101 | 5.00\n"));
    }

    // A growing log read again and again: the model follows with insertions
    // and layout changes (the tester checks each one) and ends up exactly
    // like a model built afresh on the final combat.
    void reloadGrowingLog_data()
    {
        // The same growing-log check runs once for each of the four tree types.
        QTest::addColumn<int>("type");
        QTest::newRow("damage") << int(ViewType::Damage);
        QTest::newRow("healing") << int(ViewType::Healing);
        QTest::newRow("damage taken") << int(ViewType::DamageTaken);
        QTest::newRow("healing received") << int(ViewType::HealingReceived);
    }

    // full.log is generated once with a fixed seed and reused by later data rows; GrowingLog cuts
    // it into five parts that are written one after another.
    void reloadGrowingLog()
    {
        QFETCH(int, type);
        const QString full = dir.filePath(QStringLiteral("full.log"));
        if (!QFile::exists(full))
            QVERIFY(genlog({"--combats", "1", "--players", "4", "--seconds", "60", "--seed", "11"},
                           full));
        testfiles::GrowingLog growing(readAll(full), dir.filePath(QStringLiteral("growing.log")),
                                      5);
        // The model starts on the first part only, so each later step has rows to add and rows to
        // move.
        QVERIFY(growing.writeUpTo(1));
        ReadLog log(growing.path());
        log.read();
        Combat* combat = log.newest();
        QVERIFY(combat);
        AbilityTreeModel model(combat, type, log.parser.get());
        auto tester = attachTester(&model);
        // The view with every row expanded holds indexes all over the tree, so any insertion or
        // layout change the model gets wrong also hits the view.
        QTreeView view;
        view.setModel(&model);
        view.expandAll();
        // The spies start after the model is built, so they count only what the reloads announce.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        for (int step = 2; step <= 5; ++step) {
            QVERIFY(growing.writeUpTo(step));
            log.read();
            // Each read extends the same combat; a new combat here would make the model compare
            // against the wrong data.
            QCOMPARE(log.newest(), combat);
            // Ends on the model's own first order, which a fresh model starts with.
            const int columns[] = {2, 0, 3, 1};
            // A different sort before each reload, so every reload has to keep the rows right
            // under a fresh order; step 5 sorts column 1 descending, the order a fresh model
            // starts with, so the two dumps can be compared line for line.
            const Qt::SortOrder orders[] = {Qt::AscendingOrder, Qt::DescendingOrder,
                                            Qt::AscendingOrder, Qt::DescendingOrder};
            model.sort(columns[step - 2], orders[step - 2]);
            model.reload();
            view.expandAll();
        }
        QCOMPARE(resets.count(), 0);
        QVERIFY(inserted.count() > 0);
        AbilityTreeModel fresh(combat, type, log.parser.get());
        const QString shown = dumpTree(&model, {}, allColumns(model));
        const QString expected = dumpTree(&fresh, {}, allColumns(fresh));
        // On a mismatch both dumps go to files and diff prints where they part, which QCOMPARE's
        // one-line output cannot show for a large tree.
        if (shown != expected) {
            writeAll(dir.filePath("shown.txt"), shown.toUtf8());
            writeAll(dir.filePath("expected.txt"), expected.toUtf8());
            QProcess::execute("diff", {dir.filePath("shown.txt"), dir.filePath("expected.txt")});
        }
        QCOMPARE(shown, expected);
    }

    // The view's current row, selection and expanded rows stay on the same
    // entity, ability and target when new values move them.
    void viewKeepsItsRows()
    {
        // First part: Alpha has 900 (500 on Sphere Ship, 400 on Probe) and Beta 100. The second
        // part adds 5,000 to Beta, 700 to Alpha's Phaser Beam on Probe and a new 3,000 Quantum
        // Torpedo, so Alpha (4,600) falls behind Beta (5,100) and every watched row moves down one
        // place.
        QByteArray first;
        first += hit(1.0, kAlpha, kSphere, "Phaser Beam,Pn.a1,Phaser,,500,500");
        first += hit(1.5, kAlpha, kProbe, "Phaser Beam,Pn.a1,Phaser,,400,400");
        first += hit(1.6, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,,100,100");
        QByteArray second;
        second += hit(2.0, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,,5000,5000");
        second += hit(2.2, kAlpha, kProbe, "Phaser Beam,Pn.a1,Phaser,,700,700");
        second += hit(2.3, kAlpha, kProbe, "Quantum Torpedo,Pn.q1,Kinetic,,3000,3000");
        const QString path = dir.writeLog(QStringLiteral("moving.log"), first);
        ShownTree shown(path, ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        QTreeView view;
        view.setModel(&model);
        // Damage descending, so before the append Alpha, Phaser Beam and Sphere Ship (500 against
        // Probe's 400) all sit at row 0.
        model.sort(1, Qt::DescendingOrder);

        const QString alphaPath = QStringLiteral("Team 1 / Alpha");
        const QString abilityPath = QStringLiteral("Team 1 / Alpha / Phaser Beam");
        const QString targetPath = QStringLiteral("Team 1 / Alpha / Phaser Beam / Sphere Ship");
        view.expand(find(&model, QStringLiteral("Team 1")));
        view.expand(find(&model, alphaPath));
        view.expand(find(&model, abilityPath));
        const QModelIndex target = find(&model, targetPath);
        view.selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
        QCOMPARE(find(&model, alphaPath).row(), 0);
        QCOMPARE(target.row(), 0);

        writeAll(path, second, true);
        shown.log.read();
        QStringList announced;
        // Connected only after the read, so only the announcements of the reload are recorded.
        connect(
            &model, &QAbstractItemModel::rowsInserted,
            [&announced](const QModelIndex& parent, int first, int last) {
                announced << QStringLiteral("%1: %2-%3").arg(pathOf(parent)).arg(first).arg(last);
            });
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        model.reload();
        // One new row, named at its sorted place; the rest only moved.
        QCOMPARE(announced, QStringList{QStringLiteral("Team 1 / Alpha: 0-0")});
        QCOMPARE(removed.count(), 0);

        // Beta and Probe now come first, and Alpha got a new ability.
        QCOMPARE(find(&model, alphaPath).row(), 1);
        QCOMPARE(find(&model, abilityPath).row(), 1);
        // Probe now has 400 + 700 = 1,100 against Sphere Ship's 500, so the selected target moves
        // to row 1 and the current index has to follow it.
        QCOMPARE(find(&model, targetPath).row(), 1);
        QCOMPARE(pathOf(view.currentIndex()), targetPath);
        QVERIFY(view.selectionModel()->isSelected(view.currentIndex()));
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        QVERIFY(view.isExpanded(find(&model, alphaPath)));
        QVERIFY(view.isExpanded(find(&model, abilityPath)));
        // Beta was never expanded, and the reload must not expand it.
        QVERIFY(!view.isExpanded(find(&model, QStringLiteral("Team 1 / Beta"))));
        QCOMPARE(dumpTree(&model, find(&model, alphaPath), {0, 1}),
                 QStringLiteral("Quantum Torpedo | 3,000.00\n"
                                "  Probe | 3,000.00\n"
                                "Phaser Beam | 1,600.00\n"
                                "  Probe | 1,100.00\n"
                                "  Sphere Ship | 500.00\n"));
    }

    // With team detection, a reload can put a player on the other side: its
    // row moves to the other team (one move per player, nothing removed), and
    // the rows below it keep their expansion and the view's current row.
    // Before the append Beta is the most attacked player, so team 1 is Beta
    // and team 2 its attackers Alpha and Gamma; after it Alpha is, so team 1
    // is Alpha and Gamma, who attacked Beta, and team 2 Beta, Delta, Epsilon.
    void playerChangesTeam_data()
    {
        // below holds the two labels under Beta that the test expands and selects. Damage gives 3
        // moves (Beta to Team 2, Alpha and Gamma to Team 1); damage taken only 2, because Gamma is
        // never a target in these two parts and so has no row.
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("below");
        QTest::addColumn<int>("moves");
        QTest::newRow("damage") << int(ViewType::Damage)
                                << QStringList{QStringLiteral("Torpedo"), QStringLiteral("Alpha")}
                                << 3;
        QTest::newRow("damage taken")
            << int(ViewType::DamageTaken)
            << QStringList{QStringLiteral("Alpha"), QStringLiteral("Phaser Beam")} << 2;
    }

    // Only the first two of the four parts are used: the second makes Alpha the most attacked
    // player and turns the teams around.
    void playerChangesTeam()
    {
        QFETCH(int, type);
        QFETCH(QStringList, below);
        QFETCH(int, moves);
        const QList<QByteArray> parts = teamChangeParts();
        const QByteArray& first = parts[0];
        const QByteArray& second = parts[1];
        const QString path = dir.writeLog(QStringLiteral("teams-%1.log").arg(type), first);
        // Team detection decides which side each player is on; without it the split would not
        // depend on who is attacked most.
        ShownTree shown(path, type, [](Config& config) { config.setDetectTeam(true); });
        AbilityTreeModel& model = *shown.model;
        QTreeView view;
        view.setModel(&model);
        QCOMPARE(topLabels(model, QModelIndex()),
                 (QStringList{QStringLiteral("Team 1"), QStringLiteral("Team 2")}));
        QCOMPARE(topLabels(model, model.index(0, 0)), QStringList{QStringLiteral("Beta")});

        // Expands the team rows first, so that Beta's row exists in the view and can be expanded
        // in turn.
        view.expandToDepth(0);
        QString rowPath = QStringLiteral("Team 1 / Beta");
        view.expand(find(&model, rowPath));
        rowPath += QStringLiteral(" / ") + below.front();
        view.expand(find(&model, rowPath));
        // Persistent, so it follows the row when the reload moves it to the other team.
        const QPersistentModelIndex expanded = find(&model, rowPath);
        const QString currentPath = rowPath + QStringLiteral(" / ") + below.back();
        view.selectionModel()->setCurrentIndex(find(&model, currentPath),
                                               QItemSelectionModel::ClearAndSelect |
                                                   QItemSelectionModel::Rows);
        QVERIFY(view.currentIndex().isValid());

        writeAll(path, second, true);
        shown.log.read();
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        // The players inserted under a team: only those new to the combat.
        QStringList insertedPlayers;
        connect(&model, &QAbstractItemModel::rowsInserted,
                [&](const QModelIndex& parent, int from, int to) {
                    // Only rows inserted directly under a team row count; rows inserted deeper are
                    // abilities or targets.
                    if (!parent.isValid() || parent.parent().isValid())
                        return;
                    for (int row = from; row <= to; ++row)
                        insertedPlayers << model.index(row, 0, parent).data().toString();
                });
        model.reload();
        QCOMPARE(moved.count(), moves);
        for (const QString& player : insertedPlayers)
            QVERIFY2(player == QStringLiteral("Delta") || player == QStringLiteral("Epsilon"),
                     qPrintable(player));
        QCOMPARE(removed.count(), 0);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(topLabels(model, model.index(1, 0)).contains(QStringLiteral("Beta")), true);

        QString nowPath = currentPath;
        // The path begins with "Team 1", six characters, which are swapped for "Team 2" to give
        // where Beta's rows should now be.
        nowPath.replace(0, 6, QStringLiteral("Team 2"));
        QCOMPARE(pathOf(view.currentIndex()), nowPath);
        QVERIFY(view.selectionModel()->isSelected(view.currentIndex()));
        QCOMPARE(view.selectionModel()->selectedRows().size(), 1);
        QVERIFY(expanded.isValid());
        // Copied before replace, which changes the string it is called on.
        QCOMPARE(pathOf(expanded), QString(rowPath).replace(0, 6, QStringLiteral("Team 2")));
        QVERIFY(view.isExpanded(find(&model, QStringLiteral("Team 2 / Beta"))));
        QVERIFY(view.isExpanded(expanded));
        // The moved rows end up where a model built afresh has them.
        AbilityTreeModel fresh(shown.log.newest(), type, shown.log.parser.get());
        QCOMPARE(dumpTree(&model, {}, allColumns(model)), dumpTree(&fresh, {}, allColumns(fresh)));
    }

    // A row key that vanishes (the pets sum after pet summing is switched
    // off) is announced as removed; it comes back with its old internal id.
    void vanishedRowsAreRemoved()
    {
        // Under Alpha, Phaser Beam (100) sits at row 0 and Pets (Sum) (50) at row 1 in the first
        // damage order.
        ShownTree shown(dir.writeLog(QStringLiteral("vanish.log"), basicLog()), ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        const QString petsPath = QStringLiteral("Team 1 / Alpha / Pets (Sum)");
        const QPersistentModelIndex pets = find(&model, petsPath);
        // Kept as a number, since the persistent index becomes invalid once the row is removed.
        const quintptr petsId = pets.internalId();
        const QPersistentModelIndex phaser =
            find(&model, QStringLiteral("Team 1 / Alpha / Phaser Beam"));
        QVERIFY(pets.isValid());
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

        shown.log.config.setSumPets(false);
        model.reload();
        // Exactly one removal is expected: parent Alpha, first row 1, the pets-sum row; the Phaser
        // Beam row stays valid.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(pathOf(removed.at(0).at(0).value<QModelIndex>()),
                 QStringLiteral("Team 1 / Alpha"));
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QVERIFY(!pets.isValid());
        QVERIFY(phaser.isValid());
        QVERIFY(!find(&model, petsPath).isValid());

        shown.log.config.setSumPets(true);
        model.reload();
        const QModelIndex back = find(&model, petsPath);
        QVERIFY(back.isValid());
        // The restored row is expected to carry the same internal id it had before it was removed.
        QCOMPARE(back.internalId(), petsId);
    }

    // Changed data is announced once per advance of the combat's end.
    void refreshFollowsTheCombatEnd()
    {
        const QString path = dir.writeLog(QStringLiteral("refresh.log"), basicLog());
        ShownTree shown(path, ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // Neither a refresh nor a reload with no new data may announce a change.
        model.refresh();
        model.reload();
        QCOMPARE(changed.count(), 0);

        writeAll(path, hit(13.0, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,,10,10"), true);
        shown.log.read();
        // After the appended hit the combat ends later, and one refresh announces the changed
        // values.
        model.refresh();
        QVERIFY(changed.count() > 0);
        const int once = changed.count();
        // A second refresh with the same end must add no announcements.
        model.refresh();
        QCOMPARE(changed.count(), once);
    }

    // The views' reload after a read rebuilds only a combat the read added
    // to; a settings change still rebuilds through reload().
    void reloadIfChanged()
    {
        const QString path = dir.writeLog(QStringLiteral("unchanged.log"), basicLog());
        ShownTree shown(path, ViewType::Damage);
        AbilityTreeModel& model = *shown.model;
        QSignalSpy layouts(&model, &QAbstractItemModel::layoutChanged);
        // A read that adds nothing leaves the combat unchanged, so reloadIfChanged must not
        // rebuild; reload() still does, with one layout change.
        shown.log.read();
        model.reloadIfChanged();
        QCOMPARE(layouts.count(), 0);
        model.reload();
        QCOMPARE(layouts.count(), 1);

        // A new ability, Photon, makes the appended hit visible as a new row once the model
        // rebuilds.
        writeAll(path, hit(13.0, kBeta, kProbe, "Photon,Pn.p2,Kinetic,,10,10"), true);
        shown.log.read();
        model.reloadIfChanged();
        QCOMPARE(layouts.count(), 2);
        QVERIFY(find(&model, QStringLiteral("Team 1 / Beta / Photon")).isValid());
        // The change has been taken in already, so a second call finds nothing new.
        model.reloadIfChanged();
        QCOMPARE(layouts.count(), 2);
    }

    void unknownViewTypeThrows()
    {
        ReadLog log(dir.writeLog(QStringLiteral("throws.log"), basicLog()));
        log.read();
        QString thrown;
        try {
            // Type 5 is none of the four defined types; the test expects the constructor to throw
            // that text as a const char*. If nothing is thrown, thrown stays empty and the
            // comparison fails.
            AbilityTreeModel model(log.newest(), 5, log.parser.get());
        } catch (const char* text) {
            thrown = QString::fromLatin1(text);
        }
        QCOMPARE(thrown, QStringLiteral("Every type has to be defined in AbilityTreeModel"));
        // A model without a combat or a parser has no rows, before and after a reload.
        AbilityTreeModel empty(nullptr, ViewType::Damage);
        QCOMPARE(empty.rowCount(), 0);
        empty.reload();
        QCOMPARE(empty.rowCount(), 0);
    }

    // While a worker thread reads a growing log, the GUI side rebuilds and
    // reads the model through the parser's lock (meant for ThreadSanitizer).
    void readsWhileTheWorkerReads()
    {
        // Regenerated each run, unlike full.log, with its own seed and length.
        const QString full = dir.filePath(QStringLiteral("concurrent-full.log"));
        QVERIFY(
            genlog({"--combats", "1", "--players", "5", "--seconds", "120", "--seed", "4"}, full));
        testfiles::GrowingLog growing(readAll(full), dir.filePath(QStringLiteral("concurrent.log")),
                                      4);
        QVERIFY(growing.writeUpTo(1));
        ReadLog log(growing.path());
        log.read();
        Combat* combat = log.newest();
        AbilityTreeModel model(combat, ViewType::Damage, log.parser.get());

        // The first function plays the worker, appending parts two to four and reading each; the
        // second runs on this thread, rebuilding the model and reading every cell, so
        // ThreadSanitizer sees both sides touch the same combat.
        const int rounds = testfiles::roundsWhileReading(
            [&] {
                for (int part = 2; part <= 4; ++part) {
                    growing.writeUpTo(part);
                    log.parser->readFile();
                }
            },
            [&] {
                model.reload();
                dumpTree(&model, {}, allColumns(model));
                return true;
            },
            3);
        // The GUI side must have run at least three rounds while the worker read, and the model
        // must end with rows.
        QVERIFY(rounds >= 3);
        QVERIFY(model.rowCount() > 0);
    }
};

// The main this expands to ends in QTest::qExec, the definition in qtmessagecheck.cpp, so any Qt
// message these tests did not expect fails them.
QTEST_MAIN(TestAbilityTreeModel)
#include "tst_abilitytreemodel.moc"
