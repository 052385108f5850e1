// The main window reading real logs end to end: the fight list, reloads of a
// growing log, the no-combats box, File > Open, unparsed combats and a log
// that vanishes or is replaced, with a real settings store in a temporary
// folder.

#include "combatwindowfixture.h"
#include "mainwindowfixture.h"

#include "engine/combatsummary.h"
#include "ui/fightlist.h"
#include "ui/overlaywidget.h"
#include "ui/parserkeeper.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGraphicsEffect>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QSemaphore>
#include <QTextDocument>
#include <QThreadPool>
#include <QTimer>
#include <QToolTip>
#include <QtEndian>

#include <qcustomplot.h>

#include <algorithm>
#include <atomic>

#include "online/onlineendpoints.h"
#include "tests/online/httptestserver.h"

using namespace mwtest;

namespace {

// Answers the next file dialog: types path, or cancels it when path is empty.
// The dialog preselects the last file once its folder has loaded, so the
// name is typed again until it has held for a few polls.
void answerFileDialog(const QString& path)
{
    auto* poll = new QTimer;
    auto held = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, path, held] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (path.isEmpty()) {
            poll->stop();
            poll->deleteLater();
            dialog->reject();
            return;
        }
        if (dialog->selectedFiles().value(0) != path) {
            // Typed, as a user does: a file the name filter hides cannot be selected.
            *held = 0;
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(path);
            return;
        }
        if (++*held < 3)
            return;
        poll->stop();
        poll->deleteLater();
        QMetaObject::invokeMethod(dialog, "accept");
    });
    poll->start(20);
}

// The text a tool tip shows: Qt takes it as rich text when it looks like it.
QString shownToolTip(const QString& tip)
{
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

int openBoxes()
{
    int boxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (box && box->isVisible() && box->windowTitle() == "No combats found.")
            ++boxes;
    }
    return boxes;
}

// The bytes an upload body carries: "log=", Base64 of the zlib stream.
QByteArray uploadedBytes(const QByteArray& body)
{
    const QByteArray stream = QByteArray::fromBase64(body.mid(4));
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(quint32(stream.size() * 50 + 1024), sized.data());
    return qUncompress(sized + stream);
}

// Whether a user sees the bar: shown, and not behind its transparent effect.
bool progressDrawn(const QProgressBar* bar)
{
    const QGraphicsEffect* effect = bar->graphicsEffect();
    return !bar->isHidden() && !(effect && effect->isEnabled());
}

// The window's parser, as the next read that ends reports it.
Parser* parserOfNextRead(MainWindow& window, View& view)
{
    auto* keeper = window.findChild<ParserKeeper*>("parserKeeper");
    if (!keeper)
        return nullptr;
    Parser* parser = nullptr;
    const QMetaObject::Connection watch =
        QObject::connect(keeper, &ParserKeeper::jobEnded, [&](Parser* ended) { parser = ended; });
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    view.waitForRead();
    QObject::disconnect(watch);
    return parser;
}

// One combat from 12:<minute>:00 on: for 25 seconds the player of each handle
// hits a probe once a second, the first hardest.
QByteArray combatOf(int minute, const QStringList& handles)
{
    QByteArray bytes;
    for (int second = 0; second < 25; ++second) {
        for (int k = 0; k < handles.size(); ++k) {
            const QByteArray damage = QByteArray::number(100 * (handles.size() - k));
            bytes += "21:07:15:12:" + QByteArray::number(minute).rightJustified(2, '0') + ":" +
                     QByteArray::number(second).rightJustified(2, '0') + ".0::Name" +
                     QByteArray::number(k) + ",P[" + QByteArray::number(k + 1) + "@" +
                     QByteArray::number(k + 11) + " " + handles[k].toUtf8() +
                     "],,*,Probe,C[101 Space_Borg_Probe],Phaser Beam Array,Pn.Pba1,Phaser,," +
                     damage + "," + damage + "\n";
        }
    }
    return bytes;
}

// The tool tip on show, or null.
QWidget* shownTipLabel()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    }
    return nullptr;
}

// Opens the menu from the menu bar and clicks the action in it.
void clickMenu(MainWindow& window, const char* menuName, QAction* action)
{
    QMenuBar* bar = window.findChild<QMenuBar*>("menuBar");
    QMenu* popup = window.findChild<QMenu*>(menuName);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(popup->menuAction()).center());
    QTRY_VERIFY(popup->isVisible());
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
}

QString refusal(const QString& path, const QString& reason)
{
    return path + " was not opened: " + reason + ".";
}

const QString nulReason = "it holds NUL bytes, so it is not a log that Fraymeter can read";

// The overlay window on show, or null.
OverlayWidget* shownOverlay()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* overlay = qobject_cast<OverlayWidget*>(top);
        if (overlay && overlay->isVisible())
            return overlay;
    }
    return nullptr;
}

// The graph's empty state: one curve without points, so named.
bool graphEmpty(MainWindow& window)
{
    auto* plot = window.findChild<QCustomPlot*>("graphView");
    return plot->graphCount() == 1 && plot->graph(0)->name() == "Nothing to show" &&
           plot->graph(0)->data()->isEmpty();
}

} // namespace

class TestMainWindowReading : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void threeCombatsNewestFirst();
    void toolTipShowsNamesAsTheyStand();
    void reload_data();
    void reload();
    void noCombatsBoxOnceUntilOpen();
    void cancelledOpenChangesNothing();
    void unparsedEntriesRelabelledWhenSelected();
    void vanishedLogKeepsCombatsShown();
    void secondOpenDuringRead();
    void automaticUpload_data();
    void automaticUpload();
    void idleReloadLeavesEverythingAlone();
    void rewrittenToTheSameLengthIsListedAfresh();
    void progressDrawnOnlyForALongRead();
    void everyToolTipPlainAfterAReload();
    void summaryToolTipFitsTheScreen_data();
    void summaryToolTipFitsTheScreen();
    void refusedThroughOpen_data();
    void refusedThroughOpen();
    void refusedAtStart_data();
    void refusedAtStart();
    void replacedLog_data();
    void replacedLog();
    void replacedWhileSavingIsNotExtracted();

private:
    QString path(const QString& name) const { return dir->filePath(name); }
    // A window started on the log with the given settings, its first read done.
    std::unique_ptr<MainWindow> startOn(const QString& log,
                                        std::map<QString, QVariant> settings = {});

    std::unique_ptr<QTemporaryDir> dir;
};

void TestMainWindowReading::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
}

void TestMainWindowReading::cleanup()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(top))
            delete top;
    }
    dir.reset();
}

std::unique_ptr<MainWindow> TestMainWindowReading::startOn(const QString& log,
                                                           std::map<QString, QVariant> settings)
{
    settings["lastFile"] = log;
    settings["autoLoadLastFileOnStart"] = true;
    writeSettings(settings);
    auto window = std::make_unique<MainWindow>();
    window->show();
    if (!View(*window).waitForRead())
        qWarning("the first read did not end");
    return window;
}

void TestMainWindowReading::threeCombatsNewestFirst()
{
    const QString log = path("three.log");
    writeFile(log, generateLog(3, 11).bytes);
    auto window = startOn(log);
    View view(*window);

    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
    QCOMPARE(view.fights->count(), 3);
    QCOMPARE(view.numbers(), (QList<int>{3, 2, 1}));
    QCOMPARE(view.fights->currentIndex(), 0);
    QCOMPARE(view.shownCombat(), view.entryCombat(0));
    for (TabWidget* tab : view.tabs)
        QCOMPARE(tab->combat(), view.entryCombat(0));
    QCOMPARE(view.tabs.size(), 5);
    QVERIFY(view.fights->isEnabled());
    QCOMPARE(storedSetting("lastFile").toString(), log);

    for (int k = 0; k < 3; ++k) {
        const Combat* combat = view.entryCombat(k);
        QVERIFY(combat->parsed);
        QCOMPARE(view.fights->itemText(k),
                 fightEntryText(QString::fromStdString(combat->displayName()), true,
                                qint64(combat->startTime.seconds())));
        QCOMPARE(shownToolTip(view.fights->itemData(k, Qt::ToolTipRole).toString()),
                 QString::fromStdString(combatSummary(combat, true)));
    }
}

void TestMainWindowReading::toolTipShowsNamesAsTheyStand()
{
    // A player whose name from the log is markup.
    QByteArray bytes;
    for (int second = 0; second < 25; ++second)
        bytes += "21:07:15:12:00:" + QByteArray::number(second).rightJustified(2, '0') +
                 ".0::Bold,P[1@11 <b>x</b>@h],,*,Probe,C[101 Space_Borg_Probe],Phaser Beam "
                 "Array,Pn.Pba1,Phaser,,100,100\n";
    const QString log = path("markup.log");
    writeFile(log, bytes);
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 1);
    const QString summary = QString::fromStdString(combatSummary(view.entryCombat(0), true));
    QVERIFY2(summary.contains(QLatin1String("<b>x</b>@h")), qPrintable(summary));
    QCOMPARE(shownToolTip(view.fights->itemData(0, Qt::ToolTipRole).toString()), summary);
}

void TestMainWindowReading::reload_data()
{
    QTest::addColumn<int>("watched");
    QTest::addColumn<int>("appended");
    QTest::addColumn<int>("shownIndex");
    // Three combats first, then "appended" of the generated log's five.
    QTest::newRow("two added, newest followed") << 0 << 2 << 0;
    QTest::newRow("two added, older combat kept") << 1 << 2 << 3;
    QTest::newRow("newest only extended") << 0 << 0 << 0;
}

void TestMainWindowReading::reload()
{
    QFETCH(int, watched);
    QFETCH(int, appended);
    QFETCH(int, shownIndex);

    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("growing.log");
    writeFile(log, generated.firstCombats(3));
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    view.fights->setCurrentIndex(watched);
    Combat* watchedCombat = view.shownCombat();
    QCOMPARE(watchedCombat, view.entryCombat(watched));

    const QStringList textsBefore = view.texts();
    std::vector<Combat*> combatsBefore{view.entryCombat(0), view.entryCombat(1),
                                       view.entryCombat(2)};
    const QVariant newestTip = view.fights->itemData(0, Qt::ToolTipRole);
    // No read runs between the tests' steps, so the combats hold still.
    const std::size_t hitsBefore = combatsBefore[0]->hits.size();

    if (appended > 0) {
        writeFile(log, generated.combatsFrom(3), true);
    } else {
        // More lines of the newest combat: its last line again, at the same time.
        const QByteArray third = generated.firstCombats(3);
        const int lastLine = third.lastIndexOf('\n', third.size() - 2) + 1;
        QByteArray more;
        for (int k = 0; k < 20; ++k)
            more += third.mid(lastLine);
        writeFile(log, more, true);
    }
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));

    QCOMPARE(view.fights->count(), 3 + appended);
    QCOMPARE(view.numbers().mid(0, appended), (QList<int>{5, 4}).mid(0, appended));
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(view.entryCombat(appended + k), combatsBefore[std::size_t(k)]);
        QCOMPARE(view.fights->itemText(appended + k), textsBefore[k]);
    }
    QCOMPARE(view.fights->currentIndex(), shownIndex);
    QCOMPARE(view.shownCombat(), view.entryCombat(shownIndex));
    if (watched > 0)
        QCOMPARE(view.shownCombat(), watchedCombat);
    if (appended == 0) {
        // The same entry, tool tip untouched, the views on the grown combat.
        QCOMPARE(view.fights->itemData(0, Qt::ToolTipRole), newestTip);
        QVERIFY(combatsBefore[0]->hits.size() > hitsBefore);
    }
}

void TestMainWindowReading::noCombatsBoxOnceUntilOpen()
{
    const QString good = path("good.log");
    const QString foreign = path("foreign.txt");
    const QString foreign2 = path("foreign2.txt");
    writeFile(good, generateLog(3, 13).bytes);
    writeFile(foreign, "no combat log at all\njust words\n");
    writeFile(foreign2, "still nothing\n");
    auto window = startOn(good, {{"overlayShown", true}});
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    OverlayWidget* overlay = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<OverlayWidget*>(top))
            overlay = found;
    }
    QVERIFY(overlay);
    QCOMPARE(overlay->currentCombat(), view.entryCombat(0));

    // File > Open of a file without combats clears every view.
    answerFileDialog(foreign);
    view.status->clearMessage();
    view.action("actionOpen")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(), QString("No combats found in file."));
    QCOMPARE(openBoxes(), 1);
    QCOMPARE(view.fights->count(), 0);
    for (TabWidget* tab : view.tabs)
        QCOMPARE(tab->combat(), nullptr);
    QCOMPARE(overlay->currentCombat(), nullptr);
    QVERIFY(view.fights->isEnabled());
    QCOMPARE(storedSetting("lastFile").toString(), good);

    // Reloads are refused while the flag is set.
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.progress->isHidden());
    // A read it had started would have ended, and been handled, by now.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(view.status->currentMessage(), QString());

    // Another file without combats while the box is open: still one box.
    answerFileDialog(foreign2);
    view.action("actionOpen")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(openBoxes(), 1);

    // Open of a good file clears the flag; reloads work again.
    answerFileDialog(good);
    view.status->clearMessage();
    view.action("actionOpen")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.fights->count(), 3);
    QCOMPARE(overlay->currentCombat(), view.entryCombat(0));
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
}

void TestMainWindowReading::cancelledOpenChangesNothing()
{
    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("shown.log");
    writeFile(log, generated.firstCombats(3));
    auto window = startOn(log);
    View view(*window);
    const QStringList texts = view.texts();
    Combat* shown = view.shownCombat();

    answerFileDialog(QString());
    view.status->clearMessage();
    view.action("actionOpen")->trigger();
    QCOMPARE(view.texts(), texts);
    QCOMPARE(view.shownCombat(), shown);
    QCOMPARE(view.status->currentMessage(), QString());
    QVERIFY(view.fights->isEnabled());

    // The same reader goes on with the same file: a reload adds to its list.
    writeFile(log, generated.combatsFrom(3), true);
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.fights->count(), 5);
    QCOMPARE(view.texts().mid(2), texts);
}

void TestMainWindowReading::unparsedEntriesRelabelledWhenSelected()
{
    const QString log = path("lazy.log");
    writeFile(log, generateLog(3, 14).bytes);
    auto window = startOn(log, {{"preloadAllCombats", false}});
    View view(*window);
    QCOMPARE(view.fights->count(), 3);

    // Only the newest is parsed by the read; the others show name and number.
    QVERIFY(view.entryCombat(0)->parsed);
    for (int k = 1; k < 3; ++k) {
        const Combat* combat = view.entryCombat(k);
        QVERIFY(!combat->parsed);
        QCOMPARE(view.fights->itemText(k),
                 QString::fromStdString(combat->name) + " " + QString::number(3 - k));
        QVERIFY(view.fights->itemData(k, Qt::ToolTipRole).isNull());
    }

    view.fights->setCurrentIndex(2);
    const Combat* selected = view.entryCombat(2);
    QVERIFY(selected->parsed);
    QCOMPARE(view.shownCombat(), selected);
    QCOMPARE(view.fights->itemText(2),
             fightEntryText(QString::fromStdString(selected->displayName()), true,
                            qint64(selected->startTime.seconds())));
    QVERIFY(view.fights->itemText(2).contains(" - "));
    // The one not selected stays as it was.
    QVERIFY(!view.entryCombat(1)->parsed);
}

void TestMainWindowReading::vanishedLogKeepsCombatsShown()
{
    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("vanishing.log");
    writeFile(log, generated.firstCombats(3));
    auto window = startOn(log);
    View view(*window);
    const QStringList texts = view.texts();
    Combat* shown = view.shownCombat();

    QVERIFY(QFile::remove(log));
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(),
             QString("Could not read the combat log: open: No such file or directory"));
    QCOMPARE(view.texts(), texts);
    QCOMPARE(view.shownCombat(), shown);
    QVERIFY(view.fights->isEnabled());
    QVERIFY(view.tabs.front()->isEnabled());

    // Back again and grown: the next reload reads on.
    writeFile(log, generated.bytes);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
    QCOMPARE(view.fights->count(), 5);
}

void TestMainWindowReading::secondOpenDuringRead()
{
    // The first file is large enough that its read is still running when the
    // second Open comes; both replaced readers must wait for their jobs.
    const QString big = path("big.log");
    const QString other = path("other.log");
    const QString third = path("third.log");
    writeFile(big, generateLog(40, 15).bytes);
    writeFile(other, generateLog(40, 16).bytes);
    writeFile(third, generateLog(3, 13).bytes);
    auto window = startOn(third);
    View view(*window);
    Combat* shownBefore = view.shownCombat();

    answerFileDialog(big);
    view.action("actionOpen")->trigger();
    QVERIFY(!view.fights->isEnabled());
    // The views keep the previous file's combat until the new read is done.
    QCOMPARE(view.shownCombat(), shownBefore);
    answerFileDialog(other);
    view.status->clearMessage();
    view.action("actionOpen")->trigger();
    QVERIFY(view.waitForRead(120000));
    QCOMPARE(view.fights->count(), 40);
    QCOMPARE(storedSetting("lastFile").toString(), other);
    QCOMPARE(view.shownCombat(), view.entryCombat(0));
    // Let the replaced jobs end and their readers go.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

void TestMainWindowReading::automaticUpload_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("appended");
    QTest::addColumn<bool>("mapChosen");
    QTest::addColumn<int>("uploaded");
    // The generated log's five combats; the read sends the newest one it closed.
    QTest::newRow("first read never uploads") << 5 << 0 << true << -1;
    QTest::newRow("reload that adds combats sends the closed one") << 3 << 2 << true << 3;
    QTest::newRow("its map not chosen") << 3 << 2 << false << -1;
    QTest::newRow("reload that adds nothing") << 3 << 0 << true << -1;
}

void TestMainWindowReading::automaticUpload()
{
    QFETCH(int, first);
    QFETCH(int, appended);
    QFETCH(bool, mapChosen);
    QFETCH(int, uploaded);

    HttpTestServer server;
    QVERIFY(server.isListening());
    server.route("/upload.php", TestHttpResponse::ok("link\n"));
    // The answer waits for a second upload that never comes: the upload stays
    // running, so its status is still on show however late the check below
    // looks.
    server.holdUntil = 2;
    OnlineEndpoints::setUploadUrl(server.url("/upload.php"));
    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("uploaded.log");
    writeFile(log, generated.firstCombats(first));

    // The closed combat's name, as the reader names it.
    QString closedName;
    {
        ClientConfig config;
        Parser whole(QString(path("whole.log")).toStdString(), &config);
        writeFile(path("whole.log"), generated.bytes);
        whole.readFile();
        closedName = QString::fromStdString(whole.combats[3]->displayName());
    }
    auto window =
        startOn(log, {{"autoUploadCombats", true},
                      {"autoUploadMaps", QStringList{mapChosen ? closedName : "Nowhere"}}});
    View view(*window);
    QCOMPARE(view.fights->count(), first);

    if (appended > 0)
        writeFile(log, generated.combatsFrom(first), true);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    // An upload starts while the read is handled, and says so at once.
    auto* uploading = window->findChild<QLabel*>("uploadStatus");
    if (uploaded < 0) {
        QVERIFY(!uploading);
        QCOMPARE(server.requests.size(), 0);
        return;
    }
    QVERIFY(uploading && uploading->isVisible());
    QTRY_COMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.front().body.startsWith("log="));
    const QByteArray bytes = uploadedBytes(server.requests.front().body);
    const QByteArray closed =
        generated.bytes.mid(generated.combatStarts[std::size_t(uploaded)],
                            generated.combatStarts[std::size_t(uploaded + 1)] -
                                generated.combatStarts[std::size_t(uploaded)]);
    // The closed combat's bytes, up to its last line's break.
    QVERIFY(bytes.size() >= closed.size() - 1);
    QVERIFY(closed.startsWith(bytes));
    // The shown combat is the newest again.
    QCOMPARE(view.shownCombat(), view.entryCombat(0));
}

// An auto-reload of a log that did not change: no view, model, graph or
// setting is touched.
void TestMainWindowReading::idleReloadLeavesEverythingAlone()
{
    const QString log = path("still.log");
    writeFile(log, generateLog(3, 11).bytes);
    auto window = startOn(log, {{"graphActivated", true}, {"overlayShown", true}});
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    QCoreApplication::processEvents();

    // A store written again gets the time of the write.
    const QString store = QSettings().fileName();
    const QDateTime long_ago(QDate(2001, 2, 3), QTime(4, 5, 6), Qt::UTC);
    {
        QFile file(store);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(long_ago, QFileDevice::FileModificationTime));
    }
    std::vector<QAbstractItemModel*> models{view.fights->model()};
    for (TabWidget* tab : view.tabs)
        models.push_back(tab->model());
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (QAbstractItemModel* model : models) {
        QVERIFY(model);
        for (const char* signal : {SIGNAL(modelReset()), SIGNAL(layoutChanged()),
                                   SIGNAL(dataChanged(QModelIndex, QModelIndex, QVector<int>)),
                                   SIGNAL(rowsInserted(QModelIndex, int, int))})
            spies.push_back(std::make_unique<QSignalSpy>(model, signal));
    }
    QSignalSpy replots(window->findChild<QObject*>("graphView"), SIGNAL(afterReplot()));
    QVERIFY(replots.isValid());

    for (int tick = 0; tick < 3; ++tick) {
        view.status->clearMessage();
        view.action("actionReload")->trigger();
        QVERIFY(view.waitForRead());
        QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
    }
    QCoreApplication::processEvents();
    QCOMPARE(QFileInfo(store).lastModified().toUTC(), long_ago);
    QCOMPARE(replots.count(), 0);
    for (std::size_t k = 0; k < spies.size(); ++k)
        QVERIFY2(spies[k]->isEmpty(),
                 qPrintable(QString("model %1, signal %2").arg(k / 4).arg(int(k % 4))));
    for (std::size_t k = 1; k < models.size(); ++k)
        QCOMPARE(view.tabs[int(k - 1)]->model(), models[k]);
    QCOMPARE(view.shownCombat(), view.entryCombat(0));

    // A reload that finds more is no idle one: the store is written.
    writeFile(log, generateLog(3, 11).bytes.right(2000), true);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QVERIFY(QFileInfo(store).lastModified().toUTC() != long_ago);
}

// A log written anew in place with as many bytes: the read ends at the
// offset it began at, yet its combats are new ones, and the window lists and
// shows those, not the ones the read let go.
void TestMainWindowReading::rewrittenToTheSameLengthIsListedAfresh()
{
    const QByteArray before = generateLog(3, 11).bytes;
    // Other ids, abilities and figures in every line; the stamps, and so the
    // combats' bounds, stay.
    QByteArray after = before;
    for (int at = 0; at < after.size();) {
        const int end = after.indexOf('\n', at);
        for (int k = at + 21; k < end; ++k) {
            if (after[k] == '1')
                after[k] = '2';
            else if (after[k] == '2')
                after[k] = '1';
        }
        at = end + 1;
    }
    QCOMPARE(after.size(), before.size());
    QVERIFY(after.right(64) != before.right(64));

    const QString log = path("rewritten.log");
    writeFile(log, before);
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    const std::vector<Combat*> listed{view.entryCombat(0), view.entryCombat(1),
                                      view.entryCombat(2)};

    writeFile(log, after);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));

    ClientConfig config;
    Parser fresh(log.toStdString(), &config);
    QCOMPARE(fresh.readFile(), Parser::ReadResult::Ok);
    QCOMPARE(fresh.fileOffset(), qint64(after.size()));
    QCOMPARE(view.fights->count(), int(fresh.combats.size()));
    for (int k = 0; k < view.fights->count(); ++k) {
        const Combat* entry = view.entryCombat(k);
        const Combat* expected = fresh.combats[fresh.combats.size() - 1 - std::size_t(k)];
        QVERIFY2(std::find(listed.begin(), listed.end(), entry) == listed.end(),
                 qPrintable(QString("entry %1 still lists a combat of the old log").arg(k)));
        QCOMPARE(entry->startOffset, expected->startOffset);
        QCOMPARE(entry->lines.size(), expected->lines.size());
        QCOMPARE(std::string(entry->lines[0]), std::string(expected->lines[0]));
    }
    QCOMPARE(view.shownCombat(), view.entryCombat(0));
}

// The "Loading" bar holds its place for every read but is drawn only once a
// read has lasted long enough to be seen. The long read is held in the
// reader's line hook; its delay is driven by hand.
void TestMainWindowReading::progressDrawnOnlyForALongRead()
{
    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("slow.log");
    writeFile(log, generated.firstCombats(3));
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    QVERIFY(!progressDrawn(view.progress));

    // A quick read: it ends before the delay, which then never draws the bar.
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(!progressDrawn(view.progress));
    auto* delay = window->findChild<QTimer*>("progressDelay");
    QVERIFY(delay);
    QVERIFY(delay->isActive());
    QThreadPool::globalInstance()->waitForDone();
    // Only the read's end, no timer: the delay has not fired.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
    QVERIFY(view.progress->isHidden());
    QVERIFY(!delay->isActive());

    Parser* parser = parserOfNextRead(*window, view);
    QVERIFY(parser);
    // A long read: held at its first line until the delay has run out.
    QSemaphore entered;
    QSemaphore released;
    std::atomic<bool> hold{true};
    parser->setLineHook([&](std::size_t) {
        if (hold.exchange(false)) {
            entered.release();
            released.acquire();
        }
    });
    writeFile(log, generated.combatsFrom(3), true);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    // The reader waits in the hook, which runs without its lock. This thread
    // runs no events until waitForRead, so the delay fires only by hand.
    QVERIFY(entered.tryAcquire(1, 30000));
    QVERIFY(!progressDrawn(view.progress));
    QVERIFY(delay->isActive());
    QVERIFY(QMetaObject::invokeMethod(delay, "timeout", Qt::DirectConnection));
    QVERIFY(progressDrawn(view.progress));
    released.release();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.fights->count(), 5);
    QVERIFY(view.progress->isHidden());
    parser->setLineHook(nullptr);

    // The next quick read starts undrawn again.
    view.action("actionReload")->trigger();
    QVERIFY(!progressDrawn(view.progress));
    QVERIFY(view.waitForRead());
}

// Handles that are markup: as rich text, the first combat's tip read the file
// x and was a picture of 10,007 by 2,018 pixels.
void TestMainWindowReading::everyToolTipPlainAfterAReload()
{
    const QStringList handles{"<img src=x", "width=9999", "height=999", ">"};
    const QString log = path("handles.log");
    writeFile(log, combatOf(0, handles));
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 1);

    writeFile(log, combatOf(10, handles), true);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.fights->count(), 2);
    for (int k = 0; k < view.fights->count(); ++k) {
        const QString summary = QString::fromStdString(combatSummary(view.entryCombat(k), true));
        QVERIFY2(summary.contains("<img src=x ") && summary.contains(" > "), qPrintable(summary));
        QCOMPARE(shownToolTip(view.fights->itemData(k, Qt::ToolTipRole).toString()), summary);
    }
}

void TestMainWindowReading::summaryToolTipFitsTheScreen_data()
{
    QTest::addColumn<QStringList>("handles");
    QTest::addColumn<bool>("allShown");
    // Twelve players make a summary wider than the screen (the offscreen one
    // is 800 pixels wide, a real one 1,920): its tip wraps, and shows every
    // character.
    QStringList twelve;
    for (int k = 1; k <= 11; ++k)
        twelve << QString("Player%1@x").arg(k, 2, 10, QChar('0'));
    twelve << "<b>a  b</b>";
    QTest::newRow("twelve players, wrapped") << twelve << true;
    // Thousands would make it higher than the screen: the tip shows the
    // first of them and says how many more there are.
    for (const int players : {300, 2000}) {
        QStringList many;
        for (int k = 1; k <= players; ++k)
            many << QString("Player%1@x").arg(k, 4, 10, QChar('0'));
        QTest::addRow("%d players, cut", players) << many << false;
    }
}

void TestMainWindowReading::summaryToolTipFitsTheScreen()
{
    QFETCH(QStringList, handles);
    QFETCH(bool, allShown);
    const QString log = path("players.log");
    writeFile(log, combatOf(0, handles));
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 1);
    const QString summary = QString::fromStdString(combatSummary(view.entryCombat(0), true));
    const CombatSummaryParts parts = combatSummaryParts(view.entryCombat(0), true);
    QCOMPARE(int(parts.entries.size()), handles.size());

    const QRect screen = window->screen()->availableGeometry();
    QVERIFY(QFontMetrics(QToolTip::font()).horizontalAdvance(summary) > screen.width());
    QToolTip::showText(screen.center(), view.fights->itemData(0, Qt::ToolTipRole).toString(),
                       view.fights);
    auto* label = qobject_cast<QLabel*>(shownTipLabel());
    QVERIFY(label);
    const QRect shown = label->geometry();
    const QString text = shownToolTip(label->text());
    QToolTip::hideText();
    QVERIFY2(screen.contains(shown), qPrintable(QString("tip %1 x %2 at %3, %4")
                                                    .arg(shown.width())
                                                    .arg(shown.height())
                                                    .arg(shown.x())
                                                    .arg(shown.y())));
    QVERIFY(shown.height() > 2 * label->fontMetrics().height());
    if (allShown) {
        QCOMPARE(text, summary);
        return;
    }
    // The screen's height used, not a few lines of it.
    QVERIFY2(shown.height() > screen.height() / 2, qPrintable(QString::number(shown.height())));
    // The first players as the summary has them, then one line for the rest.
    const int lastLine = text.lastIndexOf('\n');
    QVERIFY(lastLine > 0);
    const QString listed = text.left(lastLine);
    QString expected = QString::fromStdString(parts.head);
    int players = 0;
    while (expected.size() < listed.size() && players < handles.size())
        expected += QString::fromStdString(parts.entries[std::size_t(players++)]);
    QCOMPARE(listed, expected);
    QVERIFY(players > 10 && players < handles.size());
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    QCOMPARE(text.mid(lastLine + 1), QString::fromUtf8("\u2026 and %1 more players")
                                         .arg(british.toString(handles.size() - players)));
}

void TestMainWindowReading::refusedThroughOpen_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    const QByteArray lines = generateLog(3, 14).bytes;
    const QByteArray program("\x7f"
                             "ELF\2\1\1\0\0\0\0\0\0\0\0\0\3\0>\0",
                             20);
    QByteArray nul = lines;
    nul[100] = '\0';
    QTest::newRow("program named *.log") << program + lines << "core.log" << nulReason;
    QTest::newRow("NUL at byte 100") << nul << "nul.log" << nulReason;
    QTest::newRow("image") << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + lines
                           << "picture.png"
                           << "it is not a text file";
    // Text, but not one byte a character: the reader would see no line.
    const QString text = QString::fromUtf8(lines);
    QByteArray utf16("\xff\xfe", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QTest::newRow("UTF-16 log") << utf16 << "CombatLog_utf16.Log" << nulReason;
}

// File > Open of a file that is no log: the window says which and why, and
// the log on show stays, its reader with it.
void TestMainWindowReading::refusedThroughOpen()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const GeneratedLog generated = generateLog(5, 12);
    const QString good = path("good.log");
    writeFile(good, generated.firstCombats(3));
    auto window = startOn(good);
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    const QStringList texts = view.texts();
    Combat* shown = view.shownCombat();

    writeFile(path(name), bytes);
    answerFileDialog(path(name));
    clickMenu(*window, "menuDs", view.action("actionOpen"));
    QTRY_COMPARE(view.status->currentMessage(), refusal(path(name), reason));
    QVERIFY(view.progress->isHidden());
    QCOMPARE(view.texts(), texts);
    QCOMPARE(view.shownCombat(), shown);
    QVERIFY(view.fights->isEnabled());
    QCOMPARE(storedSetting("lastFile").toString(), good);

    writeFile(good, generated.combatsFrom(3), true);
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QVERIFY(view.waitForRead());
    QCOMPARE(view.fights->count(), 5);
}

void TestMainWindowReading::refusedAtStart_data()
{
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QString>("refused");
    QTest::newRow("last file") << false << "CombatLog_nul.Log";
    QTest::newRow("newest log, the last file not in its place") << true << "CombatLog_nul.Log";
}

void TestMainWindowReading::refusedAtStart()
{
    QFETCH(bool, autoDetect);
    QFETCH(QString, refused);
    QByteArray bytes = generateLog(3, 14).bytes;
    bytes[100] = '\0';
    writeFile(path(refused), bytes);
    const QString good = path("good.log");
    writeFile(good, generateLog(3, 13).bytes);
    QFile older(good);
    QVERIFY(older.open(QIODevice::ReadWrite));
    QVERIFY(older.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                              QFileDevice::FileModificationTime));
    older.close();
    writeSettings({{"lastFile", autoDetect ? good : path(refused)},
                   {"autoLoadLastFileOnStart", true},
                   {"autoDetectCombatLog", autoDetect}});
    MainWindow window;
    window.show();
    View view(window);
    const QString message = refusal(path(refused), nulReason);
    QTRY_COMPARE(view.status->currentMessage(), message);
    QCOMPARE(view.fights->count(), 0);
    QCOMPARE(view.shownCombat(), nullptr);
    QVERIFY(view.progress->isHidden());

    // A reload, by hand or by the timer, tries the refused file again and
    // never opens the last file in its place.
    view.status->clearMessage();
    view.action("actionReload")->trigger();
    QCOMPARE(view.status->currentMessage(), message);
    QVERIFY(view.progress->isHidden());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCOMPARE(view.fights->count(), 0);
}

void TestMainWindowReading::replacedLog_data()
{
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<bool>("reloaded");
    // What the status bar says after the reload, "%1" the log's path.
    QTest::addColumn<QString>("status");
    for (bool reloaded : {false, true}) {
        const char* when = reloaded ? "reloaded" : "not yet reloaded";
        QTest::addRow("random bytes of the same size, %s", when)
            << "random" << reloaded << refusal("%1", nulReason);
        QTest::addRow("a copy of /bin/ls, %s", when)
            << "ls" << reloaded << refusal("%1", nulReason);
        // Text, so the reader reads it from its start, and finds no combat.
        QTest::addRow("random text of the same size, %s", when)
            << "text" << reloaded << "No combats found in file.";
        QTest::addRow("a folder in its place, %s", when)
            << "folder" << reloaded << refusal("%1", "it is a folder");
        // Not replaced: everything goes on as before.
        QTest::addRow("the log grew, %s", when)
            << "grown" << reloaded << "CombatLog successfully loaded.";
    }
}

// A log overwritten while it is open, by the user or another program: no
// view, graph or overlay shows a combat of the file as it was, and Copy,
// Extract and Upload never take its offsets into what the file holds now.
void TestMainWindowReading::replacedLog()
{
    QFETCH(QString, replacement);
    QFETCH(bool, reloaded);
    QFETCH(QString, status);

    HttpTestServer server;
    QVERIFY(server.isListening());
    server.route("/upload.php", TestHttpResponse::ok("link\n"));
    OnlineEndpoints::setUploadUrl(server.url("/upload.php"));
    const GeneratedLog generated = generateLog(5, 12);
    const QString log = path("replaced.log");
    const QByteArray before = generated.firstCombats(3);
    writeFile(log, before);
    auto window = startOn(log, {{"graphActivated", true}, {"overlayShown", true}});
    View view(*window);
    QCOMPARE(view.fights->count(), 3);
    QVERIFY(shownOverlay());
    QCOMPARE(shownOverlay()->currentCombat(), view.entryCombat(0));
    QVERIFY(!graphEmpty(*window));

    const bool grown = replacement == "grown";
    if (replacement == "random" || replacement == "text") {
        QRandomGenerator random(7);
        QByteArray bytes(before.size(), '\0');
        for (char& byte : bytes) {
            if (replacement == "random")
                byte = char(random.bounded(256));
            else
                byte = random.bounded(60) == 0 ? '\n' : char('a' + random.bounded(26));
        }
        // The refusal looks at the first 4 KiB; the reader at the last bytes it read.
        QCOMPARE(bytes.left(4096).contains('\0'), replacement == "random");
        QVERIFY(bytes.right(64) != before.right(64));
        writeFile(log, bytes);
    } else if (replacement == "ls") {
        QFile program("/bin/ls");
        QVERIFY(program.open(QIODevice::ReadOnly));
        writeFile(log, program.readAll());
    } else if (replacement == "folder") {
        QVERIFY(QFile::remove(log));
        QVERIFY(QDir(dir->path()).mkdir("replaced.log"));
    } else {
        writeFile(log, generated.combatsFrom(3), true);
    }

    if (reloaded) {
        view.status->clearMessage();
        view.action("actionReload")->trigger();
        if (!status.startsWith("%1"))
            QVERIFY(view.waitForRead());
        QCOMPARE(view.status->currentMessage(), QString(status).replace("%1", log));
        QVERIFY(view.progress->isHidden());
        QVERIFY(view.fights->isEnabled());
        QCOMPARE(view.fights->count(), grown ? 5 : 0);
        Combat* newest = grown ? view.entryCombat(0) : nullptr;
        for (TabWidget* tab : view.tabs)
            QCOMPARE(tab->combat(), newest);
        QCOMPARE(shownOverlay()->currentCombat(), newest);
        QCOMPARE(graphEmpty(*window), !grown);
    }

    // Copy, Extract and Upload of the combat on show, if any.
    const QString replaced = QString("%1 was replaced since it was read.").arg(log);
    QApplication::clipboard()->setText("before");
    view.action("actionCopy_Summary")->trigger();
    if (grown) {
        QCOMPARE(view.status->currentMessage(), QString("Combat summary copied to clipboard."));
        QCOMPARE(QApplication::clipboard()->text(),
                 QString::fromStdString(combatSummary(view.shownCombat(), false)));
    } else {
        QCOMPARE(view.status->currentMessage(), reloaded ? QString("There is no combat to copy.")
                                                         : "Nothing was copied: " + replaced);
        QCOMPARE(QApplication::clipboard()->text(), QString("before"));
    }

    const QString target = path("extracted.log");
    {
        const windowtest::FileDialogAnswer answer(target);
        view.action("actionExtract_Combat")->trigger();
        QCOMPARE(answer.shown, grown);
    }
    if (grown) {
        QFile extracted(target);
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        // The newest combat, open, up to the end of the file.
        QCOMPARE(extracted.readAll(), generated.bytes.mid(view.shownCombat()->startOffset));
    } else {
        QVERIFY(!QFileInfo::exists(target));
        if (!reloaded)
            QCOMPARE(view.status->currentMessage(), "Nothing was extracted: " + replaced);
    }

    view.status->clearMessage();
    view.action("actionUpload1")->trigger();
    // An upload that starts says so at once.
    auto* uploading = window->findChild<QLabel*>("uploadStatus");
    QCOMPARE(uploading && uploading->isVisible(), grown);
    if (grown) {
        QTRY_COMPARE(server.requests.size(), 1);
        QCOMPARE(uploadedBytes(server.requests.front().body),
                 generated.bytes.mid(view.shownCombat()->startOffset));
    } else {
        QCOMPARE(view.status->currentMessage(),
                 reloaded ? QString() : "Nothing was uploaded: " + replaced);
    }

    if (reloaded && !grown && replacement != "text") {
        // The log back in its place: the next reload reads it as a new file.
        if (replacement == "folder")
            QVERIFY(QDir(dir->path()).rmdir("replaced.log"));
        writeFile(log, generated.bytes);
        view.status->clearMessage();
        view.action("actionReload")->trigger();
        QVERIFY(view.waitForRead());
        QCOMPARE(view.status->currentMessage(), QString("CombatLog successfully loaded."));
        QCOMPARE(view.fights->count(), 5);
        QCOMPARE(view.shownCombat(), view.entryCombat(0));
        QCOMPARE(shownOverlay()->currentCombat(), view.entryCombat(0));
    }
}

// The save dialog runs an event loop, long enough for another program to
// write the log anew: that is seen once the bytes are read, and nothing is
// written.
void TestMainWindowReading::replacedWhileSavingIsNotExtracted()
{
    const QString log = path("saving.log");
    const QByteArray before = generateLog(3, 11).bytes;
    writeFile(log, before);
    auto window = startOn(log);
    View view(*window);
    QCOMPARE(view.fights->count(), 3);

    const QString target = path("saved.log");
    std::unique_ptr<windowtest::FileDialogAnswer> answer;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (answer || !qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            return;
        writeFile(log, QByteArray(before.size(), 'x'));
        answer = std::make_unique<windowtest::FileDialogAnswer>(target);
    });
    watch.start(10);
    view.action("actionExtract_Combat")->trigger();
    watch.stop();
    QVERIFY(answer && answer->shown);
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(view.status->currentMessage(),
             "Nothing was extracted: " + log + " was replaced since it was read.");
}

int main(int argc, char* argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    TestMainWindowReading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowreading.moc"
