#pragma once
// Lays the graph's legend out below the plot, in a plot of its own inside a
// scroll area: as many entries side by side as the width holds, as many rows
// as the entries need, and a few of them on show (kShownRows), the rest
// reached by the wheel anywhere over the legend or by the bar's handle, which
// scrolls a row for every row's height it is dragged.
// However many curves there are, the legend neither squeezes the plot nor
// pushes the views below it out of sight. The legend shows the curves of the
// plot and follows its visibility; after the curves change, call relayout
// before the plot is redrawn.

#include <QObject>
#include <QRect>
#include <QStyle>

#include <vector>

class QCustomPlot;
class QScrollArea;
class QScrollBar;

// The number of columns of a grid filled row by row with entries of these
// widths (each column as wide as its widest entry, gap pixels between two
// columns) that fits in available: the most that fit, at least 1.
int legendColumns(const std::vector<int>& entryWidths, int gap, int available);

// Redraws plot unless it is hidden in its window or has no area: then it has
// nothing to paint into, and draws itself once it is resized to an area.
void replotIfDrawable(QCustomPlot* plot);

// Where bar's style draws one of its parts (by default the handle), empty
// when it has none.
QRect scrollBarPart(const QScrollBar* bar, QStyle::SubControl part = QStyle::SC_ScrollBarSlider);

class LegendWrap : public QObject
{
    Q_OBJECT
public:
    // Rows on show before the legend scrolls, or as many more as its bar
    // needs for a handle.
    static constexpr int kShownRows = 3;
    // Pixels between the end of a name and the next entry's icon.
    static constexpr int kEntryGap = 10;

    // A child of plot; area's widget must be a QCustomPlot of its own, which
    // becomes the legend.
    LegendWrap(QCustomPlot* plot, QScrollArea* area);

    // Takes the plot's curves into the legend and lays it out anew.
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Splits the entries into rows at the area's width and sizes the area.
    void fit();
    // Takes the bar's mouse events that drag its handle; true for one taken.
    bool dragHandle(QScrollBar* bar, QEvent* event);

    QCustomPlot* plot;
    QScrollArea* area;
    QCustomPlot* legendPlot;
    // Where a drag of the bar's handle began (-1: none runs) and the bar's
    // value then.
    int dragFromY = -1;
    int dragFromValue = 0;
};
