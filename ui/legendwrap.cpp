#include "legendwrap.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <qcustomplot.h>

#include <algorithm>

int legendColumns(const std::vector<int>& entryWidths, int gap, int available)
{
    const int count = int(entryWidths.size());
    for (int columns = count; columns > 1; --columns) {
        // No gap after the last column: nothing follows it.
        long long width = static_cast<long long>(gap) * (columns - 1);
        for (int column = 0; column < columns; ++column) {
            int widest = 0;
            for (int i = column; i < count; i += columns)
                widest = std::max(widest, entryWidths[std::size_t(i)]);
            width += widest;
        }
        if (width <= available)
            return columns;
    }
    return 1;
}

LegendWrap::LegendWrap(QCustomPlot* plot, QScrollArea* area)
    : QObject(plot), plot(plot), area(area), legendPlot(qobject_cast<QCustomPlot*>(area->widget()))
{
    Q_ASSERT(legendPlot);
    // The legend's plot draws nothing but its legend. Its axis rectangle
    // stays (its curves, which carry no data, need their axes), hidden and
    // out of the layout.
    QCPAxisRect* axes = legendPlot->axisRect();
    axes->insetLayout()->take(legendPlot->legend);
    legendPlot->plotLayout()->take(axes);
    axes->setVisible(false);
    legendPlot->plotLayout()->addElement(0, 0, legendPlot->legend);
    legendPlot->legend->setVisible(true);
    legendPlot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    // Rows from edge to edge: the area then shows whole rows only, at either
    // end of its scrolling too.
    QMargins margins = legendPlot->legend->margins();
    margins.setTop(0);
    margins.setBottom(0);
    legendPlot->legend->setMargins(margins);
    plot->legend->setVisible(false);
    plot->setAutoAddPlottableToLegend(false);

    area->setVisible(!plot->isHidden());
    plot->installEventFilter(this);
    area->installEventFilter(this);
}

void LegendWrap::relayout()
{
    // The legend's curves only lend their pens and names to its entries.
    legendPlot->clearGraphs();
    for (int i = 0; i < plot->graphCount(); ++i) {
        const QCPGraph* curve = plot->graph(i);
        QCPGraph* entry = legendPlot->addGraph();
        entry->setPen(curve->pen());
        entry->setName(curve->name());
    }
    fit();
    legendPlot->replot();
}

void LegendWrap::fit()
{
    QCPLegend* legend = legendPlot->legend;
    std::vector<int> widths;
    int rowHeight = 0;
    // The count is that of the grid's cells, the empty ones of a last row too.
    for (int i = 0; i < legend->itemCount(); ++i) {
        // Asked through the base class, where the size hint is public.
        QCPLayoutElement* entry = legend->item(i);
        if (!entry)
            continue;
        entry->setMargins(QMargins());
        const QSize size = entry->minimumOuterSizeHint();
        widths.push_back(size.width());
        rowHeight = std::max(rowHeight, size.height());
    }
    const int count = int(widths.size());
    const QMargins margins = legend->margins();
    const int room = area->width() - area->frameWidth() * 2 - margins.left() - margins.right();
    int columns = legendColumns(widths, kEntryGap, room);
    int rows = count > 0 ? (count + columns - 1) / columns : 1;
    const bool scrolls = rows > kShownRows;
    if (scrolls) {
        columns =
            legendColumns(widths, kEntryGap, room - area->verticalScrollBar()->sizeHint().width());
        rows = (count + columns - 1) / columns;
    }
    for (int i = 0; i < legend->itemCount(); ++i) {
        if (QCPLayoutElement* entry = legend->item(i))
            entry->setMargins(QMargins(0, 0, i % columns == columns - 1 ? 0 : kEntryGap, 0));
    }
    if (legend->wrap() != columns) {
        legend->setWrap(columns);
        // Places the entries anew at the new wrap.
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    }
    const auto heightOf = [&](int n) {
        return n * rowHeight + (n - 1) * legend->rowSpacing() + margins.top() + margins.bottom() +
               area->frameWidth() * 2;
    };
    area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->verticalScrollBar()->setSingleStep(rowHeight + legend->rowSpacing());
    // Every row at its full height: the area scrolls over them.
    legendPlot->setMinimumHeight(heightOf(rows) - area->frameWidth() * 2);
    area->setFixedHeight(heightOf(std::min(rows, kShownRows)));
}

bool LegendWrap::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == plot) {
        // Sent on every show and hide of the plot itself, whether the window
        // is on screen or not.
        if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent)
            area->setVisible(!plot->isHidden());
    } else if (watched == area && event->type() == QEvent::Resize) {
        // Seen before the legend's plot is laid out at the new width.
        fit();
    }
    return QObject::eventFilter(watched, event);
}
