// The log reader on real files: splitting into combats, byte ranges, the
// first chunk, tail reads, short combats, overlong lines, line ends,
// preloading, map names, player-versus-player sides, reloads of a growing log
// and failing reads.
//
// Fixtures (tests/data), written by the log generator used before
// scripts/genlog.py, which writes other logs for the same arguments:
//   reader-three.log  --combats 3 --seconds 20 --density 3 --seed 6
//   reader-dirty.log  --combats 2 --seconds 20 --density 3 --seed 9 --bad 12 (each
//                     line without a stamp splits a combat, as any far pause does)
//   reader-maps.log   --combats 7 --seconds 10 --density 2 --seed 3
//   reader-crlf.log   --combats 2 --seconds 10 --density 3 --crlf --seed 4
//   reader-pvp.log    --combats 1 --players 6 --pvp --seconds 15 --density 3 --seed 5

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/parserrun.h"
#include "engine/team.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

using namespace readertest;

namespace {

// Base fixture for every reader test: each test gets its own Config and temporary folder. The
// import size starts at 300; the tail tests lower it to 1, and then a read of the 1.5 MiB bigLog
// starts 1 << 20 bytes before the end. So at 300, every log written here is read from byte 0.
class Reader : public ::testing::Test
{
protected:
    // Runs before each test body, so a test can still change the setting before it builds its
    // Parser.
    Reader() { config.setMaxImportSize(300); }
    // An ASSERT in SetUp stops the test before its body, so no test writes into a folder that was
    // not created.
    void SetUp() override { ASSERT_TRUE(dir.valid()); }

    // Passed by pointer to each Parser. A test that changes a setting between two constructions,
    // as the preload and team tests do, gives the later parser the new value.
    Config config;
    TempDir dir;
};

// Counts newline bytes only, so a last line without a newline is not counted; the fixtures
// compared with it end in a newline.
std::size_t countLines(const std::string& bytes)
{
    return static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// ---------------------------------------------------------------- fixtures

struct FixtureCase
{
    const char* file;
    // How many combats a whole read of the file must give, matching the --combats argument the
    // fixture was generated with.
    std::size_t combats;
};

// Lets gtest print the file name instead of a byte dump when a parameterised case fails.
void PrintTo(const FixtureCase& c, std::ostream* os)
{
    *os << c.file;
}

class ReadFixture : public Reader, public ::testing::WithParamInterface<FixtureCase>
{
};

// A whole read of each fixture must cut the file into combats whose byte ranges follow one another
// with no gap, and together hold every line.
TEST_P(ReadFixture, CombatsAndTheirByteRanges)
{
    const std::string path = dataPath(GetParam().file);
    const std::string bytes = readBytes(path);
    ASSERT_FALSE(bytes.empty());
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);

    ASSERT_EQ(parser.combats.size(), GetParam().combats);
    // After a complete read, the offset is the file size, so the next read begins after the last
    // byte.
    EXPECT_EQ(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));
    // The read took the whole file, so the first combat begins at its first byte.
    EXPECT_EQ(parser.combats.front()->startOffset, 0);
    std::size_t lines = 0;
    for (std::size_t i = 0; i < parser.combats.size(); ++i) {
        const Combat* c = parser.combats[i];
        expectByteRange(c, bytes);
        EXPECT_TRUE(c->parsed.load());
        // All combats are preloaded, so every stored line has been through the parser.
        EXPECT_EQ(c->linesParsed, c->lines.size());
        if (i + 1 < parser.combats.size()) {
            // Closed within the read: the range ends at its last line's newline.
            EXPECT_EQ(bytes[c->endOffset], '\n');
            // The next combat starts on the byte right after that newline, so no byte lies between
            // two combats.
            EXPECT_EQ(parser.combats[i + 1]->startOffset, c->endOffset + 1);
        } else {
            // -1 marks the newest combat, which is still open; its range runs to the end of the
            // file.
            EXPECT_EQ(c->endOffset, -1);
        }
        // Summed over all combats and compared with the file's newline count below.
        lines += c->lines.size();
    }
    // Every line of the file belongs to one of the combats.
    EXPECT_EQ(lines, countLines(bytes));
    // readFile works synchronously here, so nothing is still running once it returns.
    EXPECT_FALSE(parser.isRunning());
}

// The expected counts are the --combats arguments of the generator; reader-dirty.log is not among
// these cases.
INSTANTIATE_TEST_SUITE_P(Fixtures, ReadFixture,
                         ::testing::Values(FixtureCase{"reader-three.log", 3},
                                           FixtureCase{"reader-maps.log", 7},
                                           FixtureCase{"reader-crlf.log", 2},
                                           FixtureCase{"reader-pvp.log", 1}));

// reader-maps.log holds seven combats. Six are named after a recognised map; the last falls back
// to "Combat" and is marked as undetected.
TEST_F(Reader, MapNamesOfEveryGeneratedMap)
{
    Parser parser(dataPath("reader-maps.log"), &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    std::vector<std::string> names;
    for (const Combat* c : parser.combats)
        names.push_back(c->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Infected Space", "Khitomer Space", "Hive Space",
                                               "Crystalline C.", "Bug Hunt",
                                               "Transdimensional Tactics", "Combat"}));
    EXPECT_FALSE(parser.combats.back()->mapDetected);
    // A recognised map splits players from the rest.
    const Combat* c = parser.combats.front();
    EXPECT_TRUE(c->mapDetected);
    for (const Entity* e : c->team1->entities())
        EXPECT_TRUE(e->isPlayer());
    for (const Entity* e : c->team2->entities())
        EXPECT_FALSE(e->isPlayer());
    // Equal sizes mean no entity of the combat was left out of both teams.
    EXPECT_EQ(c->team1->entities().size() + c->team2->entities().size(), c->entities.size());
}

// ---------------------------------------------------------------- splitting

struct GapCase
{
    const char* name;
    int lastTenths; // tenths of the first combat's last line
    int pause;      // whole seconds from that line to the next one (negative: back in time)
    int nextTenths; // tenths of the next line
    float setting;  // secondsBetweenCombat
    // Combats expected from the whole read.
    std::size_t combats;
};

// Gives each case its name in failure messages.
void PrintTo(const GapCase& c, std::ostream* os)
{
    *os << c.name;
}

class Gap : public Reader, public ::testing::WithParamInterface<GapCase>
{
};

// Two 30-line fights between the same pair: the first at seconds 200 to 229, the second from
// second 229 + pause. With a pause of 90 and a setting of 90, the second fight starts at 319 and
// must become a combat of its own.
TEST_P(Gap, SplitsAtAPauseOfAtLeastTheGapInWholeSeconds)
{
    const GapCase& c = GetParam();
    config.setSecondsBetweenCombat(c.setting);
    std::string bytes;
    const int base = 200;
    for (int i = 0; i < 30; ++i)
        bytes += logLine(stampAt(base + i, i == 29 ? c.lastTenths : 0), "Ann", "Cube", 100 + i);
    // The first fight's last newline sits at firstEnd - 1, which is where its closed range must
    // end.
    const std::size_t firstEnd = bytes.size();
    for (int i = 0; i < 30; ++i)
        bytes += logLine(stampAt(base + 29 + c.pause + i, i == 0 ? c.nextTenths : 0), "Ann", "Cube",
                         500 + i);
    const std::string path = dir.file("gap.log");
    writeBytes(path, bytes);

    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), c.combats);
    for (const Combat* combat : parser.combats)
        expectByteRange(combat, bytes);
    if (c.combats == 2) {
        // A closed combat ends on its own last newline, and the next one starts on the following
        // byte.
        EXPECT_EQ(parser.combats[0]->endOffset, static_cast<std::int64_t>(firstEnd) - 1);
        EXPECT_EQ(parser.combats[1]->startOffset, static_cast<std::int64_t>(firstEnd));
        EXPECT_EQ(parser.combats[0]->lines.size(), 30u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Gap,
                         ::testing::Values(GapCase{"exactlyTheGap", 0, 90, 0, 90.0f, 2},
                                           GapCase{"oneSecondLess", 0, 89, 0, 90.0f, 1},
                                           GapCase{"settingTruncated", 0, 90, 0, 90.9f, 2},
                                           GapCase{"settingAboveThePause", 0, 90, 0, 91.0f, 1},
                                           // 12:00:00.9 and 12:01:30.0 lie 90 whole seconds apart.
                                           GapCase{"tenthsIgnoredBelow", 9, 90, 0, 90.0f, 2},
                                           GapCase{"tenthsIgnoredAbove", 0, 89, 9, 90.0f, 1},
                                           GapCase{"backInTime", 0, -90 - 29, 0, 90.0f, 2},
                                           GapCase{"backInTimeWithinGap", 0, -29, 0, 90.0f, 1}),
                         [](const ::testing::TestParamInfo<GapCase>& info) {
                             return std::string(info.param.name);
                         });

struct ChunkCase
{
    const char* name;
    // Offset counted from the start of the file, the first line included.
    std::size_t newline; // file offset of the newline of the line after the pause
    std::size_t combats;
};

void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << c.name;
}

class FirstChunk : public Reader, public ::testing::WithParamInterface<ChunkCase>
{
};

// An hour's pause normally splits, but here it splits only when the line after it ends at offset
// 1024 or later. With the newline at 1023 or 600, both lines stay in one combat.
TEST_P(FirstChunk, NoLineEndingInTheFirst1024BytesSplits)
{
    // With one line allowed, the single-line first combat survives when the pause splits. The
    // short-log test below shows that 15 lines are otherwise too few.
    config.setMinCombatLines(1);
    std::string first = logLine(stampAt(0), "Ann", "Cube", 100);
    // The line after an hour's pause, padded so that its newline lands exactly
    // at the given offset.
    std::string second = logLine(stampAt(3600), "Ann", "Cube", 200);
    // After the insert, the second line's newline lands at first.size() + second.size() + padding,
    // so padding is newline - first.size() - second.size(). Two 100-byte lines and a newline at
    // 1023 give 823 bytes of padding.
    const std::size_t padding = GetParam().newline + 1 - first.size() - second.size() - 1;
    second.insert(second.size() - 1, "," + std::string(padding, 'x')); // a field beyond the twelfth
    // Checks that the padding put the newline exactly at the tested offset before anything is
    // read.
    ASSERT_EQ(first.size() + second.size() - 1, GetParam().newline);
    std::string bytes = first + second;
    // Nine more lines in the same second-range, so a split-off second combat holds ten lines.
    for (int i = 1; i < 10; ++i)
        bytes += logLine(stampAt(3600 + i), "Ann", "Cube", 300);
    const std::string path = dir.file("chunk.log");
    writeBytes(path, bytes);

    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), GetParam().combats);
    // Stored lines lack their trailing newline, hence the substr.
    EXPECT_EQ(parser.combats.front()->lines.front(), first.substr(0, first.size() - 1));
    for (const Combat* combat : parser.combats)
        expectByteRange(combat, bytes);
}

// 1023 is the last byte of a first 1024-byte chunk and 1024 the first byte of the next; 600 lies
// well inside.
INSTANTIATE_TEST_SUITE_P(Cases, FirstChunk,
                         ::testing::Values(ChunkCase{"lastByteOfTheFirstChunk", 1023, 1},
                                           ChunkCase{"firstByteOfTheSecondChunk", 1024, 2},
                                           ChunkCase{"wellInside", 600, 1}),
                         [](const ::testing::TestParamInfo<ChunkCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- tail reads

// About 1.5 MiB of one fight, optionally followed by a pause and a second fight.
std::string bigLog(bool secondFight, std::size_t* secondStart = nullptr)
{
    // Grows the log until it passes 1.5 MiB, so a 1 MiB tail read starts in the middle of this
    // fight.
    std::string bytes;
    int t = 0;
    while (bytes.size() < 1536 * 1024) {
        // t counts tenths: each line is 0.1 s after the one before, at second t / 10 and tenth t %
        // 10, with magnitudes cycling through 100 to 149.
        bytes += logLine(stampAt(t / 10, t % 10), "Ann", "Cube", 100 + t % 50);
        ++t;
    }
    if (secondFight) {
        // Records where the second fight begins so the tail test can compare its start offset.
        if (secondStart)
            *secondStart = bytes.size();
        for (int i = 0; i < 40; ++i)
            bytes += logLine(stampAt(t / 10 + 200 + i), "Bob", "Sphere", 700);
    }
    return bytes;
}

// The 1 MiB tail starts inside the first fight. That combat is incomplete and a split follows it,
// so it is dropped and only the 40-line second fight remains.
TEST_F(Reader, TailReadDropsThePartialLineAndThePartialFirstCombat)
{
    config.setMaxImportSize(1);
    std::size_t secondStart = 0;
    const std::string bytes = bigLog(true, &secondStart);
    const std::string path = dir.file("tail.log");
    writeBytes(path, bytes);

    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    // The first fight has thousands of lines in the tail, but it is partial.
    ASSERT_EQ(parser.combats.size(), 1u);
    EXPECT_EQ(parser.combats[0]->startOffset, static_cast<std::int64_t>(secondStart));
    EXPECT_EQ(parser.combats[0]->lines.size(), 40u);
    expectByteRange(parser.combats[0], bytes);
    // The tail read still consumes the file up to its end.
    EXPECT_EQ(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));
}

// Without a later split, the partial fight in the tail is kept as the only combat rather than
// dropped.
TEST_F(Reader, TailReadKeepsThePartialCombatWhenNoSplitFollows)
{
    config.setMaxImportSize(1);
    const std::string bytes = bigLog(false);
    const std::string path = dir.file("tail.log");
    writeBytes(path, bytes);

    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* c = parser.combats[0];
    // The tail starts 1 << 20 bytes before the end, about 0.5 MiB into a 1.5 MiB file.
    const std::size_t seek = bytes.size() - (1u << 20);
    // The range starts at the seek position itself, even though the bytes up to the first newline
    // are not kept as a line.
    EXPECT_EQ(c->startOffset, static_cast<std::int64_t>(seek));
    // Its first line is the first whole line after the seek position.
    const std::size_t firstWhole = bytes.find('\n', seek) + 1;
    EXPECT_EQ(joinLines(c->lines) + "\n", bytes.substr(firstWhole));
    EXPECT_TRUE(c->parsed.load());
    // Every line of bigLog is a plain hit, so lines and hits match one for one.
    EXPECT_EQ(c->hits.size(), c->lines.size());
}

// A file under 1 MiB is read from byte 0 even with the tail setting, and gives the same combats as
// a whole read.
TEST_F(Reader, FileShorterThanTheTailIsReadWhole)
{
    config.setMaxImportSize(1);
    const std::string path = dataPath("reader-three.log");
    Parser tail(path, &config);
    ASSERT_EQ(tail.readFile(), Parser::ReadResult::Ok);
    // Changed only after the first parser was built; the second parser reads under the larger
    // setting.
    config.setMaxImportSize(300);
    Parser whole(path, &config);
    ASSERT_EQ(whole.readFile(), Parser::ReadResult::Ok);
    EXPECT_TRUE(sameDigest(digest(whole.combats), digest(tail.combats)));
    EXPECT_EQ(tail.combats.front()->startOffset, 0);
}

// ---------------------------------------------------------------- short and growing logs

TEST_F(Reader, FifteenLinesAreReadAgainUntilTheCombatIsLongEnough)
{
    // 15 lines are too few for a combat to be kept, so the reads below keep no combat and do not
    // advance the offset.
    std::string bytes;
    for (int i = 0; i < 15; ++i)
        bytes += logLine(stampAt(i), "Ann", "Cube", 100);
    const std::string path = dir.file("short.log");
    writeBytes(path, bytes);

    Parser parser(path, &config);
    // Reading again gives the same empty result: with the offset still 0, the same bytes are read
    // from the start each time.
    for (int read = 0; read < 2; ++read) {
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
        EXPECT_TRUE(parser.combats.empty());
        EXPECT_EQ(parser.fileOffset(), 0);
    }
    std::string more;
    for (int i = 15; i < 25; ++i)
        more += logLine(stampAt(i), "Ann", "Cube", 100);
    // Appends ten lines; the third read takes all 25 from byte 0 into one combat.
    writeBytes(path, more, true);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    EXPECT_EQ(parser.combats[0]->lines.size(), 25u);
    EXPECT_EQ(parser.combats[0]->hits.size(), 25u);
    expectByteRange(parser.combats[0], bytes + more);
}

// A read stops at the last newline, and the 40-byte fragment is read again, whole, once the rest
// of its line arrives.
TEST_F(Reader, IncompleteLastLineIsReadWholeByTheNextRead)
{
    std::string bytes;
    for (int i = 0; i < 25; ++i)
        bytes += logLine(stampAt(i), "Ann", "Cube", 100 + i);
    const std::string last = logLine(stampAt(25), "Ann", "Cube", 4321);
    const std::string path = dir.file("growing.log");
    // The 25 whole lines plus the first 40 bytes of the 26th, with no newline.
    writeBytes(path, bytes + last.substr(0, 40));

    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    EXPECT_EQ(parser.combats[0]->lines.size(), 25u);
    // The offset stops after the last whole line, not at the end of the fragment.
    EXPECT_EQ(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));

    writeBytes(path, last.substr(40), true);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* c = parser.combats[0];
    ASSERT_EQ(c->lines.size(), 26u);
    // The stored line equals the complete line, so the fragment was neither kept alone nor
    // duplicated.
    EXPECT_EQ(std::string(c->lines.back()) + "\n", last);
    // 4321 can only come from parsing the completed line.
    EXPECT_DOUBLE_EQ(c->hits.back()->hullMagnitude, 4321);
    // The combat received more lines and is still the newest, so it stays open.
    EXPECT_EQ(c->endOffset, -1);
    expectByteRange(c, bytes + last);
}

// A combat closed by a later read must end on the same newline as if both parts had been read at
// once.
TEST_F(Reader, ClosingByALaterReadEndsTheRangeAtTheLastNewline)
{
    std::string first;
    for (int i = 0; i < 25; ++i)
        first += logLine(stampAt(i), "Ann", "Cube", 100);
    const std::string path = dir.file("extract.log");
    writeBytes(path, first);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    // The newest combat is open: its bytes run to the end of the file.
    expectByteRange(parser.combats[0], first);
    EXPECT_EQ(parser.combats[0]->endOffset, -1);

    // Seconds 500 to 524, 476 s after the first part's last line, so the appended lines start a
    // new combat.
    std::string second;
    for (int i = 0; i < 25; ++i)
        second += logLine(stampAt(500 + i), "Ann", "Cube", 200);
    writeBytes(path, second, true);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 2u);
    // Where one whole read of both parts ends it.
    EXPECT_EQ(parser.combats[0]->endOffset, static_cast<std::int64_t>(first.size()) - 1);
    const std::string all = first + second;
    EXPECT_EQ(all.substr(0, parser.combats[0]->endOffset + 1), first);
    expectByteRange(parser.combats[1], all);
}

// A shield line and the hull line that follows it 0.1 s later form one hit. Read in two passes or
// one, the 26 lines give 25 hits.
TEST_F(Reader, ShieldShareAndHullLineSeparatedByAReloadAreJoined)
{
    std::string bytes;
    for (int i = 0; i < 24; ++i)
        bytes += logLine(stampAt(i), "Ann", "Cube", 100);
    // Shared text of both lines: the same owner, target and weapon, so the two lines pair.
    const std::string owner = "Ann,P[1@2 Ann@acct],,*,Cube,C[7 Space_Cube],Phaser Beam,Pn.Beam1,";
    // The shield share at 30.0 s, with the numbers -200 and -250 and no flags.
    bytes += stampAt(30, 0) + "::" + owner + "Shield,,-200,-250\n";
    // The hull part at 30.1 s, flagged Critical, written only after the first read.
    const std::string hull = stampAt(30, 1) + "::" + owner + "Phaser,Critical,500,400\n";
    const std::string path = dir.file("pair.log");
    writeBytes(path, bytes);

    Parser split(path, &config);
    ASSERT_EQ(split.readFile(), Parser::ReadResult::Ok);
    writeBytes(path, hull, true);
    ASSERT_EQ(split.readFile(), Parser::ReadResult::Ok);
    Parser once(path, &config);
    ASSERT_EQ(once.readFile(), Parser::ReadResult::Ok);

    for (const Parser* parser : {&split, &once}) {
        ASSERT_EQ(parser->combats.size(), 1u);
        const Combat* c = parser->combats[0];
        ASSERT_EQ(c->hits.size(), 25u);
        const Hit* joined = c->hits.back();
        EXPECT_TRUE(joined->complete);
        // The shield figure comes out as 200 from the line's -200.
        EXPECT_DOUBLE_EQ(joined->shieldMagnitude, 200);
        EXPECT_DOUBLE_EQ(joined->hullMagnitude, 500);
        EXPECT_TRUE(joined->hasFlag(Hit::Critical));
    }
    // Both parsers must agree on every digested fact, not only on the last hit.
    EXPECT_TRUE(sameDigest(digest(once.combats), digest(split.combats)));
}

// After 25 lines the fight is still named "Combat". Five more lines against a new Elite battleship
// entity, id 4, turn it into "Infected Space Elite" on the next read.
TEST_F(Reader, GrowingEliteFightIsNotTakenForKhitomer)
{
    // One hit line by Ann for 100 against the given target id text, at a whole second.
    auto line = [](int second, const std::string& target) {
        return stampAt(second) + "::Ann,P[1@2 Ann@acct],,*,Ship,C[" + target +
               "],Phaser Beam,Pn.Beam1,Phaser,,100,100\n";
    };
    std::string first;
    for (int i = 0; i < 25; ++i) {
        // Nine of the 25 lines (i = 0, 3, ..., 24) hit the conduit, all under id 1, and the
        // transwarp count below comes out as 1.
        first += line(i, i % 3 == 0   ? "1 Space_Borg_Cube_Borgraid1_Transwarp_Conduit"
                         : i % 3 == 1 ? "2 Space_Borg_Dreadnought_Raidisode_Sibrian_Initial_Boss"
                                      : "3 Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial");
    }
    std::string second;
    for (int i = 25; i < 30; ++i)
        second += line(i, "4 Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial");
    const std::string path = dir.file("elite.log");
    writeBytes(path, first);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(parser.combats[0]->name, "Combat");
    writeBytes(path, second, true);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(parser.combats[0]->name, "Infected Space Elite");
    EXPECT_EQ(parser.combats[0]->transwarpCount, 1);
}

// ---------------------------------------------------------------- overlong lines

// Where the reads of a log with one line of several MiB stop, relative to the
// start of that line and to its end (after its newline); the last read takes
// the whole file.
struct LongLineCase
{
    const char* name;
    std::vector<std::int64_t> fromItsStart;
    std::vector<std::int64_t> fromItsEnd;
};

void PrintTo(const LongLineCase& c, std::ostream* os)
{
    *os << c.name;
}

class LongLine : public Reader, public ::testing::WithParamInterface<LongLineCase>
{
};

// A 3 MiB line must cost exactly one message and no combat split, however the reads fall across
// it.
TEST_P(LongLine, IsDroppedWithOneMessageAndReadingGoesOn)
{
    std::vector<std::string> kept;
    for (int i = 0; i < 25; ++i)
        kept.push_back(logLine(stampAt(i), "Ann", "Cube", 100 + i));
    std::string before;
    for (const auto& line : kept)
        before += line;
    // A stamp of its own, far from the others: taken as a line, it would split.
    std::string longLine = logLine(stampAt(5000), "Ann", "Cube", 1);
    // 3 MiB of padding before the newline pushes the line far past the 1048576-byte limit in the
    // message.
    longLine.insert(longLine.size() - 1, 3 << 20, 'x');
    std::string after;
    for (int i = 25; i < 50; ++i) {
        kept.push_back(logLine(stampAt(i), "Ann", "Cube", 100 + i));
        after += kept.back();
    }
    const std::string bytes = before + longLine + after;
    const std::string path = dir.file("long.log");
    // The log starts empty and grows by each step's slice, with a read after each append.
    writeBytes(path, "");

    Parser parser(path, &config);
    std::vector<std::size_t> steps;
    for (std::int64_t step : GetParam().fromItsStart)
        steps.push_back(before.size() + static_cast<std::size_t>(step));
    for (std::int64_t step : GetParam().fromItsEnd)
        steps.push_back(static_cast<std::size_t>(
            static_cast<std::int64_t>(before.size() + longLine.size()) + step));
    // The last step writes the rest, so every case ends with the whole file read.
    steps.push_back(bytes.size());
    std::string printed;
    std::size_t written = 0;
    for (std::size_t step : steps) {
        // Appends only the bytes between the previous step and this one, so the steps must ascend.
        writeBytes(path, bytes.substr(written, step - written), true);
        written = step;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(parser.readFile(), Parser::ReadResult::Ok);
        // Output of every read is collected, so a message printed twice over several reads would
        // fail below.
        printed += ::testing::internal::GetCapturedStdout();
    }
    // The length excludes the newline, and the offset is the line's first byte.
    const std::string message = "[Parser] A line of " + std::to_string(longLine.size() - 1) +
                                " bytes at " + std::to_string(before.size()) +
                                " is longer than 1048576 bytes; dropped\n";
    EXPECT_EQ(printed, message);

    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* combat = parser.combats[0];
    std::vector<std::string> lines;
    for (const auto& line : kept)
        lines.push_back(line.substr(0, line.size() - 1));
    EXPECT_EQ(joinLines(combat->lines), joinLines(lines));
    Parser reference(path, &config);
    // A combat built through the test helper from the kept lines alone, to compare figures with.
    const auto expected = combatOfAllLines(reference, &config, lines);
    // Equal figures mean the dropped line added nothing to the combat.
    EXPECT_TRUE(sameDigest(figures(expected.get()), figures(combat)));
    EXPECT_EQ(parser.fileOffset(), static_cast<std::int64_t>(bytes.size()));
}

// For example, 10, 1 << 20 and 2 << 20 reload 10 bytes, 1 MiB and 2 MiB into the line; (1 << 20) -
// 100 stops just under the limit; 0 and 50 stop right after the newline and 50 bytes into the next
// line.
const LongLineCase kLongLineCases[] = {
    {"oneRead", {}, {}},
    {"reloadsInTheMiddleOfTheLine", {10, 1 << 20, 2 << 20}, {}},
    {"reloadRightBeforeItsNewline", {}, {-1}},
    {"reloadRightAfterIt", {}, {0}},
    {"reloadsInItAndAfterIt", {(1 << 20) - 100}, {0, 50}},
};

INSTANTIATE_TEST_SUITE_P(Cases, LongLine, ::testing::ValuesIn(kLongLineCases),
                         [](const ::testing::TestParamInfo<LongLineCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- line ends and preloading

TEST_F(Reader, CrLfLinesKeepTheirCarriageReturnAndGiveTheSameHits)
{
    const std::string crlf = readBytes(dataPath("reader-crlf.log"));
    std::string lf;
    for (char c : crlf) {
        if (c != '\r')
            lf += c;
    }
    // Fails if the fixture had no carriage returns, which would make the comparison prove nothing.
    ASSERT_LT(lf.size(), crlf.size());
    const std::string lfPath = dir.file("lf.log");
    writeBytes(lfPath, lf);

    Parser withCr(dataPath("reader-crlf.log"), &config);
    Parser without(lfPath, &config);
    ASSERT_EQ(withCr.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(without.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(withCr.combats.size(), 2u);
    for (const Combat* c : withCr.combats) {
        // The carriage return stays as the last byte of each stored line.
        for (const std::string_view line : c->lines)
            ASSERT_EQ(line.back(), '\r');
        expectByteRange(c, crlf);
    }
    // The same facts apart from where the combats start in the file.
    auto withoutOffsets = [](std::vector<std::string> facts) {
        facts.erase(std::remove_if(facts.begin(), facts.end(),
                                   [](const std::string& f) { return f.rfind("lines ", 0) == 0; }),
                    facts.end());
        return facts;
    };
    EXPECT_TRUE(sameDigest(withoutOffsets(digest(without.combats)),
                           withoutOffsets(digest(withCr.combats))));
}

// With preloading off, only the newest combat is parsed during the read; parseCombat fills the
// others and must then match the preloaded parse.
TEST_F(Reader, WithoutPreloadOnlyTheNewestIsParsedAndTheRestOnDemand)
{
    const std::string path = dataPath("reader-three.log");
    Parser preloaded(path, &config);
    ASSERT_EQ(preloaded.readFile(), Parser::ReadResult::Ok);

    config.setPreloadAllCombats(false);
    Parser lazy(path, &config);
    ASSERT_EQ(lazy.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(lazy.combats.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        const Combat* c = lazy.combats[i];
        EXPECT_FALSE(c->parsed.load());
        EXPECT_EQ(c->linesParsed, 0u);
        EXPECT_TRUE(c->hits.empty());
        // An unparsed combat is displayed as "Combat 0".
        EXPECT_EQ(c->displayName(), "Combat 0");
    }
    // The newest combat is parsed either way, so it matches before any parseCombat call.
    EXPECT_TRUE(sameDigest(digest(preloaded.combats[2]), digest(lazy.combats[2])));
    for (Combat* c : lazy.combats)
        EXPECT_TRUE(lazy.parseCombat(c));
    EXPECT_TRUE(sameDigest(digest(preloaded.combats), digest(lazy.combats)));
    // A parsed combat without new lines is left alone.
    const std::size_t hits = lazy.combats[0]->hits.size();
    // Parsing again adds no hits when no new lines arrived.
    EXPECT_TRUE(lazy.parseCombat(lazy.combats[0]));
    EXPECT_EQ(lazy.combats[0]->hits.size(), hits);
    // A null combat is accepted and reported as success.
    EXPECT_TRUE(lazy.parseCombat(nullptr));
}

// The middle fight has only NoFloater shield lines with an empty target and yields no hits.
// Preloading moves it to discardedCombats; without preloading, nothing is parsed yet, so all three
// combats stay.
TEST_F(Reader, CombatsWithoutHitsLeaveTheListButStayAlive)
{
    std::string bytes;
    auto fight = [&](int start, bool hits) {
        for (int i = 0; i < 25; ++i) {
            bytes += hits ? logLine(stampAt(start + i), "Ann", "Cube", 100)
                          : stampAt(start + i) + "::Ann,P[1@2 Ann@acct],,*,,*,Mastery,Pn.M,"
                                                 "Shield,NoFloater,-50,0\n";
        }
    };
    fight(0, true);
    fight(500, false);
    fight(1000, true);
    const std::string path = dir.file("nohits.log");
    writeBytes(path, bytes);

    Parser preloaded(path, &config);
    ASSERT_EQ(preloaded.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(preloaded.combats.size(), 2u);
    ASSERT_EQ(preloaded.discardedCombats.size(), 1u);
    EXPECT_EQ(preloaded.discardedCombats[0]->lines.size(), 25u);
    // The discarded combat still occupies its bytes: the next combat starts right after its range.
    EXPECT_EQ(preloaded.combats[1]->startOffset, preloaded.discardedCombats[0]->endOffset + 1);

    config.setPreloadAllCombats(false);
    Parser lazy(path, &config);
    ASSERT_EQ(lazy.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(lazy.combats.size(), 3u);
    EXPECT_TRUE(lazy.discardedCombats.empty());
}

// ---------------------------------------------------------------- player versus player

TEST_F(Reader, PlayerVersusPlayerSplitWithDetectTeam)
{
    // Red and blue players damage the other side only and heal their own.
    const std::vector<std::string> red{"Rana", "Rolf"};
    const std::vector<std::string> blue{"Bea", "Bodo", "Bix"};
    // Builds a numeric id from the first two letters. For "Rana", 1000 + 82 * 3 + 97 gives 1343;
    // all five names give different ids.
    auto id = [](const std::string& name) {
        return "P[" + std::to_string(1000 + name[0] * 3 + name[1]) + "@9 " + name + "@acct]";
    };
    std::string bytes;
    int t = 0;
    // Six rounds of five attackers, each writing a hit and a heal with the same stamp: 60 lines
    // across 3 seconds, with t moving 0.1 s per attacker.
    for (int round = 0; round < 6; ++round) {
        for (const auto* side : {&red, &blue}) {
            const auto& other = side == &red ? blue : red;
            for (std::size_t i = 0; i < side->size(); ++i) {
                const std::string& a = (*side)[i];
                // The rotation spreads hits over the other side; in round 1, red's first player
                // hits blue's second, "Bodo".
                const std::string& b = other[(i + round) % other.size()];
                bytes += stampAt(t / 10, t % 10) + "::" + a + "," + id(a) + ",,*," + b + "," +
                         id(b) + ",Beam,Pn.B,Phaser,,3000,3000\n";
                // Each player heals the next one on its own side, so Rana and Rolf heal each
                // other.
                const std::string& mate = (*side)[(i + 1) % side->size()];
                bytes += stampAt(t / 10, t % 10) + "::" + a + "," + id(a) + ",,*," + mate + "," +
                         id(mate) + ",Heal,Pn.H,HitPoints,,-100,-100\n";
                ++t;
            }
        }
    }
    const std::string path = dir.file("pvp.log");
    writeBytes(path, bytes);

    config.setDetectTeam(true);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* c = parser.combats[0];
    EXPECT_EQ(c->name, "PvP");
    std::set<std::string> one, two;
    for (const Entity* e : c->team1->entities())
        one.insert(e->name());
    for (const Entity* e : c->team2->entities())
        two.insert(e->name());
    const std::set<std::string> r(red.begin(), red.end()), b(blue.begin(), blue.end());
    // Either side may become team1; only the grouping is checked.
    EXPECT_TRUE((one == r && two == b) || (one == b && two == r));

    config.setDetectTeam(false);
    Parser plain(path, &config);
    ASSERT_EQ(plain.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(plain.combats[0]->name, "Combat");
    // Without team detection, all five players land in team1 and team2 stays empty.
    EXPECT_EQ(plain.combats[0]->team1->entities().size(), 5u);
    EXPECT_TRUE(plain.combats[0]->team2->entities().empty());
}

// On the generated fight, every entity is a player, points back to its team and sits in only one
// of the two teams.
TEST_F(Reader, GeneratedPlayerVersusPlayerFightIsSplitAmongPlayers)
{
    config.setDetectTeam(true);
    Parser parser(dataPath("reader-pvp.log"), &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* c = parser.combats[0];
    EXPECT_EQ(c->name, "PvP");
    EXPECT_FALSE(c->mapDetected);
    std::set<const Entity*> seen;
    for (const Team* team : {c->team1, c->team2}) {
        for (const Entity* e : team->entities()) {
            EXPECT_TRUE(e->isPlayer());
            EXPECT_EQ(e->team, team);
            // insert() reports false for an entity already seen, which would mean it sits in both
            // teams.
            EXPECT_TRUE(seen.insert(e).second);
        }
    }
    EXPECT_FALSE(c->team1->entities().empty());
    EXPECT_FALSE(c->team2->entities().empty());
}

// ---------------------------------------------------------------- failing reads

TEST_F(Reader, VanishedOrUnreadableLogLeavesTheCombatsAndTheProcessAlone)
{
    // The log is reached through a link, so that a file that cannot be read can
    // take its place and the same file can come back.
    const std::string real = dir.file("real.log");
    const std::string path = dir.file("vanishing.log");
    std::string bytes = readBytes(dataPath("reader-three.log"));
    writeBytes(real, bytes);
    // The parser only knows the link's path, so replacing the link swaps what it opens while the
    // parser's state stays.
    std::filesystem::create_symlink(real, path);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    // Snapshot of the good state that every failing read below must leave untouched.
    const auto before = digest(parser.combats);
    const std::int64_t offset = parser.fileOffset();
    EXPECT_EQ(parser.lastReadError(), "");

    // Without the link, opening fails. The message goes to stderr, and lastReadError keeps the
    // same text without its newline.
    std::filesystem::remove(path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parser.readFile(), Parser::ReadResult::OpenFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
    EXPECT_EQ(parser.lastReadResult(), Parser::ReadResult::OpenFailed);
    EXPECT_EQ(parser.lastReadError(), "open: No such file or directory");
    EXPECT_TRUE(sameDigest(before, digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), offset);
    EXPECT_FALSE(parser.isRunning());

    // A folder in its place is no log.
    std::filesystem::create_directory(path);
    ::testing::internal::CaptureStderr();
    // A folder opens as a path but is refused as no regular file, with the same untouched state.
    EXPECT_EQ(parser.readFile(), Parser::ReadResult::OpenFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: Not a regular file\n");
    EXPECT_EQ(parser.lastReadError(), "open: Not a regular file");
    EXPECT_TRUE(sameDigest(before, digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), offset);

    // A regular file that opens but fails to read (another file, so the read
    // starts afresh and has to put the old combats back).
    std::filesystem::remove(path);
    // On Linux, reading the process's own memory file from offset 0 fails with an I/O error,
    // giving a file that opens and then fails to read.
    std::filesystem::create_symlink("/proc/self/mem", path);
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    // Whatever the read printed to stdout is captured and thrown away; only the stderr text is
    // checked.
    EXPECT_EQ(parser.readFile(), Parser::ReadResult::ReadFailed);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "read failed: Input/output error\n");
    EXPECT_EQ(parser.lastReadError(), "read failed: Input/output error");
    EXPECT_TRUE(sameDigest(before, digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), offset);
    // The old combats are put back and none end up among the discarded ones.
    EXPECT_TRUE(parser.discardedCombats.empty());

    // Once the log is back and has grown, the next read continues where the last good one ended.
    std::filesystem::remove(path);
    std::filesystem::create_symlink(real, path);
    std::string more;
    for (int i = 0; i < 25; ++i)
        more += logLine("21:07:15:14:00:00.0", "Ann", "Cube", 100);
    // Appended to the real file, past the offset of the last good read.
    writeBytes(real, more, true);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    // The three old combats stay and the 25 new lines form a fourth.
    EXPECT_EQ(parser.combats.size(), 4u);
    EXPECT_EQ(parser.combats[3]->lines.size(), 25u);
    // A successful read clears the error text left by the failures.
    EXPECT_EQ(parser.lastReadError(), "");
}

// Runs a read as a ParserRun job on the global thread pool. The job's finished signal is the only
// sign of its end that the test waits on.
TEST_F(Reader, JobOnThePoolReportsHowTheReadEnded)
{
    const std::string path = dir.file("job.log");
    Parser parser(path, &config);
    auto runOnce = [&parser] {
        std::promise<void> finished;
        // A QRunnable started on a pool is deleted by the pool by default after it runs, so the
        // job is not freed here.
        auto* job = new ParserRun(&parser);
        // Without a context object the lambda runs in the thread that emits the signal and fulfils
        // the promise there.
        QObject::connect(job, &ParserRun::finished, [&finished] { finished.set_value(); });
        QThreadPool::globalInstance()->start(job);
        // True if the job finished within 30 seconds; on a timeout, the ASSERT in the caller
        // fails.
        return finished.get_future().wait_for(std::chrono::seconds(30)) ==
               std::future_status::ready;
    };

    ::testing::internal::CaptureStderr();
    // The file does not exist yet, so the first job ends with OpenFailed.
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
    EXPECT_EQ(parser.lastReadResult(), Parser::ReadResult::OpenFailed);
    EXPECT_EQ(parser.lastReadError(), "open: No such file or directory");

    writeBytes(path, readBytes(dataPath("reader-three.log")));
    ASSERT_TRUE(runOnce());
    EXPECT_EQ(parser.lastReadResult(), Parser::ReadResult::Ok);
    EXPECT_EQ(parser.lastReadError(), "");
    // Waits for the pool to drain before this thread reads the combats.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(parser.combats.size(), 3u);
}

// When the very first read cannot open the file, no combat appears and the offset stays 0.
TEST_F(Reader, FailedFirstReadLeavesNothing)
{
    Parser parser(dir.file("never-there.log"), &config);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(parser.readFile(), Parser::ReadResult::OpenFailed);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
    EXPECT_TRUE(parser.combats.empty());
    EXPECT_EQ(parser.fileOffset(), 0);
}

} // namespace
