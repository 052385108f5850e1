// Formulas on a combat that the real log reader builds from a generated log
// (three players with pets against non-player ships): team totals, ratios of
// totals, the entity context against the hits themselves, and entities that
// have no statistics tree.

#include "expression.h"
#include "formula.h"
#include "variable.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"
#include "parser.h"
#include "team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Fixture that reads formula-combat.log from the directory named in FRAYMETER_TEST_DATA and parses
// its single combat before each test. A failed ASSERT here ends SetUp and gtest then skips the
// test body, so every test may assume a parsed combat with three first-team entities and a
// non-empty second team.
class ParsedCombat : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* data = std::getenv("FRAYMETER_TEST_DATA");
        ASSERT_NE(data, nullptr);
        parser = std::make_unique<Parser>(std::string(data) + "/formula-combat.log", &config);
        // The read must succeed and yield exactly one combat before parseCombat runs; the parsed
        // flag checked after it is what the tests below rely on.
        ASSERT_EQ(Parser::ReadResult::Ok, parser->readFile());
        ASSERT_EQ(1u, parser->combats.size());
        combat = parser->combats.front();
        parser->parseCombat(combat);
        ASSERT_TRUE(combat->parsed.load());
        ASSERT_EQ(3u, combat->team1->entities().size());
        ASSERT_FALSE(combat->team2->entities().empty());
    }

    // Makes a formula with an empty name and kind 0, bound to the fixture's combat. A text that
    // does not parse records a non-fatal failure and returns null.
    std::unique_ptr<Formula> formula(const std::string& text)
    {
        std::unique_ptr<Formula> result(Formula::create(text, "", 0));
        EXPECT_NE(result, nullptr) << text;
        if (result)
            result->setCombat(combat);
        return result;
    }

    Config config;
    std::unique_ptr<Parser> parser;
    Combat* combat = nullptr;
};

TEST_F(ParsedCombat, TeamValueIsTheSumOfItsMembers)
{
    // For every variable kind, a team's value must equal the plain sum over its members. Ratios
    // behave differently and are checked separately below.
    for (int k = 0; k < Variable::kindCount; ++k) {
        const std::string name = Variable::kindName(static_cast<Variable::Kind>(k));
        auto f = formula(name);
        for (Team* team : {combat->team1, combat->team2}) {
            double sum = 0;
            for (Entity* member : team->entities())
                sum += f->evaluate(member);
            EXPECT_DOUBLE_EQ(sum, f->evaluate(team)) << name;
        }
    }
    // These two checks keep the sum test from passing trivially when every value is zero.
    EXPECT_GT(formula("dmg")->evaluate(combat->team1), 0);
    EXPECT_GT(formula("idmg")->evaluate(combat->team2), 0);
}

TEST_F(ParsedCombat, TeamRatioIsTheRatioOfTheSums)
{
    auto ratio = formula("dmg/time");
    auto dmg = formula("dmg");
    auto time = formula("time");
    double dmgSum = 0;
    double timeSum = 0;
    double sumOfRatios = 0;
    for (Entity* member : combat->team1->entities()) {
        dmgSum += dmg->evaluate(member);
        timeSum += time->evaluate(member);
        sumOfRatios += ratio->evaluate(member);
        EXPECT_GT(time->evaluate(member), 0) << member->name();
    }
    // A team divides its summed dmg by its summed time; it does not add the members' own ratios.
    EXPECT_DOUBLE_EQ(dmgSum / timeSum, ratio->evaluate(combat->team1));
    // For example, three members with the same time T and damages d1..d3 give a team ratio of
    // (d1+d2+d3)/3T, while the sum of ratios is three times that. Exceeding 1.5 times therefore
    // shows the team is not adding ratios.
    EXPECT_GT(sumOfRatios, 1.5 * ratio->evaluate(combat->team1));
}

TEST_F(ParsedCombat, PlayerValuesAddUpTheirHits)
{
    auto dmg = formula("dmg");
    auto hits = formula("hits");
    auto crits = formula("crits");
    auto ratio = formula("maxhit/dmg");
    for (Entity* player : combat->team1->entities()) {
        double dmgSum = 0;
        double hitCount = 0;
        double critCount = 0;
        double largest = 0;
        // Only this player's own non-heal hits are summed. Damage is compared with a relative
        // tolerance of 1e-6 for rounding in the sums, while hit and crit counts must match
        // exactly.
        for (Hit* hit : combat->hits) {
            if (hit->owner != player || hit->isHeal())
                continue;
            dmgSum += dmg->evaluate(hit);
            hitCount += hits->evaluate(hit);
            critCount += crits->evaluate(hit);
            largest = std::max(largest, dmg->evaluate(hit));
        }
        EXPECT_GT(hitCount, 0) << player->name();
        EXPECT_NEAR(dmgSum, dmg->evaluate(player), 1e-6 * dmgSum) << player->name();
        EXPECT_EQ(hitCount, hits->evaluate(player)) << player->name();
        EXPECT_EQ(critCount, crits->evaluate(player)) << player->name();
        // maxhit/dmg must equal the player's largest single hit divided by their total damage.
        EXPECT_NEAR(largest / dmgSum, ratio->evaluate(player), 1e-9) << player->name();
    }
}

TEST_F(ParsedCombat, EntityWithoutTreeHasOnlyItsTime)
{
    // The pets are the sources of their owners' hits, never owner or target.
    int withoutTree = 0;
    for (const auto& entry : combat->entities) {
        Entity* entity = entry.second;
        // Entities that have an ability tree are skipped. Every other entity must give 0 for each
        // kind except time, which is the span from its start to its end.
        if (combat->abilityTrees.count(entity) != 0)
            continue;
        ++withoutTree;
        for (int k = 0; k < Variable::kindCount; ++k) {
            const auto kind = static_cast<Variable::Kind>(k);
            const double value = formula(Variable::kindName(kind))->evaluate(entity);
            if (kind == Variable::Time)
                EXPECT_EQ(entity->endTime().secondsSince(entity->startTime()), value);
            else
                EXPECT_EQ(0, value) << Variable::kindName(kind) << " of " << entry.first;
        }
    }
    // At least one entity must lack a tree, otherwise the loop above proves nothing.
    EXPECT_GT(withoutTree, 0);
}

} // namespace
