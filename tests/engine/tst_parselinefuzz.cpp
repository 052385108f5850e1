// Mutated real-looking log lines: none may crash, leak or be dropped without
// exactly one of the parser's messages (unless it was legitimately joined or
// dropped), and every hit that comes out is applied by the accounting, player
// against player included. Run under the address and undefined-behaviour
// sanitizers in CI.

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/mtime.h"
#include "engine/parser.h"
#include "readertesthelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kInvalidHit = "[Parser] InvalidHitException\n";
const std::string kInvalidTime = "[Parser] InvalidTimeFormatException\n";
const std::string kException = "[Parser] Exception in parseLine\n";

std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> result;
    std::string::size_type start = line.size() >= 21 ? 21 : line.size();
    for (;;) {
        const auto comma = line.find(',', start);
        result.push_back(line.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return result;
        start = comma + 1;
    }
}

// Byte position of field `index` (0-based) of a line, or npos.
std::string::size_type fieldStart(const std::string& line, int index)
{
    std::string::size_type p = 21;
    if (line.size() < p)
        return std::string::npos;
    for (int i = 0; i < index; ++i) {
        p = line.find(',', p);
        if (p == std::string::npos)
            return p;
        ++p;
    }
    return p;
}

std::string::size_type fieldEnd(const std::string& line, std::string::size_type start)
{
    const auto comma = line.find(',', start);
    return comma == std::string::npos ? line.size() : comma;
}

std::string mutate(std::string line, std::mt19937& random)
{
    auto pick = [&random](std::size_t n) { return n == 0 ? 0 : random() % n; };
    const int mutations = 1 + static_cast<int>(pick(3));
    for (int k = 0; k < mutations; ++k) {
        switch (pick(10)) {
        case 0: // truncation
            line.resize(pick(line.size() + 1));
            break;
        case 1: { // a deleted comma
            std::vector<std::size_t> commas;
            for (std::size_t i = 0; i < line.size(); ++i)
                if (line[i] == ',')
                    commas.push_back(i);
            if (!commas.empty())
                line.erase(commas[pick(commas.size())], 1);
            break;
        }
        case 2: { // letters in a number field
            const auto start = fieldStart(line, 10 + static_cast<int>(pick(2)));
            if (start != std::string::npos) {
                const auto end = fieldEnd(line, start);
                const std::size_t at = start + pick(end - start + 1);
                line.insert(at, 1, static_cast<char>('a' + pick(26)));
            }
            break;
        }
        case 3: { // an empty id text
            const auto start = fieldStart(line, 1 + 2 * static_cast<int>(pick(3)));
            if (start != std::string::npos)
                line.erase(start, fieldEnd(line, start) - start);
            break;
        }
        case 4: // any byte, anywhere
            if (!line.empty())
                line[pick(line.size())] = static_cast<char>(pick(256));
            break;
        case 5: // an inserted byte
            line.insert(pick(line.size() + 1), 1, static_cast<char>(pick(256)));
            break;
        case 6: { // a shortened id text
            const auto start = fieldStart(line, 1 + 2 * static_cast<int>(pick(3)));
            if (start != std::string::npos) {
                const auto end = fieldEnd(line, start);
                line.erase(start + pick(end - start + 1), end - start);
            }
            break;
        }
        case 8: { // a player as the target, so that the player-versus-player figures count
            const auto start = fieldStart(line, 4);
            const auto idStart = start == std::string::npos ? start : fieldStart(line, 5);
            if (idStart != std::string::npos)
                line.replace(start, fieldEnd(line, idStart) - start, "Beta,P[101@201 Beta@beta]");
            break;
        }
        case 9: { // a magnitude far outside the int range, or none at all
            static const char* const huge[] = {"3e9", "1e10",  "inf",  "2147483648",   "-inf",
                                               "NaN", "1.5e9", "-3e9", "2147483647.5", "1e308"};
            const auto start = fieldStart(line, 10 + static_cast<int>(pick(2)));
            if (start != std::string::npos)
                line.replace(start, fieldEnd(line, start) - start,
                             huge[pick(sizeof huge / sizeof *huge)]);
            break;
        }
        default: { // a number field replaced by an extreme or odd number
            static const char* const numbers[] = {"1e400", "-1e-400", "4e-320", "nan",
                                                  "-inf",  "0x1p3",   " 12",    "-",
                                                  "",      "0.05",    "-0.1"};
            const auto start = fieldStart(line, 10 + static_cast<int>(pick(2)));
            if (start != std::string::npos)
                line.replace(start, fieldEnd(line, start) - start,
                             numbers[pick(sizeof numbers / sizeof *numbers)]);
            break;
        }
        }
    }
    return line;
}

bool isPlasmaBurnLine(const std::vector<std::string>& f)
{
    return f.size() >= 9 && f[8] == "Plasma" &&
           (f[6].find("Plasma Particle Emission") != std::string::npos ||
            f[6].find("Plasma Torpedo") != std::string::npos);
}

bool hasNoFloater(const std::vector<std::string>& f)
{
    if (f.size() < 10)
        return false;
    std::istringstream words(f[9]);
    std::string word;
    while (std::getline(words, word, '|'))
        if (word == "NoFloater")
            return true;
    return false;
}

class ParseLineFuzz : public testing::TestWithParam<unsigned>
{
protected:
    void SetUp() override { m_previous = std::cout.rdbuf(m_out.rdbuf()); }
    void TearDown() override { std::cout.rdbuf(m_previous); }

    std::ostringstream m_out;
    std::streambuf* m_previous = nullptr;
};

TEST_P(ParseLineFuzz, MutatedLinesYieldAHitOrExactlyOneMessage)
{
    const std::vector<std::string> seeds =
        readertest::readLines(readertest::dataPath("lineparser-small.log"));
    ASSERT_GT(seeds.size(), 100u) << "fixture lineparser-small.log not found";

    std::mt19937 random(GetParam());
    Config config;
    config.setDetectTeam(true);
    Parser parser("unused.log", &config);
    // Combats are replaced now and then so that entity maps and hit lists stay
    // small; each is destroyed with all it owns.
    auto combat = std::make_unique<Combat>(&config);
    int playerHits = 0;
    // No figure between players may wrap below zero, and every player that
    // dealt or took such damage keeps a side.
    auto checkPlayers = [&]() {
        parser.assignTeams(combat.get());
        for (const auto& entry : combat->entities) {
            const Entity* e = entry.second;
            ASSERT_GE(e->damageDealtToPlayers, 0) << entry.first;
            ASSERT_GE(e->damageTakenFromPlayers, 0) << entry.first;
            for (const auto& figure : e->pvpDamageDealt)
                ASSERT_GE(figure.second, 0) << entry.first;
        }
    };
    MTime lastLineTime;
    int hits = 0;
    int invalidHit = 0;
    int exception = 0;
    int silent = 0;

    for (int i = 0; i < 2500; ++i) {
        if (i % 500 == 0) {
            if (i > 0) {
                checkPlayers();
                if (HasFatalFailure())
                    return;
            }
            combat = std::make_unique<Combat>(&config);
            lastLineTime = MTime();
        }
        const std::string& seed = seeds[(i / 3 + random() % 3) % seeds.size()];
        // A third of the lines stay intact so that pairing state builds up.
        const std::string text = random() % 3 == 0 ? seed : mutate(seed, random);
        SCOPED_TRACE("line " + std::to_string(i) + ": " + text);

        const int pendingBefore = combat->pendingShieldCount;
        const std::size_t hitsBefore = combat->hits.size();
        m_out.str(std::string());
        Hit* hit = parser.parseLine(text, combat.get(), lastLineTime, combat->pendingShieldCount,
                                    combat->plasmaHits);
        const std::string out = m_out.str();

        ASSERT_EQ(combat->hits.size(), hitsBefore);
        ASSERT_GE(combat->pendingShieldCount, 0);
        if (hit) {
            ++hits;
            ASSERT_EQ(out, "");
            std::set<const Entity*> known;
            for (const auto& entry : combat->entities)
                known.insert(entry.second);
            for (const Entity* e : {hit->owner, hit->source, hit->target})
                ASSERT_TRUE(e == nullptr || known.count(e) == 1);
            combat->hits.push_back(hit);
            parser.handleHit(hit, combat.get());
            playerHits += hit->owner && hit->target && hit->owner->isPlayer() &&
                          hit->target->isPlayer() && !hit->isHeal();
        } else if (out.empty()) {
            // Joined into an earlier hit, a NoFloater line or an orphan burn.
            ++silent;
            const std::vector<std::string> f = fields(text);
            ASSERT_TRUE(pendingBefore > 0 || hasNoFloater(f) || isPlasmaBurnLine(f));
        } else {
            ASSERT_TRUE(out == kInvalidHit || out == kInvalidTime || out == kException) << out;
            invalidHit += out == kInvalidHit;
            exception += out == kException;
        }
    }
    checkPlayers();
    // The mutations reached every kind of outcome.
    EXPECT_GT(hits, 500);
    EXPECT_GT(playerHits, 50);
    EXPECT_GT(silent, 10);
    EXPECT_GT(invalidHit, 50);
    EXPECT_GT(exception, 50);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ParseLineFuzz, testing::Values(1u, 2u, 3u));

} // namespace
