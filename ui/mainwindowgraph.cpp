#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "abilitycomponent.h"
#include "abilitytreemodel.h"
#include "clientconfig.h"
#include "combat.h"
#include "entity.h"
#include "graphseries.h"
#include "legendwrap.h"
#include "parserlock.h"
#include "tabwidget.h"
#include "viewtype.h"

#include <QApplication>
#include <QPalette>
#include <QTreeView>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The modes in the order of their actions.
constexpr int kGraphModeCount = 6;

// The y axis's ticks on a plot with room for all: the ticker's own default.
constexpr int kMostYTicks = 5;

// One curve worked out under the parser's lock and drawn after it is released.
struct PlotCurve
{
    GraphCurve curve;
    QString name;
    QString colourKey;
};

// What a curve's colour is kept by from one drawing of a combat to the next:
// the row's entity as the log names it (two players may show the same name),
// or, for an ability, its names. The caller holds the parser's lock.
QString colourKey(const AbilityComponent* child, bool incoming)
{
    const NamedObject* object = AbilityTreeModel::rowObject(child, incoming);
    if (!object)
        return QString();
    if (const auto* entity = dynamic_cast<const Entity*>(object))
        return QStringLiteral("entity %1 ").arg(entity->number) +
               QString::fromStdString(entity->internalName());
    return QStringLiteral("row ") + QString::fromStdString(object->internalName()) + '\n' +
           QString::fromStdString(object->name());
}

} // namespace

void MainWindow::setupGraph()
{
    // The legend lives in a plot of its own below this one (LegendWrap).
    QCPLegend* legend = ui->graphLegend->legend;
    QFont legendFont = font();
    legendFont.setPointSize(8);
    legend->setFont(legendFont);
    legend->setColumnSpacing(0);
    legend->setRowSpacing(0);
    // An icon no higher than the text keeps the rows of a long legend close.
    legend->setIconSize(20, 10);
    legend->setBorderPen(QPen(Qt::transparent));
    legendWrap = new LegendWrap(ui->graphView, ui->graphLegendArea);
    // The ticker asks for a step of range / tick count and rounds it to 1, 2,
    // 2.5 or 5 times a power of ten, up to 1.5 times smaller: as many ticks as
    // keep that worst case a label's height apart. Known only once the plot is
    // laid out, so a change is drawn by one more replot.
    QCustomPlot* plot = ui->graphView;
    connect(plot, &QCustomPlot::afterReplot, this, [plot] {
        const int labelHeight = QFontMetrics(plot->yAxis->tickLabelFont()).height();
        const int count =
            std::clamp(int(plot->axisRect()->height() / (1.5 * labelHeight)), 1, kMostYTicks);
        if (plot->yAxis->ticker()->tickCount() != count) {
            plot->yAxis->ticker()->setTickCount(count);
            plot->replot(QCustomPlot::rpQueuedReplot);
        }
    });
    // The plot's own minimum is that of its layout; taken by the window at its
    // next re-polish, a wide one would widen the window past the screen.
    plot->setMinimumWidth(160);

    // A box layout gives a row its stretch even when everything in it is
    // hidden: with the graphs off, their row would stay an empty band.
    const auto shareHeight = [this](bool graphsOn) {
        ui->verticalLayout->setStretch(ui->verticalLayout->indexOf(ui->horizontalLayout_2),
                                       graphsOn ? 1 : 0);
    };
    shareHeight(ui->actionView_Graphs->isChecked());
    connect(ui->actionView_Graphs, &QAction::toggled, this, shareHeight);
}

void MainWindow::refreshGraph()
{
    if (ui->actionView_Graphs->isChecked())
        updateGraph(currentAbilityComponent());
}

AbilityComponent* MainWindow::currentAbilityComponent()
{
    auto* tab = qobject_cast<TabWidget*>(ui->tabWidget->currentWidget());
    if (!tab)
        return nullptr;
    QAbstractItemModel* model = tab->model();
    if (!model)
        return nullptr;
    QModelIndex index = tab->treeView()->currentIndex();
    if (!index.isValid())
        index = model->index(0, 0);
    return index.data(Qt::UserRole).value<AbilityComponent*>();
}

void MainWindow::onTreeViewSelectionChanged(QModelIndex current, QModelIndex previous)
{
    Q_UNUSED(previous);
    if (!ui->actionView_Graphs->isChecked())
        return;
    updateGraph(current.isValid() ? current.data(Qt::UserRole).value<AbilityComponent*>()
                                  : nullptr);
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    Q_UNUSED(index);
    refreshGraph();
}

void MainWindow::updateGraph(AbilityComponent* component)
{
    if (!ui->actionView_Graphs->isChecked())
        return;
    QCustomPlot* plot = ui->graphView;
    plot->clearGraphs();

    const QPalette palette = QApplication::palette();
    const QColor& window = palette.color(QPalette::Window);
    const QColor& text = palette.color(QPalette::WindowText);
    plot->setBackground(QBrush(window));
    ui->graphLegend->setBackground(QBrush(window));
    ui->graphLegend->legend->setBrush(QBrush(window));
    ui->graphLegend->legend->setTextColor(text);
    for (QCPAxis* axis : {plot->xAxis, plot->yAxis}) {
        axis->setBasePen(QPen(text));
        axis->setTickPen(QPen(text));
        axis->setSubTickPen(QPen(text));
        axis->setTickLabelColor(text);
    }

    const Parser* owner = component ? shownParser : nullptr;
    if (!owner) {
        showEmptyGraph();
        return;
    }

    const int page = ui->tabWidget->currentIndex();
    const bool incoming = ViewType::isIncoming(page);
    const bool acronyms = config->abilityAcronyms();
    std::vector<PlotCurve> curves;
    int buckets = 0;
    bool childless = false;
    {
        // The worker may be extending this combat: every node, hit and time
        // read below is guarded, and nothing read here is kept beyond the lock.
        ParserLock lock(*owner);
        AbilityComponent* root = component;
        const AbilityComponent* only = nullptr;
        if (page == ViewType::Overview && component->level() == 1 && component->parent()) {
            root = component->parent();
            only = component;
        }
        const std::vector<AbilityComponent*> children =
            static_cast<const AbilityComponent*>(root)->children();
        childless = children.empty();
        const MTime start = currentCombat->startTime;
        const MTime end = currentCombat->endTime;
        buckets = graphBucketCount(start, end);
        std::vector<Hit*> hits;
        for (const AbilityComponent* child : children) {
            if (only && child != only)
                continue;
            hits.clear();
            child->collectHits(hits, true);
            if (hits.empty())
                continue;
            curves.push_back({graphCurve(static_cast<GraphMode>(graphMode), hits, start, end),
                              QString::fromStdString(
                                  AbilityTreeModel::displayName(child, config, incoming, acronyms)),
                              colourKey(child, incoming)});
        }
    }
    if (childless) {
        std::cout << "end" << std::flush;
        // The curves drawn before belong to another node, or to another
        // combat (one without hits has no rows): they must not stay on show.
        showEmptyGraph();
        return;
    }

    graphMaximum = 0;
    QVector<double> keys(buckets);
    for (int k = 0; k < buckets; ++k)
        keys[k] = k;
    const bool dark = config->darkTheme();
    if (graphColoursCombat != currentCombat || graphColoursParser != owner) {
        graphColours.clear();
        graphColoursCombat = currentCombat;
        graphColoursParser = owner;
    }
    std::vector<QString> colourKeys;
    colourKeys.reserve(curves.size());
    for (const PlotCurve& curve : curves)
        colourKeys.push_back(curve.colourKey);
    const std::vector<int> colours = graphColourIndices(colourKeys, graphColours);
    for (std::size_t i = 0; i < curves.size(); ++i) {
        const GraphCurve& curve = curves[i].curve;
        QCPGraph* graph = plot->addGraph();
        graph->setData(keys, QVector<double>(curve.values.begin(), curve.values.end()), true);
        graph->setPen(QPen(graphColorOn(colours[i], dark, window)));
        graph->setName(curves[i].name);
        if (curve.maximum > graphMaximum)
            graphMaximum = curve.maximum;
    }
    plot->xAxis->setRange(0, buckets);
    setGraphYRange(ui->graphMaxSlider->value());
    legendWrap->relayout();
    replotIfDrawable(plot);
}

void MainWindow::showEmptyGraph()
{
    QCustomPlot* plot = ui->graphView;
    plot->clearGraphs();
    // The slider scales the axis by the maximum: none is drawn.
    graphMaximum = 0;
    plot->addGraph()->setName(tr("Nothing to show"));
    plot->xAxis->setRange(0, 1);
    plot->yAxis->setRange(0, 1);
    legendWrap->relayout();
    replotIfDrawable(plot);
}

void MainWindow::setGraphYRange(int sliderValue)
{
    const double top = sliderValue * graphMaximum / 100.0;
    // A drawing of nothing but zeros has no scale of its own; the axis would
    // otherwise keep the range of the previous drawing.
    ui->graphView->yAxis->setRange(0, top > 0 && std::isfinite(top) ? top : 1.0);
}

void MainWindow::on_graphMaxSlider_valueChanged(int value)
{
    setGraphYRange(value);
    replotIfDrawable(ui->graphView);
}

void MainWindow::setGraphMode(int mode)
{
    // A stored mode outside the six would leave no mode action switched on.
    if (mode < 0 || mode >= kGraphModeCount)
        mode = static_cast<int>(GraphMode::DamageAndHeal);
    graphMode = mode;
    config->setGraphMode(mode);
    QAction* const actions[kGraphModeCount] = {
        ui->actionShow_Damage_Heal,    ui->actionDPS_HPS, ui->actionBasedamage_and_heal,
        ui->actionBaseDPS_and_BaseHPS, ui->actionDebuff,  ui->actionAttacks};
    // Switching the actions emits toggled, which two mode slots listen to.
    switchingGraphMode = true;
    for (int i = 0; i < kGraphModeCount; ++i)
        actions[i]->setChecked(i == mode);
    switchingGraphMode = false;
    updateGraph(currentAbilityComponent());
}

void MainWindow::graphModeActionSwitched(int mode, bool on)
{
    if (switchingGraphMode)
        return;
    if (on) {
        if (graphMode != mode)
            setGraphMode(mode);
        return;
    }
    // Switching the current mode off returns to mode 0; switching mode 0's own
    // action off switches it on again, so that one mode is always on.
    if (graphMode != 0 || mode == 0)
        setGraphMode(0);
}

void MainWindow::on_actionShow_Damage_Heal_toggled(bool on)
{
    graphModeActionSwitched(0, on);
}

void MainWindow::on_actionDPS_HPS_toggled(bool on)
{
    graphModeActionSwitched(1, on);
}

void MainWindow::on_actionBasedamage_and_heal_triggered(bool on)
{
    graphModeActionSwitched(2, on);
}

void MainWindow::on_actionBaseDPS_and_BaseHPS_triggered(bool on)
{
    graphModeActionSwitched(3, on);
}

void MainWindow::on_actionDebuff_triggered(bool on)
{
    graphModeActionSwitched(4, on);
}

void MainWindow::on_actionAttacks_triggered(bool on)
{
    graphModeActionSwitched(5, on);
}
