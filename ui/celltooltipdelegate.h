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

    // A tool tip that shows text exactly as it stands. Qt takes a tool tip for
    // rich text whenever it looks like markup, and names from the log can be
    // markup: an image in one makes the tip read the file it names.
    static QString plainToolTip(const QString& text);

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
