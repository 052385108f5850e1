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
#include "parserkeeper.h"

#include <cstdint>
#include <map>
#include <vector>

class AbilityComponent;
class ClientConfig;
class Combat;
class FormulaWidget;
class LegendWrap;
class OverlayWidget;
class Parser;
class QCloseEvent;
class QLabel;
class QMessageBox;
class QNetworkReply;
class QUrl;
class ReplyGuard;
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

public:
    // The no-combats box's finished(int), connected when the box is made. Not
    // a slot: the form's connectSlotsByName would look for a child "messageBox".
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
    QTimer* progressTimer;
    // Shows the progress bar once a read has run long enough to be seen; a
    // quick one (an auto-reload that finds nothing new) ends before it fires.
    QTimer* progressDelay;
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
    // Whether logPath is refused as a log, which the status bar then says.
    // Refused, the shown log's own file closes that log: its combats are of
    // the file as it was. Another log on show stays, and logPath with it.
    bool refuseNonLog();
    // Shows no combat, empties the fight list and lets the readers go.
    void closeLog();
    // Lists the combats of a finished read; returns whether it added any.
    bool updateFightList();
    void rebuildFightList();
    // Makes the fight list wide enough for its widest entry.
    void fitFightList();
    void uploadClosedCombat();
    // The one way to change currentCombat: together with the parser whose
    // lists hold it (both null for none), so that the two never disagree.
    void setShownCombat(Combat* combat, const Parser* owner);
    // Points the views, the overlay and the formula editor at no combat, so
    // that none refers to a parser about to be deleted.
    void clearShownCombat();
    void finishRead(bool handled);
    // Whether the bar, shown for the whole read, is drawn (see progressDelay).
    void setProgressDrawn(bool drawn);
    // Whether the read that ended found nothing new: it stopped at the offset
    // it began at, and the parser's combats are still the ones listed.
    bool foundNothingNew() const;
    // The parser's file offset when the last read began.
    std::int64_t offsetAtStart = -1;
    // Starts the reads and deletes replaced parsers once no job runs on them.
    ParserKeeper parserKeeper;
    ReadSpan runSpan;

    // The parser that owns currentCombat (null with it): its lock guards every
    // read of the shown combat, and its file holds the combat's bytes. While a
    // newly opened file is read, it is still the previous parser.
    const Parser* shownParser = nullptr;

    // Graph (mainwindowgraph.cpp).
    void setupGraph();
    void showEmptyGraph();
    void setGraphYRange(int sliderValue);
    // A mode action switched on or off by the user.
    void graphModeActionSwitched(int mode, bool on);
    // Set while setGraphMode switches the mode actions.
    bool switchingGraphMode = false;
    // Lays the legend out in its scroll area below the plot; a child of the plot.
    LegendWrap* legendWrap = nullptr;
    // The palette index each curve was drawn in, by what it stands for, while
    // the same combat is shown: a curve keeps its colour when the ranking changes.
    std::map<QString, int> graphColours;
    const Combat* graphColoursCombat = nullptr;
    const Parser* graphColoursParser = nullptr;

    // Copy, extract and upload (mainwindowcombat.cpp).
    // The bytes of a combat of owner's lists in owner's file.
    CombatBytes combatBytes(const Combat* combat, const Parser* owner) const;
    // Whether owner's file is still the one its combats were read from; if
    // not, the status bar says so with notDone, which takes the file's name.
    bool fileAsRead(const Parser* owner, const QString& notDone);
    // Uploads a combat of owner's lists; nothing for none.
    void uploadCombat(const Combat* combat, const Parser* owner, bool notification);
    // Sends one request of an upload (the post, or a redirect it follows)
    // under the upload's guard.
    void sendUpload(ReplyGuard* guard, const QUrl& url, const QByteArray& body, bool post,
                    bool notification);
    // The handler of one upload's reply.
    struct onUploadReplyFinished
    {
        MainWindow* window;
        QNetworkReply* reply;
        bool notification;
        ReplyGuard* guard;
        QByteArray body; // sent again to a redirect that keeps the method
        bool post;
        void operator()() const;
    };
    // Says in the status bar how many uploads run.
    void showUploadsRunning();
    int uploadsRunning = 0;
    QLabel* uploadStatus = nullptr;

private slots:
    // The Combat menu's Upload entry: one upload with notification per click.
    void on_actionUpload1_triggered();
};
