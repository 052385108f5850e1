#include "mainwindow.h"

#include "clientconfig.h"
#include "fvignoredversions.h"
#include "fvupdater.h"
#include "onlineendpoints.h"
#include "overlaywidget.h"
#include "tabwidget.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>

namespace {

// FRAYMETER_SCREENSHOT=FILE (used by scripts/run.sh): once the first read has
// ended, save the window as a PNG at FILE (and a visible overlay beside it as
// FILE-overlay.png), print the paths and quit. A read that found combats is
// taken once its newest combat is on show, one that found none as it ends,
// with a line saying so; when no read starts at all it fails at once. It
// watches the widgets only, so the program starts as it always does.
class ScreenshotHook : public QObject
{
public:
    ScreenshotHook(MainWindow* window, const QString& path)
        : QObject(window), window(window), path(QFileInfo(path).absoluteFilePath())
    {
        clock.start();
        connect(&poll, &QTimer::timeout, this, &ScreenshotHook::check);
        poll.start(200);
    }

private:
    enum class Read { Running, NewestShown, NoCombats, NoneStarted };

    Read state() const
    {
        const auto* fights = window->findChild<QComboBox*>(QStringLiteral("fightComboBox"));
        const auto* progress = window->findChild<QProgressBar*>(QStringLiteral("progressBar"));
        const auto* status = window->findChild<QStatusBar*>(QStringLiteral("statusBar"));
        const auto* overview = window->findChild<TabWidget*>();
        if (!fights || !progress || !status || !overview || !progress->isHidden())
            return Read::Running;
        const QString message = status->currentMessage();
        if (fights->count() > 0 && fights->currentIndex() == 0 && overview->combat() &&
            fights->isEnabled() && message == MainWindow::tr("CombatLog successfully loaded."))
            return Read::NewestShown;
        if (fights->count() == 0 && message == MainWindow::tr("No combats found in file."))
            return Read::NoCombats;
        // The start file is opened 50 ms after start; a window still without
        // a read long after that opened nothing (or refused what it was given).
        if (fights->count() == 0 && clock.elapsed() > kStartGraceMs)
            return Read::NoneStarted;
        return Read::Running;
    }

    void check()
    {
        const Read read = state();
        if (read == Read::NoneStarted) {
            poll.stop();
            const auto* status = window->findChild<QStatusBar*>(QStringLiteral("statusBar"));
            std::fprintf(stderr, "fraymeter: no log was opened (%s); no screenshot taken\n",
                         qPrintable(status->currentMessage()));
            QCoreApplication::exit(1);
            return;
        }
        if (read == Read::Running) {
            settled = false;
            if (clock.elapsed() > kMaxReadMs) {
                poll.stop();
                std::fprintf(stderr, "fraymeter: the read did not end; no screenshot taken\n");
                QCoreApplication::exit(1);
            }
            return;
        }
        // Once more, so that the views have painted what they were given.
        if (!settled) {
            settled = true;
            return;
        }
        poll.stop();
        if (read == Read::NoCombats)
            std::fprintf(stderr,
                         "fraymeter: no combats found in the log; the screenshot shows none\n");
        if (!window->grab().save(path, "PNG")) {
            std::fprintf(stderr, "fraymeter: cannot write %s\n", qPrintable(path));
            QCoreApplication::exit(1);
            return;
        }
        std::printf("%s\n", qPrintable(QDir::toNativeSeparators(path)));
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* overlay = qobject_cast<OverlayWidget*>(top);
            if (overlay && overlay->isVisible()) {
                const QString overlayPath = QFileInfo(path).dir().filePath(
                    QFileInfo(path).completeBaseName() + QStringLiteral("-overlay.png"));
                if (overlay->grab().save(overlayPath, "PNG"))
                    std::printf("%s\n", qPrintable(QDir::toNativeSeparators(overlayPath)));
            }
        }
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    static constexpr qint64 kStartGraceMs = 5000;
    static constexpr qint64 kMaxReadMs = 300000;

    MainWindow* window;
    QString path;
    QTimer poll;
    QElapsedTimer clock;
    bool settled = false;
};

} // namespace

int qMain(int argc, char* argv[])
{
    // The settings check forks, which is sound only while the process has one
    // thread: before the application object, so the names are set before it.
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FRAYMETER_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
    ClientConfig::setAsideUnreadableStore();
    // The update checker keeps its skipped version in the same store, and
    // reaches it only through the settings object's verdict on it.
    FVIgnoredVersions::setStore({&ClientConfig::storedValue, &ClientConfig::storeValue});

    QApplication app(argc, argv);

    MainWindow window;
    window.show();
    FvUpdater::Instance()->setFeedURL(OnlineEndpoints::updatesFeedUrl());

    const QString screenshot = qEnvironmentVariable("FRAYMETER_SCREENSHOT");
    if (!screenshot.isEmpty())
        new ScreenshotHook(&window, screenshot);

    return app.exec();
}

int main(int argc, char* argv[])
{
    return qMain(argc, argv);
}
