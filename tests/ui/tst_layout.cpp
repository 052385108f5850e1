// What a player sees of the main window on a log with huge numbers: every
// value and title of the five views whole (or visibly elided, with the whole
// text as a tool tip), a legend whose every name can be read and that never
// widens the window, an empty graph for a combat without hits, and a fight
// list as wide as its widest entry.

#include "clientconfig.h"
#include "combat.h"
#include "combatwindowfixture.h"
#include "configdialog.h"
#include "headertesthelpers.h"
#include "tabwidget.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSlider>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QToolTip>
#include <QTreeView>
#include <qcustomplot.h>

using namespace headertest;
using namespace windowtest;

namespace {

QByteArray stamp(double seconds)
{
    static const QDateTime base(QDate(2021, 7, 15), QTime(11, 0, 0));
    const int tenths = int(seconds * 10 + 0.5);
    return base.addSecs(tenths / 10).toString(QStringLiteral("yy:MM:dd:HH:mm:ss")).toLatin1() +
           '.' + QByteArray::number(tenths % 10);
}

QByteArray player(int k)
{
    const QByteArray name = "Player Name " + QByteArray::number(k);
    return name + ",P[" + QByteArray::number(100 + k) + '@' + QByteArray::number(k) + ' ' + name +
           "@p" + QByteArray::number(k) + ']';
}

const QByteArray kFlagship = "Donatra,C[300 Space_Donatra_Borg_Flagship]";

QByteArray line(double seconds, const QByteArray& who, const QByteArray& target,
                const QByteArray& ability, const QByteArray& flags, double magnitude, double base)
{
    return stamp(seconds) + "::" + who + ",,*," + target + ',' + ability + ",Pn.x1," +
           (magnitude < 0 ? "HitPoints," : "Phaser,") + flags + ',' +
           QByteArray::number(magnitude, 'f', 2) + ',' + QByteArray::number(base, 'f', 2) + '\n';
}

// One combat whose sums run into the tens of millions: twelve
// players hit the flagship for millions each (the first also with 40
// abilities of long names), heal each other for millions and are hit for
// millions. The lines run in time order, without a pause that ends a combat.
QByteArray hugeLog()
{
    QByteArray log;
    for (int k = 0; k < 12; ++k)
        log += line(1 + k, player(k), kFlagship, "Phaser Beam Array - Fire at Will III", "Critical",
                    4123456.78 + 1111.11 * k, 6345678.91);
    for (int k = 0; k < 12; ++k)
        log += line(31 + k, player(k), kFlagship, "Quantum Phase Torpedo - Spread III", "Flank",
                    3987654.32, 3000000.01);
    for (int k = 0; k < 12; ++k)
        log += line(61 + k, player(k), kFlagship, "Photon Torpedo - High Yield II", "", 2999999.99,
                    2999999.99);
    for (int k = 0; k < 12; ++k)
        log += line(91 + k, player((k + 1) % 12), player(k), "Hazard Emitters III", "",
                    -12345678.91, -12345678.91);
    for (int k = 0; k < 12; ++k)
        log +=
            line(121 + k, kFlagship, player(k), "Borg Cutting Beam", "", 10555555.55, 11111111.11);
    for (int a = 0; a < 40; ++a) {
        log += line(151 + a, player(0), kFlagship,
                    "Dual Heavy Cannons - Scatter Volley " + QByteArray::number(a + 1), "",
                    200000.0 + a, 400000.0);
    }
    return log;
}

// An older combat whose lines hold no hit (their magnitudes are no numbers),
// then after a pause the newest one, with hits.
QByteArray logWithHitlessCombat()
{
    QByteArray log;
    for (int i = 0; i < 30; ++i)
        log += stamp(i / 10.0) + "::" + player(1) + ",,*," + kFlagship +
               ",Broken Ability,Pn.b1,Phaser,,no number,no number\n";
    for (int i = 0; i < 30; ++i)
        log += line(300 + i / 10.0, player(2), kFlagship, "Phaser Beam Array", "", 1000 + i, 1000);
    return log;
}

QTabWidget* pages(QWidget* window)
{
    return child<QTabWidget>(window, "tabWidget");
}

TabWidget* showPage(QWidget* window, int index)
{
    pages(window)->setCurrentIndex(index);
    return qobject_cast<TabWidget*>(pages(window)->widget(index));
}

QCustomPlot* plotOf(QWidget* window)
{
    return child<QCustomPlot>(window, "graphView");
}

// The cells of the rows on show whose text is wider than the room the style
// leaves it in its column: such a text is cut.
QStringList cutCells(const QTreeView* view)
{
    QStringList cut;
    const QAbstractItemModel* model = view->model();
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const QFontMetrics metrics(view->font());
    for (QModelIndex row = model->index(0, 0); row.isValid(); row = view->indexBelow(row)) {
        for (int column = 0; column < model->columnCount(row.parent()); ++column) {
            const QModelIndex cell = row.sibling(row.row(), column);
            const QString text = cell.data().toString();
            const int room = view->visualRect(cell).width() - 2 * margin;
            if (!text.isEmpty() && metrics.horizontalAdvance(text) > room) {
                cut << QStringLiteral("%1 [%2] \"%3\" needs %4, has %5")
                           .arg(row.sibling(row.row(), 0).data().toString())
                           .arg(column)
                           .arg(text)
                           .arg(metrics.horizontalAdvance(text))
                           .arg(room);
            }
        }
    }
    return cut;
}

// The titles that do not fit the room the header draws them in: the style's
// label rectangle, and the width the header elides to (less the sort arrow).
QStringList cutTitles(const QTreeView* view)
{
    QStringList cut;
    const QHeaderView* header = view->header();
    const QStyle* style = header->style();
    const int margin = 2 * style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        QStyleOptionHeader option;
        option.initFrom(header);
        option.orientation = Qt::Horizontal;
        option.section = section;
        option.rect = QRect(header->sectionViewportPosition(section), 0,
                            header->sectionSize(section), header->height());
        option.text = header->model()->headerData(section, Qt::Horizontal).toString();
        int room = option.rect.width() - margin;
        if (header->sortIndicatorSection() == section) {
            option.sortIndicator = QStyleOptionHeader::SortDown;
            room -= style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        }
        room =
            std::min(room, style->subElementRect(QStyle::SE_HeaderLabel, &option, header).width());
        if (header->fontMetrics().horizontalAdvance(option.text) > room)
            cut << option.text;
    }
    return cut;
}

// Whether a row on show holds a value of ten million or more.
bool hasTenMillion(const QTreeView* view)
{
    const QRegularExpression huge(QStringLiteral("^\\d{2,3}(,\\d{3}){2}\\.\\d{2}$"));
    const QAbstractItemModel* model = view->model();
    for (QModelIndex row = model->index(0, 0); row.isValid(); row = view->indexBelow(row)) {
        for (int column = 1; column < model->columnCount(row.parent()); ++column) {
            if (huge.match(row.sibling(row.row(), column).data().toString()).hasMatch())
                return true;
        }
    }
    return false;
}

} // namespace

class TestLayout : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fixture;
    QString hugePath;

    Window hugeWindow(int width, bool acronyms = false)
    {
        fixture->resetSettings(hugePath, true);
        QSettings().setValue(QStringLiteral("abilityAcronyms"), acronyms);
        auto window = openWindow(1);
        if (window) {
            window->resize(width, 500);
            QCoreApplication::processEvents();
        }
        return window;
    }

private slots:
    void initTestCase()
    {
        // The desktop's font (9 points at 96 dots per inch) rather than the
        // offscreen platform's larger one.
        QFont desktop(QStringLiteral("Sans Serif"));
        desktop.setPixelSize(12);
        QApplication::setFont(desktop);
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->isValid());
        hugePath = fixture->path(QStringLiteral("huge.log"));
        QVERIFY(writeAll(hugePath, hugeLog()));
    }

    void wholeTexts_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("width");
        // Whether all columns fit the window without scrolling.
        QTest::addColumn<bool>("allOnScreen");
        const char* const names[] = {"overview", "damage", "healing", "damage taken",
                                     "healing received"};
        for (int width : {1100, 1600}) {
            for (int page = 0; page < 5; ++page)
                QTest::addRow("%s at %d", names[page], width) << page << width << (page == 0);
        }
    }

    // Every row opened; its cells and the titles are drawn whole.
    void wholeTexts()
    {
        QFETCH(int, page);
        QFETCH(int, width);
        QFETCH(bool, allOnScreen);
        auto window = hugeWindow(width);
        QVERIFY(window);
        QCOMPARE(window->width(), width);
        TabWidget* tab = showPage(window.get(), page);
        QTreeView* view = tab->treeView();
        view->expandAll();
        QTRY_VERIFY2(cutCells(view).isEmpty(), qPrintable(cutCells(view).join('\n')));
        QVERIFY2(cutTitles(view).isEmpty(), qPrintable(cutTitles(view).join(", ")));
        // The values do reach ten million.
        QVERIFY(hasTenMillion(view));
        // Unused room is spread, not left at the right; more than the window
        // holds scrolls.
        const int viewport = view->viewport()->width();
        if (allOnScreen)
            QCOMPARE(sectionsWidth(view->header()), viewport);
        else
            QVERIFY(sectionsWidth(view->header()) >= viewport);
    }

    // A column narrower than its text (here by hand) elides it and shows it
    // whole as a tool tip; a text that fits has none.
    void elidedCellShowsWholeText()
    {
        auto window = hugeWindow(1100);
        QVERIFY(window);
        TabWidget* tab = showPage(window.get(), 1);
        QTreeView* view = tab->treeView();
        QTRY_VERIFY(cutCells(view).isEmpty());
        const QModelIndex entity = view->model()->index(0, 0, view->model()->index(0, 0));
        const QModelIndex damage = entity.sibling(entity.row(), 1);
        const QModelIndex percent = entity.sibling(entity.row(), 3);
        view->header()->resizeSection(1, 40);
        QCOMPARE(view->textElideMode(), Qt::ElideRight);

        auto toolTipAt = [view](const QModelIndex& cell) {
            QToolTip::hideText();
            (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            const QPoint at = view->visualRect(cell).center();
            QHelpEvent event(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
            QCoreApplication::sendEvent(view->viewport(), &event);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QVERIFY(damage.data().toString().size() >= 13);
        QCOMPARE(toolTipAt(damage), damage.data().toString());
        QCOMPARE(toolTipAt(percent), QString());
        QToolTip::hideText();
    }

    void playerWidthInWindow_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("overview") << 0;
        QTest::newRow("damage") << 1;
        QTest::newRow("healing") << 2;
    }

    // A column the player dragged keeps its width through a reload that
    // extends the fight on show, another fight, and a model made while its
    // page was hidden.
    void playerWidthInWindow()
    {
        QFETCH(int, page);
        QByteArray log = hugeLog();
        for (int i = 0; i < 25; ++i)
            log += line(400 + i, player(3), "Probe,C[101 Space_Borg_Probe]", "Phaser", "", 10, 10);
        const QString path = fixture->path(QStringLiteral("kept.log"));
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, false);
        auto window = openWindow(2);
        QVERIFY(window);
        window->resize(1100, 500);
        auto* fights = child<QComboBox>(window.get(), "fightComboBox");
        TabWidget* tab = showPage(window.get(), page);
        QHeaderView* header = tab->treeView()->header();
        QTRY_VERIFY(cutCells(tab->treeView()).isEmpty());
        const int wanted = header->sectionSize(1) + 37;
        dragDivider(header, 1, 37);
        QCOMPARE(header->sectionSize(1), wanted);

        // The newest fight, on show, goes on with other figures.
        QByteArray more;
        for (int i = 0; i < 10; ++i)
            more += line(430 + i, player(3), "Probe,C[101 Space_Borg_Probe]", "Phaser", "",
                         123456.78, 123456.78);
        QVERIFY(writeAll(path, log + more));
        QVERIFY(reload(window.get()));
        QCoreApplication::processEvents();
        QCOMPARE(header->sectionSize(1), wanted);
        fights->setCurrentIndex(fights->currentIndex() == 0 ? 1 : 0);
        QCoreApplication::processEvents();
        QCOMPARE(header->sectionSize(1), wanted);
        showPage(window.get(), page == 0 ? 1 : 0);
        fights->setCurrentIndex(fights->currentIndex() == 0 ? 1 : 0);
        QCoreApplication::processEvents();
        showPage(window.get(), page);
        QCoreApplication::processEvents();
        QCOMPARE(header->sectionSize(1), wanted);
        QVERIFY(sectionsWidth(header) >= tab->treeView()->viewport()->width());
    }

    void legendAndWindowWidth_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("acronyms");
        QTest::addColumn<int>("curves");
        // How the dialog is left: either way a settings store applies the theme.
        QTest::addColumn<int>("closedWith");
        QTest::newRow("twelve players, save")
            << 0 << "Team" << false << 12 << int(QDialogButtonBox::Save);
        QTest::newRow("forty-three abilities, acronyms, cancel")
            << 1 << "Player Name 0" << true << 43 << int(QDialogButtonBox::Cancel);
    }

    // Every legend name has its room inside the plot, the plot asks the window
    // for no more than its width, and re-polishing keeps the window's width.
    void legendAndWindowWidth()
    {
        QFETCH(int, page);
        QFETCH(QString, row);
        QFETCH(bool, acronyms);
        QFETCH(int, curves);
        QFETCH(int, closedWith);
        auto window = hugeWindow(1100, acronyms);
        QVERIFY(window);
        TabWidget* tab = showPage(window.get(), page);
        const QModelIndexList found =
            tab->model()->match(tab->model()->index(0, 0), Qt::DisplayRole, row, 1,
                                Qt::MatchExactly | Qt::MatchRecursive);
        QCOMPARE(found.size(), 1);
        tab->treeView()->setCurrentIndex(found.first());
        QCustomPlot* plot = plotOf(window.get());
        QCOMPARE(plot->graphCount(), curves);

        QCustomPlot* legendPlot = child<QCustomPlot>(window.get(), "graphLegend");
        auto checkLegend = [&] {
            legendPlot->replot();
            const QRect area = legendPlot->rect();
            int entries = 0;
            for (int i = 0; i < legendPlot->legend->itemCount(); ++i) {
                QCPLayoutElement* entry = legendPlot->legend->item(i);
                if (!entry)
                    continue;
                ++entries;
                const QRect at = entry->outerRect();
                QVERIFY2(area.contains(at), qPrintable(QString::number(i)));
                QVERIFY2(at.width() >= entry->minimumOuterSizeHint().width(),
                         qPrintable(QString::number(i)));
                QVERIFY2(at.height() >= entry->minimumOuterSizeHint().height(),
                         qPrintable(QString::number(i)));
            }
            QCOMPARE(entries, curves);
            // A few rows at most, and the curves keep most of the plot.
            QVERIFY(plot->axisRect()->outerRect().height() > plot->height() / 2);
            QVERIFY(window->layout()->minimumSize().width() <= 1100);
            QCOMPARE(window->width(), 1100);
        };
        checkLegend();

        ClientConfig theme;
        theme.setDarkTheme(true);
        theme.applyTheme();
        QCoreApplication::processEvents();
        checkLegend();
        theme.setDarkTheme(false);
        theme.applyTheme();
        QCoreApplication::processEvents();
        checkLegend();

        // Settings, Restore Defaults, then Save or Cancel, clicked through as a
        // user does.
        action(window.get(), "actionSettings")->trigger();
        auto* dialog = window->findChild<ConfigDialog*>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QVERIFY(buttons);
        QTest::mouseClick(buttons->button(QDialogButtonBox::RestoreDefaults), Qt::LeftButton);
        QTest::mouseClick(buttons->button(QDialogButtonBox::StandardButton(closedWith)),
                          Qt::LeftButton);
        QTRY_VERIFY(!dialog->isVisible());
        QCoreApplication::processEvents();
        checkLegend();
        // The settings restored by the dialog are of no further use.
        fixture->resetSettings(hugePath, true);
    }

    void hitlessCombatShowsEmptyGraph_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("overview") << 0;
        QTest::newRow("damage") << 1;
    }

    void hitlessCombatShowsEmptyGraph()
    {
        QFETCH(int, page);
        const QString path = fixture->path(QStringLiteral("hitless.log"));
        QVERIFY(writeAll(path, logWithHitlessCombat()));
        fixture->resetSettings(path, true);
        QSettings().setValue(QStringLiteral("preloadAllCombats"), false);
        auto window = openWindow(2);
        QVERIFY(window);
        showPage(window.get(), page);
        QCustomPlot* plot = plotOf(window.get());
        QCOMPARE(plot->graphCount(), 1);
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("Player Name 2"));

        QSignalSpy replots(plot, &QCustomPlot::afterReplot);
        child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(1);
        QCOMPARE(window->findChild<TabWidget*>()->combat()->hits.size(), std::size_t(0));
        QVERIFY(!replots.isEmpty());
        QCOMPARE(plot->graphCount(), 1);
        QCOMPARE(plot->graph(0)->name(), QStringLiteral("Nothing to show"));
        QCOMPARE(plot->graph(0)->data()->size(), 0);
        QCOMPARE(plot->xAxis->range(), QCPRange(0, 1));
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 1));
        // The slider scales nothing that is left of the other combat.
        child<QSlider>(window.get(), "graphMaxSlider")->setValue(50);
        QCOMPARE(plot->yAxis->range(), QCPRange(0, 1));
        QSettings().setValue(QStringLiteral("preloadAllCombats"), true);
    }

    void viewsTakeTheHeight_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("graphs");
        for (const QSize& size : {QSize(1100, 500), QSize(1920, 1080)}) {
            for (bool graphs : {false, true}) {
                QTest::addRow("%dx%d, graphs %s", size.width(), size.height(),
                              graphs ? "on" : "off")
                    << size.width() << size.height() << graphs;
            }
        }
    }

    // With the graphs off the views start right below the fight row and take
    // all the height; with them on, the graph takes a third of what the plot
    // and the views share. Switching them off again leaves no band either.
    void viewsTakeTheHeight()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, graphs);
        fixture->resetSettings(hugePath, graphs);
        auto window = openWindow(1);
        QVERIFY(window);
        window->resize(width, height);
        QCoreApplication::processEvents();
        QCOMPARE(window->size(), QSize(width, height));
        auto* central = window->centralWidget();
        auto* rows = qobject_cast<QBoxLayout*>(central->layout());
        QVERIFY(rows);
        const auto* fightRow = central->findChild<QLayout*>(QStringLiteral("horizontalLayout"));
        QVERIFY(fightRow);
        QTabWidget* views = pages(window.get());
        QCustomPlot* plot = plotOf(window.get());
        const int belowFights = fightRow->geometry().bottom() + 1 + rows->spacing();
        const auto checkBandless = [&] {
            QCOMPARE(views->geometry().top(), belowFights);
            QCOMPARE(views->geometry().bottom(), central->rect().bottom());
        };
        if (!graphs) {
            QVERIFY(plot->isHidden());
            checkBandless();
            return;
        }
        QVERIFY(plot->isVisible());
        const auto* legendArea = child<QScrollArea>(window.get(), "graphLegendArea");
        // The plot row and the views share what the fight row and the
        // legend leave, a third and two thirds (the plot at 150 px at least).
        const int shared = plot->height() + views->height();
        const int expected = std::max(150, (shared - 2) / 3);
        QVERIFY2(std::abs(plot->height() - expected) <= 2,
                 qPrintable(QStringLiteral("plot %1 px, views %2 px, legend %3 px")
                                .arg(plot->height())
                                .arg(views->height())
                                .arg(legendArea->height())));
        action(window.get(), "actionView_Graphs")->setChecked(false);
        QCoreApplication::processEvents();
        checkBandless();
    }

    // The box holds its widest entry, although another one is current.
    void fightListHoldsWidestEntry()
    {
        QByteArray log = hugeLog();
        for (int i = 0; i < 25; ++i)
            log += line(400 + i, player(3), "Probe,C[101 Space_Borg_Probe]", "Phaser", "", 10, 10);
        const QString path = fixture->path(QStringLiteral("two.log"));
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, false);
        auto window = openWindow(2);
        QVERIFY(window);
        auto* list = child<QComboBox>(window.get(), "fightComboBox");
        QString widest;
        for (int k = 0; k < list->count(); ++k) {
            if (list->fontMetrics().horizontalAdvance(list->itemText(k)) >
                list->fontMetrics().horizontalAdvance(widest))
                widest = list->itemText(k);
        }
        QVERIFY2(widest.startsWith(QStringLiteral("Khitomer Space - 15/07/2021 ")),
                 qPrintable(widest));
        QVERIFY(list->currentText() != widest);
        // The room the style gives the label: the edit field, less a pixel
        // on either side.
        auto room = [list] {
            QStyleOptionComboBox option;
            option.initFrom(list);
            return list->style()
                       ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        list)
                       .width() -
                   2;
        };
        const int needed = list->fontMetrics().horizontalAdvance(widest);
        QTRY_VERIFY2(room() >= needed,
                     qPrintable(QStringLiteral("%1 < %2").arg(room()).arg(needed)));
    }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
