#include "qtmessagecheck.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <cstdio>

namespace qtmessages {

namespace {

// Messages of the machine the tests run on, not of the program.
const char* const kAllowed[] = {
    // The offscreen platform has no window manager to pass size hints to; a
    // window whose minimum or maximum size changes says so every time.
    "This plugin does not support propagateSizeHints()",
    // A test machine without a login session; Qt picks a folder of its own.
    "QStandardPaths: XDG_RUNTIME_DIR not set",
    // Nor a window stack to raise a tool tip or a menu in, nor a keyboard
    // for a popup to grab.
    "This plugin does not support raise()",
    "This plugin does not support grabbing the keyboard",
};

QMutex expectedLock;
QList<QPair<QtMsgType, QString>> expected;
QtMessageHandler inner = nullptr;
// The thread that runs the test functions: QtTest's results belong to it.
QThread* testThread = nullptr;
// Reports of messages that came where no test function could be failed at
// once (another thread, or between two test functions), failed at the next
// check point on the test thread.
QMutex pendingLock;
QStringList pending;

bool takeExpected(QtMsgType type, const QString& text)
{
    QMutexLocker locker(&expectedLock);
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i].first == type && expected[i].second == text) {
            expected.removeAt(i);
            return true;
        }
    }
    return false;
}

QStringList takePending()
{
    QMutexLocker locker(&pendingLock);
    QStringList taken;
    taken.swap(pending);
    return taken;
}

// On the test thread, within a test function.
void failPending()
{
    const QStringList reports = takePending();
    if (!reports.isEmpty())
        QTest::qFail(qPrintable(reports.join(QStringLiteral("; "))), __FILE__, __LINE__);
}

// Deleted on the test thread, where QtTest sends the deferred deletions after
// each test function (and any event loop of a test sooner): that is the check
// point for a report recorded elsewhere.
class PendingCheck : public QObject
{
public:
    ~PendingCheck() override
    {
        if (QTest::currentTestFunction())
            failPending();
    }
};

void check(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // QtTest prints the message (or ignores it when expected) as before.
    inner(type, context, text);
    if (type == QtFatalMsg || takeExpected(type, text) || isAllowed(text))
        return;
    const QString report = QStringLiteral("Unexpected Qt message: ") + text;
    const bool onTestThread = QThread::currentThread() == testThread;
    if (onTestThread && QTest::currentTestFunction()) {
        failPending();
        QTest::qFail(qPrintable(report), context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
        return;
    }
    {
        QMutexLocker locker(&pendingLock);
        pending << (onTestThread ? report : report + QStringLiteral(" (from another thread)"));
    }
    auto* checkPoint = new PendingCheck;
    checkPoint->moveToThread(testThread);
    checkPoint->deleteLater();
}

} // namespace

void expectQtMessage(QtMsgType type, const QString& text)
{
    {
        QMutexLocker locker(&expectedLock);
        expected.append({type, text});
    }
    QTest::ignoreMessage(type, text.toLocal8Bit().constData());
}

bool isAllowed(const QString& text)
{
    for (const char* allowed : kAllowed) {
        if (text.startsWith(QLatin1String(allowed)))
            return true;
    }
    return false;
}

} // namespace qtmessages

// Every UI test's main ends in this call (QTEST_MAIN in all its forms, and the
// main window tests' own mains), and this definition, linked into each of
// them, takes the place of QtTest's. It runs the same three steps, and puts the
// check in front of the handler that QtTest installs when it starts logging
// (which passes nothing on), so that the check is in place before the first
// test function.
int QTest::qExec(QObject* testObject, int argc, char** argv)
{
    // Qt registers a model's layout signals' argument types only for queued
    // connections; a QSignalSpy on them needs them too.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();

    QTest::qInit(testObject, argc, argv);
    qtmessages::testThread = QThread::currentThread();
    qtmessages::inner = qInstallMessageHandler(qtmessages::check);
    int result = QTest::qRun();
    // QtTest puts back what it found when it stops logging.
    qInstallMessageHandler(qtmessages::inner);
    const QStringList late = qtmessages::takePending();
    for (const QString& report : late)
        std::fprintf(stderr, "FAIL!  : %s (after the last test function)\n", qPrintable(report));
    if (!late.isEmpty() && result == 0)
        result = 1;
    QTest::qCleanup();
    return result;
}
