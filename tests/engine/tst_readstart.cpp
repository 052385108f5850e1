// Where a read starts, as the log reader and the progress bar both take it:
// resumed at the offset, the whole file, or the tail of maxImportSize MiB,
// with unusable settings and a shrunk file read as a first read.

#include "engine/readstart.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kMiB = std::int64_t(1) << 20;

struct StartCase
{
    const char* name;
    std::int64_t fileSize;
    std::int64_t resumeOffset;
    int maxImportSize;
    std::int64_t offset;
    bool resumed;
    bool tail;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

const StartCase kCases[] = {
    {"emptyFile", 0, 0, 50, 0, false, false},
    {"fileShorterThanTheTailIsReadWhole", 1000, 0, 50, 0, false, false},
    {"oneByteShortOfTheTail", 50 * kMiB - 1, 0, 50, 0, false, false},
    // The tail starts at the first byte, where there is no partial line to skip.
    {"fileOfExactlyTheTailIsReadWhole", 50 * kMiB, 0, 50, 0, false, false},
    {"largeFileTakesItsTail", 80 * kMiB, 0, 50, 30 * kMiB, false, true},
    {"wholeFileSetting", 400 * kMiB, 0, 300, 0, false, false},
    {"aboveTheWholeFileSettingIsATail", 500 * kMiB, 0, 400, 100 * kMiB, false, true},
    {"zeroImportSizeTakesTheDefaultTail", 80 * kMiB, 0, 0, 30 * kMiB, false, true},
    {"negativeImportSizeTakesTheDefaultTail", 80 * kMiB, 0, -7, 30 * kMiB, false, true},
    {"tailBeyondFourGibibytes", 5 * 1024 * kMiB, 0, 50, 5 * 1024 * kMiB - 50 * kMiB, false, true},
    {"reloadGoesOnFromTheOffset", 5000, 4000, 50, 4000, true, false},
    {"reloadOfAnUnchangedFile", 4000, 4000, 50, 4000, true, false},
    {"reloadIgnoresTheImportSize", 80 * kMiB, 1000, 0, 1000, true, false},
    {"fileShrankBelowTheOffsetStartsAsAFirstRead", 100, 4000, 50, 0, false, false},
    {"largeFileShrankBelowTheOffsetTakesItsTail", 80 * kMiB, 90 * kMiB, 50, 30 * kMiB, false, true},
    {"negativeSizeIsAnEmptyFile", -1, 0, 50, 0, false, false},
};

class Start : public ::testing::TestWithParam<StartCase>
{
};

TEST_P(Start, IsResumedWholeOrTheTail)
{
    const StartCase& c = GetParam();
    const ReadStart start = readStart(c.fileSize, c.resumeOffset, c.maxImportSize);
    EXPECT_EQ(start.offset, c.offset);
    EXPECT_EQ(start.resumed, c.resumed);
    EXPECT_EQ(start.tail, c.tail);
}

INSTANTIATE_TEST_SUITE_P(Cases, Start, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
