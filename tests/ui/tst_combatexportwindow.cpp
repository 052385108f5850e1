/*
 * Drives the Extract Combat and Copy Summary actions of the main window against generated logs,
 * checking the bytes written, the file dialog the user sees, the status bar and the clipboard.
 * Each test builds a log with threeCombats, points the settings at it through the fixture, opens a
 * window that reads it, then triggers actions and compares the files on disk with slices of the
 * log located by combatBlocks. Each action that shows a file dialog is preceded by a
 * FileDialogAnswer carrying the path to give, an empty one in the cancel test. PoolBlocker holds
 * the global thread pool so that a File > Open read stays queued while the test looks at the
 * window.
 */
#include "combatwindowfixture.h"

#include <QClipboard>
#include <QRunnable>
#include <QSemaphore>
#include <QStatusBar>
#include <QTextDocument>
#include <QThreadPool>

using namespace windowtest;

namespace {

// The message now in the window's status bar, empty once a timed message has gone.
QString statusText(QWidget* window)
{
    return child<QStatusBar>(window, "statusBar")->currentMessage();
}

// The name the fight list shows for an entry, without its start time.
QString entryName(QWidget* window, int entry)
{
    // Entries read as "name - start time"; section keeps what comes before the first " - ".
    return child<QComboBox>(window, "fightComboBox")->itemText(entry).section(" - ", 0, 0);
}

// Holds the only thread of the global pool, so that a read started meanwhile
// waits in the queue until release().
class PoolBlocker : public QRunnable
{
public:
    // The pool is drained first and then cut to one thread, so once this runnable is running
    // nothing else can run until release().
    PoolBlocker()
    {
        // The blocker lives on the stack; the pool must not delete it when run() returns.
        setAutoDelete(false);
        previousMax = QThreadPool::globalInstance()->maxThreadCount();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        // Blocks until run() has started on the pool thread; otherwise a read started later could
        // take the thread first.
        QThreadPool::globalInstance()->start(this);
        started.acquire();
    }
    ~PoolBlocker() override { release(); }

    void release()
    {
        // release() can run twice, from a test and from the destructor; the second call does
        // nothing.
        if (released)
            return;
        released = true;
        // Opening the gate lets run() return; waiting for the pool then lets the queued read
        // finish before the old thread count is restored.
        gate.release();
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(previousMax);
    }

    // Signals the constructor, then holds the pool's only thread until the gate opens.
    void run() override
    {
        started.release();
        gate.acquire();
    }

private:
    QSemaphore started;
    QSemaphore gate;
    // The pool's thread count before blocking, put back by release().
    int previousMax = 0;
    bool released = false;
};

} // namespace

class TestCombatExportWindow : public QObject
{
    Q_OBJECT

private:
    // Made in initTestCase and kept for the whole run, so the generated logs in its folder are
    // shared by all tests.
    std::unique_ptr<WindowFixture> fixture;

    // A generated log of three combats and where they lie.
    QByteArray threeCombats(bool crlf, std::vector<LineBlock>& blocks)
    {
        // The generated log is kept by name in the fixture's folder: genlog runs once per line
        // ending, and later tests reuse the file.
        const QString path = fixture->path(crlf ? "three-crlf.source" : "three.source");
        if (!QFile::exists(path)) {
            // Three combats of three players over 40 seconds with a fixed seed, so every run gets
            // the same log.
            QStringList arguments{"--combats", "3",  "--players", "3",
                                  "--seconds", "40", "--seed",    "21"};
            if (crlf)
                arguments << "--crlf";
            // On failure an empty log is returned and blocks is left as it was.
            if (!genlog(arguments, path))
                return QByteArray();
        }
        const QByteArray log = readAll(path);
        // Start and end offsets of each combat in log; bytesOf below drops one byte from the end
        // to leave out the newline after the last line.
        blocks = combatBlocks(log);
        return log;
    }

    // Saves the shown combat through the Extract action and returns what was written.
    QByteArray extract(QWidget* window, const QString& name, FileDialogAnswer** seen = nullptr)
    {
        // Removing an earlier file first means an extract that writes nothing shows as "<no file>"
        // rather than old bytes.
        const QString target = fixture->path(name);
        QFile::remove(target);
        // Allocated so the caller can inspect what the dialog showed after the action; when seen
        // is given, the caller owns it and deletes it.
        auto* answer = new FileDialogAnswer(target);
        action(window, "actionExtract_Combat")->trigger();
        if (seen)
            *seen = answer;
        else
            delete answer;
        return QFile::exists(target) ? readAll(target) : QByteArray("<no file>");
    }

private slots:
    void initTestCase()
    {
        fixture = std::make_unique<WindowFixture>();
        QVERIFY(fixture->isValid());
    }

    void extract_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<bool>("crlf");
        // Each scenario runs for an LF and a CRLF log, six rows in all.
        for (bool crlf : {false, true}) {
            const char* ending = crlf ? "CRLF" : "LF";
            QTest::addRow("closed combat, %s", ending) << "closed" << crlf;
            QTest::addRow("closed by a later read, %s", ending) << "closedByLaterRead" << crlf;
            QTest::addRow("open combat to the end of the file, %s", ending) << "open" << crlf;
        }
    }

    void extract()
    {
        QFETCH(QString, scenario);
        QFETCH(bool, crlf);
        std::vector<LineBlock> blocks;
        const QByteArray log = threeCombats(crlf, blocks);
        QCOMPARE(int(blocks.size()), 3);
        // withNewline false drops exactly one byte, the last one of the block.
        const auto bytesOf = [&](int combat, bool withNewline) {
            const LineBlock& b = blocks[std::size_t(combat)];
            return log.mid(b.start, b.end - b.start - (withNewline ? 0 : 1));
        };
        const QString path = fixture->path(QStringLiteral("extract.log"));
        fixture->resetSettings(path, false);

        if (scenario == "closed") {
            QVERIFY(writeAll(path, log));
            Window window = openWindow(3);
            QVERIFY(window);
            // The list is newest first, so index 1 is the middle combat, block 1.
            child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(1);
            FileDialogAnswer* dialog = nullptr;
            // A closed combat is written without the newline after its last line.
            QCOMPARE(extract(window.get(), "closed.log", &dialog), bytesOf(1, false));
            // What the user saw: the caption, the combat's name in the log's
            // folder (not the working folder) and the one filter.
            QVERIFY(dialog->shown);
            QCOMPARE(dialog->caption, QStringLiteral("Save CombatLog"));
            QCOMPARE(dialog->proposedName, entryName(window.get(), 1) + ".log");
            // Makes the next check meaningful: were the log in the working folder, that folder
            // would match by default.
            QVERIFY(QFileInfo(path).absolutePath() != QDir::currentPath());
            QCOMPARE(dialog->proposedFolder, QFileInfo(path).absolutePath());
            QCOMPARE(dialog->filters, QStringList{"Combatlog File (*.log)"});
            delete dialog;
            QCOMPARE(statusText(window.get()), QStringLiteral("CombatLog successfully loaded."));
        } else if (scenario == "closedByLaterRead") {
            // Only the first two combats are written, up to the end of block 1.
            QVERIFY(writeAll(path, log.left(blocks[1].end)));
            Window window = openWindow(2);
            QVERIFY(window);
            // The rest is appended (the true argument) and read by reload, giving three entries.
            QVERIFY(writeAll(path, log.mid(blocks[1].end), true));
            QVERIFY(reload(window.get()));
            QCOMPARE(child<QComboBox>(window.get(), "fightComboBox")->count(), 3);
            child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(1);
            // As one whole read closes it: without the newline after its last line.
            QCOMPARE(extract(window.get(), "later.log"), bytesOf(1, false));
            // Newest first, index 2 is the oldest combat, block 0, also cut before its final
            // newline.
            child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(2);
            QCOMPARE(extract(window.get(), "first.log"), bytesOf(0, false));
        } else {
            QVERIFY(writeAll(path, log));
            Window window = openWindow(3);
            QVERIFY(window);
            // The game goes on writing; the combat is taken as the file is now.
            const QByteArray lastLine = log.mid(log.lastIndexOf('\n', log.size() - 2) + 1);
            const QByteArray more = lastLine + lastLine.left(25);
            QVERIFY(writeAll(path, more, true));
            // The open combat, block 2, is taken with its newline and all that was appended since
            // the read, the unfinished line included.
            QCOMPARE(extract(window.get(), "open.log"), bytesOf(2, true) + more);
        }
    }

    void unwritableDestination()
    {
        std::vector<LineBlock> blocks;
        const QByteArray log = threeCombats(false, blocks);
        const QString path = fixture->path(QStringLiteral("unwritable.log"));
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, false);
        Window window = openWindow(3);
        QVERIFY(window);
        // Below a plain file no file can be made, whoever runs the test.
        const QString blocker = fixture->path(QStringLiteral("plain-file"));
        QVERIFY(writeAll(blocker, "x"));
        const QString target = blocker + QStringLiteral("/combat.log");
        FileDialogAnswer answer(target);
        action(window.get(), "actionExtract_Combat")->trigger();
        QVERIFY(answer.shown);
        QVERIFY(!QFile::exists(target));
        QVERIFY2(statusText(window.get()).contains(target), qPrintable(statusText(window.get())));
        // The failed write touches neither the blocking file nor the log.
        QCOMPARE(readAll(blocker), QByteArray("x"));
        QCOMPARE(readAll(path), log);
    }

    void cancelWritesNothing()
    {
        std::vector<LineBlock> blocks;
        const QByteArray log = threeCombats(false, blocks);
        const QString path = fixture->path(QStringLiteral("cancel.log"));
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, false);
        Window window = openWindow(3);
        QVERIFY(window);
        // The folder's files before Cancel; the list after must match, so not even an empty file
        // appears.
        const QStringList before = QDir(fixture->path(".")).entryList(QDir::Files);
        FileDialogAnswer answer{QString()};
        action(window.get(), "actionExtract_Combat")->trigger();
        QVERIFY(answer.shown);
        QCOMPARE(QDir(fixture->path(".")).entryList(QDir::Files), before);
        // Cancel leaves the status bar at the load message.
        QCOMPARE(statusText(window.get()), QStringLiteral("CombatLog successfully loaded."));
    }

    // While File > Open reads another file, the combat on show is still the
    // old file's: its bytes come from the old file.
    void afterOpeningAnotherFile()
    {
        std::vector<LineBlock> blocks;
        const QByteArray log = threeCombats(false, blocks);
        const QString first = fixture->path(QStringLiteral("first-file.log"));
        QVERIFY(writeAll(first, log));
        std::vector<LineBlock> crlfBlocks;
        const QString second = fixture->path(QStringLiteral("second-file.log"));
        QVERIFY(writeAll(second, threeCombats(true, crlfBlocks)));
        fixture->resetSettings(first, false);
        Window window = openWindow(3);
        QVERIFY(window);
        child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(1);
        // Block 1 without its final newline, the closed middle combat as it lies in the first
        // file.
        const QByteArray expected = log.mid(blocks[1].start, blocks[1].end - blocks[1].start - 1);

        {
            // With the pool blocked the Open read cannot start, and leaving this scope releases
            // it.
            PoolBlocker blocker;
            FileDialogAnswer open(second);
            action(window.get(), "actionOpen")->trigger();
            QVERIFY(open.shown);
            // The fight list is already empty although the new file has not been read.
            QCOMPARE(child<QComboBox>(window.get(), "fightComboBox")->count(), 0);
            QCOMPARE(extract(window.get(), "while-reading.log"), expected);
        }
        // The read queued during the block now runs; three entries are awaited.
        QVERIFY(waitForRead(window.get(), 3));
        // Now the second file's newest combat is on show.
        QCOMPARE(extract(window.get(), "second.log"), readAll(second).mid(crlfBlocks[2].start));
    }

    void withoutCombat()
    {
        // Settings name no file, so the window built directly here has no combat.
        fixture->resetSettings(QString(), false);
        Window window(new MainWindow);
        window->show();
        QApplication::clipboard()->setText(QStringLiteral("before"));

        bool dialogShown = false;
        // Polls every 5 ms and closes any modal widget, so a dialog shown by Extract is recorded
        // instead of blocking the test.
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                dialogShown = true;
                modal->close();
            }
        });
        poll.start(5);
        action(window.get(), "actionExtract_Combat")->trigger();
        // 100 ms gives such a dialog time to appear before the check.
        QTest::qWait(100);
        QVERIFY(!dialogShown);

        // Nothing is copied, and the status bar says so instead of claiming a copy.
        action(window.get(), "actionCopy_Summary")->trigger();
        QCOMPARE(statusText(window.get()), QStringLiteral("There is no combat to copy."));
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
        // The text goes after 2000 ms.
        QTRY_COMPARE_WITH_TIMEOUT(statusText(window.get()), QString(), 4000);
    }

    void copySummary()
    {
        std::vector<LineBlock> blocks;
        const QByteArray log = threeCombats(false, blocks);
        const QString path = fixture->path(QStringLiteral("copy.log"));
        QVERIFY(writeAll(path, log));
        fixture->resetSettings(path, false);
        Window window = openWindow(3);
        QVERIFY(window);
        // Index 2 is the oldest combat in the newest-first list.
        child<QComboBox>(window.get(), "fightComboBox")->setCurrentIndex(2);
        action(window.get(), "actionCopy_Summary")->trigger();
        QCOMPARE(statusText(window.get()), QStringLiteral("Combat summary copied to clipboard."));
        const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
        // The entry's tool tip shows the same summary without its title.
        QTextDocument shownTip;
        // The tool tip is stored as rich text; setting it as HTML and taking the plain text gives
        // what a user reads.
        shownTip.setHtml(child<QComboBox>(window.get(), "fightComboBox")
                             ->itemData(2, Qt::ToolTipRole)
                             .toString());
        const QString toolTip = shownTip.toPlainText();
        // The tool tip starts with the duration and " - "; the clipboard text has a fixed prefix,
        // the entry name, the duration in parentheses, then the rest of the tool tip.
        const QString duration = toolTip.section(" - ", 0, 0);
        QVERIFY(!duration.isEmpty());
        QCOMPARE(text, "Ryx - " + entryName(window.get(), 2) + "(" + duration + ")" +
                           toolTip.mid(duration.size()));
    }
};

QTEST_MAIN(TestCombatExportWindow)
#include "tst_combatexportwindow.moc"
