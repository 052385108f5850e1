// The cutting of a read's bytes into raw lines and combats, without a file:
// pauses, the first chunk of a fresh read, carriage returns, lines across
// ranges, the incomplete last line, a tail read's dropped first line and the
// end of the combat that the first line of a resumed read closes, and lines
// over the length cap.

#include "engine/linecutter.h"
#include "engine/mtime.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// A stamp of 2021-07-15 13:00:00 plus the seconds.
std::string stamp(int seconds, int tenths = 0)
{
    // Offsets are counted from 13:00:00, so stamp(89) gives total 46889 and the hours, minutes and
    // seconds 13:01:29. The text is 19 characters, with the tenths as the last digit.
    const int total = 13 * 3600 + seconds;
    char text[32];
    std::snprintf(text, sizeof text, "21:07:15:%02d:%02d:%02d.%d", total / 3600, total / 60 % 60,
                  total % 60, tenths);
    return text;
}

// Gives the cutter's own reading of a stamp, so that a Start's previousTime is compared in the
// same units as the lines' stamps.
std::int64_t secondsOf(int seconds)
{
    const std::string text = stamp(seconds);
    return stampSeconds(text.data(), text.size());
}

// A line of exactly `bytes` bytes with its newline (at least 23).
std::string line(int seconds, std::size_t bytes = 23, int tenths = 0)
{
    // The stamp plus "::" is 21 bytes, so line(0) adds one 'x' and a newline for 23 bytes. The
    // Recorder sees 22 of them, because a line's reported length leaves out its newline.
    std::string text = stamp(seconds, tenths) + "::";
    text.append(bytes - text.size() - 1, 'x');
    return text + "\n";
}

class Recorder : public LineCutter::Sink
{
public:
    // endOffset is where the closed combat ends and startOffset where the next begins. In the
    // first case, lines start at 0, 23 and 46, and the 90-second pause between 13:01:29 and
    // 13:02:59 gives split 45 46, while the 89-second pause before it gives none.
    void split(std::int64_t endOffset, std::int64_t startOffset) override
    {
        events += "split " + std::to_string(endOffset) + " " + std::to_string(startOffset) + "; ";
    }
    void line(const char* text, std::size_t length) override
    {
        std::string shown(text, length);
        // Only the HH:MM:SS part of a stamped line is shown, with a trailing carriage return
        // marked as \r. A line of 19 characters or fewer, such as "no stamp", is shown whole.
        if (shown.size() > 19)
            shown = shown.substr(9, 8) + (shown.back() == '\r' ? "\\r" : "") + "(" +
                    std::to_string(length) + ")";
        events += "line " + shown + "; ";
    }
    void droppedLine(std::int64_t startOffset, std::int64_t length) override
    {
        events += "dropped " + std::to_string(startOffset) + " " + std::to_string(length) + "; ";
    }
    std::string events;
};

struct CutCase
{
    const char* name;
    std::string bytes;
    LineCutter::Start start;
    // Sizes of the ranges fed one after another; the rest goes in one last range.
    std::vector<std::size_t> ranges;
    std::string events;
    // The expected offset where the line still being gathered starts. For example, it is 23 when a
    // half line follows one whole 23-byte line, and it is the end of the bytes when every line was
    // ended.
    std::int64_t lineStart;
    bool skipping = false;
};

void PrintTo(const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

LineCutter::Start at(std::int64_t offset, int previousSecond, bool fresh = false)
{
    LineCutter::Start start;
    start.offset = offset;
    // A pause of 90 seconds or more between whole-second stamps, forwards or backwards, starts a
    // new combat.
    start.gap = 90;
    start.previousTime = secondsOf(previousSecond);
    start.fresh = fresh;
    return start;
}

LineCutter::Start tail(std::int64_t offset)
{
    // A tail read starts mid-line, so the bytes up to its first newline are skipped. With no
    // newline at all the cutter is still skipping at the end and lineStart stays at the start
    // offset.
    LineCutter::Start start = at(offset, 0, true);
    start.previousTime = 0;
    start.skipFirstLine = true;
    return start;
}

LineCutter::Start resumed(std::int64_t offset, int previousSecond)
{
    LineCutter::Start start = at(offset, previousSecond);
    // As the resumed case expects, the first line of a resumed read is preceded by a split at
    // offset - 1 and offset, which closes the combat left open before it.
    start.resumed = true;
    return start;
}

std::string repeat(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

std::vector<CutCase> cases()
{
    // A fresh read's first 1024 bytes, counted from its start offset, cause no split. A newline at
    // byte 1023 is inside that span and one at byte 1024 is outside it. The dropped lengths
    // 1048577 and 3145727 and the kept 1048576 are the line lengths without their newline,
    // measured against kMaxLineLength.
    return {
        {"pauseOfTheGapSplitsOneSecondLessDoesNot",
         line(0) + line(89) + line(179),
         at(0, 0),
         {},
         "line 13:00:00(22); line 13:01:29(22); split 45 46; line 13:02:59(22); ",
         69},
        {"pauseBackwardsSplitsToo",
         line(100) + line(5),
         at(0, 100),
         {},
         "line 13:01:40(22); split 22 23; line 13:00:05(22); ",
         46},
        {"wholeSecondsAreCompared",
         line(0, 23, 9) + line(90, 23, 0),
         at(0, 0),
         {},
         "line 13:00:00(22); split 22 23; line 13:01:30(22); ",
         46},
        {"noLineEndingInTheFirstChunkOfAFreshReadSplits",
         line(0, 1000) + line(500, 24) + line(1000, 30),
         at(0, 0, true),
         {},
         "line 13:00:00(999); line 13:08:20(23); split 1023 1024; line 13:16:40(29); ",
         1054},
        {"aNewlineAtByte1024IsOutsideTheFirstChunk",
         line(0, 1000) + line(500, 25),
         at(0, 0, true),
         {},
         "line 13:00:00(999); split 999 1000; line 13:08:20(24); ",
         1025},
        {"firstChunkIsTheFirstRangeWhenThatIsShorter",
         line(0, 100) + line(500, 100),
         at(0, 0, true),
         {150},
         "line 13:00:00(99); split 99 100; line 13:08:20(99); ",
         200},
        {"firstChunkCountsFromWhereTheReadStarts",
         line(0, 1000) + line(500, 24),
         at(5000, 0, true),
         {},
         "line 13:00:00(999); line 13:08:20(23); ",
         6024},
        {"laterRangesAreNoFirstChunk",
         line(0) + line(500),
         at(0, 0, true),
         {23},
         "line 13:00:00(22); split 22 23; line 13:08:20(22); ",
         46},
        {"carriageReturnStaysInTheLine",
         stamp(0) + "::a\r\n" + stamp(1) + "::b\r\n",
         at(0, 0),
         {},
         "line 13:00:00\\r(23); line 13:00:01\\r(23); ",
         48},
        {"rangeCutBetweenCarriageReturnAndNewline",
         stamp(0) + "::a\r\n" + stamp(1) + "::b\r\n",
         at(0, 0),
         {23, 1},
         "line 13:00:00\\r(23); line 13:00:01\\r(23); ",
         48},
        {"lineAcrossManyRanges",
         line(0, 60) + line(1, 60),
         at(0, 0),
         {1, 1, 1, 5, 17, 20, 30, 1},
         "line 13:00:00(59); line 13:00:01(59); ",
         120},
        {"incompleteLastLineIsNoLine",
         line(0) + stamp(1) + "::half",
         at(0, 0),
         {},
         "line 13:00:00(22); ",
         23},
        {"tailReadDropsItsFirstLine",
         "partial line\n" + line(0) + line(1),
         tail(700),
         {},
         "line 13:00:00(22); line 13:00:01(22); ",
         759},
        {"tailReadWithoutAnyNewlineHasNoLine", "partial", tail(700), {}, "", 700, true},
        {"resumedReadClosesTheCombatAtTheNewlineBefore",
         line(500) + line(1000),
         resumed(4000, 0),
         {},
         "split 3999 4000; line 13:08:20(22); split 4022 4023; line 13:16:40(22); ",
         4046},
        {"linesWithoutAStampReadAsAFarPause",
         line(0) + "no stamp\n" + line(1),
         at(0, 0),
         {},
         "line 13:00:00(22); split 22 23; line no stamp; split 31 32; line 13:00:01(22); ",
         55},
        // A dropped line is no line: it splits nothing and leaves the time of
        // the line before it to the next pause.
        {"lineOverTheCapIsDroppedAndCuttingGoesOn",
         line(0) + line(1000, LineCutter::kMaxLineLength + 2) + line(50),
         at(0, 0),
         {},
         "line 13:00:00(22); dropped 23 1048577; line 13:00:50(22); ",
         1048624},
        {"lineOfExactlyTheCapIsKept",
         line(0) + line(1, LineCutter::kMaxLineLength + 1),
         at(0, 0),
         {},
         "line 13:00:00(22); line 13:00:01(1048576); ",
         1048600},
        {"lineOverTheCapAcrossRangesIsDropped",
         line(0) + line(1, 3 * LineCutter::kMaxLineLength) + line(2),
         at(0, 0),
         {100, 65536, 1000000, 65536, 65536},
         "line 13:00:00(22); dropped 23 3145727; line 13:00:02(22); ",
         3145774},
        {"lineOverTheCapNotEndedYet",
         line(0) + std::string(LineCutter::kMaxLineLength + 5, 'x'),
         at(0, 0),
         {500000, 500000},
         "line 13:00:00(22); ",
         23},
        {"manyLinesInOneRange",
         repeat(line(0), 100),
         at(0, 0),
         {},
         repeat("line 13:00:00(22); ", 100),
         2300},
    };
}

class Cut : public ::testing::TestWithParam<CutCase>
{
};

TEST_P(Cut, LinesAndSplits)
{
    const CutCase& c = GetParam();
    LineCutter cutter(c.start);
    Recorder recorder;
    std::size_t done = 0;
    for (std::size_t size : c.ranges) {
        // Feeding the bytes in pieces checks that the cutter carries a partial line, or a carriage
        // return, across calls and gives the same events as one whole range.
        cutter.cut(c.bytes.data() + done, c.bytes.data() + done + size, recorder);
        done += size;
    }
    cutter.cut(c.bytes.data() + done, c.bytes.data() + c.bytes.size(), recorder);
    EXPECT_EQ(recorder.events, c.events);
    EXPECT_EQ(cutter.lineStart(), c.lineStart);
    EXPECT_EQ(cutter.skipping(), c.skipping);
    // The position always advances by every byte fed, including bytes of dropped, skipped or
    // unfinished lines.
    EXPECT_EQ(cutter.position(), c.start.offset + static_cast<std::int64_t>(c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Cut, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
