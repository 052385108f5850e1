#pragma once
// The item delegate of the result views: draws cells as the standard delegate
// does, and gives a cell whose text does not fit its column (and is therefore
// elided) its whole text as a tool tip, unless the model has a tool tip of its
// own for it. The text is shown as it stands, never as markup.

#include <QStyledItemDelegate>

class CellToolTipDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Whether the cell's display text is wider than the room the style gives
    // it in option.rect.
    bool isElided(const QStyleOptionViewItem& option, const QModelIndex& index) const;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
