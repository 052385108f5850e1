// The log generator (scripts/genlog.py) that the reader, window and benchmark
// tests build their logs with, read back through the engine: a test that asks
// it for three fights, a map, two sides of players or CR LF line ends must get
// them, or that test checks less than it says.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/team.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace readertest;

namespace {

// A generated log and one whole read of it, every combat parsed.
struct GeneratedRead
{
    explicit GeneratedRead(const std::string& args, bool detectTeam = false)
    {
        config.setMaxImportSize(300);
        config.setPreloadAllCombats(true);
        config.setDetectTeam(detectTeam);
        path = dir.file("generated.log");
        ok = genlog(args, path);
        if (!ok)
            return;
        bytes = readBytes(path);
        parser = std::make_unique<Parser>(path, &config);
        ok = parser->readFile() == Parser::ReadResult::Ok;
    }

    Config config;
    TempDir dir;
    std::string path;
    std::string bytes;
    std::unique_ptr<Parser> parser;
    bool ok = false;
};

// The generator's map names with their number of ways to be recognised.
std::vector<std::pair<std::string, int>> listedMaps()
{
    const char* python = std::getenv("FRAYMETER_PYTHON");
    const char* script = std::getenv("FRAYMETER_GENLOG");
    std::vector<std::pair<std::string, int>> maps;
    if (!script)
        return maps;
    const std::string command = "'" + std::string(python && *python ? python : "python3") + "' '" +
                                script + "' --list-maps";
    FILE* out = popen(command.c_str(), "r");
    if (!out)
        return maps;
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
        text.append(buffer, n);
    pclose(out);
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            maps.emplace_back(line.substr(0, tab), std::atoi(line.c_str() + tab + 1));
    }
    return maps;
}

// A word for the shell, quoted: map names hold apostrophes.
std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Every map the engine can name, in each of its ways (one per fight), so that
// a test asking for a map gets a fight of that name.
TEST(GeneratedLog, EveryMapIsRecognisedInEachOfItsWays)
{
    const auto maps = listedMaps();
    ASSERT_GE(maps.size(), 60u);
    for (const auto& [name, ways] : maps) {
        SCOPED_TRACE(name);
        ASSERT_GT(ways, 0);
        GeneratedRead read("--combats " + std::to_string(ways) + " --maps " + quoted(name) +
                           " --players 2 --seconds 5 --density 3 --seed 5");
        ASSERT_TRUE(read.ok);
        ASSERT_EQ(read.parser->combats.size(), std::size_t(ways));
        for (const Combat* combat : read.parser->combats)
            EXPECT_EQ(combat->name, name);
    }
}

TEST(GeneratedLog, AnUnknownMapIsRefused)
{
    TempDir dir;
    ASSERT_TRUE(genlog("--combats 1 --seconds 5 --maps 'Hive Space'", dir.file("hive.log")));
    EXPECT_FALSE(genlog("--maps 'Hive Space,Nowhere' 2>/dev/null", dir.file("none.log")));
}

struct ShapeCase
{
    const char* name;
    const char* args;
    int combats; // -1: not fixed by the arguments
    bool crlf;
    bool pvp;
};

void PrintTo(const ShapeCase& c, std::ostream* os)
{
    *os << c.name;
}

const ShapeCase kShapes[] = {
    {"fights", "--combats 3 --seconds 20 --density 3 --seed 11", 3, false, false},
    {"longPauses", "--combats 12 --seconds 4 --density 2 --seed 2", 12, false, false},
    {"crlf", "--combats 2 --seconds 15 --density 3 --crlf --seed 13", 2, true, false},
    {"pvp", "--combats 2 --players 6 --pvp --seconds 15 --density 3 --seed 12", 2, false, true},
    {"pvpOdd", "--combats 1 --players 5 --pvp --seconds 20 --seed 3", 1, false, true},
    {"pvpTwelve", "--combats 1 --players 12 --pvp --seconds 90 --seed 6", 1, false, true},
    // Malformed lines carry a stamp, so they cut no fight in two.
    {"malformed", "--combats 2 --seconds 10 --bad 30 --seed 4", 2, false, false},
    {"size", "--mb 1 --seconds 30 --seed 3", -1, false, false},
};

class Shape : public ::testing::TestWithParam<ShapeCase>
{
};

TEST_P(Shape, TheReaderCutsTheFightsAskedFor)
{
    const ShapeCase& c = GetParam();
    GeneratedRead read(c.args, c.pvp);
    ASSERT_TRUE(read.ok);
    const auto& combats = read.parser->combats;
    if (c.combats >= 0)
        EXPECT_EQ(combats.size(), std::size_t(c.combats));
    else
        EXPECT_GE(read.bytes.size(), std::size_t(1) << 20);
    for (const Combat* combat : combats) {
        EXPECT_FALSE(combat->hits.empty());
        for (std::size_t i = 0; i < combat->lines.size(); ++i) {
            const std::string_view line = combat->lines[i];
            ASSERT_EQ(!line.empty() && line.back() == '\r', c.crlf) << line;
        }
    }
}

// Two sides of players who damage only the other side: team assignment puts
// every player on its side, and no one shares a team with a player who hurt it.
TEST_P(Shape, PvpSidesAreTheTeams)
{
    const ShapeCase& c = GetParam();
    if (!c.pvp)
        return;
    GeneratedRead read(c.args, true);
    ASSERT_TRUE(read.ok);
    for (const Combat* combat : read.parser->combats) {
        EXPECT_EQ(combat->name, "PvP");
        std::size_t players = 0;
        for (const auto& [id, entity] : combat->entities) {
            if (!entity->isPlayer())
                continue;
            ++players;
            ASSERT_NE(entity->team, nullptr) << id;
            for (const Entity* attacker : entity->damagedBy) {
                if (attacker->isPlayer()) {
                    EXPECT_NE(attacker->team, entity->team) << id;
                }
            }
        }
        EXPECT_EQ(combat->team1->entities().size() + combat->team2->entities().size(), players);
        EXPECT_FALSE(combat->team1->entities().empty());
        EXPECT_FALSE(combat->team2->entities().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, Shape, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(GeneratedLog, TheSeedFixesTheBytes)
{
    TempDir dir;
    const std::string args = "--combats 2 --seconds 10 --bad 3 --seed ";
    ASSERT_TRUE(genlog(args + "9", dir.file("a.log")));
    ASSERT_TRUE(genlog(args + "9", dir.file("b.log")));
    ASSERT_TRUE(genlog(args + "10", dir.file("c.log")));
    EXPECT_EQ(readBytes(dir.file("a.log")), readBytes(dir.file("b.log")));
    EXPECT_NE(readBytes(dir.file("a.log")), readBytes(dir.file("c.log")));
}

// The twelve fields of a raw line.
std::vector<std::string_view> fieldsOf(std::string_view line)
{
    std::vector<std::string_view> fields;
    if (line.size() < 21)
        return fields;
    line.remove_prefix(21);
    for (std::size_t comma; (comma = line.find(',')) != line.npos; line.remove_prefix(comma + 1))
        fields.push_back(line.substr(0, comma));
    fields.push_back(line);
    return fields;
}

// The kinds of lines the reader and tree tests count on meeting in a log of the
// default mix.
TEST(GeneratedLog, HoldsEveryKindOfLine)
{
    GeneratedRead read("--combats 2 --players 4 --seconds 40 --seed 21");
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.parser->combats.size(), 2u);
    for (const Combat* combat : read.parser->combats) {
        SCOPED_TRACE(combat->name);
        int flags[9] = {};
        int heals = 0, petHits = 0, waitingShares = 0, joinedShares = 0, burns = 0;
        for (const Hit* hit : combat->hits) {
            ASSERT_NE(hit->owner, nullptr);
            for (int bit = 0; bit < 9; ++bit)
                flags[bit] += (hit->flags >> bit) & 1;
            heals += hit->isHeal();
            petHits += hit->source && !hit->source->isPlayer() && hit->owner->isPlayer();
            waitingShares += !hit->complete && !hit->isHeal();
            joinedShares += hit->complete && hit->shieldMagnitude > 0 && hit->hullMagnitude > 0;
            const std::string& ability = hit->abilityName;
            burns += ability.size() > 7 && ability.compare(ability.size() - 7, 7, " - Burn") == 0;
        }
        int ownedBurnLines = 0, ownerlessBurnLines = 0, noFloaterLines = 0;
        for (std::size_t i = 0; i < combat->lines.size(); ++i) {
            const auto fields = fieldsOf(combat->lines[i]);
            ASSERT_EQ(fields.size(), 12u) << combat->lines[i];
            if (fields[6].find("Plasma Torpedo") != std::string_view::npos && fields[8] == "Plasma")
                ++(fields[0].empty() ? ownerlessBurnLines : ownedBurnLines);
            noFloaterLines += fields[9] == "NoFloater";
        }
        EXPECT_GT(flags[0], 0) << "Critical";
        EXPECT_GT(flags[1], 0) << "Flank";
        EXPECT_GT(flags[2], 0) << "Dodge";
        EXPECT_GT(flags[3], 0) << "Miss";
        EXPECT_GT(flags[4], 0) << "Kill";
        EXPECT_EQ(flags[5], 0) << "NoFloater lines give no hit";
        EXPECT_GT(flags[8], 0) << "ShieldBreak";
        EXPECT_GT(noFloaterLines, 0);
        EXPECT_GT(heals, 0);
        EXPECT_GT(petHits, 0);
        EXPECT_GT(waitingShares, 0) << "a shield share whose hull line never came";
        EXPECT_GT(joinedShares, 0) << "a shield share joined with its hull line";
        // Burns that named no owner were given the owner of their impact.
        EXPECT_GT(ownerlessBurnLines, 0);
        EXPECT_GT(burns, ownedBurnLines);
    }
}

} // namespace
