#include "legendwrap.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <qcustomplot.h>

#include <algorithm>

QRect scrollBarPart(const QScrollBar* bar, QStyle::SubControl part)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, part, bar);
}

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
    // without height, in the first row of the layout: taken out of the
    // layout, the plot would no longer find it and would say so.
    QCPAxisRect* axes = legendPlot->axisRect();
    axes->insetLayout()->take(legendPlot->legend);
    axes->setVisible(false);
    axes->setAutoMargins(QCP::msNone);
    axes->setMargins(QMargins());
    axes->setMinimumSize(0, 0);
    axes->setMaximumSize(QWIDGETSIZE_MAX, 0);
    legendPlot->plotLayout()->setRowSpacing(0);
    legendPlot->plotLayout()->addElement(1, 0, legendPlot->legend);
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
    legendPlot->installEventFilter(this);
    area->verticalScrollBar()->installEventFilter(this);
}

void replotIfDrawable(QCustomPlot* plot)
{
    if (plot->isVisibleTo(plot->window()) && !plot->size().isEmpty())
        plot->replot();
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
    replotIfDrawable(legendPlot);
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
    const auto heightOf = [&](int n) {
        return n * rowHeight + (n - 1) * legend->rowSpacing() + margins.top() + margins.bottom() +
               area->frameWidth() * 2;
    };
    QScrollBar* bar = area->verticalScrollBar();
    // A bar no higher than its two arrows has no handle to drag: a legend
    // that scrolls shows as many more whole rows as the bar needs for one,
    // and one that has no more rows than that needs no bar.
    int shown = kShownRows;
    while (rowHeight > 0 && heightOf(shown) - area->frameWidth() * 2 < bar->sizeHint().height())
        ++shown;
    int columns = legendColumns(widths, kEntryGap, room);
    int rows = count > 0 ? (count + columns - 1) / columns : 1;
    const bool scrolls = rows > shown;
    if (scrolls) {
        columns = legendColumns(widths, kEntryGap, room - bar->sizeHint().width());
        rows = (count + columns - 1) / columns;
    } else {
        shown = rows;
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
    area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    bar->setSingleStep(rowHeight + legend->rowSpacing());
    // Every row at its full height: the area scrolls over them.
    legendPlot->setMinimumHeight(heightOf(rows) - area->frameWidth() * 2);
    area->setFixedHeight(heightOf(shown));
}

bool LegendWrap::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == plot || watched == legendPlot) &&
        static_cast<QResizeEvent*>(event)->size().isEmpty()) {
        // A plot redraws itself on every resize; at no size it would paint
        // into an empty buffer (a hidden plot is given one when the window is
        // grabbed or first shown). It draws itself once it has a size again.
        return true;
    }
    if (watched == area->verticalScrollBar() &&
        dragHandle(static_cast<QScrollBar*>(watched), event))
        return true;
    if (watched == legendPlot && event->type() == QEvent::Wheel) {
        // The plot takes every wheel event for itself, so the area below it
        // never scrolls; the bar does, wherever the pointer is.
        QScrollBar* bar = area->verticalScrollBar();
        if (bar->isVisible()) {
            QCoreApplication::sendEvent(bar, event);
            return true;
        }
    } else if (watched == plot) {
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

bool LegendWrap::dragHandle(QScrollBar* bar, QEvent* event)
{
    // The groove is only a few rows long, and most of it is the handle: the
    // bar's own drag would move a long legend by many rows a pixel. Here the
    // handle moves the legend as far as the pointer moves, in whole rows.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (mouse->button() != Qt::LeftButton || !scrollBarPart(bar).contains(mouse->pos()))
            return false;
        dragFromY = mouse->pos().y();
        dragFromValue = bar->value();
        return true;
    case QEvent::MouseMove:
        if (dragFromY < 0)
            return false;
        if (bar->singleStep() > 0) {
            const int rows = qRound(double(mouse->pos().y() - dragFromY) / bar->singleStep());
            bar->setValue(dragFromValue + rows * bar->singleStep());
        }
        return true;
    case QEvent::MouseButtonRelease:
        if (dragFromY < 0 || mouse->button() != Qt::LeftButton)
            return false;
        dragFromY = -1;
        return true;
    default:
        return false;
    }
}
