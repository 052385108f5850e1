// The console while a log with unreadable lines is read: the first 20 lines
// that cannot be read get their message, the rest one count at the end of
// each read or parse, so that a binary taken for a log prints a few lines, not
// thousands.

#include "readertesthelpers.h"

#include "engine/config.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <string>

using namespace readertest;

namespace {

const std::string kInvalidHit = "[Parser] InvalidHitException\n";

// 30 good lines from the given second on, with bad lines (a stamp, then cut
// off after the owner) among them.
std::string combatWith(int firstSecond, int badLines)
{
    std::string bytes;
    for (int i = 0; i < 30; ++i)
        bytes += logLine(stampAt(firstSecond + i), "Ann", "Cube", 100 + i);
    for (int i = 0; i < badLines; ++i)
        bytes += stampAt(firstSecond + 29) + "::Ann,P[1@2 Ann@acct]\n";
    return bytes;
}

std::string messages(int badLines)
{
    std::string expected;
    for (int i = 0; i < std::min(badLines, 20); ++i)
        expected += kInvalidHit;
    if (badLines == 21)
        expected += "[Parser] 1 more line could not be read\n";
    else if (badLines > 21)
        expected += "[Parser] " + std::to_string(badLines - 20) + " more lines could not be read\n";
    return expected;
}

struct UnreadCase
{
    const char* name;
    int badInOlder;
    int badInNewest;
    bool preload;
};

void PrintTo(const UnreadCase& c, std::ostream* os)
{
    *os << c.name;
}

class UnreadLines : public ::testing::TestWithParam<UnreadCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    Config config;
    TempDir dir;
};

TEST_P(UnreadLines, FirstTwentyThenOneCount)
{
    const UnreadCase& c = GetParam();
    config.setPreloadAllCombats(c.preload);
    const std::string path = dir.file("bad.log");
    // An hour apart: two combats.
    writeBytes(path, combatWith(0, c.badInOlder) + combatWith(3600, c.badInNewest));
    Parser parser(path, &config);

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    const std::string read = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(parser.combats.size(), 2u);
    // The combat left unparsed is parsed later, as the fight list does: its
    // lines are counted afresh.
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(parser.parseCombat(parser.combats[0]));
    const std::string parse = ::testing::internal::GetCapturedStdout();

    if (c.preload) {
        EXPECT_EQ(read, messages(c.badInOlder + c.badInNewest));
        EXPECT_EQ(parse, "");
    } else {
        EXPECT_EQ(read, messages(c.badInNewest));
        EXPECT_EQ(parse, messages(c.badInOlder));
    }
    // The next read starts its count afresh, and an unchanged log prints nothing.
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    writeBytes(path, combatWith(7200, 25), true);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), messages(25));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadLines,
    ::testing::Values(UnreadCase{"None", 0, 0, true}, UnreadCase{"OneBelowTheCap", 0, 19, true},
                      UnreadCase{"AtTheCap", 0, 20, true}, UnreadCase{"OneOver", 0, 21, true},
                      UnreadCase{"ABinary", 3000, 336, true},
                      UnreadCase{"SplitOverTwoCombatsOfOneRead", 15, 15, true},
                      UnreadCase{"ReadThenParseEachCapped", 30, 25, false}),
    [](const testing::TestParamInfo<UnreadCase>& info) { return info.param.name; });

} // namespace
