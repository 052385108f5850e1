/*
 * Decides whether a cell's text is cut off by comparing its width with the style's text rectangle
 * less a margin on each side. On a tool-tip event for such a cell, when the model gives no tool
 * tip of its own, it shows the whole display text as one plain line; every other help event goes
 * to the standard delegate.
 */
#include "celltooltipdelegate.h"

#include "plaintooltip.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

bool CellToolTipDelegate::isElided(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    // The option is copied and filled for this index, so that the text, font and widget measured
    // are those of the cell itself.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    if (cell.text.isEmpty())
        return false;
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &cell, widget);
    // The margin the style keeps on either side of a cell's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // For example, a 120-pixel text in a 118-pixel text rectangle with a 2-pixel margin gets 114
    // pixels of room, so it counts as elided.
    return cell.fontMetrics.horizontalAdvance(cell.text) > textRect.width() - 2 * margin;
}

bool CellToolTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                    const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event && event->type() == QEvent::ToolTip && index.isValid() &&
        !index.data(Qt::ToolTipRole).isValid() && isElided(option, index)) {
        QToolTip::showText(event->globalPos(),
                           PlainToolTip::oneLine(index.data(Qt::DisplayRole).toString()), view,
                           option.rect);
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}
