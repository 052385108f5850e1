// The main window at start and in its menus: which log it opens (command
// line, last file, the newest CombatLog*.Log), the menus as a user clicks
// them, the toggles that are stored at once, and the exit code.

#include "mainwindowfixture.h"

#include "ui/configdialog.h"
#include "ui/overlaywidget.h"

#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QThreadPool>
#include <QTimer>

#include <sys/stat.h>

using namespace mwtest;

namespace {

QMenu* menu(MainWindow& window, const char* name)
{
    return window.findChild<QMenu*>(name);
}

// Opens the menu from the menu bar and clicks the action in it.
void clickMenu(MainWindow& window, const char* menuName, QAction* action)
{
    QMenuBar* bar = window.findChild<QMenuBar*>("menuBar");
    QMenu* popup = menu(window, menuName);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(popup->menuAction()).center());
    QTRY_VERIFY(popup->isVisible());
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->actionGeometry(action).center());
}

template <typename T> QList<T*> visibleTopLevels()
{
    QList<T*> found;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* widget = qobject_cast<T*>(top);
        if (widget && widget->isVisible())
            found << widget;
    }
    return found;
}

// "text|shortcut" of each entry of the menu, "-" for a separator.
QStringList entries(QMenu* popup)
{
    QStringList all;
    for (QAction* action : popup->actions())
        all << (action->isSeparator() ? QString("-")
                                      : action->text() + "|" + action->shortcut().toString());
    return all;
}

} // namespace

class TestMainWindowStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startFile_data();
    void startFile();
    void commandLine_data();
    void commandLine();
    void menus();
    void togglesAreStoredAtOnce();
    void settingsOpensOneMoreDialogEachTime();
    void aboutShowsTheBuildsQtVersion();
    void storeProblemsAreShownInTheWindow();
    void exitCode_data();
    void exitCode();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

void TestMainWindowStartup::initTestCase()
{
    QVERIFY(dir.isValid());
    // Each file has its own number of combats, so the list shows which was read.
    const auto write = [this](const QString& name, int combats, int ageMinutes) {
        writeFile(path(name), generateLog(combats, 20 + combats).bytes);
        QFile file(path(name));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ageMinutes),
                                 QFileDevice::FileModificationTime));
    };
    write("last.Log", 1, 60);
    write("combatlog.Log", 2, 30);
    write("CombatLog.log", 3, 1);
    write("notes.txt", 4, 90);
    writeFile(path("nothing.log"), "no combat in this line\n");
    // A binary that a user named like a log: this test program's own bytes.
    QFile program(QCoreApplication::applicationFilePath());
    QVERIFY(program.open(QIODevice::ReadOnly));
    writeFile(path("core.log"), program.read(256 * 1024));
    QFile image(path("picture.png"));
    QVERIFY(image.open(QIODevice::WriteOnly));
    image.write(QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    QVERIFY(QDir(dir.path()).mkdir("logs"));
}

void TestMainWindowStartup::cleanup()
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!qobject_cast<MainWindow*>(top) && top->isVisible())
            top->close();
    }
}

void TestMainWindowStartup::startFile_data()
{
    QTest::addColumn<bool>("autoLoad");
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<int>("combats");
    QTest::newRow("last file") << true << false << "last.Log" << 1;
    QTest::newRow("newest CombatLog*.Log, not the newer *.log") << true << true << "last.Log" << 2;
    QTest::newRow("last file not loaded at start") << false << true << "last.Log" << 0;
    QTest::newRow("missing last file opens nothing") << true << false << "gone.Log" << 0;
}

void TestMainWindowStartup::startFile()
{
    QFETCH(bool, autoLoad);
    QFETCH(bool, autoDetect);
    QFETCH(QString, lastFile);
    QFETCH(int, combats);
    writeSettings({{"lastFile", path(lastFile)},
                   {"autoLoadLastFileOnStart", autoLoad},
                   {"autoDetectCombatLog", autoDetect},
                   {"graphActivated", true}});
    MainWindow window;
    window.show();
    View view(window);
    QCOMPARE(view.status->currentMessage(), QString("Fraymeter started."));
    if (combats > 0) {
        QVERIFY(view.waitForRead());
        QCOMPARE(view.fights->count(), combats);
        QCOMPARE(view.shownCombat(), view.entryCombat(0));
    } else {
        // Nothing is read: the window stays empty, the graph shows its empty state.
        // The start's open runs from a 50 ms timer; this one comes after it,
        // and a read it had started would have ended by the pool's end.
        QEventLoop loop;
        QTimer::singleShot(60, &loop, &QEventLoop::quit);
        loop.exec();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(view.fights->count(), 0);
        QCOMPARE(view.shownCombat(), nullptr);
        QVERIFY(view.progress->isHidden());
        QVERIFY(window.findChild<QWidget*>("graphView")->isVisible());
        QCOMPARE(view.status->currentMessage(), QString("Fraymeter started."));
    }
}

void TestMainWindowStartup::commandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("opened");
    // Why the window refused the file, empty for one it read.
    QTest::addColumn<QString>("refused");
    QTest::newRow("plain text file") << "notes.txt"
                                     << "notes.txt"
                                     << "";
    // The MIME database types *.log as text/x-log, derived from text/plain.
    QTest::newRow("a game log typed text/x-log") << "CombatLog.log"
                                                 << "CombatLog.log"
                                                 << "";
    // Nothing is found, so the last file stays; the picture is taken as soon
    // as the read has ended, not after minutes of waiting for a combat.
    QTest::newRow("a log without combats") << "nothing.log"
                                           << "last.Log"
                                           << "";
    // Refused, and the last file is not opened in its place.
    QTest::newRow("an image is refused") << "picture.png"
                                         << "last.Log"
                                         << "it is not a text file";
    QTest::newRow("a binary named *.log is refused")
        << "core.log"
        << "last.Log"
        << "it holds NUL bytes, so it is not a log that Fraymeter can read";
    QTest::newRow("a folder is refused") << "logs"
                                         << "last.Log"
                                         << "it is a folder";
}

void TestMainWindowStartup::commandLine()
{
    QFETCH(QString, argument);
    QFETCH(QString, opened);
    QFETCH(QString, refused);

    // The real program in a process of its own, with its own settings; it
    // quits once it shows the newest combat of what it opened.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(QDir(home.path()).mkpath("vuq-ryx"));
    {
        QSettings settings(home.filePath("vuq-ryx/vuq-ryx.conf"), QSettings::IniFormat);
        settings.setValue("lastFile", path("last.Log"));
        settings.setValue("autoLoadLastFileOnStart", true);
        settings.setValue("autoCheckForUpdates", false);
    }
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_CONFIG_HOME", home.path());
    environment.insert("FRAYMETER_SCREENSHOT", home.filePath("shot.png"));
    program.setProcessEnvironment(environment);
    program.start(FRAYMETER_PROGRAM, {path(argument)});
    QVERIFY(program.waitForFinished(60000));
    // A start warns of nothing, and no line of another file is reported.
    const QByteArray printed = program.readAllStandardOutput() + program.readAllStandardError();
    QVERIFY2(!printed.contains("connectSlotsByName"), printed.constData());
    QVERIFY2(!printed.contains("[Parser]"), printed.left(2000).constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    if (refused.isEmpty()) {
        QCOMPARE(program.exitCode(), 0);
        QVERIFY(QFileInfo(home.filePath("shot.png")).size() > 0);
    } else {
        // The window says which file and why; with nothing read, no picture.
        QVERIFY2(printed.contains((path(argument) + " was not opened: " + refused + ".").toUtf8()),
                 printed.constData());
        QCOMPARE(program.exitCode(), 1);
        QVERIFY(!QFileInfo::exists(home.filePath("shot.png")));
    }
    QSettings stored(home.filePath("vuq-ryx/vuq-ryx.conf"), QSettings::IniFormat);
    QCOMPARE(stored.value("lastFile").toString(), path(opened));
}

void TestMainWindowStartup::menus()
{
    writeSettings({});
    MainWindow window;
    QCOMPARE(window.windowTitle(), QString("Fraymeter"));
    // The form's size, within the screen (the offscreen screen is 800 wide).
    QCOMPARE(window.size(),
             QSize(1100, 500).boundedTo(window.screen()->availableGeometry().size()));
    QStringList titles;
    for (QAction* action : window.findChild<QMenuBar*>("menuBar")->actions())
        titles << action->text();
    QCOMPARE(titles, (QStringList{"&File", "&Combat", "&Help"}));
    QCOMPARE(entries(menu(window, "menuDs")),
             (QStringList{"&Open|Ctrl+O", "&Reload|Ctrl+R", "Auto-Reload|Ctrl+T", "Show Overlay|",
                          "-", "&Settings|", "&Exit|Ctrl+Q"}));
    QCOMPARE(entries(menu(window, "menuCombat")),
             (QStringList{"Show &Graphs|", "Display &Mode|", "-", "Copy &Summary|Ctrl+C",
                          "&Extract Combat|", "&FormulaTest|", "Upload|"}));
    QCOMPARE(entries(menu(window, "menuDisplay_Mode")),
             (QStringList{"&Damage and Heal|", "DPS and &HPS|", "&Basedamage and -heal|",
                          "Ba&seDPS and BaseHPS|", "D&ebuff|", "&Attacks|"}));
    QCOMPARE(entries(menu(window, "menuAbout")),
             (QStringList{"Visit &Feedback/Support Page|", "-", "Check for &Updates|",
                          "&About Fraymeter|"}));
    QVERIFY(View(window).action("actionShow_Damage_Heal")->isChecked());
    QCOMPARE(window.findChild<QTabWidget*>("tabWidget")->count(), 5);
    QCOMPARE(window.findChild<QTabWidget*>("tabWidget")->tabText(3), QString("Damage Taken"));
}

void TestMainWindowStartup::togglesAreStoredAtOnce()
{
    writeSettings({});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    View view(window);

    clickMenu(window, "menuCombat", view.action("actionView_Graphs"));
    QTRY_VERIFY(window.findChild<QWidget*>("graphView")->isVisible());
    QCOMPARE(storedSetting("graphActivated").toBool(), true);

    QTest::keyClick(&window, Qt::Key_T, Qt::ControlModifier);
    QVERIFY(view.action("actionAuto_Reload")->isChecked());
    QCOMPARE(storedSetting("autoUpdate").toBool(), true);

    clickMenu(window, "menuDs", view.action("actionShow_Overlay"));
    QTRY_COMPARE(visibleTopLevels<OverlayWidget>().size(), 1);
    QCOMPARE(storedSetting("overlayShown").toBool(), true);
    clickMenu(window, "menuDs", view.action("actionShow_Overlay"));
    QTRY_COMPARE(visibleTopLevels<OverlayWidget>().size(), 0);
    QCOMPARE(storedSetting("overlayShown").toBool(), false);

    // Stored on: the next window starts with the graph and the reload timer on.
    MainWindow next;
    QVERIFY(View(next).action("actionView_Graphs")->isChecked());
    QVERIFY(View(next).action("actionAuto_Reload")->isChecked());
}

void TestMainWindowStartup::settingsOpensOneMoreDialogEachTime()
{
    writeSettings({});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    View view(window);
    clickMenu(window, "menuDs", view.action("actionSettings"));
    clickMenu(window, "menuDs", view.action("actionSettings"));
    const QList<ConfigDialog*> dialogs = window.findChildren<ConfigDialog*>();
    QCOMPARE(dialogs.size(), 2);
    for (ConfigDialog* dialog : dialogs) {
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->isModal());
    }
    // A dialog that finishes, saved or not, hands the settings back to the
    // window: the reload switch follows the stored setting (off) again.
    {
        const QSignalBlocker blocker(view.action("actionAuto_Reload"));
        view.action("actionAuto_Reload")->setChecked(true);
    }
    dialogs.front()->reject();
    QVERIFY(!view.action("actionAuto_Reload")->isChecked());
    view.action("actionAuto_Reload")->setChecked(true);
    dialogs.back()->reject();
    QVERIFY(view.action("actionAuto_Reload")->isChecked());
}

void TestMainWindowStartup::aboutShowsTheBuildsQtVersion()
{
    writeSettings({});
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QString title;
    QString text;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        poll.stop();
        title = box->windowTitle();
        text = box->text();
        box->accept();
    });
    poll.start(20);
    clickMenu(window, "menuAbout", View(window).action("actionAbout_Fraymeter"));
    QTRY_VERIFY(!text.isEmpty());
    QCOMPARE(title, QString("About"));
    QCOMPARE(text, QString("Fraymeter\n\nVersion 0.4.5\nQt Version: " QT_VERSION_STR "\n"));
}

// What the settings store has to tell stays in the status bar, beside the
// messages of the reads: the copy a bad store was kept as, and each save
// that could not be made, until one can.
void TestMainWindowStartup::storeProblemsAreShownInTheWindow()
{
    const QString store = ClientConfig::storePath();
    writeFile(store, "[General]\nk=@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n");
    ClientConfig::setAsideUnreadableStore();
    const auto reset = qScopeGuard([&] {
        QFile::remove(store + ".lock");
        writeSettings({});
        ClientConfig::setAsideUnreadableStore();
    });
    const QString setAside = "The settings file " + store + " cannot be read; it is kept as " +
                             store + ".unreadable and the defaults are used.";
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    View view(window);
    auto* notice = window.findChild<QLabel*>("storeNotice");
    QVERIFY(notice);
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), setAside);
    QCOMPARE(notice->textFormat(), Qt::PlainText);
    QCOMPARE(view.status->currentMessage(), QString("Fraymeter started."));

    QCOMPARE(::mkfifo(QFile::encodeName(store + ".lock").constData(), 0600), 0);
    clickMenu(window, "menuCombat", view.action("actionView_Graphs"));
    QTRY_VERIFY(window.findChild<QWidget*>("graphView")->isVisible());
    QCOMPARE(notice->text(), setAside + " The settings are not saved: the lock file " + store +
                                 ".lock is not a regular file.");

    QVERIFY(QFile::remove(store + ".lock"));
    clickMenu(window, "menuCombat", view.action("actionView_Graphs"));
    QTRY_VERIFY(!window.findChild<QWidget*>("graphView")->isVisible());
    QCOMPARE(notice->text(), setAside);
    QCOMPARE(storedSetting("graphActivated").toBool(), false);
}

void TestMainWindowStartup::exitCode_data()
{
    QTest::addColumn<bool>("byMenu");
    QTest::newRow("File > Exit with the overlay and the formula editor open") << true;
    QTest::newRow("window closed with the overlay and the formula editor open") << false;
}

void TestMainWindowStartup::exitCode()
{
    QFETCH(bool, byMenu);
    writeSettings({{"overlayShown", true}});
    auto window = std::make_unique<MainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    View view(*window);
    view.action("actionFormulaTest")->trigger();
    QCOMPARE(visibleTopLevels<OverlayWidget>().size(), 1);
    QVERIFY(QApplication::topLevelWidgets().size() >= 3);

    // An event loop that does not end must not hang the test: it ends with 3.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    guard.start(20000);
    QTimer::singleShot(0, [&] {
        if (byMenu)
            clickMenu(*window, "menuDs", view.action("actionExit"));
        else
            window->close();
    });
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!window->isVisible());
    window.reset();
    QVERIFY(visibleTopLevels<OverlayWidget>().isEmpty());
}

int main(int argc, char* argv[])
{
    prepareApplication();
    QApplication app(argc, argv);
    TestMainWindowStartup test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindowstartup.moc"
