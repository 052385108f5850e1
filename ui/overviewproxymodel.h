#pragma once
// The sorting proxy of the overview table. It sorts on the raw sort key in
// Qt::UserRole + 1: numbers by value, names by their text without regard to
// case. A cell whose number is not a number (a percentage of a zero sum)
// stays below every cell that has one, in either order, and such cells
// follow each other by name.

#include "combatextent.h"

#include <QSortFilterProxyModel>

class OverviewProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
public:
    explicit OverviewProxyModel(QObject* parent = nullptr);

    // What the rows were made from.
    CombatExtent madeFrom;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString nameOf(const QModelIndex& cell) const;
};
