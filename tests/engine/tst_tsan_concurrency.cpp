// The parser shared between threads, as the application shares it: one thread
// appends to the log like the game, reads re-run one after the other like the
// reload timer starts them, and a third thread plays the GUI: it reads combats,
// hits, entities, trees and teams through the lock, polls the offset, parses
// combats itself and saves the settings. Afterwards the result must equal one
// read of the final file.
//
// Built for ThreadSanitizer. Debian's Qt is not instrumented and its calls into
// the sanitizer's interceptors are ignored (tests/tsan.supp), so every hand-off
// that only Qt makes is invisible to it. Each case therefore hands its reads
// over through synchronisation ThreadSanitizer sees: once as the pool job the
// main window starts, with an atomic pairing the start with the job's first
// step, and once as a plain std::thread calling Parser::readFile, which
// involves no Qt at all.

#include "readertesthelpers.h"

#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/parser.h"
#include "engine/parserlock.h"
#include "engine/parserrun.h"
#include "engine/team.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <random>
#include <thread>

using namespace readertest;
using Clock = std::chrono::steady_clock;

namespace {

// What a view reads of a combat; the sum only keeps the reads from being optimised away.
double look(const Combat* c)
{
    double sum = static_cast<double>(c->hits.size() + c->lines.size() + c->linesParsed);
    for (const auto& entry : c->entities)
        sum += static_cast<double>(entry.second->displayName().size() + entry.second->deaths);
    for (const auto& entry : c->abilityTrees) {
        sum += entry.second->hits();
        sum += entry.second->childNodes[1]->magnitude();
    }
    sum += static_cast<double>(c->team1->entities().size() + c->team2->entities().size());
    sum += static_cast<double>(c->displayName().size() + c->startOffset + c->endOffset);
    return sum;
}

// Stands in for the lock inside QThreadPool::start that hands a job to a pool
// thread. It lives outside the job, because nothing of the job may be read on
// the pool thread before the hand-off is seen, its own members included.
std::atomic<unsigned> g_jobsHandedOver{0};

// The main window's job, unchanged but for its first step, which takes over
// everything the starting thread wrote before it called QThreadPool::start:
// the job's construction and its connection to finished().
class HandedOverRun : public ParserRun
{
public:
    using ParserRun::ParserRun;

    static void start(HandedOverRun* job)
    {
        g_jobsHandedOver.fetch_add(1, std::memory_order_release);
        QThreadPool::globalInstance()->start(job);
    }

    void run() override
    {
        g_jobsHandedOver.load(std::memory_order_acquire);
        ParserRun::run();
    }
};

// How the reads are run, one at a time, each started once the previous one has finished.
enum class Reads { PoolJob, StdThread };

class Reader
{
public:
    Reader(Reads how, Parser& parser) : m_how(how), m_parser(parser) {}
    ~Reader() { waitForAll(); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool idle() const { return m_finished.load() == m_started && !m_parser.isRunning(); }
    int started() const { return m_started; }
    int finished() const { return m_finished.load(); }

    void start()
    {
        if (m_thread.joinable())
            m_thread.join();
        ++m_started;
        if (m_how == Reads::StdThread) {
            m_thread = std::thread([this] {
                m_parser.readFile();
                ++m_finished;
            });
            return;
        }
        auto* job = new HandedOverRun(&m_parser);
        // A direct connection: it runs on the pool thread, where finished() is emitted.
        QObject::connect(job, &ParserRun::finished, [this] { ++m_finished; });
        HandedOverRun::start(job);
    }

    // Returns once every started read has finished and its job is deleted.
    void waitForAll()
    {
        if (m_thread.joinable())
            m_thread.join();
        QThreadPool::globalInstance()->waitForDone();
        // waitForDone is invisible to ThreadSanitizer; the counter is not.
        while (m_finished.load() != m_started)
            std::this_thread::yield();
    }

private:
    Reads m_how;
    Parser& m_parser;
    int m_started = 0;
    std::atomic<int> m_finished{0};
    std::thread m_thread;
};

class Concurrency : public ::testing::TestWithParam<Reads>
{
};

TEST_P(Concurrency, AppendReloadAndReadAtOnce)
{
    const std::string bytes = readBytes(dataPath("reader-three.log"));
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("live.log");
    writeBytes(path, "");

    Config config;
    config.setMaxImportSize(300);
    // Only the newest combat is parsed by a read; the GUI thread parses the rest.
    config.setPreloadAllCombats(false);
    Parser parser(path, &config);

    std::atomic<bool> writerDone{false};
    std::atomic<bool> stop{false};

    // The game: appends in pieces cut anywhere, mid-line too.
    std::thread game([&] {
        std::mt19937 random(7);
        std::size_t written = 0;
        while (written < bytes.size()) {
            const std::size_t piece =
                std::min<std::size_t>(bytes.size() - written, 500 + random() % 4000);
            writeBytes(path, bytes.substr(written, piece), true);
            written += piece;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        writerDone = true;
    });

    Reader reader(GetParam(), parser);

    // The GUI thread.
    double seen = 0;
    long looks = 0;
    // Extract and Upload ask whether the file is still the one read while
    // reads run; a log that only grows always is, once a read has finished.
    std::atomic<int> notAsRead{0};
    auto longestWait = Clock::duration::zero();
    std::thread gui([&] {
        std::mt19937 random(11);
        while (!stop) {
            Combat* pick = nullptr;
            {
                const auto asked = Clock::now();
                ParserLock lock(parser);
                longestWait = std::max(longestWait, Clock::now() - asked);
                for (const Combat* c : parser.combats)
                    seen += look(c);
                // A combat listed while no read runs stays alive until the
                // parser goes; one seen in the middle of a read may not.
                if (!parser.combats.empty() && !parser.isRunning())
                    pick = parser.combats[random() % parser.combats.size()];
                ++looks;
            }
            seen += static_cast<double>(parser.fileOffset());
            seen += parser.isRunning() ? 1 : 0;
            const bool afterARead = reader.finished() > 0;
            if (!parser.isFileAsRead() && afterARead)
                ++notAsRead;
            // Selecting a combat parses it, perhaps while the next read runs.
            if (pick && random() % 4 == 0)
                parser.parseCombat(pick);
            // The settings dialog saves while the read takes the settings.
            config.setSecondsBetweenCombat(90.0f);
            config.setMinCombatLines(20);
            config.setDetectTeam(false);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The reload timer, until a read started after the game stopped writing
    // (which sees the whole file) has finished. The bound is far beyond what
    // a slow machine under ThreadSanitizer needs.
    bool finalRunStarted = false;
    const auto bound = std::chrono::minutes(3);
    const auto giveUp = Clock::now() + bound;
    bool caughtUp = true;
    for (;;) {
        if (reader.idle()) {
            if (finalRunStarted)
                break;
            finalRunStarted = writerDone;
            reader.start();
        }
        if (Clock::now() > giveUp) {
            ADD_FAILURE() << "the reads did not catch up with the game within " << bound.count()
                          << " minutes: " << reader.started() << " started, " << reader.finished()
                          << " finished, the game " << (writerDone ? "done" : "still writing");
            caughtUp = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    game.join();
    gui.join();
    reader.waitForAll();
    ASSERT_TRUE(caughtUp);
    EXPECT_GT(looks, 0);
    EXPECT_EQ(notAsRead.load(), 0);
    std::cout << reader.started() << " reads, " << looks << " looks, longest wait for the lock "
              << std::chrono::duration_cast<std::chrono::microseconds>(longestWait).count() << " us"
              << std::endl;

    Parser once(path, &config);
    ASSERT_EQ(once.readFile(), Parser::ReadResult::Ok);
    std::vector<Combat*> live;
    {
        ParserLock lock(parser);
        live = parser.combats;
    }
    for (Combat* c : live)
        parser.parseCombat(c);
    for (Combat* c : once.combats)
        once.parseCombat(c);
    ParserLock lock(parser);
    EXPECT_EQ(parser.combats.size(), 3u);
    EXPECT_TRUE(sameDigest(digest(once.combats), digest(parser.combats)));
    EXPECT_GT(seen, 0);
}

INSTANTIATE_TEST_SUITE_P(Reads, Concurrency, ::testing::Values(Reads::PoolJob, Reads::StdThread),
                         [](const ::testing::TestParamInfo<Reads>& info) {
                             return info.param == Reads::PoolJob ? "PoolJob" : "StdThread";
                         });

// Combats that outlived their parser share its pool: destroying two of them
// on two threads at once gives slots back to the same free lists.
TEST(PoolConcurrency, CombatsThatOutlivedTheirParserAreDestroyedOnTwoThreads)
{
    Config config;
    config.setPreloadAllCombats(true);
    std::vector<Combat*> kept;
    {
        Parser parser(dataPath("reader-three.log"), &config);
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
        ASSERT_GE(parser.combats.size(), 2u);
        kept.assign(parser.combats.end() - 2, parser.combats.end());
        parser.combats.resize(parser.combats.size() - 2);
    }
    std::atomic<int> ready{0};
    auto destroy = [&ready](Combat* combat) {
        ++ready;
        while (ready.load() < 2)
            std::this_thread::yield();
        delete combat;
    };
    std::thread first(destroy, kept[0]);
    std::thread second(destroy, kept[1]);
    first.join();
    second.join();
}

} // namespace
