// Trees grown from a generated log: every line goes through the real line
// parser, every hit is routed into its owner's and its target's category,
// and each category's statistics must equal sums taken straight from the
// hits' own fields.
//
// Fixtures (tests/data), written by the log generator used before
// scripts/genlog.py:
//   trees-small.log  genlog.py --combats 1 --players 3 --seconds 30 --seed 11
//   trees-pets.log   genlog.py --combats 1 --players 4 --seconds 30 --seed 8

#include "readertesthelpers.h"
#include "treetesthelpers.h"

#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The root of the entity's tree, made with its four categories on first use.
AbilityComposite* treeOf(Combat* combat, Entity* entity)
{
    for (auto& entry : combat->abilityTrees) {
        if (entry.first->equals(entity))
            return entry.second;
    }
    auto* root = new AbilityComposite(combat, 0, nullptr);
    combat->abilityTrees[entity] = root;
    for (int i = 0; i < 4; ++i)
        root->add(new AbilityComposite(combat, 1, root));
    return root;
}

void route(Combat* combat, Hit* h)
{
    if (h->owner)
        treeOf(combat, h->owner)->children()[h->isHeal() ? 0 : 1]->addHit(h, 0, true);
    if (h->target)
        treeOf(combat, h->target)->children()[h->isHeal() ? 2 : 3]->addHit(h, 0, false);
}

// Reads every line of the file into the combat's hits, as the reader does.
void parseFile(const std::string& path, Parser& parser, Combat* combat)
{
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    MTime lastLineTime;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (Hit* h = parser.parseLine(line, combat, lastLineTime, combat->pendingShieldCount,
                                      combat->plasmaHits))
            combat->hits.push_back(h);
    }
}

void expectNear(double actual, double expected, const std::string& what)
{
    EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

class TreeFixtureTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(TreeFixtureTest, CategoryTotalsEqualSumsOfTheHits)
{
    Config config;
    const std::string path = readertest::dataPath(GetParam());
    Parser parser(path, &config);
    Combat combat(&config);
    parseFile(path, parser, &combat);
    ASSERT_GT(combat.hits.size(), 300u);
    for (Hit* h : combat.hits)
        route(&combat, h);

    // Expected sums per tree root and category, straight from the hit fields.
    auto rootKey = [&](Entity* e) { return treeOf(&combat, e); };
    std::map<std::pair<AbilityComposite*, int>, treetest::HitSums> expected;
    for (const Hit* h : combat.hits) {
        const bool heal = h->isHeal();
        if ((h->shieldMagnitude < 0 || h->hullMagnitude < 0) && !config.countPetHeal() &&
            h->source && h->source->internalName().find("Pet") != std::string::npos) {
            continue;
        }
        if (h->owner)
            expected[{rootKey(h->owner), heal ? 0 : 1}].add(h, config);
        if (h->target)
            expected[{rootKey(h->target), heal ? 2 : 3}].add(h, config);
    }

    int categoriesWithHits = 0;
    for (auto& entry : combat.abilityTrees) {
        AbilityComposite* root = entry.second;
        ASSERT_EQ(root->children().size(), 4u);
        for (int category = 0; category < 4; ++category) {
            const AbilityComponent* node = root->children()[category];
            const treetest::HitSums& want = expected[{root, category}];
            const std::string what =
                entry.first->displayName() + " category " + std::to_string(category);
            EXPECT_EQ(node->level(), 1) << what;
            EXPECT_EQ(node->hits(), want.hits) << what;
            EXPECT_EQ(node->crits(), want.crits) << what;
            EXPECT_EQ(node->flanks(), want.flanks) << what;
            EXPECT_EQ(node->kills(), want.kills) << what;
            EXPECT_EQ(node->misses(), want.misses) << what;
            expectNear(node->magnitude(), want.magnitude, what + " magnitude");
            expectNear(node->rawMagnitude(), want.rawMagnitude, what + " raw");
            expectNear(node->iMagnitude(), want.iMagnitude, what + " iMagnitude");
            expectNear(node->shieldTotals().first, want.shield.first, what + " shield");
            expectNear(node->shieldTotals().second, want.shield.second, what + " shield base");
            expectNear(node->hullTotals().first, want.hull.first, what + " hull");
            expectNear(node->hullTotals().second, want.hull.second, what + " hull base");
            std::vector<Hit*> collected;
            node->collectHits(collected, false);
            EXPECT_EQ(collected.size(), want.kept.size()) << what;
            if (want.hits == 0) {
                EXPECT_FALSE(node->hasValue()) << what;
                EXPECT_TRUE(std::isnan(node->critRate())) << what;
                continue;
            }
            ++categoriesWithHits;
            EXPECT_EQ(node->startTime().totalTenths(), want.first) << what;
            EXPECT_EQ(node->endTime().totalTenths(), want.last) << what;
            // The heal categories sum to a negative value, the damage ones to a positive one.
            if (category % 2 == 0)
                EXPECT_LE(node->rawMagnitude(), 0) << what;
            else
                EXPECT_GE(node->rawMagnitude(), 0) << what;
            // Outgoing categories hold hits the entity owns, incoming ones hits it receives.
            for (const Hit* h : collected) {
                const Entity* side = category < 2 ? h->owner : h->target;
                EXPECT_TRUE(side->equals(entry.first)) << what;
            }
        }
    }
    EXPECT_GT(categoriesWithHits, 8);
}

INSTANTIATE_TEST_SUITE_P(Fixture, TreeFixtureTest,
                         ::testing::Values("trees-small.log", "trees-pets.log"));

} // namespace
