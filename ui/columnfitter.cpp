#include "columnfitter.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QScopedValueRollback>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>

#include <algorithm>
#include <numeric>

std::vector<int> sectionWidths(const std::vector<int>& needs, const std::vector<bool>& kept,
                               int available)
{
    auto isKept = [&kept](std::size_t c) { return c < kept.size() && kept[c]; };
    std::vector<int> widths = needs;
    std::vector<std::size_t> sharing;
    for (std::size_t c = 1; c < needs.size(); ++c) {
        if (needs[c] > 0 && !isKept(c))
            sharing.push_back(c);
    }
    if (sharing.empty() && !needs.empty() && needs[0] > 0 && !isKept(0))
        sharing.push_back(0);
    const long long total = std::accumulate(needs.begin(), needs.end(), 0LL);
    if (sharing.empty() || total >= available)
        return widths;
    const int room = int(available - total);
    const int count = int(sharing.size());
    for (int k = 0; k < count; ++k)
        widths[sharing[std::size_t(k)]] += room / count + (k < room % count ? 1 : 0);
    return widths;
}

namespace {

// The width of a section's title as the style draws it. The header's own size
// hint keeps room for the sort arrow in every section, although only the
// sorted one shows it: room the table may not have.
int titleWidth(const QHeaderView* header, int section)
{
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    option.section = section;
    option.fontMetrics = header->fontMetrics();
    option.text = header->model()->headerData(section, Qt::Horizontal).toString();
    if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
        option.sortIndicator = header->sortIndicatorOrder() == Qt::AscendingOrder
                                   ? QStyleOptionHeader::SortUp
                                   : QStyleOptionHeader::SortDown;
    return header->style()
        ->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header)
        .width();
}

} // namespace

ColumnFitter::ColumnFitter(QTreeView* view) : QObject(view), view(view)
{
    pending.setSingleShot(true);
    pending.setInterval(0);
    connect(&pending, &QTimer::timeout, this, [this] {
        if (this->view->isVisible())
            fitNow();
    });
    // The last section would otherwise take all the room and hide where a
    // column ends.
    view->header()->setStretchLastSection(false);
    view->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    // Rows that come into view may hold wider texts than those on show.
    connect(view, &QTreeView::expanded, this, &ColumnFitter::scheduleFit);
    connect(view, &QTreeView::collapsed, this, &ColumnFitter::scheduleFit);
    // The sorted section's title needs room for the arrow.
    connect(view->header(), &QHeaderView::sortIndicatorChanged, this, &ColumnFitter::scheduleFit);
    // The header reports every resize, the fitter's own too: those are told
    // apart by the flag set while it sizes.
    connect(view->header(), &QHeaderView::sectionResized, this,
            [this](int section, int, int size) { keepSize(section, size); });
    // The tree view answers a double click on a divider by sizing the section
    // to the rows on show, which would be kept like a drag; it was connected
    // when the view was made, so it has done that when this runs.
    connect(view->header(), &QHeaderView::sectionHandleDoubleClicked, this,
            &ColumnFitter::fitAgain);
}

void ColumnFitter::watchModel(QAbstractItemModel* model)
{
    if (model) {
        connect(model, &QAbstractItemModel::modelReset, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::rowsInserted, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::dataChanged, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::headerDataChanged, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::columnsInserted, this, &ColumnFitter::scheduleFit);
        connect(model, &QAbstractItemModel::columnsRemoved, this, &ColumnFitter::scheduleFit);
    }
    scheduleFit();
}

void ColumnFitter::scheduleFit()
{
    stale = true;
    // A hidden view is measured when it is shown.
    if (view->isVisible())
        pending.start();
}

void ColumnFitter::fitNow()
{
    pending.stop();
    QHeaderView* header = view->header();
    const int count = header->count();
    needs.assign(std::size_t(count), 0);
    // Asked through the base class, where it is public; the tree view's own
    // adds the indentation of the first column.
    const QAbstractItemView* rows = view;
    if (view->model()) {
        for (int c = 0; c < count; ++c) {
            if (header->isSectionHidden(c))
                continue;
            needs[std::size_t(c)] = std::max(
                {titleWidth(header, c), rows->sizeHintForColumn(c), header->minimumSectionSize()});
        }
    }
    stale = false;
    applyWidths();
}

void ColumnFitter::applyWidths()
{
    QHeaderView* header = view->header();
    if (int(needs.size()) != header->count()) {
        scheduleFit();
        return;
    }
    std::vector<int> wanted = needs;
    std::vector<bool> kept(needs.size(), false);
    for (std::size_t c = 0; c < needs.size() && c < playerWidths.size(); ++c) {
        if (playerWidths[c] > 0 && needs[c] > 0) {
            wanted[c] = playerWidths[c];
            kept[c] = true;
        }
    }
    const std::vector<int> widths = sectionWidths(wanted, kept, view->viewport()->width());
    const QScopedValueRollback<bool> own(applying, true);
    for (int c = 0; c < header->count(); ++c) {
        const int width = widths[std::size_t(c)];
        if (width > 0 && header->sectionSize(c) != width)
            header->resizeSection(c, width);
    }
}

void ColumnFitter::keepSize(int section, int size)
{
    if (applying || size <= 0 || section < 0 || view->header()->isSectionHidden(section))
        return;
    if (std::size_t(section) >= playerWidths.size())
        playerWidths.resize(std::size_t(section) + 1, 0);
    playerWidths[std::size_t(section)] = size;
    // The room the player took or gave back is shared out anew.
    if (!stale)
        applyWidths();
}

void ColumnFitter::fitAgain(int section)
{
    if (section >= 0 && std::size_t(section) < playerWidths.size())
        playerWidths[std::size_t(section)] = 0;
    if (!stale)
        applyWidths();
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // While the view is destroyed it is a tree view no more (its children,
    // the viewport among them, go last): nothing of it may be called then.
    if (!qobject_cast<QTreeView*>(view))
        return QObject::eventFilter(watched, event);
    if (watched == view) {
        switch (event->type()) {
        case QEvent::Show:
            if (stale)
                fitNow();
            break;
        case QEvent::StyleChange:
        case QEvent::FontChange:
            scheduleFit();
            break;
        default:
            break;
        }
    } else if (watched == view->viewport() && event->type() == QEvent::Resize) {
        if (!stale)
            applyWidths();
    }
    return QObject::eventFilter(watched, event);
}
