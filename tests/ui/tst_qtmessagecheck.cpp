// The check every UI test runs under: a Qt message nobody expected fails the
// test function it comes in, an expected or allowed one does not.

#include "qtmessagecheck.h"

#include <QProcess>
#include <QtTest>

#include <thread>

namespace {

const char* const kChild = "FRAYMETER_MESSAGE_CHECK_CHILD";

} // namespace

class TestQtMessageCheck : public QObject
{
    Q_OBJECT

private slots:
    void allowed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allowed");
        // Each row pairs a message with whether qtmessages::isAllowed must accept it; the last row
        // requires that an allowed text after a prefix is refused, so a match anywhere inside the
        // message is not enough.
        QTest::newRow("offscreen size hints")
            << "This plugin does not support propagateSizeHints()" << true;
        QTest::newRow("offscreen raise") << "This plugin does not support raise()" << true;
        QTest::newRow("runtime folder")
            << "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-x'" << true;
        QTest::newRow("a painter at no size")
            << "QPainter::begin: Paint device returned engine == 0, type: 2" << false;
        QTest::newRow("a plot's complaint")
            << "QCPAxisRect* QCustomPlot::axisRect(int) const invalid axis rect index 0" << false;
        QTest::newRow("the allowed text inside another")
            << "Oops: This plugin does not support raise()" << false;
    }

    void allowed()
    {
        QFETCH(QString, text);
        QFETCH(bool, allowed);
        QCOMPARE(qtmessages::isAllowed(text), allowed);
    }

    // Each expectation is registered just before its message is sent; the third comes from a
    // worker thread that is joined before the function returns, so an expected message must also
    // be accepted when it arrives off the main thread.
    void expectedMessagePasses()
    {
        qtmessages::expectQtMessage(QtWarningMsg, QStringLiteral("A message the test provokes"));
        qWarning("A message the test provokes");
        qtmessages::expectQtMessage(QtDebugMsg, QStringLiteral("A debug message it provokes"));
        qDebug("A debug message it provokes");
        qtmessages::expectQtMessage(QtWarningMsg, QStringLiteral("A message a worker provokes"));
        std::thread([] { qWarning("A message a worker provokes"); }).join();
    }

    void unexpectedMessageFails_data()
    {
        QTest::addColumn<QString>("type");
        // What the child's report says after its test function's name.
        QTest::addColumn<QString>("report");
        const QString unexpected =
            QStringLiteral("Unexpected Qt message: A message nobody expects");
        // Before any event of the test function.
        QTest::newRow("warning") << "warning" << unexpected;
        QTest::newRow("critical") << "critical" << unexpected;
        QTest::newRow("debug") << "debug" << unexpected;
        // One expectation is followed by two identical warnings, so the first uses it up and the
        // second must be reported as unexpected.
        QTest::newRow("expected before, once only") << "twice" << unexpected;
        QTest::newRow("from another thread")
            << "thread" << unexpected + QStringLiteral(" (from another thread)");
        // An expectation never met is reported when the test function ends, not when a message
        // arrives.
        QTest::newRow("expected, never sent")
            << "never" << QStringLiteral("Not all expected messages were received");
    }

    // Run again as a child that prints the message: it reports the failure
    // with the message, in the test function the message came in, and exits
    // with a failure rather than a crash.
    void unexpectedMessageFails()
    {
        QFETCH(QString, type);
        QFETCH(QString, report);
        // The child gets the row's type through this variable and the row's tag on its command
        // line, so only that row should run there; any other row that does run in the child is
        // skipped.
        if (qEnvironmentVariableIsSet(kChild)) {
            if (qEnvironmentVariable(kChild) != type)
                QSKIP("another row's child");
            if (type == QLatin1String("warning"))
                qWarning("A message nobody expects");
            else if (type == QLatin1String("critical"))
                qCritical("A message nobody expects");
            else if (type == QLatin1String("debug"))
                qDebug("A message nobody expects");
            else if (type == QLatin1String("thread"))
                std::thread([] { qWarning("A message nobody expects"); }).join();
            else if (type == QLatin1String("never"))
                qtmessages::expectQtMessage(QtWarningMsg,
                                            QStringLiteral("A message that stays away"));
            else {
                qtmessages::expectQtMessage(QtWarningMsg,
                                            QStringLiteral("A message nobody expects"));
                qWarning("A message nobody expects");
                qWarning("A message nobody expects");
            }
            // The child returns without running the parent's part below; the failure must come
            // from the check alone.
            return;
        }
        // The parent reruns this same binary with "unexpectedMessageFails:" plus the tag, so only
        // this row's test function runs, for example "unexpectedMessageFails:warning".
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(kChild, type);
        child.setProcessEnvironment(environment);
        // Output and error are merged, so the FAIL line is found whichever of the two channels the
        // child's log is written to.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("unexpectedMessageFails:") + QTest::currentDataTag()});
        QVERIFY(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        // For the warning row the expected line is "FAIL!  :
        // TestQtMessageCheck::unexpectedMessageFails(warning) Unexpected Qt message: A message
        // nobody expects"; on a mismatch the child's whole output is shown.
        QVERIFY2(
            output.contains(QStringLiteral("FAIL!  : TestQtMessageCheck::unexpectedMessageFails(") +
                            QTest::currentDataTag() + ") " + report),
            qPrintable(output));
        // QtTest exits with the number of failed tests, so a normal exit with code 1 means exactly
        // one failure and no crash or abort.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1);
    }
};

QTEST_MAIN(TestQtMessageCheck)

#include "tst_qtmessagecheck.moc"
