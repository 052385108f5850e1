// The five result views of one combat that grows read after read, each read
// on a worker thread while the views reload: after every read each view must
// show what a view built afresh for the same combat shows, row by row and
// column by column, order included. The steps cross the large-combat
// threshold (the display clones change node classes there), move a player
// to the other team, and grow long lists of targets, of which the overview
// sums again only the targets the new hits reached.
//
// A player moved to the other team while a rebuild lets the reader in must
// still be shown once, under one team row.

#include "abilitycomposite.h"
#include "abilitytreemodel.h"
#include "entity.h"
#include "modeltesthelpers.h"
#include "tabwidget.h"
#include "team.h"
#include "tests/common/growinglog.h"
#include "tests/common/longlistslog.h"
#include "viewtype.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTreeView>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using namespace modeltest;

namespace {

QVector<int> allColumns(const QAbstractItemModel& model)
{
    QVector<int> columns;
    for (int c = 0; c < model.columnCount(); ++c)
        columns << c;
    return columns;
}

// The whole of a model, all columns, every row expanded.
QString dumpAll(const QAbstractItemModel& model)
{
    return dumpTree(&model, {}, allColumns(model));
}

// The labels of the entity rows under every team row, team by team.
QStringList entityRows(const QAbstractItemModel& model)
{
    QStringList rows;
    for (int team = 0; team < model.rowCount(); ++team) {
        const QModelIndex root = model.index(team, 0);
        for (int row = 0; row < model.rowCount(root); ++row)
            rows << model.index(row, 0, root).data().toString();
    }
    return rows;
}

// The internal names of a team's members.
QStringList memberNames(Team* team)
{
    QStringList names;
    for (const Entity* member : team->entities())
        names << QString::fromStdString(member->internalName());
    names.sort();
    return names;
}

// The user's sort at some steps, so that lists a reload keeps were sorted by
// another column before.
struct Sorting
{
    int step;
    int column;
    Qt::SortOrder order;
};

// Whether node or a node below it has a list of composites long enough that
// the engine remembers where the newest hits went.
bool hasLongListOfComposites(const AbilityComposite* node)
{
    const std::vector<AbilityComponent*>& children = node->childNodes;
    const auto composite = [](const AbilityComponent* child) {
        return dynamic_cast<const AbilityComposite*>(child);
    };
    if (children.size() >= AbilityComposite::kTouchRingFrom &&
        std::all_of(children.begin(), children.end(), composite))
        return true;
    return std::any_of(children.begin(), children.end(), [&](const AbilityComponent* child) {
        return composite(child) && hasLongListOfComposites(composite(child));
    });
}

} // namespace

class TestGrowingViews : public QObject
{
    Q_OBJECT

private:
    LogFolder dir;

private slots:
    void initTestCase() { QVERIFY(dir.useAsConfigHome()); }

    void everyStepShowsTheFreshViews_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<bool>("teamChange");
        QTest::addColumn<int>("parts");
        QTest::addColumn<bool>("sumPets");
        QTest::addColumn<bool>("ownerTime");
        QTest::newRow("pets summed, threshold crossed") << "genlog" << false << 12 << true << false;
        QTest::newRow("pets apart, owner time") << "genlog" << false << 7 << false << true;
        QTest::newRow("team change") << "teams" << true << 4 << true << false;
        // Each step reaches a few of the weapon's many targets.
        QTest::newRow("long lists") << "longlists" << false << 40 << true << false;
    }

    void everyStepShowsTheFreshViews()
    {
        QFETCH(QString, log);
        QFETCH(bool, teamChange);
        QFETCH(int, parts);
        QFETCH(bool, sumPets);
        QFETCH(bool, ownerTime);

        QByteArray whole;
        QString full;
        QList<QByteArray> handParts;
        if (teamChange) {
            handParts = teamChangeParts();
            parts = handParts.size();
        } else {
            full = dir.filePath(QStringLiteral("growing-%1-full.log").arg(log));
            if (log == QLatin1String("longlists"))
                QVERIFY(writeAll(full, QByteArray::fromStdString(testfiles::longListsLog())));
            else if (!QFile::exists(full))
                QVERIFY(genlog(
                    {"--combats", "1", "--players", "5", "--seconds", "90", "--seed", "23"}, full));
            whole = readAll(full);
            QVERIFY(!whole.isEmpty());
        }
        const QString path =
            dir.filePath(QStringLiteral("growing-%1.log")
                             .arg(QString::fromLatin1(QTest::currentDataTag())
                                      .replace(QLatin1Char(' '), QLatin1Char('-'))));
        testfiles::GrowingLog growing(whole, path, parts);
        QVERIFY(growing.isValid());

        ReadLog read(path);
        read.config.setPreloadAllCombats(true);
        read.config.setSumPets(sumPets);
        read.config.setAbilityUseOwnerTime(ownerTime);
        read.config.setDetectTeam(teamChange);
        // Crossed about halfway: the hit count of the whole log read at once.
        int threshold = 0;
        if (!teamChange) {
            ReadLog all(full);
            all.config.setPreloadAllCombats(true);
            all.read();
            QVERIFY(all.newest());
            threshold = static_cast<int>(all.newest()->hits.size() / 2);
            read.config.setLargeCombatThreshold(threshold);
        }

        read.parser = std::make_unique<Parser>(path.toStdString(), &read.config);

        // The views of the main window, in ViewType order.
        std::vector<std::unique_ptr<TabWidget>> views;
        for (int type = ViewType::Overview; type <= ViewType::HealingReceived; ++type)
            views.push_back(std::make_unique<TabWidget>(type));
        std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
        const std::vector<Sorting> sortings = {
            {2, 1, Qt::AscendingOrder}, {4, 0, Qt::DescendingOrder}, {6, 3, Qt::AscendingOrder}};

        Combat* combat = nullptr;
        bool wasCovered = true;
        bool crossed = false;
        int moves = 0;
        std::vector<std::unique_ptr<QSignalSpy>> moveSpies;
        for (int step = 1; step <= parts; ++step) {
            if (teamChange)
                QVERIFY(writeAll(path, handParts[step - 1], true));
            else
                QVERIFY(growing.writeUpTo(step));
            // The views reload while the worker reads, as on an auto-reload.
            const int rounds = testfiles::roundsWhileReading(
                [&] { read.parser->readFile(); },
                [&] {
                    if (combat)
                        for (auto& view : views)
                            view->setCombat(combat, read.parser.get());
                    return true;
                });
            QVERIFY(rounds >= 1);
            QCOMPARE(read.parser->combats.size(), std::size_t(1));
            if (!combat) {
                combat = read.newest();
                for (auto& view : views) {
                    view->setCombat(combat, read.parser.get());
                    testers.push_back(std::make_unique<QAbstractItemModelTester>(
                        view->model(), QAbstractItemModelTester::FailureReportingMode::Fatal));
                    moveSpies.push_back(std::make_unique<QSignalSpy>(
                        view->model(), &QAbstractItemModel::rowsMoved));
                }
            }
            QCOMPARE(read.newest(), combat);
            for (auto& view : views) {
                view->setCombat(combat, read.parser.get());
                view->treeView()->expandAll();
            }
            for (const Sorting& sorting : sortings)
                if (sorting.step == step)
                    for (std::size_t v = 1; v < views.size(); ++v)
                        views[v]->treeView()->sortByColumn(sorting.column, sorting.order);
            if (!teamChange) {
                const bool covered = AbilityComposite::thresholdCovers(combat);
                crossed = crossed || (wasCovered && !covered);
                wasCovered = covered;
            }

            for (std::size_t v = 0; v < views.size(); ++v) {
                TabWidget fresh(static_cast<int>(v));
                fresh.setCombat(combat, read.parser.get());
                QAbstractItemModel* shown = views[v]->model();
                if (v > 0) {
                    auto* tree = qobject_cast<AbilityTreeModel*>(shown);
                    QVERIFY(tree);
                    fresh.model()->sort(tree->lastSortColumn(), tree->lastSortOrder());
                }
                const QString got = dumpAll(*shown);
                const QString expected = dumpAll(*fresh.model());
                if (got != expected) {
                    writeAll(dir.filePath("shown.txt"), got.toUtf8());
                    writeAll(dir.filePath("fresh.txt"), expected.toUtf8());
                    QProcess::execute("diff",
                                      {dir.filePath("shown.txt"), dir.filePath("fresh.txt")});
                }
                QVERIFY2(got == expected,
                         qPrintable(QStringLiteral("step %1, view %2").arg(step).arg(v)));
            }
        }
        for (const auto& spy : moveSpies)
            moves += spy->count();
        if (teamChange)
            QVERIFY2(moves > 0, "no player changed team");
        else
            QVERIFY2(crossed, "the steps did not cross the large-combat threshold");
        if (log == QLatin1String("longlists")) {
            bool longList = false;
            for (const auto& tree : combat->abilityTrees)
                longList = longList || hasLongListOfComposites(tree.second);
            QVERIFY2(longList, "no node has a long list of composites");
        }
    }

    // The reader is let in at the first point where a rebuild gives up the
    // lock, and reads the part of the team-change log in which Beta goes from
    // team 1 to team 2, and Alpha and Gamma from team 2 to team 1. The rebuild
    // must show every player it shows once, under one team row (which one
    // does not matter until the next reload), and the next reload what a new
    // model shows.
    void aTeamChangeWhileRebuildingShowsEachPlayerOnce_data()
    {
        QTest::addColumn<int>("type");
        // The views that have rows of the first part's players.
        QTest::newRow("damage") << int(ViewType::Damage);
        QTest::newRow("damage taken") << int(ViewType::DamageTaken);
    }

    void aTeamChangeWhileRebuildingShowsEachPlayerOnce()
    {
        QFETCH(int, type);
        const QList<QByteArray> parts = teamChangeParts();
        const QString path = dir.filePath(
            QStringLiteral("moved-%1.log").arg(QString::fromLatin1(QTest::currentDataTag())));
        QVERIFY(writeAll(path, parts[0]));
        ReadLog read(path);
        read.config.setPreloadAllCombats(true);
        read.config.setDetectTeam(true);
        read.parser = std::make_unique<Parser>(path.toStdString(), &read.config);
        read.parser->readFile();
        Combat* combat = read.newest();
        QVERIFY(combat);

        AbilityTreeModel model(combat, type, read.parser.get());
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList shownBefore = entityRows(model);
        QVERIFY(shownBefore.size() >= 2);
        const QStringList team1Before = memberNames(combat->team1);

        QVERIFY(writeAll(path, parts[1], true));
        int turns = 0;
        model.setReaderTurn([&] {
            if (turns++ == 0)
                std::thread([&] { read.parser->readFile(); }).join();
        });
        model.reload();
        model.setReaderTurn(nullptr);
        QVERIFY(turns > 0);
        QCOMPARE(read.newest(), combat);
        QVERIFY2(memberNames(combat->team1) != team1Before, "the read moved no player");

        const QStringList shown = entityRows(model);
        for (const QString& name : shown)
            QVERIFY2(
                shown.count(name) == 1,
                qPrintable(name + QStringLiteral(" is shown %1 times").arg(shown.count(name))));
        for (const QString& name : shownBefore)
            QVERIFY2(shown.contains(name), qPrintable(name + QStringLiteral(" is shown no more")));

        model.reload();
        AbilityTreeModel fresh(combat, type, read.parser.get());
        QCOMPARE(dumpAll(model), dumpAll(fresh));
    }
};

QTEST_MAIN(TestGrowingViews)
#include "tst_growingviews.moc"
