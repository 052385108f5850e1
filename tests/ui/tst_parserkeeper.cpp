// Which parser goes when, for sequences of reads started, parsers retired and
// job ends arriving, with real reads on Qt's global pool and no window. The
// pool runs one job at a time behind a gate, so a row decides when the jobs
// run ("run") apart from when their ends reach the keeper ("deliver").

#include "engine/config.h"
#include "engine/parser.h"
#include "ui/parserkeeper.h"

#include <QScopeGuard>
#include <QSet>
#include <QThreadPool>
#include <QtTest>

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

namespace {

// What a step did, and which parsers are gone.
struct Trace
{
    QStringList noted;
    QSet<QString> deleted;
};

// A parser that notes its destruction, and whether a read had run on it by then.
class WatchedParser : public Parser
{
public:
    WatchedParser(const QString& name, const std::string& path, Config* config, Trace* trace)
        : Parser(path, config), name(name), m_trace(trace)
    {}
    ~WatchedParser() override
    {
        m_trace->noted << (fileOffset() > 0 ? "~" + name : "~" + name + " unread");
        m_trace->deleted << name;
    }

    const QString name;

private:
    Trace* m_trace;
};

// Holds the pool's only thread, so that jobs started meanwhile wait their turn.
class PoolGate
{
public:
    void hold()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = false;
        }
        QThreadPool::globalInstance()->start([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_opened.wait(lock, [this] { return m_open; });
        });
    }
    // Lets everything queued run, without waiting for it.
    void open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
};

} // namespace

class TestParserKeeper : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sequence_data();
    void sequence();
};

void TestParserKeeper::initTestCase()
{
    QThreadPool::globalInstance()->setMaxThreadCount(1);
}

void TestParserKeeper::sequence_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("effects");

    // Steps: "start X" starts a read of parser X (made at its first start);
    // "run" lets the pool run every job started so far and waits for them;
    // "deliver" hands the keeper the ends that have arrived; "retire X";
    // "jobs?" notes the parsers with jobs out; "on end X retire Y" retires Y
    // from the receiver of X's end, as the window does; "close" opens the pool
    // and destroys the keeper. Effects, per step: "ended X" for each reported
    // end, "~X" for each parser deleted ("unread" when no read had run on it).
    QTest::newRow("a read, then retired")
        << QStringList{"start A", "run", "deliver", "jobs?", "retire A"}
        << QStringList{"", "", "ended A", "jobs: -", "~A"};
    QTest::newRow("retired while its job waits for the pool")
        << QStringList{"start A", "retire A", "jobs?", "run", "deliver"}
        << QStringList{"", "", "jobs: A", "", "~A"};
    QTest::newRow("retired after its job ran, before its end arrived")
        << QStringList{"start A", "run", "retire A", "jobs?", "deliver", "jobs?"}
        << QStringList{"", "", "", "jobs: A", "~A", "jobs: -"};
    QTest::newRow("retired between the ends of two jobs")
        << QStringList{"start A", "run", "start A", "retire A", "deliver", "run", "deliver"}
        << QStringList{"", "", "", "", "", "", "~A"};
    QTest::newRow("a file opened while another is read")
        << QStringList{"start A", "start B", "jobs?", "run", "deliver", "retire A", "jobs?"}
        << QStringList{"", "", "jobs: A B", "", "ended A ended B", "~A", "jobs: -"};
    QTest::newRow("a third file opened before the first read ended")
        << QStringList{"start A", "start B", "retire B", "start C", "run", "deliver", "retire A"}
        << QStringList{"", "", "", "", "", "ended A ~B ended C", "~A"};
    QTest::newRow("the new read ends before the old job")
        << QStringList{"start B", "run", "start A", "on end B retire A",
                       "deliver", "run", "deliver"}
        << QStringList{"", "", "", "", "ended B", "", "~A"};
    QTest::newRow("the receiver retires the parser that ended")
        << QStringList{"start A", "on end A retire A", "run", "deliver", "jobs?"}
        << QStringList{"", "", "", "ended A ~A", "jobs: -"};
    QTest::newRow("closing waits for the jobs still out")
        << QStringList{"start A", "start B", "retire A", "retire B", "close"}
        << QStringList{"", "", "", "", "~A ~B"};
    QTest::newRow("closing leaves the parsers not retired")
        << QStringList{"start A", "start B", "retire B", "run", "close"}
        << QStringList{"", "", "", "", "~B"};
}

void TestParserKeeper::sequence()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, effects);

    const std::string log =
        QString(qEnvironmentVariable("FRAYMETER_TEST_DATA") + "/reader-three.log").toStdString();
    Config config;
    Trace trace;
    // Every parser made, by name; the test owns those it has not retired.
    std::map<QString, WatchedParser*> made;
    QSet<QString> retired;
    // The reaction to a parser's end: which parser to retire then.
    std::map<QString, QString> retireOnEnd;
    auto keeper = std::make_unique<ParserKeeper>();
    PoolGate gate;
    // Also when a step fails: nothing may stay queued behind the gate.
    const auto drain = qScopeGuard([&gate] {
        gate.open();
        QThreadPool::globalInstance()->waitForDone();
    });
    const auto retire = [&](const QString& name) {
        retired << name;
        keeper->retire(made.at(name));
    };
    connect(keeper.get(), &ParserKeeper::jobEnded, this, [&](Parser* parser) {
        const QString name = static_cast<WatchedParser*>(parser)->name;
        trace.noted << "ended " + name;
        if (retireOnEnd.count(name))
            retire(retireOnEnd.at(name));
    });

    gate.hold();
    QStringList got;
    for (const QString& step : steps) {
        trace.noted.clear();
        const QStringList words = step.split(' ');
        if (words[0] == "start") {
            if (!made.count(words[1]))
                made[words[1]] = new WatchedParser(words[1], log, &config, &trace);
            keeper->start(made[words[1]]);
        } else if (step == "run") {
            gate.open();
            QThreadPool::globalInstance()->waitForDone();
            gate.hold();
        } else if (step == "deliver") {
            QCoreApplication::sendPostedEvents(keeper.get(), QEvent::MetaCall);
        } else if (words[0] == "retire") {
            retire(words[1]);
        } else if (step == "jobs?") {
            QStringList busy;
            for (const auto& [name, parser] : made) {
                if (!trace.deleted.contains(name) && keeper->hasJobs(parser))
                    busy << name;
            }
            trace.noted << "jobs: " + (busy.isEmpty() ? QString("-") : busy.join(' '));
        } else if (words[0] == "on") {
            retireOnEnd[words[2]] = words[4];
        } else if (step == "close") {
            gate.open();
            keeper.reset();
        } else {
            QFAIL(qPrintable("unknown step " + step));
        }
        got << trace.noted.join(' ');
    }

    gate.open();
    QThreadPool::globalInstance()->waitForDone();
    keeper.reset();
    for (const auto& [name, parser] : made) {
        if (!retired.contains(name))
            delete parser;
    }
    QCOMPARE(got, effects);
}

QTEST_MAIN(TestParserKeeper)
#include "tst_parserkeeper.moc"
