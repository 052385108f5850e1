/*
 * Checks the log time-stamp reader and MTime against mktime itself. stampSeconds must give what
 * mktime gives for the same fields in the machine zone, a zone with daylight saving and UTC,
 * including out-of-range, malformed, cut-short and daylight-saving-change stamps. A per-thread
 * minute cache must call mktime once per distinct minute, which stampMktimeCalls counts for the
 * calling thread; MTime and stampSeconds share that cache. MTime keeps seconds in 35 bits and
 * tenths as a five-bit signed field; its differences, text form and the parseLogTime helper are
 * also pinned down here.
 */
#include "engine/mtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs f on a fresh thread (so with an empty minute cache) while the process
// time zone is tz; nullptr means TZ unset, the machine's own zone.
template <class F> void inZone(const char* tz, F f)
{
    // The zone is set through TZ and tzset so that mktime and the formatting code see it before
    // the worker starts.
    if (tz)
        setenv("TZ", tz, 1);
    else
        unsetenv("TZ");
    tzset();
    // A fresh thread starts with an empty per-thread cache and a zero call count, so no minute
    // cached under an earlier zone can answer here.
    std::thread worker(f);
    worker.join();
    // TZ is unset afterwards whatever it was before, so the next test starts from the machine's
    // own zone.
    unsetenv("TZ");
    tzset();
}

// Reference result: the same fields handed straight to mktime, with no cache and no range check,
// so mktime normalises anything out of range.
std::time_t directMktime(int year, int month, int day, int hour, int minute, int second)
{
    struct tm tm = {};
    // Two-digit years count from 2000: tm_year counts from 1900, so 21 becomes 121, the year 2021.
    tm.tm_year = year + 100;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With tm_isdst at 1 rather than -1, stampSeconds must match mktime's answer for this same
    // setting, including in winter and during the clock change.
    tm.tm_isdst = 1;
    return std::mktime(&tm);
}

// Builds a stamp in the log's layout: stamp(21, 3, 28, 2, 5, 9, 0) gives "21:03:28:02:05:09.0".
std::string stamp(int year, int month, int day, int hour, int minute, int second, int tenths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d:%02d:%02d.%d", year, month, day, hour,
                  minute, second, tenths);
    return text;
}

// MTime keeps the low 35 bits of the seconds, so every expected mktime result is masked the same
// way before comparing.
const std::uint64_t kMask35 = (std::uint64_t(1) << 35) - 1;

struct StampCase
{
    const char* name;
    std::string text;
    // The fields the stamp must be read as (year two-digit, month 1-based).
    int year, month, day, hour, minute, second;
    int tenths;
};

void PrintTo(const StampCase& c, std::ostream* os)
{
    *os << c.name;
}

// nullptr stands for TZ unset, the machine's own zone.
const char* const kZones[] = {nullptr, "Europe/Berlin", "UTC0"};

class StampEquality : public ::testing::TestWithParam<StampCase>
{
};

TEST_P(StampEquality, MatchesDirectMktimeInEveryZone)
{
    const StampCase c = GetParam();
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone ? zone : "TZ unset");
        inZone(zone, [&] {
            const std::time_t expected =
                directMktime(c.year, c.month, c.day, c.hour, c.minute, c.second);
            // twice: the second answer comes from the cache when the seconds allow it
            for (int round = 0; round < 2; ++round) {
                // stampSeconds gives the whole time_t; only MTime masks it.
                EXPECT_EQ(stampSeconds(c.text.data(), c.text.size()), expected);
                const MTime time(c.text);
                EXPECT_EQ(time.seconds(), static_cast<std::uint64_t>(expected) & kMask35);
                // totalTenths is the seconds times ten plus the tenths digit: "plain" ends in .7,
                // so it is seconds * 10 + 7.
                EXPECT_EQ(time.totalTenths(),
                          static_cast<std::int64_t>(time.seconds()) * 10 + c.tenths);
            }
        });
    }
}

// Fields sit at fixed positions and each is read as atoi would read it: a field of letters reads
// as 0, "-1" as -1, " 3" as 3, "0x" as 0 and "4 " as 4; separators are never looked at, and a
// missing tenths character counts as 0.
INSTANTIATE_TEST_SUITE_P(
    Stamps, StampEquality,
    ::testing::Values(
        StampCase{"plain", "21:07:15:12:34:56.7", 21, 7, 15, 12, 34, 56, 7},
        StampCase{"lastSecondOfJanuary", "21:01:31:23:59:59.9", 21, 1, 31, 23, 59, 59, 9},
        StampCase{"firstSecondOfFebruary", "21:02:01:00:00:00.0", 21, 2, 1, 0, 0, 0, 0},
        StampCase{"lastSecondOfYear", "21:12:31:23:59:59.9", 21, 12, 31, 23, 59, 59, 9},
        StampCase{"firstSecondOfYear", "22:01:01:00:00:00.1", 22, 1, 1, 0, 0, 0, 1},
        StampCase{"monthZero", "21:00:15:12:00:30.5", 21, 0, 15, 12, 0, 30, 5},
        StampCase{"monthOfLetters", "21:ab:15:12:00:30.5", 21, 0, 15, 12, 0, 30, 5},
        StampCase{"leapDay", "20:02:29:08:00:01.2", 20, 2, 29, 8, 0, 1, 2},
        StampCase{"noLeapDay", "21:02:29:08:00:01.2", 21, 2, 29, 8, 0, 1, 2},
        StampCase{"hour24", "21:03:31:24:10:00.0", 21, 3, 31, 24, 10, 0, 0},
        StampCase{"minute99", "21:03:31:10:99:00.0", 21, 3, 31, 10, 99, 0, 0},
        StampCase{"secondsOutOfRange", "21:12:31:23:59:75.3", 21, 12, 31, 23, 59, 75, 3},
        StampCase{"negativeSeconds", "21:01:01:00:00:-5.3", 21, 1, 1, 0, 0, -5, 3},
        StampCase{"signedAndSpacedFields", "-1:+2: 3:0x:4 :59.0", -1, 2, 3, 0, 4, 59, 0},
        StampCase{"otherSeparators", "21x07y15z12_34-56,7", 21, 7, 15, 12, 34, 56, 7},
        StampCase{"seventeenCharacters", "21:07:15:12:34:56", 21, 7, 15, 12, 34, 56, 0},
        StampCase{"eighteenCharacters", "21:07:15:12:34:56.", 21, 7, 15, 12, 34, 56, 0},
        StampCase{"onlyTheDate", "21:07:15", 21, 7, 15, 0, 0, 0, 0},
        StampCase{"cutInAField", "21:07:1", 21, 7, 1, 0, 0, 0, 0},
        StampCase{"empty", "", 0, 0, 0, 0, 0, 0, 0},
        // the NUL ends the fields like atoi; the tenths still come from position 18 ('.')
        StampCase{"nulInside", std::string("21:07\0:15:12:34:56.7", 20), 21, 7, 0, 0, 0, 0,
                  '.' - '0'},
        StampCase{"bytesAfterStampIgnored", "21:07:15:12:34:56.7::Name,P[1@2 x@y]", 21, 7, 15, 12,
                  34, 56, 7}),
    [](const ::testing::TestParamInfo<StampCase>& info) { return std::string(info.param.name); });

// The length bounds the read: 8 characters yield only the date, 0 yields all fields as zero, and a
// length past the text's NUL gives the same answer as the full stamp.
TEST(StampEquality, LengthLimitsWhatIsRead)
{
    const char* text = "21:07:15:12:34:56.7";
    inZone("Europe/Berlin", [&] {
        EXPECT_EQ(stampSeconds(text, 8), directMktime(21, 7, 15, 0, 0, 0));
        EXPECT_EQ(stampSeconds(text, 0), directMktime(0, 0, 0, 0, 0, 0));
        EXPECT_EQ(stampSeconds(text, 1000), directMktime(21, 7, 15, 12, 34, 56));
    });
}

// A month of 0, whether written as digits or letters, reaches mktime as month -1 and becomes
// December of the year before: 21:00 is 2020-12.
TEST(StampEquality, MonthZeroIsDecemberOfTheYearBefore)
{
    inZone("Europe/Berlin", [] {
        EXPECT_EQ(MTime("21:00:15:12:00:00.0").seconds(),
                  static_cast<std::uint64_t>(directMktime(20, 12, 15, 12, 0, 0)));
        EXPECT_EQ(MTime("21:xy:15:12:00:00.0").seconds(),
                  static_cast<std::uint64_t>(directMktime(20, 12, 15, 12, 0, 0)));
    });
}

// Every second from 01:30 to 03:30 local on the days Berlin changes its clocks,
// read in order and then shuffled (so cached minutes other than the last are hit).
class DaylightSavingChange : public ::testing::TestWithParam<int>
{
};

TEST_P(DaylightSavingChange, EverySecondMatchesMktime)
{
    // The two 2021 dates on which Berlin changes its clocks, chosen from the month parameter.
    const int day = GetParam() == 3 ? 28 : 31; // 2021-03-28 and 2021-10-31
    inZone("Europe/Berlin", [&] {
        std::vector<std::string> texts;
        std::vector<std::time_t> expected;
        // 01:30 up to 03:29:59: 30 + 60 + 30 minutes, 7200 stamps that cross the changed hour.
        for (int hour = 1; hour <= 3; ++hour)
            for (int minute = hour == 1 ? 30 : 0; minute < (hour == 3 ? 30 : 60); ++minute)
                for (int second = 0; second < 60; ++second) {
                    texts.push_back(stamp(21, GetParam(), day, hour, minute, second, 0));
                    expected.push_back(directMktime(21, GetParam(), day, hour, minute, second));
                }
        std::set<std::time_t> distinct(expected.begin(), expected.end());
        EXPECT_GT(expected.size(), 1000u);

        const std::uint64_t before = stampMktimeCalls();
        for (std::size_t i = 0; i < texts.size(); ++i)
            ASSERT_EQ(stampSeconds(texts[i].data(), texts[i].size()), expected[i]) << texts[i];
        // One mktime call per minute, 120 in all, even where the offset changes within the run.
        EXPECT_EQ(stampMktimeCalls() - before, 120u); // one per minute

        std::vector<std::size_t> order(texts.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // A fixed seed keeps the shuffled order the same from run to run.
        std::shuffle(order.begin(), order.end(), std::mt19937(7));
        for (std::size_t i : order)
            ASSERT_EQ(MTime(texts[i]).seconds(), static_cast<std::uint64_t>(expected[i]))
                << texts[i];
        // The shuffled pass adds no call, so each of the 120 minutes is still cached, not only the
        // latest.
        EXPECT_EQ(stampMktimeCalls() - before, 120u);
    });
}

INSTANTIATE_TEST_SUITE_P(Berlin2021, DaylightSavingChange, ::testing::Values(3, 10),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 3 ? std::string("March") : "October";
                         });

TEST(MinuteCache, CallsMktimeOncePerDistinctMinute)
{
    inZone(nullptr, [] {
        // Nine stamps in three distinct minutes: 12:34 and 12:35 on the 15th, and 12:34 on the
        // 16th.
        const std::vector<std::string> texts = {
            "21:07:15:12:34:56.7", "21:07:15:12:34:57.0", "21:07:15:12:35:00.0",
            "21:07:15:12:34:00.1", "21:07:15:12:35:59.9", "21:07:15:12:34:59.9",
            "21:07:16:12:34:01.0", "21:07:15:12:35:30.0", "21:07:16:12:34:02.0"};
        const std::uint64_t before = stampMktimeCalls();
        for (const std::string& t : texts)
            MTime time(t);
        // Three calls for nine stamps, whatever the order in which the minutes return.
        EXPECT_EQ(stampMktimeCalls() - before, 3u);
        for (const std::string& t : texts)
            stampSeconds(t.data(), t.size());
        // stampSeconds adds no call, so it shares the cache that MTime filled.
        EXPECT_EQ(stampMktimeCalls() - before, 3u);
    });
}

// Seconds of 60 and -1 lie outside 0 to 59 and skip the cache: three rounds of two stamps make six
// calls.
TEST(MinuteCache, MalformedSecondsGoToMktimeEveryTime)
{
    inZone(nullptr, [] {
        const std::uint64_t before = stampMktimeCalls();
        for (int i = 0; i < 3; ++i) {
            MTime("21:07:15:12:34:60.0");
            MTime("21:07:15:12:34:-1.0");
        }
        EXPECT_EQ(stampMktimeCalls() - before, 6u);
    });
}

// The counter belongs to each thread: another thread starts at 0 and its call leaves this thread's
// count alone.
TEST(MinuteCache, CountIsPerThread)
{
    inZone(nullptr, [] {
        MTime("21:07:15:12:34:56.7");
        const std::uint64_t mine = stampMktimeCalls();
        std::thread other([] {
            EXPECT_EQ(stampMktimeCalls(), 0u);
            MTime("21:07:15:12:34:56.7");
            EXPECT_EQ(stampMktimeCalls(), 1u);
        });
        other.join();
        EXPECT_EQ(stampMktimeCalls(), mine);
    });
}

TEST(MTimeFields, ConstructFromFieldsTruncatesToTheBitFields)
{
    const MTime farFuture(99999999999ull, 9);
    // 99999999999 is above 2^35, 34359738368; its low 35 bits are 99999999999 - 2 * 34359738368 =
    // 31280523263.
    EXPECT_EQ(farFuture.seconds(), 31280523263ull);
    EXPECT_EQ(farFuture.totalTenths(), 312805232639ll);

    // All ones is mktime's -1 after the cast to unsigned, kept as its low 35 bits.
    EXPECT_EQ(MTime(~std::uint64_t(0), 0).seconds(), kMask35); // how mktime's -1 is kept
    EXPECT_EQ(MTime(0, 15).totalTenths(), 15);
    // Five bits hold -16 to 15, so 16 wraps to -16.
    EXPECT_EQ(MTime(0, 16).totalTenths(), -16);
    // Negative tenths borrow from the seconds: 10 * 10 - 1 = 99.
    EXPECT_EQ(MTime(10, -1).totalTenths(), 99);
}

TEST(MTimeFields, TenthsCharacterOutsideDigitsWrapsInFiveBits)
{
    inZone(nullptr, [] {
        const MTime digit("21:07:15:12:34:56.0");
        // 'Z' - '0' is 42, kept as its low five bits (10); '@' - '0' is 16, kept as -16
        EXPECT_EQ(MTime("21:07:15:12:34:56.Z").tenthsSince(digit), 10);
        EXPECT_EQ(MTime("21:07:15:12:34:56.@").tenthsSince(digit), -16);
        // '/' - '0' is -1, which fits the field as it is.
        EXPECT_EQ(MTime("21:07:15:12:34:56./").tenthsSince(digit), -1);
    });
}

// A default MTime is zero seconds and zero tenths, and tenthsSince gives opposite signs when the
// two operands swap.
TEST(MTimeFields, DefaultCopyAndAssignment)
{
    const MTime zero;
    EXPECT_EQ(zero.seconds(), 0u);
    EXPECT_EQ(zero.totalTenths(), 0);

    const MTime parsed(1626352496ull, 7);
    EXPECT_EQ(parsed.tenthsSince(zero), parsed.totalTenths());
    EXPECT_EQ(zero.tenthsSince(parsed), -parsed.totalTenths());

    const MTime copy(parsed);
    EXPECT_EQ(copy.totalTenths(), parsed.totalTenths());
    MTime assigned;
    assigned = parsed;
    EXPECT_EQ(assigned.totalTenths(), parsed.totalTenths());
}

TEST(MTimeFields, ExceptionText)
{
    EXPECT_STREQ(MTime::InvalidTimeFormatException().what(), "Invalid time format exception.");
}

struct DifferenceCase
{
    const char* name;
    MTime later;
    MTime earlier;
    std::int64_t tenths;
    double seconds;
};

class Difference : public ::testing::TestWithParam<DifferenceCase>
{
};

// The tenths come out exact; secondsSince keeps only float precision, so the expected doubles are
// the float roundings: 123 tenths give 12.30000019073486328125, and 16777217 tenths, beyond the
// integers a float holds exactly, give 1677721.625.
TEST_P(Difference, TenthsExactSecondsInSinglePrecision)
{
    const DifferenceCase& c = GetParam();
    EXPECT_EQ(c.later.tenthsSince(c.earlier), c.tenths);
    EXPECT_EQ(c.later.secondsSince(c.earlier), c.seconds);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Difference,
    ::testing::Values(
        DifferenceCase{"twelvePointThree", MTime(1000012, 3), MTime(1000000, 0), 123,
                       12.30000019073486328125},
        DifferenceCase{"twoTenths", MTime(500, 5), MTime(500, 3), 2, 0.20000000298023223876953125},
        DifferenceCase{"twoTenthsBackwards", MTime(500, 3), MTime(500, 5), -2,
                       -0.20000000298023223876953125},
        DifferenceCase{"acrossASecond", MTime(501, 1), MTime(500, 9), 2,
                       0.20000000298023223876953125},
        DifferenceCase{"none", MTime(500, 3), MTime(500, 3), 0, 0.0},
        DifferenceCase{"beyondFloatIntegers", MTime(1677721, 7), MTime(0, 0), 16777217,
                       1677721.625},
        DifferenceCase{"sinceUnset", MTime(1626352496, 7), MTime(), 16263524967, 1626352512.0}),
    [](const ::testing::TestParamInfo<DifferenceCase>& info) {
        return std::string(info.param.name);
    });

struct TextCase
{
    const char* name;
    MTime time;
    const char* text;
};

class ToText : public ::testing::TestWithParam<TextCase>
{
};

// The text is the UTC breakdown of the seconds, so it must not change with the process zone.
TEST_P(ToText, FormatsTheUtcBreakdown)
{
    for (const char* zone : kZones) {
        SCOPED_TRACE(zone ? zone : "TZ unset");
        inZone(zone, [&] {
            const std::string text = GetParam().time.toString();
            EXPECT_EQ(text.size(), 19u);
            EXPECT_EQ(text, GetParam().text);
        });
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ToText,
    ::testing::Values(TextCase{"plain", MTime(1626352496, 7), "21:07:15:12:34:56.7"},
                      TextCase{"epoch", MTime(), "70:01:01:00:00:00.0"},
                      TextCase{"yearEnd", MTime(1640995199, 9), "21:12:31:23:59:59.9"},
                      TextCase{"negativeTenths", MTime(1626352496, -3), "21:07:15:12:34:56.-"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(ParseLogTime, FillsTheBrokenDownTime)
{
    struct tm tm;
    tm.tm_isdst = 5;
    // The year counts from 1900 and the month from zero, so "21:07" reads as 121 and 6.
    ASSERT_TRUE(parseLogTime("21:07:15:12:34:56.7", kStampFormat, &tm));
    EXPECT_EQ(tm.tm_year, 121);
    EXPECT_EQ(tm.tm_mon, 6);
    EXPECT_EQ(tm.tm_mday, 15);
    EXPECT_EQ(tm.tm_hour, 12);
    EXPECT_EQ(tm.tm_min, 34);
    EXPECT_EQ(tm.tm_sec, 56);

    // A short text is read as if padded with NULs, never past its end.
    const char shortText[] = {'2', '1', ':', '0', '7', '\0'};
    ASSERT_TRUE(parseLogTime(shortText, kStampFormat, &tm));
    EXPECT_EQ(tm.tm_year, 121);
    EXPECT_EQ(tm.tm_mon, 6);
    // The day and seconds fields fall on the NUL padding and read as 0.
    EXPECT_EQ(tm.tm_mday, 0);
    EXPECT_EQ(tm.tm_sec, 0);
}

} // namespace
