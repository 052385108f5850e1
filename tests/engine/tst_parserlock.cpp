// The count of parser locks a thread holds, which the copies that must run
// without the lock check in builds with tests: it follows every lock and
// unlock, belongs to one thread, and a check under the lock ends the program.

#include "engine/config.h"
#include "engine/parser.h"
#include "engine/parserlock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

#ifndef FRAYMETER_LOCK_CHECKS
#error "The tests need the lock checks that builds with tests compile in"
#endif

TEST(ParserLockCheck, HeldOnlyByTheLockingThreadWhileTheLockLives)
{
    Config config;
    Parser first("first.log", &config);
    Parser second("second.log", &config);
    EXPECT_FALSE(ParserLock::heldHere());
    {
        ParserLock outer(first);
        EXPECT_TRUE(ParserLock::heldHere());
        {
            ParserLock inner(second);
            EXPECT_TRUE(ParserLock::heldHere());
        }
        EXPECT_TRUE(ParserLock::heldHere());
        bool heldThere = true;
        std::thread other([&] { heldThere = ParserLock::heldHere(); });
        other.join();
        EXPECT_FALSE(heldThere);
    }
    EXPECT_FALSE(ParserLock::heldHere());
    ParserLock::expectNotHeld("Copying");
}

TEST(ParserLockCheckDeathTest, WorkUnderTheLockEndsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Config config;
    Parser parser("parser.log", &config);
    EXPECT_DEATH(
        {
            ParserLock lock(parser);
            ParserLock::expectNotHeld("Copying a list");
        },
        "Copying a list with a parser's lock held");
}

} // namespace
