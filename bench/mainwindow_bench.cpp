// The main window reading a log, offscreen, against the engine's read of the
// same bytes in the same run:
//
//   mainwindow_bench FILE [--rounds N] [--append-lines N] [--reloads N]
//
// Open-to-views: from openFile (reached through Reload with no file open,
// which opens the last file) until the views show the newest combat and the
// window has painted, with maxImportSize 50; each round a new window. The
// engine's read is Parser::readFile of the same file with the same settings.
// Reload: on a copy of FILE shown in a window, N lines are appended (the
// file's last lines, their stamps shifted past its end, so that they extend
// the newest combat), then Reload runs until the views are refreshed and
// painted. Prints one line per measurement with min, median and max.

#include "engine/clientconfig.h"
#include "engine/combat.h"
#include "engine/parser.h"
#include "ui/mainwindow.h"
#include "ui/tabwidget.h"
#include "windowbenchhelpers.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace windowbench;

namespace {

void writeSettings(const QString& lastFile)
{
    QSettings settings;
    settings.clear();
    settings.setValue("lastFile", lastFile);
    settings.setValue("maxImportSize", 50);
    settings.setValue("autoCheckForUpdates", false);
    settings.setValue("autoLoadLastFileOnStart", false);
    settings.sync();
}

// The window's parts that tell whether the newest combat is on show, found once.
struct Watched
{
    explicit Watched(MainWindow& window)
        : window(window), fights(window.findChild<QComboBox*>("fightComboBox")),
          progress(window.findChild<QProgressBar*>("progressBar")),
          status(window.findChild<QStatusBar*>("statusBar")),
          reload(window.findChild<QAction*>("actionReload")),
          tabs(window.findChildren<TabWidget*>())
    {}

    // The newest combat is on show in every view and the last read is handled.
    bool newestShown() const
    {
        if (fights->count() == 0 || fights->currentIndex() != 0 || !progress->isHidden() ||
            status->currentMessage() != QLatin1String("CombatLog successfully loaded."))
            return false;
        auto* newest = static_cast<Combat*>(fights->itemData(0).value<void*>());
        for (TabWidget* tab : tabs) {
            if (tab->combat() != newest)
                return false;
        }
        return true;
    }

    MainWindow& window;
    QComboBox* fights;
    QProgressBar* progress;
    QStatusBar* status;
    QAction* reload;
    QList<TabWidget*> tabs;
};

// Runs Reload and waits until the views show the newest combat, then paints.
double timedReload(const Watched& watched)
{
    watched.status->clearMessage();
    QElapsedTimer clock;
    clock.start();
    watched.reload->trigger();
    while (!watched.newestShown())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    watched.window.repaint();
    return double(clock.nsecsElapsed()) / 1e6;
}

double engineRead(const QString& path)
{
    ClientConfig config;
    config.setMaxImportSize(50);
    QElapsedTimer clock;
    clock.start();
    auto parser = std::make_unique<Parser>(path.toStdString(), &config);
    parser->readFile();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    return ms;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: mainwindow_bench FILE [--rounds N] [--append-lines N] "
                             "[--reloads N]\n");
        return 2;
    }
    int rounds = 3;
    int appendLines = 1000;
    int reloads = 10;
    for (int i = 2; i + 1 < argc; i += 2) {
        const QByteArray arg = argv[i];
        if (arg == "--rounds")
            rounds = std::atoi(argv[i + 1]);
        else if (arg == "--append-lines")
            appendLines = std::atoi(argv[i + 1]);
        else if (arg == "--reloads")
            reloads = std::atoi(argv[i + 1]);
    }
    useOffscreenUnlessSet();
    QTemporaryDir home;
    usePrivateSettings(home);
    QApplication app(argc, argv);

    const QString path = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    writeSettings(path);

    // Warm the page cache, so that both sides read from memory.
    engineRead(path);
    Figures engine;
    Figures window;
    for (int round = 0; round < rounds; ++round) {
        engine.add(engineRead(path));
        auto shown = std::make_unique<MainWindow>();
        shown->show();
        QCoreApplication::processEvents();
        window.add(timedReload(Watched(*shown)));
    }
    std::printf("engine-read ms min %.1f median %.1f max %.1f\n", engine.min(), engine.median(),
                engine.max());
    std::printf("open-to-views ms min %.1f median %.1f max %.1f ratio-median %.2f\n", window.min(),
                window.median(), window.max(), window.median() / engine.median());

    // Reloads of appended lines on a copy, while its newest combat is shown.
    const QString copy = home.filePath("growing.log");
    QFile::copy(path, copy);
    writeSettings(copy);
    const QList<QByteArray> lines = lastLines(path, appendLines);
    qint64 lastTenths = stampTenths(lines.back());

    auto shown = std::make_unique<MainWindow>();
    shown->show();
    QCoreApplication::processEvents();
    const Watched watched(*shown);
    timedReload(watched);
    Figures reload;
    for (int k = 0; k < reloads; ++k) {
        QFile out(copy);
        out.open(QIODevice::Append);
        out.write(shiftedLines(lines, lastTenths));
        out.close();
        reload.add(timedReload(watched));
    }
    auto* fights = shown->findChild<QComboBox*>("fightComboBox");
    std::printf("reload appended-lines %d combats %d ms min %.1f median %.1f max %.1f\n",
                appendLines, fights->count(), reload.min(), reload.median(), reload.max());
    return 0;
}
