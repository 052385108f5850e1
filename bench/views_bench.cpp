// The five result views on one large combat while the game writes it:
//
//   views_bench LOG [--rounds N] [--append-lines N] [--append-mib N] [--reloads-only]
//
// LOG holds one combat; a copy of it is read by a Parser (preloadAllCombats
// on, maxImportSize 300) and shown in an Overview, Damage, Healing, Damage
// Taken and Healing Received view (TabWidget, 1100 x 500, offscreen).
// Reload: N lines (default 1000, the file's last lines with their stamps moved
// past its end) are appended and read, then every view is given the grown
// combat again, as a reload does, and painted: the time of each view and of
// all five, per round, the time from the end of the read (on a worker) until
// all five are painted, and the longest wait of another thread for the
// parser's lock meanwhile; then the same without an append (with
// --reloads-only, the benchmark ends here). Paint: while a worker reads an
// append of M MiB (default 32) into the same combat, the Damage view (team 1
// and its first player expanded) is painted again and again, once right after
// the model was told that the values changed (its texts are then read anew)
// and once as it stands. Idle tick: a main window on the same copy, which no
// longer grows, is reloaded again and again as its auto-reload timer does: the
// time from the reload to its handled end and the longest single pass of the
// event loop meanwhile (the stall a user feels). Prints min, median and max of
// each.

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"
#include "engine/parserlock.h"
#include "ui/abilitytreemodel.h"
#include "ui/mainwindow.h"
#include "ui/tabwidget.h"
#include "ui/viewtype.h"
#include "windowbenchhelpers.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QSettings>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace windowbench;

namespace {

void print(const char* what, const Figures& figures)
{
    std::printf("%-34s ms min %7.2f median %7.2f max %7.2f (%zu)\n", what, figures.min(),
                figures.median(), figures.max(), figures.ms.size());
}

bool append(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    return out.open(QIODevice::Append) && out.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: views_bench LOG [--rounds N] [--append-lines N] [--append-mib N] "
                     "[--reloads-only]\n");
        return 2;
    }
    int rounds = 10;
    int appendLines = 1000;
    int appendMiB = 32;
    bool reloadsOnly = false;
    for (int i = 2; i < argc; ++i) {
        const QByteArray arg = argv[i];
        if (arg == "--reloads-only") {
            reloadsOnly = true;
            continue;
        }
        if (i + 1 >= argc)
            break;
        const int value = std::atoi(argv[++i]);
        if (arg == "--rounds")
            rounds = std::max(1, value);
        else if (arg == "--append-lines")
            appendLines = std::max(1, value);
        else if (arg == "--append-mib")
            appendMiB = std::max(1, value);
    }
    useOffscreenUnlessSet();
    QTemporaryDir home;
    usePrivateSettings(home);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    const QString source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString copy = home.filePath("growing.log");
    if (!QFile::copy(source, copy)) {
        std::fprintf(stderr, "%s: cannot copy\n", argv[1]);
        return 1;
    }
    Config config;
    config.setMaxImportSize(300);
    config.setPreloadAllCombats(true);
    Parser parser(copy.toStdString(), &config);
    if (parser.readFile() != Parser::ReadResult::Ok || parser.combats.size() != 1) {
        std::fprintf(stderr, "%s: not one combat (%s)\n", argv[1], parser.lastReadError().c_str());
        return 1;
    }
    Combat* combat = parser.combats.back();
    std::printf("one combat, %zu hits, %zu entities\n", combat->hits.size(),
                combat->entities.size());

    std::vector<std::unique_ptr<TabWidget>> views;
    for (int type = ViewType::Overview; type <= ViewType::HealingReceived; ++type) {
        views.push_back(std::make_unique<TabWidget>(type));
        views.back()->resize(1100, 500);
        views.back()->show();
        views.back()->setCombat(combat, &parser);
    }
    QCoreApplication::processEvents();

    // Reloads of appended lines.
    const QList<QByteArray> tail = lastLines(copy, appendLines);
    qint64 lastTenths = stampTenths(tail.back());
    const char* names[] = {"reload overview", "reload damage", "reload healing",
                           "reload damage taken", "reload healing received"};
    std::vector<Figures> perView(views.size());
    Figures all;
    Figures shown;
    Figures lockWait;
    for (int round = 0; round < rounds; ++round) {
        append(copy, shiftedLines(tail, lastTenths));
        // The read runs on a worker, as a reload does; the views follow once
        // it has ended.
        std::atomic<bool> read{false};
        Clock::time_point readEnd;
        std::thread worker([&] {
            parser.readFile();
            readEnd = Clock::now();
            read.store(true);
        });
        while (!read.load())
            std::this_thread::yield();
        worker.join();
        // Meanwhile another thread takes the parser's lock again and again, as
        // the worker of the next read would: its longest wait.
        std::atomic<bool> reloading{true};
        double longestWait = 0;
        std::thread probe([&] {
            while (reloading.load()) {
                const auto asked = Clock::now();
                {
                    ParserLock lock(parser);
                    longestWait = std::max(longestWait, msSince(asked));
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
        const auto start = Clock::now();
        for (std::size_t v = 0; v < views.size(); ++v) {
            const auto viewStart = Clock::now();
            views[v]->setCombat(combat, &parser);
            views[v]->treeView()->viewport()->repaint();
            perView[v].add(msSince(viewStart));
        }
        all.add(msSince(start));
        shown.add(msSince(readEnd));
        reloading.store(false);
        probe.join();
        lockWait.add(longestWait);
    }
    std::printf("reload of %d appended lines, %zu hits now\n", appendLines, combat->hits.size());
    for (std::size_t v = 0; v < views.size(); ++v)
        print(names[v], perView[v]);
    print("reload, all five views", all);
    print("reload, read end to views shown", shown);
    print("reload, longest wait for the lock", lockWait);
    // An auto-reload of a log that did not change.
    Figures unchanged;
    for (int round = 0; round < rounds; ++round) {
        parser.readFile();
        const auto start = Clock::now();
        for (auto& view : views) {
            view->setCombat(combat, &parser);
            view->treeView()->viewport()->repaint();
        }
        unchanged.add(msSince(start));
    }
    print("reload, log unchanged, all five", unchanged);
    if (reloadsOnly)
        return 0;

    // Paints while a large append is read.
    TabWidget& damage = *views[ViewType::Damage];
    QTreeView* tree = damage.treeView();
    auto* model = qobject_cast<AbilityTreeModel*>(damage.model());
    tree->expand(model->index(0, 0));
    tree->expand(model->index(0, 0, model->index(0, 0)));
    tree->viewport()->repaint();
    const QList<QByteArray> block = lastLines(copy, 20000);
    QByteArray big;
    while (big.size() < qint64(appendMiB) * 1024 * 1024)
        big += shiftedLines(block, lastTenths);
    Figures idle;
    for (int k = 0; k < 20; ++k) {
        model->reload();
        const auto start = Clock::now();
        tree->viewport()->repaint();
        idle.add(msSince(start));
    }
    Figures changed;
    Figures standing;
    const int appends = 3;
    for (int round = 0; round < appends; ++round) {
        append(copy, big);
        std::atomic<bool> done{false};
        std::thread worker([&] {
            parser.readFile();
            done.store(true);
        });
        while (!done.load()) {
            model->refresh();
            auto start = Clock::now();
            tree->viewport()->repaint();
            changed.add(msSince(start));
            start = Clock::now();
            tree->viewport()->repaint();
            standing.add(msSince(start));
        }
        worker.join();
        model->reload();
    }
    std::printf("paint of the damage view, %d appends of %d MiB, %zu hits now\n", appends,
                appendMiB, combat->hits.size());
    print("paint, idle, after a reload", idle);
    print("paint during a read, values changed", changed);
    print("paint during a read, as it stands", standing);

    // Idle ticks: a window that follows the (now unchanging) log.
    views.clear();
    {
        QSettings settings;
        settings.setValue(QStringLiteral("autoCheckForUpdates"), false);
        settings.setValue(QStringLiteral("maxImportSize"), 300);
        settings.setValue(QStringLiteral("preloadAllCombats"), true);
        settings.setValue(QStringLiteral("graphActivated"), true);
        settings.setValue(QStringLiteral("autoLoadLastFileOnStart"), true);
        settings.setValue(QStringLiteral("lastFile"), copy);
    }
    MainWindow window;
    window.resize(1400, 900);
    window.show();
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    auto* reload = window.findChild<QAction*>(QStringLiteral("actionReload"));
    // The first read starts from a timer; it has ended when the bar is hidden again.
    while (bar->isHidden())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    while (!bar->isHidden())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    Figures tick;
    Figures stall;
    for (int round = 0; round < rounds * 3; ++round) {
        const auto start = Clock::now();
        reload->trigger();
        double longest = msSince(start);
        // Spun rather than waited in, so that every pass is a piece of GUI work.
        bool handled = false;
        while (!handled) {
            handled = bar->isHidden();
            const auto pass = Clock::now();
            QCoreApplication::processEvents();
            longest = std::max(longest, msSince(pass));
        }
        tick.add(msSince(start));
        stall.add(longest);
    }
    std::printf("idle ticks of the main window on that log, %d\n", rounds * 3);
    print("idle tick, reload to handled", tick);
    print("idle tick, longest event-loop pass", stall);
    return 0;
}
