// Which log the program opens at start: the command line, the last file and
// the newest CombatLog*.Log beside it, on real files in a temporary folder.

#include "ui/startfile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Registers LogFileProblem with the meta-type system, so logFileProblem_data can make it a column
// and logFileProblem can QFETCH it.
Q_DECLARE_METATYPE(LogFileProblem)

class TestStartFile : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before the other slots and fills the shared folder; every later row reads those
    // same files and their fixed ages.
    void initTestCase();
    void combatLogName_data();
    // Name-only cases: no file is touched, so the rule rests on the name's letters alone.
    void combatLogName();
    // Each row gives the argument list, whose first entry is the program, then the start settings,
    // the last file, and the expected open flag, path and detected name.
    void choose_data();
    void choose();
    void noMatchingFileLeavesNoPath();
    void logFileProblem_data();
    void logFileProblem();

private:
    // Writes a file in the folder with the given age in minutes (its mtime).
    void write(const QString& name, const QByteArray& bytes, int ageMinutes);
    // Joins a bare name to the temporary folder, so rows can hold short names that the slots turn
    // into full paths.
    QString path(const QString& name) const { return dir.filePath(name); }

    // Lives as long as the test object, so every slot after initTestCase sees the files it wrote;
    // QTemporaryDir removes the folder when the object goes.
    QTemporaryDir dir;
};

void TestStartFile::write(const QString& name, const QByteArray& bytes, int ageMinutes)
{
    QFile file(path(name));
    // QVERIFY here returns only from write; the failure is recorded and initTestCase goes on with
    // the next file.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // The bytes are flushed before the time is set, so no buffered write lands later, at close,
    // and moves the mtime back to now.
    file.flush();
    // Ages count minutes back from now: a file of age 10 is newer than one of age 50, which is
    // what the detection rows compare.
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * ageMinutes),
                             QFileDevice::FileModificationTime));
}

void TestStartFile::initTestCase()
{
    QVERIFY(dir.isValid());
    const QByteArray line = "21:07:15:12:00:00.0::A,P[1@2 A@a],,*,B,C[3 Ship],X,Pn.X,Phaser,,1,1\n";
    // At 50 minutes this is the last file of most choose rows; a detected log must be newer than
    // it to win.
    write("last.Log", line, 50);
    write("notes.txt", "just text\n", 40);
    write("combat.log", line, 45);
    // The explicit length keeps all 16 bytes; the constructor from a C string would stop at the
    // first embedded NUL.
    write("picture.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 45);
    // Matches the game's name rule but, at 60 minutes, is older than last.Log and every other
    // match.
    write("CombatLog_2021.Log", line, 60);
    // A program: typed by its content, as it has no suffix.
    write("tool",
          QByteArray("\x7f"
                     "ELF\2\1\1\0\0\0\0\0\0\0\0\0\3\0>\0",
                     20),
          45);
    // Binaries named like logs: typed by their names, not their content.
    write("core.log",
          QByteArray("\x7f"
                     "ELF\2\1\1\0\0\0\0\0\0\0\0\0\3\0>\0",
                     20) +
              line,
          45);
    // The NULs begin only after a line and 3000 filler bytes, so the NulByte row for dump.Log
    // shows the scan reaches past that much text.
    write("dump.Log", line + QByteArray(3000, 'x') + QByteArray(8, '\0') + line, 45);
    // The filler pads the first line to exactly 100 bytes, so the single NUL sits at byte index
    // 100 whatever the line's length.
    write("nul100.log", line + QByteArray(100 - line.size(), 'x') + QByteArray(1, '\0') + line, 45);
    // Typed by its content, as its suffix names nothing.
    write("text.unknownsuffix", line, 45);
    // Matches and is newer than last.Log, yet older than combatlog.Log, so it shows that the
    // newest match wins, not just any match.
    write("CombatLog_old.Log", line, 30);
    // At 10 minutes this is the newest name isCombatLogName accepts, since the letters may be in
    // any case and the suffix is .Log.
    write("combatlog.Log", line, 10);
    // Newer, but its suffix is lower-case and so it is no game log.
    write("CombatLog.log", line, 1);
    // Named like logs, yet no files to read: a folder, and a FIFO that a
    // read would wait on for a writer.
    QVERIFY(QDir(dir.path()).mkdir("logs.Log"));
    // A plain folder, not named like a log, for the Folder problem and the command-line row.
    QVERIFY(QDir(dir.path()).mkdir("folder"));
    // Makes a named pipe that only the owner may read and write; the test stops here if that
    // fails.
    QVERIFY(mkfifo(QFile::encodeName(path("pipe.log")).constData(), 0600) == 0);
    // A symbolic link to the FIFO; its row expects NotRegularFile, so the link's target decides,
    // not the link itself.
    QVERIFY(QFile::link(path("pipe.log"), path("to-pipe.log")));
}

void TestStartFile::combatLogName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("matches");
    QTest::newRow("game's own name") << "CombatLog.Log" << true;
    QTest::newRow("any letter case before the dot") << "combatLOG.Log" << true;
    QTest::newRow("something after the nine letters") << "CombatLog_2026-12-15.Log" << true;
    QTest::newRow("suffix after the last dot") << "CombatLog.old.Log" << true;
    // Only the exact suffix .Log after the last dot passes: .log, .LOG, none and a trailing .bak
    // all fail.
    QTest::newRow("lower-case suffix") << "CombatLog.log" << false;
    QTest::newRow("upper-case suffix") << "CombatLog.LOG" << false;
    QTest::newRow("no suffix") << "CombatLog" << false;
    QTest::newRow("other last suffix") << "CombatLog.Log.bak" << false;
    // The name must begin with all nine letters of CombatLog; too few letters or anything before
    // them fails.
    QTest::newRow("prefix too short") << "Combat.Log" << false;
    QTest::newRow("prefix not at the start") << "MyCombatLog.Log" << false;
}

void TestStartFile::combatLogName()
{
    QFETCH(QString, name);
    QFETCH(bool, matches);
    QCOMPARE(isCombatLogName(name), matches);
}

void TestStartFile::choose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("autoLoad");
    QTest::addColumn<bool>("autoDetect");
    QTest::addColumn<QString>("lastFile");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("detected");

    // Names are files of the folder; "" is no path at all.
    QTest::newRow("plain text file on the command line")
        << QStringList{"fraymeter", "notes.txt"} << "fraymeter" << true << true << "last.Log"
        << true << "notes.txt"
        << "";
    // A missing .txt still counts as the player's choice: open stays true with no path, and
    // neither the last file nor detection is tried.
    QTest::newRow("missing text file opens nothing, skips the rest")
        << QStringList{"fraymeter", "missing.txt"} << "fraymeter" << true << true << "last.Log"
        << true << ""
        << "";
    // This platform types *.log and *.Log as text/x-log, a kind of plain text.
    QTest::newRow("*.log on the command line opens, the last file is not used")
        << QStringList{"fraymeter", "combat.log"} << "fraymeter" << true << false << "last.Log"
        << true << "combat.log"
        << "";
    QTest::newRow("game's *.Log on the command line beats detection")
        << QStringList{"fraymeter", "CombatLog_2021.Log"} << "fraymeter" << true << true
        << "last.Log" << true << "CombatLog_2021.Log"
        << "";
    // A file the player named is the one to open: the window refuses one that
    // is no log, and opens nothing in its place.
    QTest::newRow("image on the command line, not the last file")
        << QStringList{"fraymeter", "picture.png"} << "fraymeter" << true << false << "last.Log"
        << true << "picture.png"
        << "";
    QTest::newRow("program on the command line, not the last file")
        << QStringList{"fraymeter", "tool"} << "fraymeter" << true << false << "last.Log" << true
        << "tool"
        << "";
    QTest::newRow("binary *.log on the command line, not the newest log")
        << QStringList{"fraymeter", "core.log"} << "fraymeter" << true << true << "last.Log" << true
        << "core.log"
        << "";
    // With autoLoad and autoDetect both off, the named file still opens: the command line does not
    // depend on those settings.
    QTest::newRow("NUL bytes after text, last file off")
        << QStringList{"fraymeter", "dump.Log"} << "fraymeter" << false << false << "last.Log"
        << true << "dump.Log"
        << "";
    QTest::newRow("folder on the command line, not the last file")
        << QStringList{"fraymeter", "folder"} << "fraymeter" << true << false << "last.Log" << true
        << "folder"
        << "";
    // The name rule matches, yet the command-line path is kept as given and detection is not run.
    QTest::newRow("folder named like a log, not the newest log")
        << QStringList{"fraymeter", "logs.Log"} << "fraymeter" << true << true << "last.Log" << true
        << "logs.Log"
        << "";
    // missing.png neither exists nor counts as a file name, so the choice falls to the last file;
    // autoDetect is off, so last.Log opens.
    QTest::newRow("missing non-text name is no file name: last file rules apply")
        << QStringList{"fraymeter", "missing.png"} << "fraymeter" << true << false << "last.Log"
        << true << "last.Log"
        << "";
    // The only argument is the program's own path, so there is no file argument; with autoLoad off
    // nothing opens.
    QTest::newRow("the program itself is no log")
        << QStringList{"notes.txt"} << "notes.txt" << false << false << "last.Log" << false << ""
        << "";
    // An empty list, without even a program entry; autoDetect being on does nothing while autoLoad
    // is off.
    QTest::newRow("no arguments, last file off")
        << QStringList{} << "fraymeter" << false << true << "last.Log" << false << ""
        << "";
    QTest::newRow("last file") << QStringList{"fraymeter"} << "fraymeter" << true << false
                               << "last.Log" << true << "last.Log"
                               << "";
    // Worked case: last.Log is 50 minutes old; the matches are combatlog.Log at 10,
    // CombatLog_old.Log at 30 and CombatLog_2021.Log at 60, with CombatLog.log failing on its
    // suffix. combatlog.Log is newest and newer than last.Log, so it opens and its bare name is
    // reported.
    QTest::newRow("newest CombatLog*.Log beats an older last file")
        << QStringList{"fraymeter"} << "fraymeter" << true << true << "last.Log" << true
        << "combatlog.Log"
        << "combatlog.Log";
    // With no last file there is nowhere beside it to search, so open is true but the path stays
    // empty.
    QTest::newRow("detection needs a last file")
        << QStringList{"fraymeter"} << "fraymeter" << true << true << "" << true << ""
        << "";
}

void TestStartFile::choose()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, program);
    QFETCH(bool, autoLoad);
    QFETCH(bool, autoDetect);
    QFETCH(QString, lastFile);
    QFETCH(bool, open);
    QFETCH(QString, expected);
    QFETCH(QString, detected);

    // The arguments name files of the folder, as a user in that folder types them.
    QStringList absolute;
    for (const QString& argument : arguments)
        absolute << path(argument);
    // An empty lastFile becomes a null QString instead of being joined to the folder, so a row can
    // mean no last file at all.
    const StartFile start = chooseStartFile(absolute, path(program), autoLoad, autoDetect,
                                            lastFile.isEmpty() ? QString() : path(lastFile));
    QCOMPARE(start.open, open);
    // Expected paths go through the same mapping; detectedName, in contrast, is compared as a bare
    // file name.
    QCOMPARE(start.path, expected.isEmpty() ? QString() : path(expected));
    QCOMPARE(start.detectedName, detected);
}

void TestStartFile::noMatchingFileLeavesNoPath()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QFile file(empty.filePath("CombatLog.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The only file is CombatLog.txt, whose suffix fails the name rule, so nothing matches; a null
    // folder path likewise gives no match.
    QCOMPARE(newestCombatLog(empty.path()), QString());
    QCOMPARE(newestCombatLog(QString()), QString());

    const QString lastFile = empty.filePath("gone.Log");
    // The last file does not exist, yet it is still chosen: nothing newer is found beside it, and
    // its absence is not checked here.
    const StartFile start = chooseStartFile({"fraymeter"}, "fraymeter", true, true, lastFile);
    QVERIFY(start.open);
    QCOMPARE(start.path, lastFile);
    QCOMPARE(start.detectedName, QString());
}

void TestStartFile::logFileProblem_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<LogFileProblem>("problem");
    QTest::newRow("game log") << "CombatLog_2021.Log" << LogFileProblem::None;
    QTest::newRow("*.log") << "combat.log" << LogFileProblem::None;
    QTest::newRow("plain text") << "notes.txt" << LogFileProblem::None;
    QTest::newRow("text of an unknown suffix") << "text.unknownsuffix" << LogFileProblem::None;
    // The reader reports a file it cannot open.
    QTest::newRow("missing *.log") << "missing.log" << LogFileProblem::None;
    QTest::newRow("image") << "picture.png" << LogFileProblem::NotText;
    QTest::newRow("program") << "tool" << LogFileProblem::NotText;
    // Named as a log, so it is judged by its content, and the NULs among its leading bytes give
    // NulByte rather than NotText.
    QTest::newRow("program named *.log") << "core.log" << LogFileProblem::NulByte;
    QTest::newRow("NUL at byte 100") << "nul100.log" << LogFileProblem::NulByte;
    QTest::newRow("NUL bytes after 3 KiB of text") << "dump.Log" << LogFileProblem::NulByte;
    // A folder is reported as Folder whether or not its name looks like a log.
    QTest::newRow("folder") << "folder" << LogFileProblem::Folder;
    QTest::newRow("folder named like a log") << "logs.Log" << LogFileProblem::Folder;
    QTest::newRow("FIFO named *.log") << "pipe.log" << LogFileProblem::NotRegularFile;
    QTest::newRow("link to a FIFO") << "to-pipe.log" << LogFileProblem::NotRegularFile;
}

void TestStartFile::logFileProblem()
{
    QFETCH(QString, name);
    QFETCH(LogFileProblem, problem);
    // The leading :: reaches the free function, which the slot of the same name would otherwise
    // hide.
    QCOMPARE(::logFileProblem(path(name)), problem);
}

QTEST_GUILESS_MAIN(TestStartFile)
#include "tst_startfile.moc"
