// Hit accounting on hand-made entities and hits: activity times, relations,
// player-versus-player figures, deaths and which tree categories a hit reaches.

#include "combattesthelpers.h"
#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/team.h"
#include "readertesthelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Tests the parser's hit accounting by feeding it hits built by hand. The Accounting fixture makes
// players and non-players in one Combat, and apply() passes each hit straight to
// Parser::handleHit, so a test sees only the hits it applied, in the order it applied them.
// Expectations read entity fields, the combat's start and end times, and hit counts in per-entity
// ability trees, whose four children are indexed by AbilityCategory. Parameterised suites cover
// which hits move the activity times and how huge or NaN magnitudes saturate the
// player-versus-player int figures. The last test parses a logged combat from a data file instead.
// Times are checked as kT0 * 10 plus the tenths passed to apply().
constexpr std::uint64_t kT0 = 1626345000; // any whole second

class Accounting : public ::testing::Test
{
protected:
    // Members are built in declaration order, so config exists before parser and combat receive
    // its address.
    Accounting() : parser("unused.log", &config), combat(&config) {}

    // Reorders the arguments for combattest::entity, which takes the player flag before the
    // internal text.
    Entity* entity(const std::string& idText, const std::string& name, int number,
                   const std::string& internalText, bool player)
    {
        return combattest::entity(combat, idText, name, number, player, internalText);
    }
    Entity* player(const std::string& name, int number)
    {
        // For example, player("Ann", 1) gives the id text "P[1 Ann@x]" and the internal text
        // "Ann@x]".
        return entity("P[" + std::to_string(number) + " " + name + "@x]", name, number,
                      name + "@x]", true);
    }
    Entity* npc(const std::string& name, int number)
    {
        // For example, npc("Cube", 2) gives the id text "C[2 Cube]" and the internal text "Cube]".
        return entity("C[" + std::to_string(number) + " " + name + "]", name, number, name + "]",
                      false);
    }
    // A hit owned by the combat, applied at once.
    Hit* apply(Entity* owner, Entity* target, double shield, double hull, int tenths,
               const std::string& abilityId = "Pn.Abc", Entity* source = nullptr,
               std::uint16_t flags = 0)
    {
        combattest::HitFields fields;
        fields.owner = owner;
        fields.target = target;
        fields.source = source;
        fields.abilityId = abilityId;
        fields.abilityName = "Ability " + abilityId;
        fields.shield = shield;
        fields.hull = hull;
        fields.flags = flags;
        // Splits tenths into whole seconds and one tenth: 35 becomes second kT0 + 3, tenth 5, so
        // totalTenths() is kT0 * 10 + 35. This split only holds for tenths of zero or more.
        fields.time = MTime(kT0 + tenths / 10, tenths % 10);
        Hit* h = combattest::hit(combat, fields);
        // The hit is applied at once, so times, relations and trees are already updated when
        // apply() returns.
        parser.handleHit(h, &combat);
        return h;
    }
    AbilityComposite* tree(Entity* e)
    {
        // Gives nullptr for an entity that never got a tree, for example a bare source.
        auto it = combat.abilityTrees.find(e);
        return it == combat.abilityTrees.end() ? nullptr : it->second;
    }
    int categoryHits(Entity* e, AbilityCategory c)
    {
        // Dereferences the tree without a check, so call it only for entities that a hit has
        // already reached.
        return tree(e)->childNodes[static_cast<int>(c)]->hits();
    }

    Config config;
    Parser parser;
    Combat combat;
};

// One row per kind of single hit, with the times and categories that hit is expected to reach.
struct ActivityCase
{
    const char* name;
    double shield;
    double hull;
    const char* abilityId;
    bool ownerStarts; // owner's start time set
    bool ownerEnds;   // owner's and combat's end time set
    bool heal;        // lands in the heal categories
};

// Lets gtest print a failing parameter by its name.
void PrintTo(const ActivityCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActivityTimes : public Accounting, public ::testing::WithParamInterface<ActivityCase>
{
};

TEST_P(ActivityTimes, FollowCountedHitsOnly)
{
    const ActivityCase& c = GetParam();
    Entity* owner = player("Ann", 1);
    Entity* target = npc("Cube", 2);
    // One hit at tenth 35, which is 3.5 seconds after kT0.
    apply(owner, target, c.shield, c.hull, 35, c.abilityId);

    EXPECT_EQ(owner->activitySeen, c.ownerStarts ? 1 : 0);
    // For a counted hit the expected start is kT0 * 10 + 35; for a hit that does not count, the
    // start stays 0.
    EXPECT_EQ(owner->startTime().totalTenths(), c.ownerStarts ? kT0 * 10 + 35 : 0);
    EXPECT_EQ(owner->endTime().totalTenths(), c.ownerEnds ? kT0 * 10 + 35 : 0);
    EXPECT_EQ(combat.endTime.totalTenths(), c.ownerEnds ? kT0 * 10 + 35 : 0);
    // Being hit by a counted hit starts the target, never ends it.
    EXPECT_EQ(target->startTime().totalTenths(), c.ownerStarts ? kT0 * 10 + 35 : 0);
    EXPECT_EQ(target->endTime().totalTenths(), 0);
    EXPECT_EQ(combat.startTime.totalTenths(), c.ownerStarts ? kT0 * 10 + 35 : 0);

    // The category follows c.heal, not the activity flags, so mixedSigns expects heal categories
    // while still moving the times.
    const AbilityCategory out =
        c.heal ? AbilityCategory::OutgoingHeal : AbilityCategory::OutgoingDamage;
    const AbilityCategory in =
        c.heal ? AbilityCategory::IncomingHeal : AbilityCategory::IncomingDamage;
    EXPECT_EQ(categoryHits(owner, out), 1);
    EXPECT_EQ(categoryHits(target, in), 1);
    // A total of 2 across both trees means the hit landed in exactly one category on each side.
    EXPECT_EQ(tree(owner)->hits() + tree(target)->hits(), 2);
    // The healed and damaged relations are exclusive and follow the same heal rule as the
    // categories.
    EXPECT_EQ(owner->healed.count(target), c.heal ? 1u : 0u);
    EXPECT_EQ(owner->damaged.count(target), c.heal ? 0u : 1u);
    EXPECT_EQ(target->healedBy.count(owner), c.heal ? 1u : 0u);
    EXPECT_EQ(target->damagedBy.count(owner), c.heal ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActivityTimes,
    ::testing::Values(ActivityCase{"damage", 100, 200, "Pn.Abc", true, true, false},
                      ActivityCase{"heal", 0, -300, "Pn.Abc", false, false, true},
                      ActivityCase{"zero", 0, 0, "Pn.Abc", false, false, false},
                      ActivityCase{"noActivity1", 0, 500, "Pn.Kbj8n51", false, false, false},
                      ActivityCase{"noActivity2", 0, 500, "Pn.7olkc8", false, false, false},
                      ActivityCase{"noActivity3", 0, 500, "Pn.Dc2bv21", false, false, false},
                      // Counts for the times (sum 150 > 0) but is a heal everywhere else.
                      ActivityCase{"mixedSigns", -50, 200, "Pn.Abc", true, true, true},
                      // A warp core breach starts its owner but never ends it.
                      ActivityCase{"warpCoreBreach", 0, 900, "Pn.1p36ka", true, false, false}),
    [](const ::testing::TestParamInfo<ActivityCase>& info) {
        // The case name becomes the test name, so each name must be unique and a valid identifier.
        return std::string(info.param.name);
    });

// Trace: Ann's own hits at tenths 10 and 30 give her start 10 and end 30. Cube's hits at 20 and 40
// end only Cube, at 40. The combat ends at 30, following the player rather than Cube's later hit.
TEST_F(Accounting, StartIsFirstCountedHitAndEndTheLastOfAPlayer)
{
    Entity* ann = player("Ann", 1);
    Entity* cube = npc("Cube", 2);
    apply(ann, cube, 0, 100, 10);
    apply(cube, ann, 0, 100, 20); // a non-player's hit ends the non-player only
    apply(ann, cube, 0, 100, 30);
    apply(cube, ann, 0, 100, 40);
    EXPECT_EQ(ann->startTime().totalTenths(), kT0 * 10 + 10);
    EXPECT_EQ(ann->endTime().totalTenths(), kT0 * 10 + 30);
    EXPECT_EQ(cube->startTime().totalTenths(), kT0 * 10 + 10);
    EXPECT_EQ(cube->endTime().totalTenths(), kT0 * 10 + 40);
    EXPECT_EQ(combat.startTime.totalTenths(), kT0 * 10 + 10);
    EXPECT_EQ(combat.endTime.totalTenths(), kT0 * 10 + 30);
}

// The pet is passed as source with no owner, so only relations and the target's tree are updated.
TEST_F(Accounting, HitWithoutOwnerRelatesSourceButStartsNobody)
{
    Entity* pet = npc("Pet_Fighter", 3);
    Entity* cube = npc("Cube", 2);
    apply(nullptr, cube, 0, 400, 10, "Pn.Abc", pet);
    EXPECT_EQ(pet->damaged.count(cube), 1u);
    EXPECT_EQ(cube->damagedBy.count(pet), 1u);
    EXPECT_EQ(cube->activitySeen, 0);
    EXPECT_EQ(combat.startTime.totalTenths(), 0);
    EXPECT_EQ(categoryHits(cube, AbilityCategory::IncomingDamage), 1);
    EXPECT_EQ(tree(pet), nullptr); // a source has no tree of its own from this
}

// Trace: 10.9 truncates to 10 and 20.9 to 20, then -0.0 gives 0 and 5.5 gives 5, for a total of
// 35. Truncating the summed hit instead would give 31 + 5 = 36.
TEST_F(Accounting, PlayerVersusPlayerFiguresTruncateEachChannel)
{
    Entity* ann = player("Ann", 1);
    Entity* bob = player("Bob", 2);
    Entity* cube = npc("Cube", 3);
    apply(ann, bob, 10.9, 20.9, 10);
    apply(ann, bob, -0.0, 5.5, 11);
    apply(ann, cube, 100, 100, 12); // not between players
    apply(bob, ann, 0, -700, 13);   // a heal counts once, whatever its size
    apply(bob, ann, -10, 0, 14);

    EXPECT_EQ(ann->damageDealtToPlayers, 35);
    EXPECT_EQ(bob->damageTakenFromPlayers, 35);
    EXPECT_EQ(ann->pvpDamageDealt.at(bob), 35);
    EXPECT_EQ(bob->pvpDamageTaken.at(ann), 35);
    EXPECT_EQ(ann->pvpDamageDealt.count(cube), 0u);
    // The two heals from Bob count 2, whatever their sizes.
    EXPECT_EQ(bob->pvpHealsGiven.at(ann), 2);
    EXPECT_EQ(ann->pvpHealsReceived.at(bob), 2);
    // Bob's heals are not damage, so Ann's damage taken from players stays 0.
    EXPECT_EQ(ann->damageTakenFromPlayers, 0);
}

// Two kill hits on Cube give 2 deaths. The third kill has no target and adds no death.
TEST_F(Accounting, KillCountsADeathOnlyWithATarget)
{
    Entity* ann = player("Ann", 1);
    Entity* cube = npc("Cube", 2);
    apply(ann, cube, 0, 100, 10, "Pn.Abc", nullptr, Hit::Kill);
    apply(ann, cube, 0, 100, 11, "Pn.Abc", nullptr, Hit::Kill);
    apply(ann, nullptr, 0, 100, 12, "Pn.Abc", nullptr, Hit::Kill);
    EXPECT_EQ(cube->deaths, 2);
    EXPECT_EQ(ann->deaths, 0);
    // The hit without target reached the owner's tree only.
    EXPECT_EQ(categoryHits(ann, AbilityCategory::OutgoingDamage), 3);
    EXPECT_EQ(categoryHits(cube, AbilityCategory::IncomingDamage), 2);
}

// Each tree is a root at level 0 with no parent and four level-1 children, one per
// AbilityCategory.
TEST_F(Accounting, FirstHitMakesTwoTreesOfFourCategories)
{
    Entity* ann = player("Ann", 1);
    Entity* cube = npc("Cube", 2);
    apply(ann, cube, 0, 250, 10);
    ASSERT_EQ(combat.abilityTrees.size(), 2u);
    for (AbilityComposite* root : {tree(ann), tree(cube)}) {
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->level(), 0);
        EXPECT_EQ(root->parent(), nullptr);
        ASSERT_EQ(root->childNodes.size(), 4u);
        for (AbilityComponent* c : root->childNodes) {
            EXPECT_EQ(c->level(), 1);
            EXPECT_EQ(c->parent(), root);
        }
    }
    EXPECT_EQ(categoryHits(ann, AbilityCategory::OutgoingDamage), 1);
    EXPECT_EQ(tree(ann)->hits(), 1);
    EXPECT_EQ(categoryHits(cube, AbilityCategory::IncomingDamage), 1);
    EXPECT_EQ(tree(cube)->hits(), 1);
    // The magnitude is 250 because the shield part is 0 and only the hull counts.
    EXPECT_DOUBLE_EQ(tree(cube)->magnitude(), 250);
}

TEST_F(Accounting, SelfHitLandsTwiceInOneTreeAndEqualEntitiesShareATree)
{
    Entity* ann = player("Ann", 1);
    // A self-hit creates one tree and lands in both the outgoing and the incoming heal category.
    apply(ann, ann, -300, 0, 10); // a shield heal on oneself
    ASSERT_EQ(combat.abilityTrees.size(), 1u);
    EXPECT_EQ(categoryHits(ann, AbilityCategory::OutgoingHeal), 1);
    EXPECT_EQ(categoryHits(ann, AbilityCategory::IncomingHeal), 1);

    // Same number and internal name under another id text: the first tree serves both.
    Entity* twin = entity("P[1 Ann@x]X", "Ann", 1, "Ann@x]", true);
    Entity* cube = npc("Cube", 2);
    apply(twin, cube, 0, 100, 11);
    // The twin gets no key of its own; its hit is counted in Ann's OutgoingDamage, which shows 1.
    EXPECT_EQ(combat.abilityTrees.count(twin), 0u);
    EXPECT_EQ(categoryHits(ann, AbilityCategory::OutgoingDamage), 1);
}

// Magnitudes far beyond any real hit, as a broken or hostile log can hold them.
struct HugeHitCase
{
    const char* name;
    std::vector<std::pair<double, double>> hits; // shield, hull
    int figure;                                  // the summed player-versus-player figure
};

class HugePlayerHits : public Accounting, public ::testing::WithParamInterface<HugeHitCase>
{
};

// After huge hits, the figures must be clamped rather than wrapped, and team detection must still
// split the two players.
TEST_P(HugePlayerHits, SaturateTheFiguresAndKeepBothPlayersInTeams)
{
    Entity* ann = player("Ann", 1);
    Entity* bob = player("Bob", 2);
    // Incrementing tenths gives each hit its own time.
    int tenths = 10;
    for (const auto& [shield, hull] : GetParam().hits)
        apply(ann, bob, shield, hull, tenths++);

    EXPECT_EQ(ann->damageDealtToPlayers, GetParam().figure);
    EXPECT_EQ(bob->damageTakenFromPlayers, GetParam().figure);
    EXPECT_EQ(ann->pvpDamageDealt.at(bob), GetParam().figure);
    EXPECT_EQ(bob->pvpDamageTaken.at(ann), GetParam().figure);

    // Team detection is switched on just before assignTeams, after all hits are applied.
    config.setDetectTeam(true);
    parser.assignTeams(&combat);
    ASSERT_NE(ann->team, nullptr);
    ASSERT_NE(bob->team, nullptr);
    EXPECT_NE(ann->team, bob->team);
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The saturated figure: 2147483647.
const int kMax = std::numeric_limits<int>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, HugePlayerHits,
    ::testing::Values(HugeHitCase{"ThreeBillion", {{0, 3e9}}, kMax},
                      HugeHitCase{"TenBillionOnShields", {{1e10, 0}}, kMax},
                      HugeHitCase{"Infinite", {{0, kInf}}, kMax},
                      HugeHitCase{"TwoToThe31", {{0, 2147483648.0}}, kMax},
                      HugeHitCase{"LargestIntPlusAFraction", {{0, 2147483647.9}}, kMax},
                      HugeHitCase{"BothChannelsNearTheLimit", {{2e9, 2e9}}, kMax},
                      HugeHitCase{"TwoHitsOfOneAndAHalfBillion", {{0, 1.5e9}, {0, 1.5e9}}, kMax},
                      HugeHitCase{"SaturatedThenMore", {{0, kInf}, {0, 1000}}, kMax},
                      // A NaN shield is a heal hit: a heal count, no damage.
                      HugeHitCase{"NaNShieldBesideDamage", {{0, 500}, {kNaN, 100}}, 500}),
    [](const ::testing::TestParamInfo<HugeHitCase>& info) { return std::string(info.param.name); });

// A plasma burn whose weapon hit names no owner takes that hit's owner, which
// is none: it is still an event on its target. Only a burn without any weapon
// hit on that target is dropped.
TEST(OwnerlessBurn, CountsOnItsTargetLikeEveryHitWithoutOwner)
{
    // Builds its own objects instead of the fixture, because this test parses whole log lines.
    Config config;
    Parser parser("unused.log", &config);
    Combat combat(&config);
    for (const std::string& line :
         readertest::readLines(readertest::dataPath("burn-ownerless.log")))
        combat.lines.push_back(line);
    // The four log lines are expected to yield three hits, asserted below.
    ASSERT_EQ(combat.lines.size(), 4u);
    combat.endOffset = 0; // a closed combat: every hit is applied
    // parseCombat returns false on failure; asserting it stops the test before the hit checks.
    ASSERT_TRUE(parser.parseCombat(&combat));

    ASSERT_EQ(combat.hits.size(), 3u);
    // The burn is checked as the last parsed hit.
    const Hit* burn = combat.hits.back();
    EXPECT_EQ(burn->abilityName, "Plasma Torpedo Launcher - Burn");
    EXPECT_EQ(burn->owner, nullptr);
    EXPECT_TRUE(burn->hasFlag(Hit::Kill));

    // at() throws if the log did not create these ids, which fails the test.
    Entity* probe = combat.entities.at("C[300 Space_Borg_Probe]");
    Entity* sphere = combat.entities.at("C[301 Space_Borg_Sphere]");
    const AbilityComponent* incoming =
        combat.abilityTrees.at(probe)
            ->childNodes[static_cast<int>(AbilityCategory::IncomingDamage)];
    EXPECT_EQ(incoming->hits(), 3);
    // All three incoming magnitudes are summed: 100 + 800 + 80 = 980.
    EXPECT_DOUBLE_EQ(incoming->magnitude(), 100 + 800 + 80);
    EXPECT_EQ(probe->deaths, 1);
    // The phaser's owner and the ownerless attacks each have an attacker node.
    ASSERT_EQ(incoming->children().size(), 2u);
    EXPECT_EQ(incoming->children()[1]->owner(), nullptr);
    // The ownerless node holds 2 of the 3 hits, including the burn.
    EXPECT_EQ(incoming->children()[1]->hits(), 2);
    // Started by the one hit that has an owner, not by the burn.
    EXPECT_EQ(probe->startTime().totalTenths(), combat.hits.front()->time.totalTenths());

    EXPECT_EQ(sphere->deaths, 0);
    // The sphere appears in the log but gets neither a death nor a tree.
    EXPECT_EQ(combat.abilityTrees.count(sphere), 0u);
}

} // namespace
