// Times the main window's graph in mode 1 (DPS and HPS) for a player's
// outgoing damage in the longest combat of a log: MainWindow::updateGraph,
// which collects the hits, fills the seconds and ends with the plot's replot.
// The window opens the log the way a user's last file is opened, with the
// whole file read (maxImportSize 300), in a private settings store. Usage:
//   graph_bench LOG [ROUNDS]

#include "mainwindow.h"
#include "tabwidget.h"
#include "windowbenchhelpers.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QProgressBar>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeView>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace windowbench;

namespace {

// "[h:]m:ss" of a summary in seconds.
int durationSeconds(const QString& text)
{
    int seconds = 0;
    for (const QString& part : text.split(':'))
        seconds = seconds * 60 + part.toInt();
    return seconds;
}

template <typename F> Figures time(int rounds, F draw)
{
    Figures figures;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        draw();
        figures.add(msSince(start));
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s LOG [ROUNDS]\n", argv[0]);
        return 2;
    }
    useOffscreenUnlessSet();
    QTemporaryDir configHome;
    usePrivateSettings(configHome);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    {
        QSettings settings;
        settings.setValue(QStringLiteral("autoCheckForUpdates"), false);
        settings.setValue(QStringLiteral("checkForOnlineDPSRecord"), false);
        settings.setValue(QStringLiteral("maxImportSize"), 300);
        settings.setValue(QStringLiteral("preloadAllCombats"), true);
        settings.setValue(QStringLiteral("graphActivated"), true);
        settings.setValue(QStringLiteral("graphMode"), 1);
        settings.setValue(QStringLiteral("autoLoadLastFileOnStart"), true);
        settings.setValue(QStringLiteral("lastFile"), QFileInfo(argv[1]).absoluteFilePath());
    }

    MainWindow window;
    window.show();
    auto* list = window.findChild<QComboBox*>(QStringLiteral("fightComboBox"));
    auto* bar = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    const auto readStart = Clock::now();
    while (list->count() == 0 || !bar->isHidden()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (msSince(readStart) > 600000) {
            std::fprintf(stderr, "%s: no combats after 10 minutes\n", argv[1]);
            return 1;
        }
    }

    // The longest combat by the duration its summary (the entry's tool tip) gives.
    int longest = 0;
    int longestSeconds = -1;
    for (int entry = 0; entry < list->count(); ++entry) {
        const QString summary = list->itemData(entry, Qt::ToolTipRole).toString();
        const int seconds = durationSeconds(summary.section(QStringLiteral(" - "), 0, 0));
        if (seconds > longestSeconds) {
            longestSeconds = seconds;
            longest = entry;
        }
    }
    list->setCurrentIndex(longest);
    QCoreApplication::processEvents();

    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    auto* plot = window.findChild<QCustomPlot*>(QStringLiteral("graphView"));
    std::printf("read %.1f s, %d combats, longest %s (%d s)\n", msSince(readStart) / 1000,
                list->count(), qPrintable(list->itemText(longest)), longestSeconds);

    // The Damage page: the first player of the first team, one curve per ability.
    tabs->setCurrentIndex(1);
    auto* damage = qobject_cast<TabWidget*>(tabs->widget(1));
    const QModelIndex team = damage->model()->index(0, 0);
    const QModelIndex player = damage->model()->index(0, 0, team);
    auto* abilities = player.data(Qt::UserRole).value<AbilityComponent*>();
    // The Overview page: that player's row, a single curve.
    tabs->setCurrentIndex(0);
    auto* overview = qobject_cast<TabWidget*>(tabs->widget(0));
    const QModelIndex overviewTeam = overview->model()->index(0, 0);
    const QModelIndex overviewPlayer = overview->model()->index(0, 0, overviewTeam);
    auto* outgoing = overviewPlayer.data(Qt::UserRole).value<AbilityComponent*>();
    if (!abilities || !outgoing) {
        std::fprintf(stderr, "no player rows\n");
        return 1;
    }

    const Figures single = time(rounds, [&] { window.updateGraph(outgoing); });
    std::printf("overview, %s: %d curve, %d seconds: min %.2f ms, median %.2f ms, max %.2f ms\n",
                qPrintable(overviewPlayer.data().toString()), plot->graphCount(),
                int(plot->xAxis->range().upper), single.min(), single.median(), single.max());
    tabs->setCurrentIndex(1);
    const Figures perAbility = time(rounds, [&] { window.updateGraph(abilities); });
    std::printf("damage, %s: %d curves: min %.2f ms, median %.2f ms, max %.2f ms\n",
                qPrintable(player.data().toString()), plot->graphCount(), perAbility.min(),
                perAbility.median(), perAbility.max());
    std::printf("worst max %.2f ms (target at most 100 ms)\n",
                std::max(single.max(), perAbility.max()));
    // Closed before it goes, as the program's end closes it.
    window.hide();
    return 0;
}
