#pragma once

// What the graph, extract and upload tests of the main window share: a real
// settings store in a temporary XDG_CONFIG_HOME, logs written to a temporary
// folder (by hand or by genlog), a window that opens a log at start the way a
// user's last file is opened, and waiting for a read to finish.

#include "mainwindow.h"
#include "tests/common/logfiles.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <vector>

namespace windowtest {

using testfiles::genlog;
using testfiles::readAll;
using testfiles::writeAll;

// A line's stamp ("yy:mm:dd:HH:MM:SS.t") in tenths; -1 when it has none.
inline qint64 stampTenths(const QByteArray& line)
{
    if (line.size() < 19)
        return -1;
    const QList<QByteArray> fields = line.left(17).split(':');
    if (fields.size() != 6)
        return -1;
    const QDateTime time(QDate(2000 + fields[0].toInt(), fields[1].toInt(), fields[2].toInt()),
                         QTime(fields[3].toInt(), fields[4].toInt(), fields[5].toInt()), Qt::UTC);
    if (!time.isValid())
        return -1;
    return time.toSecsSinceEpoch() * 10 + (line.at(18) - '0');
}

// Where the combats of a log lie, found from its lines alone: a pause of at
// least gapSeconds starts a new combat. Each range runs from the first byte of
// the combat's first line to the end of its last line, its line break included.
struct LineBlock
{
    qint64 start;
    qint64 end;
};

inline std::vector<LineBlock> combatBlocks(const QByteArray& log, int gapSeconds = 90)
{
    std::vector<LineBlock> blocks;
    qint64 previous = -1;
    qint64 position = 0;
    while (position < log.size()) {
        qint64 next = log.indexOf('\n', position);
        next = next < 0 ? log.size() : next + 1;
        const qint64 tenths = stampTenths(log.mid(position, next - position));
        if (blocks.empty() || (previous >= 0 && tenths - previous >= gapSeconds * 10))
            blocks.push_back({position, next});
        blocks.back().end = next;
        previous = tenths;
        position = next;
    }
    return blocks;
}

// Writes the settings a test window starts from, then lets the test change
// them before the window is made.
class WindowFixture
{
public:
    WindowFixture()
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome.path()));
        QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
        QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
    }

    bool isValid() const { return configHome.isValid() && files.isValid(); }
    QString path(const QString& name) const { return files.filePath(name); }

    // Fresh settings: no update check, no record service, no timers; the log
    // (when given) opened at start as the last file.
    void resetSettings(const QString& log, bool graphs)
    {
        QSettings settings;
        settings.clear();
        settings.setValue(QStringLiteral("autoCheckForUpdates"), false);
        settings.setValue(QStringLiteral("checkForOnlineDPSRecord"), false);
        settings.setValue(QStringLiteral("autoUpdate"), false);
        settings.setValue(QStringLiteral("overlayShown"), false);
        settings.setValue(QStringLiteral("autoDetectCombatLog"), false);
        settings.setValue(QStringLiteral("graphActivated"), graphs);
        settings.setValue(QStringLiteral("autoLoadLastFileOnStart"), !log.isEmpty());
        settings.setValue(QStringLiteral("lastFile"), log);
        settings.sync();
    }

private:
    QTemporaryDir configHome;
    QTemporaryDir files;
};

template <typename T> T* child(QWidget* window, const char* name)
{
    return window->findChild<T*>(QString::fromLatin1(name));
}

inline QAction* action(QWidget* window, const char* name)
{
    return child<QAction>(window, name);
}

// True once the read that is running or about to start has finished.
inline bool waitForRead(QWidget* window, int expectedCombats = 1)
{
    auto* list = child<QComboBox>(window, "fightComboBox");
    auto* bar = child<QProgressBar>(window, "progressBar");
    return QTest::qWaitFor([&] { return list->count() >= expectedCombats && bar->isHidden(); },
                           30000);
}

using Window = std::unique_ptr<MainWindow>;

// A window that opens the last file at start, shown and with its first read done.
inline Window openWindow(int expectedCombats = 1)
{
    Window window(new MainWindow);
    window->show();
    if (!waitForRead(window.get(), expectedCombats))
        return nullptr;
    return window;
}

// A reload by the user, waited for.
inline bool reload(QWidget* window)
{
    action(window, "actionReload")->trigger();
    return waitForRead(window);
}

// Answers the next file dialog the window opens, as a user would: chooses
// path (or cancels for an empty path) and notes what the dialog showed.
class FileDialogAnswer
{
public:
    explicit FileDialogAnswer(const QString& path) : chosen(path)
    {
        QObject::connect(&poll, &QTimer::timeout, [this] { answer(); });
        poll.start(10);
    }

    bool shown = false;
    QString caption;
    QString proposedName;   // the file name the dialog proposed
    QString proposedFolder; // the folder it opened in
    QStringList filters;
    QString selectedFilter;

private:
    void answer()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (!shown) {
            shown = true;
            caption = dialog->windowTitle();
            proposedName = QFileInfo(dialog->selectedFiles().value(0)).fileName();
            proposedFolder = dialog->directory().absolutePath();
            filters = dialog->nameFilters();
            selectedFilter = dialog->selectedNameFilter();
        }
        if (chosen.isEmpty()) {
            poll.stop();
            dialog->reject();
            return;
        }
        // Typed into the name field as a user would (selectFile leaves the field
        // alone while it has the focus); tried again until the dialog reads it,
        // and given up on rather than left open for ever.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(chosen);
        if (dialog->selectedFiles().value(0) != chosen && ++attempts < 100)
            return;
        poll.stop();
        if (dialog->selectedFiles().value(0) == chosen)
            static_cast<QDialog*>(dialog)->accept();
        else
            dialog->reject();
    }

    QString chosen;
    QTimer poll;
    int attempts = 0;
};

} // namespace windowtest
