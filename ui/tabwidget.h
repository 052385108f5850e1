#pragma once
// One result view of the main window: a tree view that shows the selected
// combat either as the overview table (one row per player under a "Team" row,
// with online record marks) or as one of the four ability trees. It re-emits
// the view's current-row changes for the graph.
//
// Every read of the combat goes through the lock of the parser that owns it
// (ParserLock), so setCombat and reloadCombat must never be called while the
// caller holds that lock.

#include "abilitycomponentmetatype.h"
#include "viewtype.h"

#include <QModelIndex>
#include <QPixmap>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

class AbilityComposite;
class ColumnFitter;
class Combat;
class Parser;
class QAbstractItemModel;
class QSortFilterProxyModel;
class QStandardItem;
class QTreeView;
class Ui_TabWidget;
struct DPSInfo;

// A number cell of the overview: English text with the given decimals, right
// aligned, the node in Qt::UserRole and the value itself as the sort key.
QStandardItem* createNumberItem(double value, AbilityComponent* component, int precision);

class TabWidget : public QWidget
{
    Q_OBJECT
public:
    explicit TabWidget(int viewType, QWidget* parent = nullptr);
    ~TabWidget() override;

    // Shows a combat. parser is the one whose combat list holds it: its lock
    // guards every read, since a reload may extend the combat meanwhile. It
    // may be null only for a combat that no read extends. A null combat
    // clears the view, so that nothing refers to a combat about to go away.
    void setCombat(Combat* combat, const Parser* parser = nullptr);

    QTreeView* treeView() const;
    QAbstractItemModel* model() const;
    // The overview model of the combat shown; the caller owns it.
    QSortFilterProxyModel* createOverviewModel();
    // 10 x 10 pixels: left half green for a new CLR record, right half blue
    // for a new RYX record, transparent otherwise.
    static QPixmap recordMarkPixmap(const DPSInfo& info, double dps);

    int viewType() const { return type; }
    Combat* combat() const { return shownCombat; }

signals:
    void onTreeViewSelectionChanged(QModelIndex current, QModelIndex previous);

public slots:
    void onCurrentChanged(QModelIndex current, QModelIndex previous);
    void reloadCombat();

private:
    void showModel(QAbstractItemModel* newModel);
    // Brings the overview shown up to date in place (when onlyWhenChanged,
    // only if a read added to its combat); false when there is none.
    bool refreshOverview(bool onlyWhenChanged);
    void clearView();
    void deleteTeamNode();
    // The magnitude of an engine node as it sums it, from the sums of the
    // nodes below it that no hit has reached since, and of a node of leaves
    // from its sum so far and the leaves added since; the caller holds the
    // parser's lock.
    double categoryMagnitude(const AbilityComponent* node);

    Ui_TabWidget* ui;
    QAbstractItemModel* shownModel = nullptr;
    Combat* shownCombat = nullptr;
    int type;
    // The overview's top row: its child list borrows the players' nodes.
    AbilityComposite* teamNode = nullptr;
    const Parser* parser = nullptr;
    // Keeps the columns as wide as their texts; a child of the tree view.
    ColumnFitter* fitter = nullptr;
    // The overview's sums of the combat, by category node, with the node's
    // version when summed; they hold while the exclusion settings do.
    struct Sum
    {
        std::uint64_t version = 0;
        double magnitude = 0;
        // A node of leaves: how many were summed and the last of them.
        std::size_t leaves = 0;
        const AbilityComponent* last = nullptr;
        // A node of composites: each child's sum, and the node's touches()
        // then, so that only the children hits went to since are summed again.
        std::vector<double> parts;
        std::uint64_t touches = 0;
    };
    std::unordered_map<const AbilityComponent*, Sum> sums;
    const Combat* sumsOf = nullptr;
    std::pair<bool, bool> sumsSettings{false, false};
};
