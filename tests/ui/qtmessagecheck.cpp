#include "qtmessagecheck.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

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

void check(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // QtTest prints the message (or ignores it when expected) as before.
    inner(type, context, text);
    if (type == QtFatalMsg || takeExpected(type, text) || isAllowed(text))
        return;
    const QByteArray report = "Unexpected Qt message: " + text.toLocal8Bit();
    if (QThread::currentThread() == QCoreApplication::instance()->thread() &&
        QTest::currentTestFunction()) {
        QTest::qFail(report.constData(), context.file ? context.file : __FILE__,
                     context.file ? context.line : __LINE__);
        return;
    }
    // QtTest's results belong to the main thread.
    std::fprintf(stderr, "%s (outside the test functions' thread)\n", report.constData());
    std::abort();
}

// QtTest puts its own handler in place once it starts the test functions and
// passes on nothing; the check goes in front of it at the first event of a
// test function, which every widget test has within its first lines.
class Installer : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!inner && QTest::currentTestFunction()) {
            inner = qInstallMessageHandler(check);
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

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

namespace {

void installMessageCheck()
{
    // Qt registers a model's layout signals' argument types only for queued
    // connections; a QSignalSpy on them needs them too.
    qRegisterMetaType<QList<QPersistentModelIndex>>();
    qRegisterMetaType<QAbstractItemModel::LayoutChangeHint>();
    QCoreApplication::instance()->installEventFilter(new qtmessages::Installer);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installMessageCheck)
