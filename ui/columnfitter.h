#pragma once
// Keeps the sections of a tree view at least as wide as their title and the
// widest text of the rows on show, so that no number loses digits. Room that is
// left over is shared among the sections after the first, which stays at its
// content width; when the columns need more than the viewport, the view
// scrolls. Cells that still do not fit (rows beyond the header's resize
// precision) are elided by the view and show their whole text as a tool tip
// (CellToolTipDelegate).
//
// The player may size a section by dragging its divider: that width is kept
// from then on, through new models and rows, and takes no share of the room
// left over. The other sections are fitted as before. A double click on a
// divider gives its section back to the fitter, which follows its texts again.
//
// Measuring reads the model's texts, so it runs once the event loop is back
// after a change (many changes of one reload give one measurement), and only
// for a visible view; a resize only shares out the room anew.

#include <QObject>
#include <QTimer>

#include <vector>

class QAbstractItemModel;
class QTreeView;

// The widths of the sections: each at least its need; when the needs leave
// room in available, that room is shared evenly among the sections after the
// first that are neither hidden (need 0 marks a hidden section) nor kept, the
// first ones getting the odd pixels. The first section shares only when no
// other one can; a kept section (the player's, whose need is the width wanted)
// never does. kept may be shorter than needs: the sections beyond are not kept.
std::vector<int> sectionWidths(const std::vector<int>& needs, const std::vector<bool>& kept,
                               int available);

class ColumnFitter : public QObject
{
    Q_OBJECT
public:
    // Watches view and the models it is given for as long as view lives.
    explicit ColumnFitter(QTreeView* view);

    // Call after the view got a new model: follows its changes.
    void watchModel(QAbstractItemModel* model);
    // Measures and sets the widths now (also for a hidden view).
    void fitNow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleFit();
    void applyWidths();
    void keepSize(int section, int size);
    void fitAgain(int section);

    QTreeView* view;
    QTimer pending;
    std::vector<int> needs;
    // Per section, the width the player set; 0 for a section the fitter sizes.
    std::vector<int> playerWidths;
    bool stale = true;
    // Set while the fitter sizes sections itself: those resizes are not the player's.
    bool applying = false;
};
