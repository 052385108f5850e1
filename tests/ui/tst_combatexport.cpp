/*
 * Checks the combat export helpers as plain functions, without an application object: the byte
 * count a start and end offset cover in a file of a given size, reading such a range from a log on
 * disk with a completeness flag and an error naming the path, writing bytes to a file exactly, and
 * building the upload body. initTestCase writes kLog into a temporary folder once, and the read
 * rows take their offsets from that text. The body test decodes each body back with decodeBody and
 * compares it with the input.
 */
#include "combatexport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The plain zlib stream of a body back into the bytes it was made from.
QByteArray decodeBody(const QByteArray& body)
{
    // A body without the field name gives a marker text, so body() fails on a missing prefix
    // instead of decoding the rest.
    if (!body.startsWith("log="))
        return "not a log field";
    // The four characters of "log=" are skipped before the base64 is decoded.
    const QByteArray stream = QByteArray::fromBase64(body.mid(4));
    // An empty stream, as for the "nothing" row whose body is just "log=", gives empty data
    // without calling qUncompress.
    if (stream.isEmpty())
        return QByteArray();
    // qUncompress wants the length in front that the upload leaves out; a
    // length too small only makes it grow its buffer.
    return qUncompress(QByteArray("\0\0\0\1", 4) + stream);
}

// Three log lines, the second ending in CRLF, so ranges can be checked with both newline kinds;
// the read rows find line starts by searching for their timestamps.
const QByteArray kLog = "21:03:04:10:00:00.0::first line\n"
                        "21:03:04:10:00:01.0::second line\r\n"
                        "21:03:04:10:00:02.0::third line\n";

} // namespace

class TestCombatExport : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString logPath;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        logPath = dir.filePath(QStringLiteral("combat.log"));
        QFile file(logPath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written byte for byte, CRLF included; a short write would shift every offset the read
        // rows compute.
        QCOMPARE(file.write(kLog), qint64(kLog.size()));
    }

    void byteCount_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<qint64>("fileSize");
        QTest::addColumn<qint64>("count");
        // A closed range counts end minus start: 25 - 10 = 15.
        QTest::newRow("closed") << qint64(10) << qint64(25) << qint64(100) << qint64(15);
        // An end of -1 marks an open combat, counted to the file's end: 100 - 10 = 90.
        QTest::newRow("open reads to the end")
            << qint64(10) << qint64(-1) << qint64(100) << qint64(90);
        // A start at or past the end gives 0, never a negative count.
        QTest::newRow("open at the end") << qint64(100) << qint64(-1) << qint64(100) << qint64(0);
        QTest::newRow("open beyond the end")
            << qint64(120) << qint64(-1) << qint64(100) << qint64(0);
        // An end before the start also gives 0.
        QTest::newRow("end before start") << qint64(30) << qint64(20) << qint64(100) << qint64(0);
        // Offsets above 32 bits: 6000000000 - 5000000000 = 1000000000, which needs 64-bit
        // arithmetic throughout.
        QTest::newRow("beyond 4 GiB")
            << qint64(5000000000) << qint64(-1) << qint64(6000000000) << qint64(1000000000);
    }

    void byteCount()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(qint64, fileSize);
        QFETCH(qint64, count);
        QCOMPARE(combatByteCount(start, end, fileSize), count);
    }

    void read_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("complete");
        // second - 1 is the offset of the newline that ends the first line.
        const qint64 second = kLog.indexOf("21:03:04:10:00:01");
        const qint64 third = kLog.indexOf("21:03:04:10:00:02");
        // Ending one byte before the next line leaves out the first line's newline.
        QTest::newRow("first line without its newline")
            << qint64(0) << second - 1 << kLog.left(second - 1) << true;
        // From line start to line start takes in the CRLF that ends the second line.
        QTest::newRow("CRLF line with its newline")
            << second << third << kLog.mid(second, third - second) << true;
        QTest::newRow("open combat to the end of the file")
            << second << qint64(-1) << kLog.mid(second) << true;
        QTest::newRow("empty range") << third << third << QByteArray() << true;
        // An end past the file's size gives what is there, the third line to the end, but the read
        // counts as not complete.
        QTest::newRow("range beyond the end of the file")
            << third << qint64(kLog.size() + 50) << kLog.mid(third) << false;
        // A start past the end yields no data and is also incomplete.
        QTest::newRow("start beyond the end of the file")
            << qint64(kLog.size() + 10) << qint64(kLog.size() + 20) << QByteArray() << false;
    }

    void read()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, complete);
        const CombatBytes read = readCombatBytes(logPath, start, end);
        QCOMPARE(read.data, bytes);
        QCOMPARE(read.complete(), complete);
        // An incomplete read must explain itself with an error that names the file.
        if (!complete)
            QVERIFY2(read.error.contains(logPath), qPrintable(read.error));
    }

    void readMissingFile()
    {
        // A file that was never written: the read must fail with the path in its error rather than
        // return empty data silently.
        const QString missing = dir.filePath(QStringLiteral("gone.log"));
        const CombatBytes read = readCombatBytes(missing, 0, 10);
        QVERIFY(read.data.isEmpty());
        QVERIFY(!read.complete());
        QVERIFY2(read.error.contains(missing), qPrintable(read.error));
    }

    void writeKeepsEveryByte()
    {
        // The target is first filled with 500 bytes, so a write that does not truncate would leave
        // a tail behind and fail the comparison.
        const QString path = dir.filePath(QStringLiteral("out.log"));
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(500, 'x'));
        }
        // A NUL, a CRLF and a byte above 0x7F are appended, so any text-mode conversion or stop at
        // NUL would show.
        const QByteArray data = kLog + QByteArray("\0\r\n\x80", 4);
        QCOMPARE(writeCombatFile(path, data), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), data);
    }

    void writeToAnUnwritablePlace()
    {
        // The folder does not exist, so the file cannot be created; the error must name the path
        // and no file may appear.
        const QString path = dir.filePath(QStringLiteral("no-such-folder/out.log"));
        const QString error = writeCombatFile(path, kLog);
        QVERIFY(!error.isEmpty());
        QVERIFY2(error.contains(path), qPrintable(error));
        QVERIFY(!QFile::exists(path));
    }

    void body_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("body"); // empty: only check that it decodes
        QTest::newRow("nothing") << QByteArray() << QByteArray("log=");
        // Fixed bodies pin the exact encoding; the other rows only require that the body decodes
        // back.
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("log=eJxLTEoGAAJNASc=");
        QTest::newRow("CRLF lines")
            << QByteArray("abc\r\n").repeated(3) << QByteArray("log=eJxLTErm5UqEEwAg0AO4");
        QTest::newRow("the log") << kLog << QByteArray();
        // 70000 bytes from a generator seeded with 11, so every run sends the same data.
        QByteArray noise(70000, '\0');
        QRandomGenerator generator(11);
        for (char& c : noise)
            c = static_cast<char>(generator.bounded(256));
        QTest::newRow("random bytes") << noise << QByteArray();
    }

    void body()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, body);
        const QByteArray sent = uploadBody(data);
        if (!body.isEmpty())
            QCOMPARE(sent, body);
        // Whatever the row, the body must decode back to the exact input.
        QCOMPARE(decodeBody(sent), data);
        // Base64 as it is: no percent escapes, no line breaks.
        QVERIFY(!sent.contains('%'));
        QVERIFY(!sent.contains('\n'));
        // A body for more than 1000 bytes is expected to hold both '+' and '/', the two base64
        // characters that a URL-safe variant or percent escaping would change.
        if (data.size() > 1000)
            QVERIFY(sent.contains('+') && sent.contains('/'));
    }
};

QTEST_APPLESS_MAIN(TestCombatExport)
#include "tst_combatexport.moc"
