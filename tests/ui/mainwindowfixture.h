#pragma once
// What the main window's end-to-end tests share: generated logs cut at combat
// boundaries, a real settings store in a temporary XDG_CONFIG_HOME, and ways to
// look at the window only through its widgets.

#include "engine/clientconfig.h"
#include "engine/combat.h"
#include "engine/parser.h"
#include "tests/common/logfiles.h"
#include "ui/mainwindow.h"
#include "ui/tabwidget.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressBar>
#include <QSettings>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <vector>

namespace mwtest {

// Sets up the application as the program does, with its settings in a fresh
// folder; call before the QApplication exists.
inline QTemporaryDir& configHome()
{
    static QTemporaryDir dir;
    return dir;
}

inline void prepareApplication()
{
    qputenv("XDG_CONFIG_HOME", configHome().path().toUtf8());
    QCoreApplication::setApplicationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.4.5"));
    QCoreApplication::setOrganizationName(QStringLiteral("vuq-ryx"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("fraymeter.example"));
}

// Replaces the whole settings store by these keys (the rest take their defaults).
inline void writeSettings(const std::map<QString, QVariant>& values)
{
    QSettings settings;
    settings.clear();
    settings.setValue(QStringLiteral("autoCheckForUpdates"), false);
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    settings.sync();
}

inline QVariant storedSetting(const QString& key)
{
    QSettings settings;
    settings.sync();
    return settings.value(key);
}

// A generated log and where its combats begin, so that a test can write the
// first n combats and append the others later.
struct GeneratedLog
{
    QByteArray bytes;
    std::vector<qint64> combatStarts;

    QByteArray firstCombats(int n) const
    {
        return n >= int(combatStarts.size()) ? bytes : bytes.left(combatStarts[std::size_t(n)]);
    }
    QByteArray combatsFrom(int n) const
    {
        return n >= int(combatStarts.size()) ? QByteArray()
                                             : bytes.mid(combatStarts[std::size_t(n)]);
    }
};

inline GeneratedLog generateLog(int combats, int seed, const QString& extra = QString())
{
    static std::map<QString, GeneratedLog> cache;
    const QString key = QString("%1/%2/%3").arg(combats).arg(seed).arg(extra);
    if (cache.count(key))
        return cache[key];

    GeneratedLog log;
    QTemporaryDir dir;
    const QString path = dir.filePath("gen.log");
    QStringList arguments{
        "--combats", QString::number(combats), "--seconds", "15", "--players", "4",
        "--seed",    QString::number(seed)};
    if (!extra.isEmpty())
        arguments << extra.split(' ');
    if (!testfiles::genlog(arguments, path))
        qFatal("genlog %s failed", qPrintable(arguments.join(' ')));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no generated log");
    log.bytes = file.readAll();

    // Where each combat starts, as the reader itself cuts them.
    ClientConfig config;
    config.setMaxImportSize(300);
    Parser parser(path.toStdString(), &config);
    parser.readFile();
    for (const Combat* combat : parser.combats)
        log.combatStarts.push_back(combat->startOffset);
    if (int(log.combatStarts.size()) != combats)
        qFatal("genlog wrote %d combats, not %d", int(log.combatStarts.size()), combats);
    cache[key] = log;
    return log;
}

inline void writeFile(const QString& path, const QByteArray& bytes, bool append = false)
{
    QFile file(path);
    if (!file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

// The window's parts, found by their object names.
struct View
{
    explicit View(MainWindow& window)
        : window(window), fights(window.findChild<QComboBox*>("fightComboBox")),
          progress(window.findChild<QProgressBar*>("progressBar")),
          status(window.findChild<QStatusBar*>("statusBar")),
          tabs(window.findChildren<TabWidget*>())
    {}

    Combat* entryCombat(int index) const
    {
        return static_cast<Combat*>(fights->itemData(index).value<void*>());
    }
    Combat* shownCombat() const { return tabs.empty() ? nullptr : tabs.front()->combat(); }
    QStringList texts() const
    {
        QStringList all;
        for (int k = 0; k < fights->count(); ++k)
            all << fights->itemText(k);
        return all;
    }
    QList<int> numbers() const
    {
        QList<int> all;
        for (int k = 0; k < fights->count(); ++k)
            all << entryCombat(k)->number;
        return all;
    }
    QAction* action(const char* name) const { return window.findChild<QAction*>(name); }

    // Waits until a read has been handled: the status bar shows how it ended.
    bool waitForRead(int timeoutMs = 30000) const
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const QString message = status->currentMessage();
            if (progress->isHidden() && (message == "CombatLog successfully loaded." ||
                                         message == "No combats found in file." ||
                                         message.startsWith("Could not read the combat log: ")))
                return true;
        }
        return false;
    }

    MainWindow& window;
    QComboBox* fights;
    QProgressBar* progress;
    QStatusBar* status;
    QList<TabWidget*> tabs;
};

} // namespace mwtest
