/*
 * Sorts the overview table on the value each cell holds in Qt::UserRole + 1. Two doubles compare
 * by value, with NaN placed last in either order and NaN ties broken by the column-0 name. Two
 * strings compare without regard to case, and any other pair falls back to the base comparison.
 */
#include "overviewproxymodel.h"

#include <cmath>

OverviewProxyModel::OverviewProxyModel(QObject* parent) : QSortFilterProxyModel(parent)
{
    setSortCaseSensitivity(Qt::CaseInsensitive);
    setSortRole(Qt::UserRole + 1);
}

QString OverviewProxyModel::nameOf(const QModelIndex& cell) const
{
    return cell.sibling(cell.row(), 0).data(sortRole()).toString();
}

bool OverviewProxyModel::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const QVariant l = left.data(sortRole());
    const QVariant r = right.data(sortRole());
    if (l.userType() == QMetaType::Double && r.userType() == QMetaType::Double) {
        const double a = l.toDouble();
        const double b = r.toDouble();
        const bool aNumber = !std::isnan(a);
        const bool bNumber = !std::isnan(b);
        if (aNumber && bNumber)
            return a < b;
        // The view reverses this order for a descending sort; rows without a
        // number are placed so that they end up last either way.
        const bool descending = sortOrder() == Qt::DescendingOrder;
        // Ascending, NaN against 5 returns false and 5 against NaN returns true, so 5 comes first.
        // Descending returns the opposite, which the view then reverses.
        if (aNumber != bNumber)
            return descending ? !aNumber : aNumber;
        const int byName = nameOf(left).compare(nameOf(right), sortCaseSensitivity());
        return descending ? byName > 0 : byName < 0;
    }
    if (l.userType() == QMetaType::QString && r.userType() == QMetaType::QString)
        return l.toString().compare(r.toString(), sortCaseSensitivity()) < 0;
    return QSortFilterProxyModel::lessThan(left, right);
}
