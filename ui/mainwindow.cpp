#include "mainwindow.h"

#include "ui_mainwindow.h"

#include "clientconfig.h"
#include "configdialog.h"
#include "formulawidget.h"
#include "fvupdater.h"
#include "overlaywidget.h"
#include "parser.h"
#include "startfile.h"
#include "tabwidget.h"
#include "theme.h"
#include "viewtype.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QStatusBar>
#include <QString>
#include <QTextStream>
#include <QUrl>

#include <iostream>

namespace {

// The settings object applies the stored theme as it is built.
ClientConfig* themedConfig()
{
    Theme::install();
    return new ClientConfig;
}

// Keeps what the settings store has to tell in the status bar, beside the
// messages of the reads, which would replace it: a store set aside, one that
// may not be read, a save that failed. The paths are the player's, shown as
// text.
void showStoreNotices(QStatusBar* bar)
{
    auto* notice = new QLabel(bar);
    notice->setObjectName(QStringLiteral("storeNotice"));
    notice->setTextFormat(Qt::PlainText);
    // Over lines of its own rather than pushing the read's message away.
    notice->setWordWrap(true);
    bar->addPermanentWidget(notice);
    const auto show = [notice](const QString& text) {
        notice->setText(text);
        notice->setToolTip(text);
        notice->setVisible(!text.isEmpty());
    };
    show(ClientConfig::storeNotice());
    ClientConfig::setStoreNoticeListener(show);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui_MainWindow), currentCombat(nullptr), parser(nullptr),
      previousParser(nullptr), config(themedConfig()), graphMaximum(0), graphMode(0),
      progressTimer(nullptr), progressDelay(nullptr), overlay(nullptr), noCombatsBox(nullptr),
      noCombatsBoxShown(false), freshFile(true), formulaWidget(nullptr)
{
    ui->setupUi(this);
    // The form's size, as long as the screen holds it.
    if (const QScreen* shownOn = screen())
        resize(size().boundedTo(shownOn->availableGeometry().size()));
    ui->menuBar->setNativeMenuBar(false);
    ui->statusBar->showMessage(tr("Fraymeter started."));
    showStoreNotices(ui->statusBar);

    ui->graphView->hide();
    ui->graphMaxSlider->hide();
    setupGraph();

    ui->actionShow_Damage_Heal->setChecked(true);

    connect(&reloadTimer, &QTimer::timeout, this, &MainWindow::on_actionReload_triggered);
    if (config->autoUpdate()) {
        reloadTimer.setInterval(config->autoUpdateIntervalMSec());
        reloadTimer.start();
    }

    if (config->graphActivated()) {
        ui->actionView_Graphs->setChecked(true);
        on_actionView_Graphs_toggled(config->graphActivated());
    }
    if (config->graphMode() != graphMode)
        setGraphMode(config->graphMode());

    progressTimer = new QTimer;
    progressTimer->setInterval(100);
    connect(progressTimer, &QTimer::timeout, this, &MainWindow::updateProgress);
    progressDelay = new QTimer(this);
    progressDelay->setObjectName(QStringLiteral("progressDelay"));
    progressDelay->setSingleShot(true);
    progressDelay->setInterval(300);
    connect(progressDelay, &QTimer::timeout, this, [this] { setProgressDrawn(true); });
    // Fully transparent, an enabled effect draws nothing of the bar.
    auto* undrawn = new QGraphicsOpacityEffect(ui->progressBar);
    undrawn->setOpacity(0);
    ui->progressBar->setGraphicsEffect(undrawn);
    // A child, so that a test can follow the reads; it is a member, destroyed
    // (and so taken off the children) before the widget's children go.
    parserKeeper.setParent(this);
    parserKeeper.setObjectName(QStringLiteral("parserKeeper"));
    // A replaced parser's reads end here too; only the current one's are handled.
    connect(&parserKeeper, &ParserKeeper::jobEnded, this, [this](Parser* ended) {
        if (ended == parser)
            onParserFinished();
    });

    createViews();

    QAbstractItemModel* entries = ui->fightComboBox->model();
    connect(entries, &QAbstractItemModel::rowsInserted, this, &MainWindow::fitFightList);
    connect(entries, &QAbstractItemModel::rowsRemoved, this, &MainWindow::fitFightList);
    connect(entries, &QAbstractItemModel::dataChanged, this, &MainWindow::fitFightList);
    connect(entries, &QAbstractItemModel::modelReset, this, &MainWindow::fitFightList);

    if (config->autoCheckForUpdates())
        QTimer::singleShot(1000, FvUpdater::Instance(), &FvUpdater::CheckForUpdatesSilent);

    const StartFile start = chooseStartFile(
        QCoreApplication::arguments(), QCoreApplication::applicationFilePath(),
        config->autoLoadLastFileOnStart(), config->autoDetectCombatLog(), config->lastFile());
    if (!start.detectedName.isEmpty())
        std::cout << "using auto detected CombatLog: " << start.detectedName.toStdString()
                  << std::endl;
    if (start.open) {
        logPath = start.path;
        QTimer::singleShot(50, this, &MainWindow::openFile);
    }

    ui->progressBar->setRange(0, config->maxImportSize());
    ui->progressBar->hide();

    if (config->autoUpdate())
        ui->actionAuto_Reload->setChecked(true);
    if (config->overlayShown())
        ui->actionShow_Overlay->setChecked(true);
}

MainWindow::~MainWindow()
{
    // The notice's label goes with the status bar.
    ClientConfig::setStoreNoticeListener(nullptr);
    // The views and secondary windows still paint while the widget tree goes
    // away after this body; none may then refer to a combat deleted here.
    setShownCombat(nullptr, nullptr);
    showInViews();
    deleteSecondaryWindows();
    // A job may still read with any of our parsers, and with config.
    parserKeeper.retire(parser);
    parserKeeper.retire(previousParser);
    parser = nullptr;
    previousParser = nullptr;
    parserKeeper.waitAndDeleteAll();
    delete config;
    delete progressTimer;
    delete ui;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    QCoreApplication::exit(0);
    event->accept();
}

void MainWindow::on_actionExit_triggered()
{
    close();
    QCoreApplication::exit(0);
}

void MainWindow::on_actionVisit_Feedback_Support_Page_triggered()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://fraymeter.example/")));
}

void MainWindow::on_actionAbout_Fraymeter_triggered()
{
    QString text;
    QTextStream stream(&text);
    stream << "Fraymeter"
           << "\n\n"
           << "Version " << QCoreApplication::applicationVersion() << "\n"
           << "Qt Version: " << QT_VERSION_STR << "\n";
    stream.flush();
    QMessageBox::about(this, tr("About"), text);
}

void MainWindow::on_actionCheck_for_Updates_triggered()
{
    FvUpdater::Instance()->CheckForUpdatesNotSilent();
}

void MainWindow::on_actionView_Graphs_toggled(bool on)
{
    config->setGraphActivated(on);
    if (on) {
        ui->graphView->show();
        ui->graphMaxSlider->show();
        updateGraph(currentAbilityComponent());
    } else {
        ui->graphView->hide();
        ui->graphMaxSlider->hide();
    }
}

void MainWindow::on_actionAuto_Reload_toggled(bool on)
{
    config->setAutoUpdate(on);
    if (on) {
        reloadTimer.setInterval(config->autoUpdateIntervalMSec());
        reloadTimer.start();
    } else {
        reloadTimer.stop();
    }
}

void MainWindow::on_actionSettings_triggered()
{
    auto* dialog = new ConfigDialog(config, this);
    connect(dialog, &QDialog::finished, this, &MainWindow::onConfigChanged);
    if (overlay)
        connect(dialog, &ConfigDialog::onOverlayAlpha_changed, overlay,
                &OverlayWidget::setBackgroundAlpha);
    dialog->show();
}

void MainWindow::on_actionShow_Overlay_toggled(bool on)
{
    config->setOverlayShown(on);
    if (on) {
        if (overlay)
            return;
        overlay = new OverlayWidget(currentCombat, config, nullptr, shownParser);
        overlay->show();
    } else if (overlay) {
        overlay->hide();
        overlay->deleteLater();
        overlay = nullptr;
    }
}

void MainWindow::on_actionFormulaTest_triggered()
{
    delete formulaWidget;
    formulaWidget = new FormulaWidget(currentCombat, nullptr, shownParser);
    formulaWidget->show();
}

void MainWindow::createViews()
{
    const QString titles[] = {tr("Overview"), tr("Damage"), tr("Healing"), tr("Damage Taken"),
                              tr("Healing Received")};
    for (int type = ViewType::Overview; type <= ViewType::HealingReceived; ++type) {
        auto* tab = new TabWidget(type, nullptr);
        tabs.push_back(tab);
        ui->tabWidget->addTab(tab, titles[type]);
    }
    for (TabWidget* tab : tabs)
        connect(tab, &TabWidget::onTreeViewSelectionChanged, this,
                &MainWindow::onTreeViewSelectionChanged);
}

void MainWindow::showInViews()
{
    for (TabWidget* tab : tabs)
        tab->setCombat(currentCombat, shownParser);
}

void MainWindow::reloadViews()
{
    for (TabWidget* tab : tabs)
        tab->reloadCombat();
}

void MainWindow::deleteSecondaryWindows()
{
    if (formulaWidget) {
        formulaWidget->close();
        delete formulaWidget;
        formulaWidget = nullptr;
    }
    if (overlay) {
        overlay->close();
        delete overlay;
        overlay = nullptr;
    }
}
