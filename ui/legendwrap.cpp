#include "legendwrap.h"

#include <QEvent>
#include <qcustomplot.h>

#include <algorithm>

namespace {

constexpr int kEntryGap = 10;

} // namespace

int legendColumns(const std::vector<int>& entryWidths, int available)
{
    const int count = int(entryWidths.size());
    for (int columns = count; columns > 1; --columns) {
        long long width = 0;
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

LegendWrap::LegendWrap(QCustomPlot* plot) : QObject(plot), plot(plot)
{
    plot->installEventFilter(this);
}

void LegendWrap::relayout()
{
    QCPLegend* legend = plot->legend;
    std::vector<int> widths;
    int rowHeight = 0;
    // The count is that of the grid's cells, the empty ones of a last row too.
    for (int i = 0; i < legend->itemCount(); ++i) {
        // Asked through the base class, where the size hint is public.
        QCPLayoutElement* entry = legend->item(i);
        if (!entry)
            continue;
        // A gap after each name, so that it does not run into the next icon.
        entry->setMargins(QMargins(0, 0, kEntryGap, 0));
        const QSize size = entry->minimumOuterSizeHint();
        widths.push_back(size.width());
        rowHeight = std::max(rowHeight, size.height());
    }
    const int count = int(widths.size());
    const QMargins margins = legend->margins();
    const int available = plot->width() - margins.left() - margins.right();
    const int columns = legendColumns(widths, available);
    if (legend->wrap() != columns) {
        legend->setWrap(columns);
        // Places the entries anew at the new wrap.
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true);
    }
    const int rows = count > 0 ? (count + columns - 1) / columns : 1;
    const int height =
        rows * rowHeight + (rows - 1) * legend->rowSpacing() + margins.top() + margins.bottom();
    plot->plotLayout()->element(1, 0)->setMaximumSize(QWIDGETSIZE_MAX, std::max(height, 20));
}

bool LegendWrap::eventFilter(QObject* watched, QEvent* event)
{
    // Seen before the plot lays itself out at its new size and redraws.
    if (watched == plot && event->type() == QEvent::Resize)
        relayout();
    return QObject::eventFilter(watched, event);
}
