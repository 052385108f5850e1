// Every hit counted: after each read every hit of every parsed combat has been
// applied, the newest combat's last hits included, and a line of a later read
// that joins a hit applied already (a shield share that gets its hull line or a
// further share) corrects the figures exactly.
// - One read of a finished log gives, for every combat, the figures of all its
//   lines handled in one go by the line parser and the accounting.
// - Reading a log in steps, cut in the middle of a line, between a shield share
//   and its hull line, between two shares or between a carriage return and its
//   newline, gives after each step what one read of the bytes so far gives.
// - A shield share on the last line counts although no hull line follows.
// The dirty log is read in one go only: its lines without a stamp read as far
// pauses, and a reload that resumes behind the short combat one of them leaves
// measures its first pause differently (see tst_reader_incremental.cpp).

#include "readertesthelpers.h"

#include "engine/abilitycomponent.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/hit.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace readertest;

namespace {

struct LogCase
{
    const char* name;
    // genlog arguments, or empty for a fixture of tests/data.
    const char* genlogArgs;
    const char* fixture;
    bool preload;
    bool detectTeam;
};

void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

const LogCase kLogs[] = {
    {"generated", "--combats 3 --seconds 20 --density 3 --seed 11", nullptr, true, false},
    {"generatedNoPreload", "--combats 3 --seconds 20 --density 3 --seed 11", nullptr, false, false},
    {"pvp", "--combats 2 --players 6 --pvp --seconds 15 --density 3 --seed 12", nullptr, true,
     true},
    {"crlf", "--combats 2 --seconds 15 --density 3 --crlf --seed 13", nullptr, true, false},
    {"dense", "--combats 1 --players 8 --seconds 10 --density 8 --seed 14", nullptr, true, false},
    {"dirty", "", "reader-dirty.log", true, false},
};

class LogFile
{
public:
    explicit LogFile(const LogCase& log)
    {
        config.setMaxImportSize(300);
        config.setPreloadAllCombats(log.preload);
        config.setDetectTeam(log.detectTeam);
        if (log.fixture) {
            bytes = readBytes(dataPath(log.fixture));
        } else if (*log.genlogArgs && genlog(log.genlogArgs, dir.file("generated.log"))) {
            bytes = readBytes(dir.file("generated.log"));
        }
    }

    Config config;
    TempDir dir;
    std::string bytes;
};

// Parses what the read left unparsed, so that two parsers can be compared
// whatever preloadAllCombats says.
void parseAll(Parser& parser)
{
    for (Combat* combat : parser.combats)
        parser.parseCombat(combat);
}

// ---------------------------------------------------------------- one read

class WholeRead : public ::testing::TestWithParam<LogCase>
{
};

TEST_P(WholeRead, EveryCombatHasTheFiguresOfAllItsLines)
{
    LogFile log(GetParam());
    ASSERT_FALSE(log.bytes.empty());
    const std::string path = log.dir.file("finished.log");
    writeBytes(path, log.bytes);
    Parser parser(path, &log.config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    parseAll(parser);
    ASSERT_FALSE(parser.combats.empty());

    Parser lineParser(path, &log.config);
    for (std::size_t i = 0; i < parser.combats.size(); ++i) {
        SCOPED_TRACE("combat " + std::to_string(i));
        const Combat* combat = parser.combats[i];
        EXPECT_EQ(combat->hitsApplied, combat->hits.size());
        const auto all = combatOfAllLines(lineParser, &log.config, combat->lines);
        EXPECT_EQ(all->hits.size(), combat->hits.size());
        EXPECT_TRUE(sameDigest(figures(all.get()), figures(combat)));
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, WholeRead, ::testing::ValuesIn(kLogs),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- reads in steps

// A raw line of a log with where it ends (the offset after its newline).
struct RawLine
{
    std::vector<std::string> fields;
    std::size_t end;
};

std::vector<RawLine> rawLines(const std::string& bytes)
{
    std::vector<RawLine> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t newline = bytes.find('\n', at);
        if (newline == std::string::npos)
            break;
        RawLine line;
        line.end = newline + 1;
        if (newline - at > 21) {
            std::string text = bytes.substr(at + 21, newline - at - 21);
            std::size_t from = 0;
            for (std::size_t comma; (comma = text.find(',', from)) != std::string::npos;
                 from = comma + 1)
                line.fields.push_back(text.substr(from, comma - from));
            line.fields.push_back(text.substr(from));
        }
        lines.push_back(std::move(line));
        at = newline + 1;
    }
    return lines;
}

bool isShare(const RawLine& line)
{
    return line.fields.size() >= 12 && line.fields[8] == "Shield";
}

bool sameAttack(const RawLine& a, const RawLine& b)
{
    return a.fields.size() >= 12 && b.fields.size() >= 12 && a.fields[1] == b.fields[1] &&
           a.fields[7] == b.fields[7];
}

// At most n of the positions, spread over all of them.
std::vector<std::size_t> spread(const std::vector<std::size_t>& all, std::size_t n)
{
    if (all.size() <= n)
        return all;
    std::vector<std::size_t> some;
    for (std::size_t k = 0; k < n; ++k)
        some.push_back(all[k * all.size() / n]);
    return some;
}

struct CutKind
{
    const char* name;
    std::function<std::vector<std::size_t>(const std::string&)> cuts;
};

const CutKind kCuts[] = {
    {"midLine",
     [](const std::string& bytes) {
         std::mt19937 random(715);
         std::vector<std::size_t> cuts;
         for (int i = 0; i < 14; ++i)
             cuts.push_back(random() % bytes.size());
         std::sort(cuts.begin(), cuts.end());
         return cuts;
     }},
    {"shareThenHull",
     [](const std::string& bytes) {
         const auto lines = rawLines(bytes);
         std::vector<std::size_t> cuts;
         for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
             if (isShare(lines[i]) && !isShare(lines[i + 1]) && sameAttack(lines[i], lines[i + 1]))
                 cuts.push_back(lines[i].end);
         }
         return spread(cuts, 14);
     }},
    {"shareThenShare",
     [](const std::string& bytes) {
         const auto lines = rawLines(bytes);
         std::vector<std::size_t> cuts;
         for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
             if (isShare(lines[i]) && isShare(lines[i + 1]) && sameAttack(lines[i], lines[i + 1]))
                 cuts.push_back(lines[i].end);
         }
         return spread(cuts, 14);
     }},
    {"midCrLf",
     [](const std::string& bytes) {
         std::vector<std::size_t> cuts;
         for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
             if (bytes[i] == '\r' && bytes[i + 1] == '\n')
                 cuts.push_back(i + 1);
         }
         return spread(cuts, 14);
     }},
};

// Appends the bytes up to each cut and reads; after each step the parser must
// hold what one read of the bytes so far gives.
void readInSteps(const LogFile& log, std::vector<std::size_t> cuts)
{
    const std::string path = log.dir.file("growing.log");
    const std::string prefix = log.dir.file("prefix.log");
    writeBytes(path, "");
    Parser growing(path, const_cast<Config*>(&log.config));
    cuts.push_back(log.bytes.size());
    std::size_t written = 0;
    for (std::size_t cut : cuts) {
        if (cut <= written)
            continue;
        SCOPED_TRACE("step ending at byte " + std::to_string(cut));
        writeBytes(path, log.bytes.substr(written, cut - written), true);
        written = cut;
        ASSERT_EQ(growing.readFile(), Parser::ReadResult::Ok);

        writeBytes(prefix, log.bytes.substr(0, cut));
        Parser once(prefix, const_cast<Config*>(&log.config));
        ASSERT_EQ(once.readFile(), Parser::ReadResult::Ok);
        parseAll(growing);
        parseAll(once);
        for (const Combat* combat : growing.combats)
            ASSERT_EQ(combat->hitsApplied, combat->hits.size());
        ASSERT_TRUE(sameDigest(digest(once.combats), digest(growing.combats)));
        ASSERT_EQ(growing.fileOffset(), once.fileOffset());
    }
}

class SteppedRead : public ::testing::TestWithParam<std::tuple<LogCase, std::size_t>>
{
};

TEST_P(SteppedRead, EachStepEqualsOneReadOfTheBytesSoFar)
{
    LogFile log(std::get<0>(GetParam()));
    ASSERT_FALSE(log.bytes.empty());
    const std::vector<std::size_t> cuts = kCuts[std::get<1>(GetParam())].cuts(log.bytes);
    ASSERT_FALSE(cuts.empty()) << "the log has no such place";
    readInSteps(log, cuts);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, SteppedRead,
    ::testing::Values(std::make_tuple(kLogs[0], 0), std::make_tuple(kLogs[0], 1),
                      std::make_tuple(kLogs[0], 2), std::make_tuple(kLogs[1], 1),
                      std::make_tuple(kLogs[2], 0), std::make_tuple(kLogs[2], 1),
                      std::make_tuple(kLogs[3], 1), std::make_tuple(kLogs[3], 3),
                      std::make_tuple(kLogs[4], 1), std::make_tuple(kLogs[4], 2)),
    [](const ::testing::TestParamInfo<std::tuple<LogCase, std::size_t>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               kCuts[std::get<1>(info.param)].name;
    });

// ---------------------------------------------------------------- hand-made joins

std::string line(int second, int tenth, const std::string& owner, const std::string& target,
                 const std::string& ability, const std::string& type, const std::string& flags,
                 double magnitude, double base)
{
    const std::string targetFields =
        target.empty() ? std::string(",") : target + ",C[7 Space_" + target + "]";
    const std::string ownerId = owner == "Bob" ? "P[3@4 Bob@bob]" : "P[1@2 Ann@acct]";
    return stampAt(second, tenth) + "::" + owner + "," + ownerId + ",,*," + targetFields + "," +
           ability + ",Pn." + ability.substr(0, 5) + "," + type + "," + flags + "," +
           num(magnitude) + "," + num(base) + "\n";
}

std::string playerLine(int second, int tenth, const std::string& type, const std::string& flags,
                       double magnitude, double base)
{
    return stampAt(second, tenth) + "::Ann,P[1@2 Ann@acct],,*,Bob,P[3@4 Bob@bob],Phaser Beam," +
           "Pn.Beam1," + type + "," + flags + "," + num(magnitude) + "," + num(base) + "\n";
}

struct JoinCase
{
    const char* name;
    std::vector<std::string> lines;
};

void PrintTo(const JoinCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<JoinCase>& joinCases()
{
    static const std::vector<JoinCase> cases = {
        {"shareThenHull",
         {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -200, -250),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Phaser", "Critical", 500, 400)}},
        // A share with a zero base is a heal until its hull line makes it damage.
        {"shieldHealThenHull",
         {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -300, 0),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Phaser", "", 500, 400)}},
        // The hull line names the target the share did not.
        {"shareWithoutTargetThenHull",
         {line(30, 0, "Ann", "", "Phaser Beam", "Shield", "", -200, -250),
          line(30, 1, "Ann", "Sphere", "Phaser Beam", "Phaser", "", 500, 400)}},
        {"fourShares",
         {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -200, -250),
          line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -50, -60),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Shield", "", -70, -80),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Shield", "", -90, -100),
          line(30, 2, "Ann", "Cube", "Phaser Beam", "Phaser", "", 300, 300)}},
        {"hullCarriesTheKill",
         {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -200, -250),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Phaser", "Kill", 500, 400)}},
        // Hits of others between the share and its hull line are applied again too.
        {"othersBetween",
         {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -200, -250),
          line(30, 0, "Bob", "Sphere", "Torpedo Spread", "Kinetic", "Flank", 900, 800),
          line(30, 1, "Bob", "Cube", "Torpedo Spread", "Shield", "", -40, -40),
          line(30, 1, "Ann", "Cube", "Phaser Beam", "Phaser", "", 500, 400),
          line(30, 1, "Bob", "Cube", "Torpedo Spread", "Kinetic", "", 100, 100)}},
        {"playerVersusPlayer",
         {playerLine(30, 0, "Shield", "", -200, -250),
          playerLine(30, 1, "Phaser", "Critical", 500, 400),
          playerLine(31, 0, "Shield", "", -120, 0), playerLine(31, 1, "Phaser", "", 80, 80)}},
        {"lastLineShare", {line(30, 0, "Ann", "Cube", "Phaser Beam", "Shield", "", -200, -250)}},
    };
    return cases;
}

std::string joinLog(const JoinCase& c, std::size_t* specialStart)
{
    std::string bytes;
    for (int i = 0; i < 24; ++i)
        bytes += logLine(stampAt(i), "Ann", "Cube", 100);
    *specialStart = bytes.size();
    for (const std::string& text : c.lines)
        bytes += text;
    return bytes;
}

class Join : public ::testing::TestWithParam<JoinCase>
{
};

// Cut before, in the middle of and just before the newline of every line of the case.
TEST_P(Join, ReadInStepsEqualsOneReadAfterEachStep)
{
    LogFile log(LogCase{"join", "", nullptr, true, false});
    std::size_t at = 0;
    log.bytes = joinLog(GetParam(), &at);
    std::vector<std::size_t> cuts;
    for (const std::string& text : GetParam().lines) {
        cuts.push_back(at);
        cuts.push_back(at + text.size() / 2);
        cuts.push_back(at + text.size() - 1);
        at += text.size();
    }
    readInSteps(log, cuts);
}

TEST_P(Join, OneReadCountsEveryLine)
{
    LogFile log(LogCase{"join", "", nullptr, true, false});
    std::size_t special = 0;
    log.bytes = joinLog(GetParam(), &special);
    const std::string path = log.dir.file("join.log");
    writeBytes(path, log.bytes);
    Parser parser(path, &log.config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const auto all = combatOfAllLines(parser, &log.config, parser.combats[0]->lines);
    EXPECT_TRUE(sameDigest(figures(all.get()), figures(parser.combats[0])));
}

INSTANTIATE_TEST_SUITE_P(Cases, Join, ::testing::ValuesIn(joinCases()),
                         [](const ::testing::TestParamInfo<JoinCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(LastLine, AShieldShareWithoutHullLineCountsAfterTheRead)
{
    LogFile log(LogCase{"lastLineShare", "", nullptr, true, false});
    std::size_t special = 0;
    log.bytes = joinLog(joinCases().back(), &special);
    const std::string path = log.dir.file("share.log");
    writeBytes(path, log.bytes);
    Parser parser(path, &log.config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* combat = parser.combats[0];
    ASSERT_EQ(combat->hits.size(), 25u);
    EXPECT_FALSE(combat->hits.back()->complete);
    EXPECT_EQ(combat->hitsApplied, 25u);

    const Entity* ann = combat->entities.at("P[1@2 Ann@acct]");
    const Entity* cube = combat->entities.at("C[7 Space_Cube]");
    const AbilityComponent* dealt =
        combat->abilityTrees.at(const_cast<Entity*>(ann))->children()[1];
    const AbilityComponent* taken =
        combat->abilityTrees.at(const_cast<Entity*>(cube))->children()[3];
    EXPECT_EQ(dealt->hits(), 25);
    EXPECT_EQ(taken->hits(), 25);
    EXPECT_DOUBLE_EQ(dealt->shieldTotals().first, 200);
    EXPECT_DOUBLE_EQ(dealt->magnitude(), 24 * 100 + 200);
    EXPECT_EQ(ann->endTime().totalTenths(), combat->hits.back()->time.totalTenths());
    EXPECT_EQ(combat->endTime.totalTenths(), combat->hits.back()->time.totalTenths());
}

} // namespace
