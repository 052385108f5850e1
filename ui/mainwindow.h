#pragma once
// The program's one main window: it owns the settings store, the log reader of
// the shown log and the result views, reads the log on the thread pool, lists
// its combats newest first and shows the selected one. Its implementation is
// split by concern: start-up and toggles (mainwindow.cpp), reading and the
// fight list (mainwindowreading.cpp), the graph (mainwindowgraph.cpp), and
// copy, extract and upload (mainwindowcombat.cpp).

#include <QMainWindow>
#include <QModelIndex>
#include <QNetworkAccessManager>
#include <QString>
#include <QTimer>

#include "fightlist.h"

#include <map>
#include <vector>

class AbilityComponent;
class ClientConfig;
class Combat;
class FormulaWidget;
class LegendWrap;
class OverlayWidget;
class Parser;
class ParserRun;
class QCloseEvent;
class QMessageBox;
class QNetworkReply;
class TabWidget;
class Ui_MainWindow;
struct CombatBytes;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void refreshGraph();
    void updateGraph(AbilityComponent* component);
    void setGraphMode(int mode);
    AbilityComponent* currentAbilityComponent();
    void updateTabs();
    void setInputsEnabled(bool enabled);

protected:
    void closeEvent(QCloseEvent* event) override;

public slots:
    void onTreeViewSelectionChanged(QModelIndex current, QModelIndex previous);
    void onConfigChanged();
    void updateProgress();
    void openFile();
    void on_actionOpen_triggered();
    void on_actionExit_triggered();
    void on_fightComboBox_currentIndexChanged(int index);
    void on_actionReload_triggered();
    void on_actionVisit_Feedback_Support_Page_triggered();
    void on_actionAbout_Fraymeter_triggered();
    void on_actionCheck_for_Updates_triggered();
    void on_actionView_Graphs_toggled(bool on);
    void on_actionShow_Damage_Heal_toggled(bool on);
    void on_actionDPS_HPS_toggled(bool on);
    void on_tabWidget_currentChanged(int index);
    void on_actionCopy_Summary_triggered();
    void on_actionSettings_triggered();
    void on_actionExtract_Combat_triggered();
    void on_actionUpload_triggered();
    void on_actionUpload_triggered(bool notification);
    void on_actionDebuff_triggered(bool on);
    void on_actionBasedamage_and_heal_triggered(bool on);
    void on_actionBaseDPS_and_BaseHPS_triggered(bool on);
    void on_actionAttacks_triggered(bool on);
    void on_actionFormulaTest_triggered();
    void onParserFinished();
    void on_actionAuto_Reload_toggled(bool on);
    void on_graphMaxSlider_valueChanged(int value);
    void on_actionShow_Overlay_toggled(bool on);
    void on_messageBox_closed();

private:
    Ui_MainWindow* ui;
    Combat* currentCombat;
    QString logPath;
    Parser* parser;
    Parser* previousParser;
    ClientConfig* config;
    double graphMaximum;
    int graphMode;
    QTimer reloadTimer;
    std::vector<TabWidget*> tabs;
    ParserRun* parserRun;
    QTimer* progressTimer;
    OverlayWidget* overlay;
    QMessageBox* noCombatsBox;
    bool noCombatsBoxShown;
    bool freshFile;
    FormulaWidget* formulaWidget;
    QNetworkAccessManager networkManager;

    // Start-up and toggles (mainwindow.cpp).
    void createViews();
    void showInViews();
    void reloadViews();
    void deleteSecondaryWindows();

    // Reading (mainwindowreading.cpp).
    void startRead();
    void onJobEnded(Parser* jobParser);
    // Deletes the parser now, or once the last job started on it has ended.
    void deleteParserWhenIdle(Parser* oldParser);
    // Lists the combats of a finished read; returns whether it added any.
    bool updateFightList();
    void rebuildFightList();
    // Makes the fight list wide enough for its widest entry.
    void fitFightList();
    void uploadClosedCombat();
    // Points the views, the overlay and the formula editor at no combat, so
    // that none refers to a parser about to be deleted.
    void clearShownCombat();
    void finishRead(bool handled);
    // Jobs started and not yet reported finished, per parser.
    std::map<Parser*, int> pendingJobs;
    // Replaced parsers that are deleted once their jobs have ended.
    std::vector<Parser*> retiredParsers;
    // The parser whose job ended last, so that only the current parser's own
    // read is handled as finished.
    Parser* endedParser = nullptr;
    ReadSpan runSpan;

    // The parser that owns currentCombat (null with it): its lock guards every
    // read of the shown combat. While a newly opened file is read, it is still
    // the previous parser.
    const Parser* shownParser = nullptr;

    // Graph (mainwindowgraph.cpp).
    void setupGraph();
    void showEmptyGraph();
    void setGraphYRange(int sliderValue);
    // A mode action switched on or off by the user.
    void graphModeActionSwitched(int mode, bool on);
    // Set while setGraphMode switches the mode actions.
    bool switchingGraphMode = false;
    // Wraps the legend into rows at the plot's width; a child of the plot.
    LegendWrap* legendWrap = nullptr;

    // Copy, extract and upload (mainwindowcombat.cpp).
    // The parser whose lists hold the combat, null for none: its lock guards
    // the combat, and its file holds the combat's bytes.
    const Parser* parserOf(const Combat* combat) const;
    // The bytes of currentCombat in its own parser's file.
    CombatBytes shownCombatBytes() const;
    // The handler of one upload's reply.
    struct onUploadReplyFinished
    {
        MainWindow* window;
        QNetworkReply* reply;
        bool notification;
        void operator()() const;
    };

private slots:
    // The Combat menu's Upload entry: one upload with notification per click.
    void on_actionUpload1_triggered();
};
