#pragma once
// Lays the graph's legend out in rows below the plot: as many entries side by
// side as the plot's width holds, and as many rows as the entries need, so that
// every curve's name can be read and the legend never asks for more width than
// the plot has. It follows the plot's width; after the curves change, call
// relayout before the plot is redrawn.

#include <QObject>

#include <vector>

class QCustomPlot;

// The number of columns of a grid filled row by row with entries of these
// widths (each column as wide as its widest entry) that fits in available:
// the most that fit, at least 1.
int legendColumns(const std::vector<int>& entryWidths, int available);

class LegendWrap : public QObject
{
    Q_OBJECT
public:
    // A child of plot, which must have its legend in the layout cell (1, 0).
    explicit LegendWrap(QCustomPlot* plot);

    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCustomPlot* plot;
};
