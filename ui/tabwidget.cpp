#include "tabwidget.h"

#include "abilitycomposite.h"
#include "abilitytreemodel.h"
#include "celltooltipdelegate.h"
#include "columnfitter.h"
#include "dovrel.h"
#include "ui_tabwidget.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTreeView>

TabWidget::TabWidget(int viewType, QWidget* parent)
    : QWidget(parent), ui(new Ui_TabWidget), type(viewType)
{
    qRegisterMetaType<AbilityComponent*>("AbilityComponent*");
    ui->setupUi(this);
    ui->treeView->setItemDelegate(new CellToolTipDelegate(ui->treeView));
    fitter = new ColumnFitter(ui->treeView);
    if (type == ViewType::Overview) {
        // Every answer of the record service rebuilds the table, so the marks
        // fill in one player after another.
        connect(Dovrel::instance(), &Dovrel::informationReceived, this, &TabWidget::reloadCombat);
    }
}

TabWidget::~TabWidget()
{
    clearView();
    delete ui;
}

QTreeView* TabWidget::treeView() const
{
    return ui->treeView;
}

QAbstractItemModel* TabWidget::model() const
{
    return shownModel;
}

void TabWidget::setCombat(Combat* combat, const Parser* owner)
{
    const bool sameCombat = combat == shownCombat && owner == parser;
    if (!sameCombat)
        sums.clear();
    shownCombat = combat;
    parser = owner;
    if (!combat) {
        // The combat is about to go away with its parser: nothing may still
        // point into it.
        clearView();
        update();
        return;
    }
    if (type == ViewType::Overview) {
        // The same combat again keeps the user's sort and selected row.
        if (!sameCombat || !refreshOverview(true))
            showModel(createOverviewModel());
    } else {
        auto* tree = qobject_cast<AbilityTreeModel*>(shownModel);
        if (tree && tree->shownCombat() == combat && tree->parser() == owner)
            tree->reloadIfChanged();
        else
            showModel(new AbilityTreeModel(combat, type, owner));
    }
    update();
}

void TabWidget::showModel(QAbstractItemModel* newModel)
{
    QTreeView* view = ui->treeView;
    QItemSelectionModel* previousSelection = view->selectionModel();
    QAbstractItemModel* previousModel = shownModel;
    if (previousSelection)
        previousSelection->reset();
    // Set before the first model's sections exist (later calls change
    // nothing): a larger minimum resizes sections, and the fitter takes every
    // resize but its own for the player's.
    view->header()->setMinimumSectionSize(70);
    // The player may size a column; the fitter sizes the others.
    view->header()->setSectionResizeMode(QHeaderView::Interactive);
    view->setModel(newModel);
    shownModel = newModel;
    view->setSortingEnabled(true);
    view->expandToDepth(0);
    view->sortByColumn(2, Qt::DescendingOrder);
    // A number cut at its left edge reads as another number: columns take
    // the width of their texts (the fitter shares out what room is left, or
    // the view scrolls), and a text that still does not fit shows "…".
    view->setTextElideMode(Qt::ElideRight);
    fitter->watchModel(newModel);
    view->setAlternatingRowColors(true);
    delete previousSelection;
    delete previousModel;
    if (view->selectionModel())
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TabWidget::onCurrentChanged);
}

void TabWidget::clearView()
{
    QTreeView* view = ui->treeView;
    QItemSelectionModel* previousSelection = view->selectionModel();
    view->setModel(nullptr);
    delete previousSelection;
    delete shownModel;
    shownModel = nullptr;
    deleteTeamNode();
    sums.clear();
    sumsOf = nullptr;
}

void TabWidget::deleteTeamNode()
{
    if (!teamNode)
        return;
    // The players' nodes it lists belong to their combat.
    teamNode->childNodes.clear();
    delete teamNode;
    teamNode = nullptr;
}

void TabWidget::onCurrentChanged(QModelIndex current, QModelIndex previous)
{
    emit onTreeViewSelectionChanged(current, previous);
}

void TabWidget::reloadCombat()
{
    if (type == ViewType::Overview) {
        // Settings and record marks change the rows of a combat that did not.
        if (shownCombat && !refreshOverview(false))
            setCombat(shownCombat, parser);
    } else if (auto* tree = qobject_cast<AbilityTreeModel*>(shownModel)) {
        tree->reload();
    }
    update();
}
