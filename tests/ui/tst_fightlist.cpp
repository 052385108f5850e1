// The fight list's arithmetic: entry to combat, entry texts, and the progress
// bar's value while a read runs.

#include "ui/fightlist.h"

#include "mtime.h"

#include <QtTest>

#include <ctime>
#include <string>

namespace {

// A combat's start as the engine parses it from the stamp of its first line.
qint64 startOf(const char* stamp)
{
    return qint64(MTime(std::string(stamp)).seconds());
}

// Sets the process's zone until the end of the scope, then UTC again.
struct Zone
{
    explicit Zone(const QByteArray& name)
    {
        qputenv("TZ", name);
        tzset();
    }
    ~Zone()
    {
        qputenv("TZ", "UTC");
        tzset();
    }
    Zone(const Zone&) = delete;
    Zone& operator=(const Zone&) = delete;
};

} // namespace

class TestFightList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entryToCombat_data();
    void entryToCombat();
    void entryText_data();
    void entryText();
    void startIsTheStampsClockTime_data();
    void startIsTheStampsClockTime();
    void span_data();
    void span();
    void progress_data();
    void progress();
};

void TestFightList::initTestCase()
{
    // The engine parses stamps in the process's zone; pin it.
    qputenv("TZ", "UTC");
    tzset();
}

void TestFightList::entryToCombat_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("position");
    QTest::newRow("top entry is the newest") << 0 << 3 << 2;
    QTest::newRow("bottom entry is the oldest") << 2 << 3 << 0;
    QTest::newRow("single entry") << 0 << 1 << 0;
    QTest::newRow("cleared list") << -1 << 3 << -1;
    QTest::newRow("past the end") << 3 << 3 << -1;
    QTest::newRow("empty list") << 0 << 0 << -1;
}

void TestFightList::entryToCombat()
{
    QFETCH(int, index);
    QFETCH(int, count);
    QFETCH(int, position);
    QCOMPARE(combatPositionForEntry(index, count), position);
}

void TestFightList::entryText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("parsed");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("text");
    QTest::newRow("parsed: name and British short date")
        << "Borg Sphere" << true << "21:07:15:12:00:00.0"
        << "Borg Sphere - 15/07/2021 12:00";
    QTest::newRow("24-hour clock, seconds dropped") << "PvP" << true << "21:07:15:21:05:59.9"
                                                    << "PvP - 15/07/2021 21:05";
    QTest::newRow("unparsed: display name alone") << "Combat 3" << false << "21:07:15:12:00:00.0"
                                                  << "Combat 3";
}

void TestFightList::entryText()
{
    QFETCH(QString, name);
    QFETCH(bool, parsed);
    QFETCH(QString, stamp);
    QFETCH(QString, text);
    QCOMPARE(fightEntryText(name, parsed, startOf(qPrintable(stamp))), text);
}

// The engine reads every stamp as daylight-saving time, an hour before the
// instant it names wherever no daylight saving is in effect; the list shows
// the stamp's own clock time all the same. Each row has a minute of its own:
// the engine remembers the seconds of every minute it has parsed, for the zone
// it parsed them in.
void TestFightList::startIsTheStampsClockTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTC") << QByteArray("UTC") << "21:01:15:17:22:05.3"
                         << "15/01/2021 17:22";
    QTest::newRow("Berlin, winter") << QByteArray("Europe/Berlin") << "21:01:16:17:23:00.0"
                                    << "16/01/2021 17:23";
    QTest::newRow("Berlin, summer") << QByteArray("Europe/Berlin") << "21:07:17:17:24:59.9"
                                    << "17/07/2021 17:24";
    QTest::newRow("Sydney, summer (January)")
        << QByteArray("Australia/Sydney") << "21:01:18:17:25:00.0"
        << "18/01/2021 17:25";
    QTest::newRow("Sydney, winter (July)")
        << QByteArray("Australia/Sydney") << "21:07:19:17:26:00.0"
        << "19/07/2021 17:26";
    QTest::newRow("Berlin, the hour the clocks skip")
        << QByteArray("Europe/Berlin") << "21:03:28:02:30:00.0"
        << "28/03/2021 02:30";
    QTest::newRow("Berlin, the hour the clocks repeat")
        << QByteArray("Europe/Berlin") << "21:10:31:02:31:00.0"
        << "31/10/2021 02:31";
    QTest::newRow("Berlin, the hour after the clocks went back")
        << QByteArray("Europe/Berlin") << "21:10:31:03:32:00.0"
        << "31/10/2021 03:32";
    // Irish time takes its summer as standard time and its winter as a
    // negative daylight saving.
    QTest::newRow("Dublin, summer (standard time)")
        << QByteArray("Europe/Dublin") << "21:07:20:17:27:00.0"
        << "20/07/2021 17:27";
    QTest::newRow("Dublin, winter (negative saving)")
        << QByteArray("Europe/Dublin") << "21:01:21:17:28:00.0"
        << "21/01/2021 17:28";
    QTest::newRow("UTC, new year's eve to new year") << QByteArray("UTC") << "22:01:01:00:10:00.0"
                                                     << "01/01/2022 00:10";
}

void TestFightList::startIsTheStampsClockTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, stamp);
    QFETCH(QString, shown);
    const Zone in(zone);
    const qint64 start = startOf(qPrintable(stamp));
    QCOMPARE(fightStartText(start), shown);
    QCOMPARE(fightEntryText("Map", true, start), "Map - " + shown);
}

void TestFightList::span_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("resume");
    QTest::addColumn<int>("maxImport");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("covered");
    const qint64 mib = 1 << 20;
    QTest::newRow("small file, first read") << 1000LL << 0LL << 50 << 0LL << 1000LL;
    QTest::newRow("large file, first read takes the tail")
        << 80 * mib << 0LL << 50 << 30 * mib << 50 * mib;
    QTest::newRow("whole file setting") << 400 * mib << 0LL << 300 << 0LL << 400 * mib;
    QTest::newRow("reload goes on from the offset") << 5000LL << 4000LL << 50 << 4000LL << 1000LL;
    // The reader starts a shrunk log afresh, and reads like the default for an
    // import size of 0 or less.
    QTest::newRow("file shrank below the offset") << 100LL << 4000LL << 50 << 0LL << 100LL;
    QTest::newRow("import size 0 takes the default tail")
        << 80 * mib << 0LL << 0 << 30 * mib << 50 * mib;
    QTest::newRow("negative import size takes the default tail")
        << 80 * mib << 0LL << -1 << 30 * mib << 50 * mib;
    QTest::newRow("empty file") << 0LL << 0LL << 50 << 0LL << 0LL;
}

void TestFightList::span()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, resume);
    QFETCH(int, maxImport);
    QFETCH(qint64, start);
    QFETCH(qint64, covered);
    const ReadSpan s = readSpan(fileSize, resume, maxImport);
    QCOMPARE(s.start, start);
    QCOMPARE(s.covered, covered);
}

void TestFightList::progress_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("covered");
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("value");
    QTest::newRow("not begun") << 0LL << 0LL << 1000LL << 50 << 0;
    QTest::newRow("half way") << 500LL << 0LL << 1000LL << 50 << 25;
    QTest::newRow("done") << 1000LL << 0LL << 1000LL << 50 << 50;
    QTest::newRow("tail read, offset still before its start") << 0LL << 600LL << 400LL << 50 << 0;
    QTest::newRow("tail read half way") << 800LL << 600LL << 400LL << 50 << 25;
    QTest::newRow("file grew past the span") << 2000LL << 0LL << 1000LL << 50 << 50;
    QTest::newRow("nothing to read: no division by zero") << 0LL << 0LL << 0LL << 50 << 0;
    QTest::newRow("empty range") << 500LL << 0LL << 1000LL << 0 << 0;
    QTest::newRow("100 GiB file keeps its precision")
        << (50LL << 30) << 0LL << (100LL << 30) << 300 << 150;
}

void TestFightList::progress()
{
    QFETCH(qint64, offset);
    QFETCH(qint64, start);
    QFETCH(qint64, covered);
    QFETCH(int, range);
    QFETCH(int, value);
    ReadSpan s;
    s.start = start;
    s.covered = covered;
    QCOMPARE(progressValue(offset, s, range), value);
}

QTEST_GUILESS_MAIN(TestFightList)
#include "tst_fightlist.moc"
