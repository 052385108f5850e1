// A user looks at a log while the game writes it: the reload timer reads on
// the worker thread, once or more for every piece written, while the views,
// the graph, the fight list and its tool tips are read on the GUI thread. Also run under
// ThreadSanitizer. At the end the window shows what a fresh read of the whole file gives.

#include "mainwindowfixture.h"
#include "ui/parserkeeper.h"
#include "ui/viewtype.h"

#include <QAbstractItemModelTester>
#include <QDeadlineTimer>
#include <QHeaderView>
#include <QTabWidget>
#include <QTreeView>

#include <algorithm>

using namespace mwtest;

namespace {

// The shortest reload interval the program takes; a shorter stored one makes
// it fall back to its default of seconds, and the test would see no reload.
constexpr int kInterval = 100;

// A read that found combats writes every setting back as the window uses it.
bool takesInterval()
{
    const QVariant used = storedSetting("autoUpdateIntervalMSec");
    if (used.toInt() == kInterval)
        return true;
    qWarning("the window reloads every %s ms, not every %d ms", qPrintable(used.toString()),
             kInterval);
    return false;
}

} // namespace

class TestMainWindowReload : public QObject
{
    Q_OBJECT

private slots:
    void reloadWhileViewing();
    void overviewKeepsItsPlace();
};

void TestMainWindowReload::reloadWhileViewing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const GeneratedLog generated = generateLog(6, 31);
    const QString log = dir.filePath("live.log");
    writeFile(log, generated.firstCombats(1));
    writeSettings({{"lastFile", log},
                   {"autoLoadLastFileOnStart", true},
                   {"autoUpdate", true},
                   {"autoUpdateIntervalMSec", kInterval},
                   {"graphActivated", true},
                   {"overlayShown", true}});
    MainWindow window;
    window.show();
    View view(window);
    QVERIFY(view.waitForRead());
    QVERIFY(takesInterval());
    auto* tabWidget = window.findChild<QTabWidget*>("tabWidget");
    auto* keeper = window.findChild<ParserKeeper*>("parserKeeper");
    QVERIFY(keeper);
    int reloads = 0;
    const QMetaObject::Connection counting =
        connect(keeper, &ParserKeeper::jobEnded, this, [&reloads] { ++reloads; });

    // The rest of the log arrives in pieces that cut lines and combats anywhere;
    // each piece waits for one automatic reload to end after it was written.
    const QByteArray rest = generated.combatsFrom(1);
    const int pieces = 40;
    for (int k = 0; k < pieces; ++k) {
        const int from = rest.size() * k / pieces;
        const int to = rest.size() * (k + 1) / pieces;
        writeFile(log, rest.mid(from, to - from), true);

        const int reloadsBefore = reloads;
        QDeadlineTimer bound(30000);
        while (reloads == reloadsBefore) {
            if (bound.hasExpired())
                QFAIL(qPrintable(QString("no automatic reload ended within 30 s after piece %1; "
                                         "%2 ended before")
                                     .arg(k)
                                     .arg(reloads)));
            // What a user does meanwhile: other combats, other views, rows.
            if (view.fights->count() > 1)
                view.fights->setCurrentIndex(k % view.fights->count());
            tabWidget->setCurrentIndex(k % tabWidget->count());
            auto* tree = view.tabs[tabWidget->currentIndex()]->treeView();
            if (tree->model() && tree->model()->rowCount() > 0)
                tree->setCurrentIndex(tree->model()->index(0, 0));
            for (int e = 0; e < view.fights->count(); ++e)
                view.fights->itemData(e, Qt::ToolTipRole);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    disconnect(counting);
    QVERIFY(reloads >= pieces);

    // Let the timer's reads catch up with the file, then follow the newest.
    view.action("actionAuto_Reload")->setChecked(false);
    QTRY_VERIFY_WITH_TIMEOUT(view.progress->isHidden(), 30000);
    view.fights->setCurrentIndex(0);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());

    ClientConfig config;
    Parser fresh(log.toStdString(), &config);
    QCOMPARE(fresh.readFile(), Parser::ReadResult::Ok);
    QCOMPARE(view.fights->count(), int(fresh.combats.size()));
    QCOMPARE(view.fights->count(), 6);
    QCOMPARE(view.numbers(), (QList<int>{6, 5, 4, 3, 2, 1}));
    for (int k = 0; k < view.fights->count(); ++k) {
        const Combat* shown = view.entryCombat(k);
        const Combat* expected = fresh.combats[std::size_t(5 - k)];
        QCOMPARE(shown->startOffset, expected->startOffset);
        QCOMPARE(shown->lines.size(), expected->lines.size());
        QCOMPARE(shown->hits.size(), expected->hits.size());
    }
    QCOMPARE(view.shownCombat(), view.entryCombat(0));
}

// Auto-reload shows the same combat again every interval: the overview keeps
// the user's sort and selected player while the log stands still and while
// the combat grows.
void TestMainWindowReload::overviewKeepsItsPlace()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const GeneratedLog generated = generateLog(2, 17);
    const QList<QByteArray> lines = generated.firstCombats(1).split('\n');
    QByteArray head;
    QByteArray tail;
    for (int k = 0; k < lines.size(); ++k)
        if (!lines[k].isEmpty())
            (k < lines.size() / 2 ? head : tail) += lines[k] + '\n';
    const QString log = dir.filePath("place.log");
    writeFile(log, head);
    writeSettings({{"lastFile", log},
                   {"autoLoadLastFileOnStart", true},
                   {"autoUpdate", true},
                   {"autoUpdateIntervalMSec", kInterval}});
    MainWindow window;
    window.show();
    View view(window);
    QVERIFY(view.waitForRead());
    QVERIFY(takesInterval());
    QTreeView* tree = nullptr;
    for (TabWidget* tab : view.tabs)
        if (tab->viewType() == ViewType::Overview)
            tree = tab->treeView();
    QVERIFY(tree);
    QAbstractItemModel* overview = tree->model();
    QVERIFY(overview);
    QAbstractItemModelTester tester(overview,
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QPersistentModelIndex team = overview->index(0, 0);
    QVERIFY(overview->rowCount(team) > 2);

    // Names ascending, the second player selected: neither is what a new
    // overview starts with.
    tree->sortByColumn(0, Qt::AscendingOrder);
    const QModelIndex chosen = overview->index(1, 0, team);
    const QString name = chosen.data().toString();
    tree->selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect |
                                                        QItemSelectionModel::Rows);
    const QString damage = overview->index(1, 1, team).data().toString();

    auto keptPlace = [&] {
        QCOMPARE(tree->header()->sortIndicatorSection(), 0);
        QCOMPARE(tree->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        QVERIFY(tree->currentIndex().isValid());
        QCOMPARE(tree->currentIndex().sibling(tree->currentIndex().row(), 0).data().toString(),
                 name);
        QCOMPARE(tree->selectionModel()->selectedRows().size(), 1);
        QVERIFY(tree->selectionModel()->isRowSelected(tree->currentIndex().row(),
                                                      tree->currentIndex().parent()));
        QStringList names;
        for (int row = 0; row < overview->rowCount(team); ++row)
            names << overview->index(row, 0, team).data().toString();
        QStringList sorted = names;
        std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        QCOMPARE(names, sorted);
    };

    // Several intervals over a log that does not change: counted, not timed.
    auto* keeper = window.findChild<ParserKeeper*>("parserKeeper");
    QVERIFY(keeper);
    int ends = 0;
    const QMetaObject::Connection counting =
        connect(keeper, &ParserKeeper::jobEnded, this, [&ends] { ++ends; });
    QTRY_VERIFY_WITH_TIMEOUT(ends >= 5, 30000);
    disconnect(counting);
    QCOMPARE(tree->model(), overview);
    keptPlace();

    // The rest of the combat: the values change, the place does not.
    writeFile(log, tail, true);
    QTRY_VERIFY_WITH_TIMEOUT(
        overview->index(tree->currentIndex().row(), 1, team).data().toString() != damage, 20000);
    QCOMPARE(view.fights->count(), 1);
    QCOMPARE(tree->model(), overview);
    keptPlace();
}

int main(int argc, char* argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    TestMainWindowReload test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowreload.moc"
