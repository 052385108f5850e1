// The parser shared between threads, as the application shares it: one thread
// appends to the log like the game, the reader job re-runs on Qt's global
// thread pool like the reload timer starts it, and a third thread plays the GUI:
// it reads combats, hits, entities, trees and teams through the lock, polls the
// offset, parses combats itself and saves the settings. Built for
// ThreadSanitizer; afterwards the result must equal one read of the final file.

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

TEST(Concurrency, AppendReloadAndReadAtOnce)
{
    const std::string bytes = readBytes(dataPath("reader-three.log"));
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("live.log");
    writeBytes(path, "");

    Config config;
    config.setMaxImportSize(300);
    // Only the newest combat is parsed by the job; the GUI thread parses the rest.
    config.setPreloadAllCombats(false);
    Parser parser(path, &config);

    std::atomic<bool> writerDone{false};
    std::atomic<bool> stop{false};
    std::atomic<int> finishedRuns{0};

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

    // The GUI thread.
    double seen = 0;
    long looks = 0;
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
            // Selecting a combat parses it, perhaps while the next read runs.
            if (pick && random() % 4 == 0)
                parser.parseCombat(pick);
            // The settings dialog saves while the job reads the settings.
            config.setSecondsBetweenCombat(90.0f);
            config.setMinCombatLines(20);
            config.setDetectTeam(false);
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });

    // The reload timer.
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    int started = 0;
    int finalRun = -1;
    while (Clock::now() < deadline) {
        if (!parser.isRunning() && finishedRuns.load() == started) {
            if (finalRun >= 0)
                break;
            if (writerDone)
                finalRun = started;
            auto* job = new ParserRun(&parser);
            QObject::connect(job, &ParserRun::finished, [&finishedRuns] { ++finishedRuns; });
            ++started;
            QThreadPool::globalInstance()->start(job);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    game.join();
    gui.join();
    QThreadPool::globalInstance()->waitForDone();
    ASSERT_GE(finalRun, 0) << "the runs did not finish in time";
    EXPECT_GT(looks, 0);
    std::cout << started << " runs, " << looks << " looks, longest wait for the lock "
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

} // namespace
