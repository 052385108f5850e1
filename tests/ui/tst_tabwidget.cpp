// The result view widget: its form, which model it shows for which combat,
// what a reload keeps, the columns a player sizes with the mouse, and the
// re-emitted current-row changes.

#include "abilitytreemodel.h"
#include "headertesthelpers.h"
#include "modeltesthelpers.h"
#include "tabwidget.h"
#include "viewtype.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QToolTip>
#include <QTreeView>
#include <QtTest>

#include <algorithm>

using namespace headertest;
using namespace modeltest;

namespace {

// The tool tip the view shows for a cell, empty for none.
QString toolTipAt(QTreeView* view, const QModelIndex& cell)
{
    QToolTip::hideText();
    const QPoint at = view->visualRect(cell).center();
    QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(view->viewport(), &event);
    const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
    QToolTip::hideText();
    return text;
}

// Lets the fitter measure what the last change brought.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestTabWidget : public QObject
{
    Q_OBJECT

private:
    LogFolder dir;
    // Two fights of twelve players whose values run into the millions.
    QString bigLog;

    // Two combats: the basic one (made longer than the first 1 KiB, which the
    // reader never cuts), then after a pause of three minutes a second one.
    QString twoCombats()
    {
        QByteArray bytes = basicLog();
        for (int i = 0; i < 10; ++i)
            bytes += hit(13.0 + i, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,,10,10");
        bytes += hit(200.0, kBeta, kProbe, "Torpedo,Pn.t1,Kinetic,,10,10");
        return dir.writeLog(QStringLiteral("two.log"), bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.useAsConfigHome());
        bigLog = dir.filePath(QStringLiteral("big.log"));
        QVERIFY(genlog(
            {"--players", "12", "--pvp", "--seconds", "300", "--combats", "2", "--seed", "4"},
            bigLog));
    }

    void form()
    {
        TabWidget tab(ViewType::Damage);
        QCOMPARE(tab.objectName(), QStringLiteral("TabWidget"));
        QCOMPARE(tab.size(), QSize(400, 300));
        QCOMPARE(tab.windowTitle(), QStringLiteral("Form"));
        auto* grid = tab.findChild<QGridLayout*>(QStringLiteral("gridLayout"));
        QVERIFY(grid);
        QCOMPARE(grid->spacing(), 0);
        QCOMPARE(grid->contentsMargins(), QMargins(0, 0, 0, 0));
        QCOMPARE(tab.treeView(), tab.findChild<QTreeView*>(QStringLiteral("treeView")));
        QCOMPARE(grid->itemAtPosition(0, 0)->widget(), tab.treeView());
        QVERIFY(!tab.model());
    }

    void viewSetup_data()
    {
        QTest::addColumn<int>("type");
        for (int type = 0; type <= 4; ++type)
            QTest::newRow(qPrintable(QString::number(type))) << type;
    }

    // A new model starts on column 2 descending, top rows open; its columns are
    // sized by the view (to their texts), and a text still too wide is elided.
    void viewSetup()
    {
        QFETCH(int, type);
        ReadLog log(twoCombats());
        log.read();
        TabWidget tab(type);
        tab.setCombat(log.newest(), log.parser.get());
        QTreeView* view = tab.treeView();
        QVERIFY(tab.model());
        QCOMPARE(view->model(), tab.model());
        QVERIFY(view->isSortingEnabled());
        QCOMPARE(view->header()->sortIndicatorSection(), 2);
        QCOMPARE(view->header()->sortIndicatorOrder(), Qt::DescendingOrder);
        QVERIFY(view->isExpanded(tab.model()->index(0, 0)));
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        QCOMPARE(view->header()->minimumSectionSize(), 70);
        QCOMPARE(view->header()->sectionResizeMode(0), QHeaderView::Interactive);
        QCOMPARE(view->header()->sectionResizeMode(1), QHeaderView::Interactive);
        QVERIFY(!view->header()->stretchLastSection());
        QVERIFY(view->alternatingRowColors());
        if (type == ViewType::Overview)
            QVERIFY(qobject_cast<QSortFilterProxyModel*>(tab.model()));
        else
            QVERIFY(qobject_cast<AbilityTreeModel*>(tab.model()));
    }

    // The same combat again keeps the tree model with the user's sort; another
    // combat gets a new model on DPS; so does the overview.
    void modelPerCombat()
    {
        ReadLog log(twoCombats());
        log.read();
        QCOMPARE(log.parser->combats.size(), std::size_t(2));
        Combat* older = log.parser->combats.front();
        Combat* newer = log.parser->combats.back();

        TabWidget tree(ViewType::Damage);
        tree.setCombat(older, log.parser.get());
        QAbstractItemModel* first = tree.model();
        tree.treeView()->sortByColumn(0, Qt::AscendingOrder);
        tree.setCombat(older, log.parser.get());
        QCOMPARE(tree.model(), first);
        QCOMPARE(static_cast<AbilityTreeModel*>(first)->lastSortColumn(), 0);
        tree.reloadCombat();
        QCOMPARE(tree.model(), first);
        QCOMPARE(tree.treeView()->header()->sortIndicatorSection(), 0);
        QCOMPARE(static_cast<AbilityTreeModel*>(first)->lastSortOrder(), Qt::AscendingOrder);

        QPointer<QAbstractItemModel> replaced = first;
        tree.setCombat(newer, log.parser.get());
        QVERIFY(tree.model() != first);
        QVERIFY(!replaced);
        QCOMPARE(static_cast<AbilityTreeModel*>(tree.model())->shownCombat(), newer);
        QCOMPARE(tree.treeView()->header()->sortIndicatorSection(), 2);

        TabWidget overview(ViewType::Overview);
        overview.setCombat(older, log.parser.get());
        QPointer<QAbstractItemModel> proxy = overview.model();
        overview.treeView()->sortByColumn(0, Qt::AscendingOrder);
        // The same combat again is brought up to date in place, in the user's order.
        overview.reloadCombat();
        QCOMPARE(overview.model(), proxy.data());
        QCOMPARE(overview.treeView()->header()->sortIndicatorSection(), 0);
        QCOMPARE(overview.treeView()->header()->sortIndicatorOrder(), Qt::AscendingOrder);
        overview.setCombat(newer, log.parser.get());
        QVERIFY(!proxy);
        QVERIFY(overview.model());
        QCOMPARE(overview.treeView()->header()->sortIndicatorSection(), 2);
        QCOMPARE(overview.treeView()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
    }

    void playerSizesColumn_data() { viewSetup_data(); }

    // A column dragged narrower keeps the player's width through reloads and
    // other combats, while the others still fill the room; a value it cuts
    // is elided and shown whole as a tool tip. A double click on its divider
    // gives it back to the fitter: the columns are as a view's that no
    // player has sized, for every combat after.
    void playerSizesColumn()
    {
        QFETCH(int, type);
        ReadLog log(bigLog);
        log.read();
        QCOMPARE(log.parser->combats.size(), std::size_t(2));
        Combat* older = log.parser->combats.front();
        Combat* newer = log.parser->combats.back();
        TabWidget tab(type);
        // Room to share for the overview and the healing trees; the damage
        // trees scroll.
        tab.resize(1600, 420);
        tab.setCombat(older, log.parser.get());
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTreeView* view = tab.treeView();
        QHeaderView* header = view->header();
        const int minimum = header->minimumSectionSize();
        // The first row's value in column 1, of the model shown.
        auto valueCell = [&tab] { return tab.model()->index(0, 1, tab.model()->index(0, 0)); };
        const QModelIndex value = valueCell();
        const QString text = value.data().toString();
        // The cell's text fits as fitted, and cannot at the narrowest.
        QCOMPARE(toolTipAt(view, value), QString());
        QVERIFY2(view->fontMetrics().horizontalAdvance(text) > minimum, qPrintable(text));

        // Past the minimum, which holds.
        dragDivider(header, 1, minimum - header->sectionSize(1) - 20);
        QCOMPARE(header->sectionSize(1), minimum);
        QVERIFY(sectionsWidth(header) >= view->viewport()->width());
        QCOMPARE(view->textElideMode(), Qt::ElideRight);
        QCOMPARE(toolTipAt(view, value), text);

        // Column 1 once the fitter is done, and whether the columns still
        // fill the view.
        auto settled = [&] {
            settle();
            return header->sectionSize(1);
        };
        auto fills = [&] { return sectionsWidth(header) >= view->viewport()->width(); };
        tab.reloadCombat();
        QCOMPARE(settled(), minimum);
        tab.setCombat(older, log.parser.get());
        QCOMPARE(settled(), minimum);
        tab.setCombat(newer, log.parser.get());
        QCOMPARE(settled(), minimum);
        QVERIFY(fills());
        tab.setCombat(nullptr);
        tab.setCombat(older, log.parser.get());
        QCOMPARE(settled(), minimum);
        QVERIFY(fills());

        const int wider = minimum + 150;
        dragDivider(header, 1, wider - header->sectionSize(1));
        QCOMPARE(settled(), wider);
        tab.setCombat(newer, log.parser.get());
        QCOMPARE(settled(), wider);
        QVERIFY(fills());

        auto widthsOf = [](const QHeaderView* of) {
            QList<int> widths;
            for (int section = 0; section < of->count(); ++section)
                widths << of->sectionSize(section);
            return widths;
        };
        auto unsized = [&](Combat* combat) {
            TabWidget fresh(type);
            fresh.resize(tab.size());
            fresh.setCombat(combat, log.parser.get());
            fresh.show();
            if (!QTest::qWaitForWindowExposed(&fresh))
                return QList<int>();
            settle();
            return widthsOf(fresh.treeView()->header());
        };
        QTest::mouseDClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                           dividerOf(header, 1));
        QVERIFY(settled() < wider);
        QCOMPARE(widthsOf(header), unsized(newer));
        QCOMPARE(toolTipAt(view, valueCell()), QString());
        tab.reloadCombat();
        settle();
        QCOMPARE(widthsOf(header), unsized(newer));
        tab.setCombat(older, log.parser.get());
        settle();
        QCOMPARE(widthsOf(header), unsized(older));
        QVERIFY(fills());
    }

    // A null combat leaves no model that could point into a parser about to go.
    void nullCombatClears()
    {
        for (int type : {int(ViewType::Overview), int(ViewType::Healing)}) {
            auto log = std::make_unique<ReadLog>(twoCombats());
            log->read();
            TabWidget tab(type);
            tab.setCombat(log->newest(), log->parser.get());
            QPointer<QAbstractItemModel> model = tab.model();
            tab.setCombat(nullptr);
            QVERIFY(!model);
            QVERIFY(!tab.model());
            QVERIFY(!tab.treeView()->model() || tab.treeView()->model()->rowCount() == 0);
            log.reset();
            tab.reloadCombat();
            tab.grab();
        }
    }

    void currentRowIsForwarded()
    {
        ReadLog log(twoCombats());
        log.read();
        TabWidget tab(ViewType::Damage);
        tab.setCombat(log.parser->combats.front(), log.parser.get());
        QSignalSpy spy(&tab, &TabWidget::onTreeViewSelectionChanged);
        const QModelIndex first = tab.model()->index(0, 0, tab.model()->index(0, 0));
        tab.treeView()->setCurrentIndex(first);
        const QModelIndex second = tab.model()->index(1, 0, tab.model()->index(0, 0));
        tab.treeView()->setCurrentIndex(second);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).value<QModelIndex>(), second);
        QCOMPARE(spy.at(1).at(1).value<QModelIndex>(), first);
        QVERIFY(second.data(Qt::UserRole).value<AbilityComponent*>());

        // The selection model of a replaced model is still forwarded.
        tab.setCombat(log.parser->combats.back(), log.parser.get());
        spy.clear();
        tab.treeView()->setCurrentIndex(tab.model()->index(0, 0));
        QCOMPARE(spy.count(), 1);
    }

    // Look at the views: the overview and an expanded damage tree, saved as PNGs.
    void screenshots()
    {
        const QString full = dir.filePath(QStringLiteral("shot.log"));
        QVERIFY(
            genlog({"--combats", "1", "--players", "5", "--seconds", "60", "--seed", "9"}, full));
        ReadLog log(full);
        log.read();
        const QString out = qEnvironmentVariable("FRAYMETER_SHOT_DIR", dir.path());
        for (int type : {int(ViewType::Overview), int(ViewType::Damage)}) {
            TabWidget tab(type);
            tab.resize(1100, 420);
            tab.setCombat(log.newest(), log.parser.get());
            tab.treeView()->expand(tab.model()->index(0, 0, tab.model()->index(0, 0)));
            tab.show();
            QVERIFY(QTest::qWaitForWindowExposed(&tab));
            const QImage image = tab.grab().toImage();
            QVERIFY(image.save(out + QStringLiteral("/view-%1.png").arg(type)));
            QVERIFY(image.pixelColor(5, 5) != image.pixelColor(image.width() / 2, 60) ||
                    image.pixelColor(5, 5) != image.pixelColor(image.width() - 5, 30));
        }
    }
};

QTEST_MAIN(TestTabWidget)
#include "tst_tabwidget.moc"
