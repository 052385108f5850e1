// A read that fails part-way, here by an exception from the line hook as
// exhausted memory would throw one, is reported as failed and leaves the
// combats, the newest combat's lines and end, and the file offset as they
// were before it; the next read then gives what one read of the file gives.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

using namespace readertest;

namespace {

// The end of the file's n-th line (its newline included).
std::size_t afterLine(const std::string& bytes, std::size_t n)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i)
        at = bytes.find('\n', at) + 1;
    return at;
}

struct FailCase
{
    const char* name;
    // Lines of the final log that an earlier read took, or 0 for none; with
    // another log, that log whole (the failing read then reads afresh).
    std::size_t linesBefore;
    bool otherLogBefore;
    // The line of the failing read, counted from its first, that throws.
    std::size_t failAtLine;
    bool preload = true;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

// reader-three.log: 1,211 lines, combats of 382, 415 and 159 lines (and the
// short rest) within their minutes.
const FailCase kCases[] = {
    {"firstReadAtItsFirstLine", 0, false, 0},
    {"firstReadPartWay", 0, false, 600},
    {"firstReadPartWayNoPreload", 0, false, 600, false},
    {"reloadAtItsFirstLine", 100, false, 0},
    {"reloadExtendingTheNewestCombat", 100, false, 5},
    {"reloadAfterItClosedTheNewestCombat", 100, false, 700},
    {"reloadAfterItClosedTheNewestCombatNoPreload", 100, false, 700, false},
    // The combat that was the newest is too short when the reload begins.
    {"reloadBehindADroppedShortCombat", 390, false, 200},
    {"afreshReadOfARewrittenLog", 0, true, 700},
};

class Failing : public ::testing::TestWithParam<FailCase>
{
};

TEST_P(Failing, LeavesThePreviousStateAndTheNextReadEqualsOneRead)
{
    const FailCase& c = GetParam();
    Config config;
    config.setMaxImportSize(300);
    config.setPreloadAllCombats(c.preload);
    const std::string bytes = readBytes(dataPath("reader-three.log"));
    ASSERT_FALSE(bytes.empty());
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("failing.log");

    Parser parser(path, &config);
    if (c.otherLogBefore) {
        writeBytes(path, readBytes(dataPath("reader-maps.log")));
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    } else if (c.linesBefore > 0) {
        writeBytes(path, bytes.substr(0, afterLine(bytes, c.linesBefore)));
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    }
    const std::vector<Combat*> combatsBefore = parser.combats;
    const auto digestBefore = digest(parser.combats);
    const std::int64_t offsetBefore = parser.fileOffset();
    const std::size_t discardedBefore = parser.discardedCombats.size();

    writeBytes(path, bytes);
    std::size_t linesSeen = 0;
    parser.setLineHook([&](std::size_t linesCut) {
        linesSeen = linesCut + 1;
        if (linesCut == c.failAtLine)
            throw std::bad_alloc();
    });
    ::testing::internal::CaptureStderr();
    const Parser::ReadResult result = parser.readFile();
    const std::string printed = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(linesSeen, c.failAtLine + 1) << "the hook did not throw";
    EXPECT_EQ(result, Parser::ReadResult::ReadFailed);
    EXPECT_EQ(parser.lastReadResult(), Parser::ReadResult::ReadFailed);
    EXPECT_EQ(parser.lastReadError().rfind("read failed: ", 0), 0u) << parser.lastReadError();
    EXPECT_NE(printed.find("read failed: "), std::string::npos);
    EXPECT_FALSE(parser.isRunning());
    EXPECT_EQ(parser.fileOffset(), offsetBefore);
    EXPECT_EQ(parser.combats, combatsBefore);
    EXPECT_TRUE(sameDigest(digestBefore, digest(parser.combats)));
    EXPECT_EQ(parser.discardedCombats.size(), discardedBefore);

    parser.setLineHook(nullptr);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    Parser once(path, &config);
    ASSERT_EQ(once.readFile(), Parser::ReadResult::Ok);
    for (Parser* p : {&parser, &once}) {
        for (Combat* combat : p->combats)
            p->parseCombat(combat);
    }
    ASSERT_FALSE(once.combats.empty());
    EXPECT_TRUE(sameDigest(digest(once.combats), digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), once.fileOffset());
    for (const Combat* combat : parser.combats)
        expectByteRange(combat, bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Failing, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FailCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
