// How the graph's legend splits its entries into rows and columns: exactly as
// many columns as the entries' widths (worked out here from the font) allow,
// a scroll bar once there are more than three rows, and every entry whole and
// clear of the others.

#include "legendwrap.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtTest>
#include <qcustomplot.h>

#include <algorithm>
#include <memory>

namespace {

const QString kLong = QStringLiteral("Dual Heavy Cannons - Scatter Volley 3");

// A plot with a curve per name and its legend in a scroll area below, as the
// main window has them, in a window of the given width.
struct LegendWindow
{
    QWidget window;
    QCustomPlot* plot;
    QScrollArea* area;
    QCustomPlot* legendPlot;
    LegendWrap* wrap;

    explicit LegendWindow(const QStringList& names)
        : plot(new QCustomPlot), area(new QScrollArea), legendPlot(new QCustomPlot)
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(plot);
        layout->addWidget(area);
        area->setFrameShape(QFrame::NoFrame);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidgetResizable(true);
        area->setWidget(legendPlot);
        QCPLegend* legend = legendPlot->legend;
        legend->setFont(font());
        legend->setColumnSpacing(0);
        legend->setRowSpacing(0);
        legend->setIconSize(20, 10);
        wrap = new LegendWrap(plot, area);
        for (const QString& name : names)
            plot->addGraph()->setName(name);
        wrap->relayout();
    }

    static QFont font()
    {
        QFont font = QApplication::font();
        font.setPointSize(8);
        return font;
    }

    QCPLegend* legend() const { return legendPlot->legend; }
};

// An entry's width without its gap: the icon, the legend's 7 px between icon
// and text, and the text as the legend measures it.
int entryWidth(const QString& name)
{
    const QFontMetrics metrics(LegendWindow::font());
    return 20 + 7 + metrics.boundingRect(0, 0, 0, 10, Qt::TextDontClip, name).width();
}

// An entry's height: its text's, the icon being lower.
int entryHeight()
{
    LegendWindow probe({QStringLiteral("Phaser")});
    return probe.legend()->item(0)->minimumOuterSizeHint().height();
}

// The width a window needs for the entries in so many columns: the widest of
// each column, 10 px between columns and the legend's 7 px at either side.
int widthFor(const QStringList& names, int columns)
{
    int width = 7 + 10 * (columns - 1) + 7;
    for (int column = 0; column < columns; ++column) {
        int widest = 0;
        for (int i = column; i < names.size(); i += columns)
            widest = std::max(widest, entryWidth(names[i]));
        width += widest;
    }
    return width;
}

QStringList numbered(const QString& stem, int count)
{
    QStringList names;
    for (int i = 1; i <= count; ++i)
        names << stem + QString::number(i % 10);
    return names;
}

int scrollBarWidth()
{
    QScrollBar bar(Qt::Vertical);
    return bar.sizeHint().width();
}

// The most rows on show: three, or as many whole rows of rowHeight as the
// bar needs for a handle between its arrows.
int shownRows(int rowHeight)
{
    QScrollBar bar(Qt::Vertical);
    return std::max(3, (bar.sizeHint().height() + rowHeight - 1) / rowHeight);
}

// A turn of the wheel by notches (negative: towards the user, down the
// list) at pos of window, sent to the widget under the pointer there.
void turnWheel(QWidget* window, const QPoint& pos, int notches)
{
    QWidget* under = window->childAt(pos);
    QVERIFY(under);
    const QPoint local = under->mapFrom(window, pos);
    QWheelEvent wheel(local, under->mapToGlobal(local), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(under, &wheel);
}

} // namespace

class TestLegendWrap : public QObject
{
    Q_OBJECT

private slots:
    void rowsAndColumns_data()
    {
        QTest::addColumn<QStringList>("names");
        // The window is as wide as fitColumns columns need, plus extra.
        QTest::addColumn<int>("fitColumns");
        QTest::addColumn<int>("extra");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("scrolls");

        const QStringList six = numbered(QStringLiteral("Phaser Array "), 6);
        QTest::newRow("three columns exactly") << six << 3 << 0 << 3 << 2 << false;
        QTest::newRow("a pixel short of three") << six << 3 << -1 << 2 << 3 << false;
        QTest::newRow("a pixel short of four") << six << 4 << -1 << 3 << 2 << false;
        QTest::newRow("all in one row") << six << 6 << 0 << 6 << 1 << false;
        QTest::newRow("one row, room to spare") << six << 6 << 400 << 6 << 1 << false;

        // The long name shares the first column with the fifth entry.
        const QStringList mixed = QStringList{QStringLiteral("A1"),
                                              QStringLiteral("A2"),
                                              QStringLiteral("A3"),
                                              QStringLiteral("A4"),
                                              kLong,
                                              QStringLiteral("A6"),
                                              QStringLiteral("A7")};
        QTest::newRow("long name, four columns") << mixed << 4 << 0 << 4 << 2 << false;
        QTest::newRow("long name, a pixel short") << mixed << 4 << -1 << 3 << 3 << false;
        QTest::newRow("two long names, one short of a row")
            << QStringList{kLong, kLong} << 2 << -1 << 1 << 2 << false;

        // One row more than are shown scrolls, and the scroll bar takes its
        // width from the entries.
        const int most = shownRows(entryHeight());
        const int scrolling = 3 * (most + 1);
        const int rowsWithBar = (scrolling + 1) / 2;
        const QStringList more = numbered(QStringLiteral("Phaser Array "), scrolling);
        QTest::addRow("%d rows scroll", most + 1) << more << 3 << 0 << 2 << rowsWithBar << true;
        QTest::addRow("%d rows and a scroll bar", most + 1)
            << more << 3 << scrollBarWidth() << 3 << most + 1 << true;
        QTest::newRow("a pixel short of that")
            << more << 3 << scrollBarWidth() - 1 << 2 << rowsWithBar << true;
        QTest::addRow("%d rows do not", most)
            << numbered(QStringLiteral("Phaser Array "), 3 * most) << 3 << 0 << 3 << most << false;
        QTest::newRow("three rows do not")
            << numbered(QStringLiteral("Phaser Array "), 12) << 4 << 0 << 4 << 3 << false;
    }

    void rowsAndColumns()
    {
        QFETCH(QStringList, names);
        QFETCH(int, fitColumns);
        QFETCH(int, extra);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(bool, scrolls);
        LegendWindow shown(names);
        shown.window.resize(widthFor(names, fitColumns) + extra, 400);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents();
        QCOMPARE(shown.area->width(), shown.window.width());

        QCOMPARE(shown.legend()->columnCount(), columns);
        QCOMPARE(shown.legend()->rowCount(), rows);
        QCOMPARE(shown.area->verticalScrollBar()->isVisible(), scrolls);

        shown.legendPlot->replot();
        QList<QRect> placed;
        int rowHeight = 0;
        for (int i = 0; i < shown.legend()->itemCount(); ++i) {
            QCPLayoutElement* entry = shown.legend()->item(i);
            if (!entry)
                continue;
            const QRect at = entry->outerRect();
            const QString which = QString::number(i);
            // Whole: the icon and all of the text, inside the legend.
            QVERIFY2(at.width() >= entryWidth(names[i]), qPrintable(which));
            QVERIFY2(at.height() >= entry->minimumOuterSizeHint().height(), qPrintable(which));
            QVERIFY2(shown.legendPlot->rect().contains(at), qPrintable(which));
            for (const QRect& other : placed)
                QVERIFY2(!other.intersects(at), qPrintable(which));
            placed << at;
            rowHeight = std::max(rowHeight, at.height());
        }
        QCOMPARE(placed.size(), names.size());
        // Whole rows on show, a few only; the others scrolled to.
        QCOMPARE(shown.area->viewport()->height(),
                 (scrolls ? shownRows(rowHeight) : rows) * rowHeight);
        QCOMPARE(shown.legendPlot->height(), rows * rowHeight);
    }

    void wheelScrolls_data()
    {
        QTest::addColumn<int>("entry");
        QTest::newRow("over the first entry") << 0;
        QTest::newRow("over the second column") << 1;
        QTest::newRow("over the bar") << -1;
    }

    // The wheel scrolls the legend wherever the pointer is over it: over the
    // entries (whose plot would take the wheel for itself) as over the bar.
    void wheelScrolls()
    {
        QFETCH(int, entry);
        LegendWindow shown(numbered(QStringLiteral("Phaser Array "), 30));
        shown.window.resize(300, 400);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents();
        QScrollBar* bar = shown.area->verticalScrollBar();
        QVERIFY(bar->isVisible());
        QVERIFY(bar->maximum() > 0);
        QPoint at;
        if (entry < 0) {
            at = bar->mapTo(&shown.window, scrollBarPart(bar).center());
        } else {
            shown.legendPlot->replot();
            at = shown.legendPlot->mapTo(&shown.window,
                                         shown.legend()->item(entry)->outerRect().center());
        }
        QCOMPARE(bar->value(), 0);
        turnWheel(&shown.window, at, -1);
        QVERIFY(bar->value() > 0);
        const int afterOne = bar->value();
        turnWheel(&shown.window, at, -1);
        QVERIFY(bar->value() > afterOne);
        // A turn of the wheel scrolls one page at most.
        for (int i = 0; i < 5; ++i)
            turnWheel(&shown.window, at, 1);
        QCOMPARE(bar->value(), 0);
    }

    void handleDragsRowByRow_data()
    {
        QTest::addColumn<int>("curves");
        QTest::addColumn<int>("width");
        for (const int curves : {12, 30, 60, 200}) {
            for (const int width : {300, 700, 1100})
                QTest::addRow("%d curves, %d px", curves, width) << curves << width;
        }
    }

    // Dragging the bar's handle by a row's height scrolls the legend by a
    // row, however many rows there are and however few are on show, down to
    // the last row and back to the first.
    void handleDragsRowByRow()
    {
        QFETCH(int, curves);
        QFETCH(int, width);
        QStringList names;
        for (int i = 1; i <= curves; ++i)
            names << QStringLiteral("Skadi Ironhand %1").arg(i);
        LegendWindow shown(names);
        shown.window.resize(width, 500);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCoreApplication::processEvents();
        QScrollBar* bar = shown.area->verticalScrollBar();
        const int rows = shown.legend()->rowCount();
        const int rowHeight = shown.legendPlot->height() / rows;
        const int onShow = shown.area->viewport()->height() / rowHeight;
        if (rows <= onShow) {
            QVERIFY(!bar->isVisible());
            return;
        }
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->maximum(), (rows - onShow) * rowHeight);
        const QRect handle = scrollBarPart(bar);
        QVERIFY2(handle.height() >=
                     bar->style()->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, bar),
                 qPrintable(QStringLiteral("handle %1 px in a bar of %2 px")
                                .arg(handle.height())
                                .arg(bar->height())));
        QVERIFY(bar->rect().contains(handle));

        const QPoint from = handle.center();
        const auto dragTo = [bar](const QPoint& to) {
            QMouseEvent drag(QEvent::MouseMove, to, bar->mapToGlobal(to), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(bar, &drag);
        };
        QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, from);
        // A pixel moves nothing; a row's height, less a third or more a third, one row.
        dragTo(from + QPoint(0, 1));
        QCOMPARE(bar->value(), 0);
        dragTo(from + QPoint(0, rowHeight * 2 / 3));
        QCOMPARE(bar->value(), rowHeight);
        dragTo(from + QPoint(0, rowHeight * 4 / 3));
        QCOMPARE(bar->value(), rowHeight);
        int handleTop = scrollBarPart(bar).top();
        // Row by row to the last, the handle never going back.
        for (int row = 2; row <= rows - onShow; ++row) {
            dragTo(from + QPoint(0, row * rowHeight));
            QCOMPARE(bar->value(), row * rowHeight);
            QVERIFY(scrollBarPart(bar).top() >= handleTop);
            handleTop = scrollBarPart(bar).top();
        }
        dragTo(from + QPoint(0, (rows - onShow + 5) * rowHeight));
        QCOMPARE(bar->value(), bar->maximum());
        // The handle at the end of its groove.
        QCOMPARE(scrollBarPart(bar).bottom(),
                 scrollBarPart(bar, QStyle::SC_ScrollBarGroove).bottom());
        dragTo(from - QPoint(0, rowHeight));
        QCOMPARE(bar->value(), 0);
        dragTo(from + QPoint(0, rowHeight));
        QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, from + QPoint(0, rowHeight));
        QCOMPARE(bar->value(), rowHeight);
        // Once let go, the pointer moves nothing.
        dragTo(from + QPoint(0, 3 * rowHeight));
        QCOMPARE(bar->value(), rowHeight);
    }

    // The legend's plot keeps the axis rectangle its curves are drawn on in
    // its layout, where the plot finds it, and the pointer moving, clicking
    // or turning the wheel over the legend brings no complaint.
    void legendPlotKeepsItsAxes()
    {
        LegendWindow shown(numbered(QStringLiteral("Phaser Array "), 30));
        shown.window.resize(300, 400);
        shown.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QCOMPARE(shown.legendPlot->axisRectCount(), 1);
        QCPAxisRect* axes = shown.legendPlot->axisRect();
        QVERIFY(axes);
        QCOMPARE(shown.legendPlot->graph(0)->keyAxis()->axisRect(), axes);
        QCOMPARE(axes->outerRect().height(), 0);
        shown.legendPlot->replot();
        const QRect entry = shown.legend()->item(0)->outerRect();
        QVERIFY(shown.legendPlot->rect().contains(entry));
        QCOMPARE(entry.top(), 0);

        QWidget* plot = shown.legendPlot;
        for (const QPoint& at : {entry.center(), entry.bottomRight() + QPoint(3, 3)}) {
            QMouseEvent move(QEvent::MouseMove, at, plot->mapToGlobal(at), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(plot, &move);
            QTest::mouseClick(plot, Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(plot, Qt::LeftButton, Qt::NoModifier, at);
            turnWheel(&shown.window, plot->mapTo(&shown.window, at), -1);
        }
    }

    // The legend follows the plot when the window hides or shows it.
    void followsThePlot()
    {
        LegendWindow shown({QStringLiteral("Phaser")});
        shown.window.show();
        QVERIFY(shown.area->isVisible());
        shown.plot->hide();
        QVERIFY(shown.area->isHidden());
        shown.window.hide();
        shown.plot->show();
        QVERIFY(!shown.area->isHidden());
        shown.plot->hide();
        shown.window.show();
        QVERIFY(!shown.area->isVisible());
    }
};

QTEST_MAIN(TestLegendWrap)
#include "tst_legendwrap.moc"
