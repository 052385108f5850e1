// Team assignment: players and others, and the split of a fight between
// players into two sides from the figures the hit accounting gathers.

#include "combattesthelpers.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Parser and combat both take the address of config, which is declared first so it exists before
// they are built. setDetectTeam in a test therefore changes how assignTeams splits.
class Teams : public ::testing::Test
{
protected:
    Teams() : parser("unused.log", &config), combat(&config) {}

    // Differs from npc only in the "P[" prefix, the true flag and the "@x" suffix. Each call
    // passes the next number after the entities already in the combat.
    Entity* player(const std::string& name)
    {
        return combattest::entity(combat, "P[" + name + "]", name,
                                  static_cast<int>(combat.entities.size()) + 1, true, name + "@x]");
    }
    Entity* npc(const std::string& name)
    {
        return combattest::entity(combat, "C[" + name + "]", name,
                                  static_cast<int>(combat.entities.size()) + 1, false, name + "]");
    }
    // Builds a single hull hit at a fixed time and feeds it through handleHit, so it lands in the
    // figures assignTeams reads. A negative hull is a heal.
    void hit(Entity* owner, Entity* target, double hull)
    {
        combattest::HitFields fields;
        fields.owner = owner;
        fields.target = target;
        fields.abilityId = "Pn.Beam";
        fields.abilityName = "Beam";
        fields.hull = hull;
        fields.time = MTime(1626345000, 0);
        parser.handleHit(combattest::hit(combat, fields), &combat);
    }
    // A set, so comparing sides ignores member order.
    static std::set<Entity*> members(const Team* team)
    {
        return {team->entities().begin(), team->entities().end()};
    }

    Config config;
    Parser parser;
    Combat combat;
};

// Zed is created before Ann yet listed after her, and Cube comes before Probe. Members are ordered
// by their "P[..]" or "C[..]" text, not by creation.
TEST_F(Teams, PlayersAgainstOthersInIdOrder)
{
    Entity* zed = player("Zed");
    Entity* ann = player("Ann");
    Entity* probe = npc("Probe");
    Entity* cube = npc("Cube");
    hit(ann, zed, 100); // figures between players do not matter here
    // Two runs on the same combat must give the same teams, not doubled ones.
    for (bool detect : {false, true}) {
        config.setDetectTeam(detect);
        combat.mapDetected = detect; // with detectTeam on, a recognised map splits the same way
        parser.assignTeams(&combat);
        EXPECT_EQ(combat.team1->entities(), (std::vector<Entity*>{ann, zed}));
        EXPECT_EQ(combat.team2->entities(), (std::vector<Entity*>{cube, probe}));
        EXPECT_EQ(zed->team, combat.team1);
        EXPECT_EQ(cube->team, combat.team2);
        EXPECT_EQ(combat.name, "Combat");
    }
}

// With no players, not even the non-player is placed on a side.
TEST_F(Teams, NoPlayersNoSplit)
{
    config.setDetectTeam(true);
    npc("Cube");
    parser.assignTeams(&combat);
    EXPECT_TRUE(combat.team1->entities().empty());
    EXPECT_TRUE(combat.team2->entities().empty());
    EXPECT_EQ(combat.name, "Combat");
}

// With no hits between A and B, just one of them lands in team one, and which one is not fixed.
// The other player and the pet stay teamless.
TEST_F(Teams, PlayersWhoNeverMetLeaveOneInTeamOne)
{
    config.setDetectTeam(true);
    Entity* a = player("A");
    Entity* b = player("B");
    Entity* pet = npc("Pet");
    parser.assignTeams(&combat);
    EXPECT_EQ(combat.team1->entities().size(), 1u);
    EXPECT_TRUE(combat.team2->entities().empty());
    EXPECT_NE(a->team == nullptr, b->team == nullptr);
    EXPECT_EQ(pet->team, nullptr);
    EXPECT_EQ(combat.name, "PvP");
}

// Hits cross between the groups both ways. Which group becomes team one is not pinned, so either
// order is accepted.
TEST_F(Teams, TwoGroupsEndOnTwoSidesAndRebuildingLeavesNoStaleTeam)
{
    config.setDetectTeam(true);
    Entity* a1 = player("A1");
    Entity* a2 = player("A2");
    Entity* b1 = player("B1");
    Entity* b2 = player("B2");
    Entity* b3 = player("B3");
    hit(a1, b1, 5000);
    hit(a1, b2, 4000);
    hit(a2, b3, 3000);
    hit(b1, a1, 6000);
    hit(b2, a2, 2000);
    hit(b3, a2, 1000);
    hit(a2, a1, -500);     // a heal inside a group
    // B1 is placed in team two beforehand. If it were kept, the total of five members checked
    // below would be exceeded.
    combat.team2->add(b1); // whatever a previous run left is cleared first
    parser.assignTeams(&combat);

    const std::set<Entity*> one = members(combat.team1);
    const std::set<Entity*> two = members(combat.team2);
    const std::set<Entity*> groupA{a1, a2};
    const std::set<Entity*> groupB{b1, b2, b3};
    EXPECT_TRUE((one == groupA && two == groupB) || (one == groupB && two == groupA));
    for (Entity* e : {a1, a2, b1, b2, b3}) {
        const Team* side = groupA.count(e) ? (one == groupA ? combat.team1 : combat.team2)
                                           : (one == groupB ? combat.team1 : combat.team2);
        EXPECT_EQ(e->team, side) << e->name();
    }
    EXPECT_EQ(combat.team1->entities().size() + combat.team2->entities().size(), 5u);
    EXPECT_EQ(combat.name, "PvP");
}

// Big dealt 480000 + 20000 + 14999 = 514999 to players. Small still binds at 20000, while the
// bystander, at exactly 14999, reaches its side only through the medic's heal.
TEST_F(Teams, LargeDamageBindsBelowATenthAndHealsBindWithoutDamage)
{
    config.setDetectTeam(true);
    Entity* big = player("Big");
    Entity* small = player("Small");
    Entity* bystander = player("Bystander");
    Entity* medic = player("Medic");
    Entity* dummy = player("Dummy");
    // Big has the most attackers, so it goes first into team 1.
    hit(small, big, 100);
    hit(dummy, big, 100);
    hit(big, dummy, 480000);
    hit(big, small, 20000);     // > 14999 binds, though below the tenth 51499
    hit(big, bystander, 14999); // does not bind
    hit(dummy, medic, 20000);   // puts the medic opposite the dummy
    // The medic dealt no damage to players (tenth 0): whoever it healed joins its side.
    hit(medic, bystander, -300);
    parser.assignTeams(&combat);

    EXPECT_EQ(big->team, combat.team1);
    EXPECT_EQ(small->team, combat.team2);
    EXPECT_EQ(dummy->team, combat.team2);
    EXPECT_EQ(medic->team, combat.team1);
    EXPECT_EQ(bystander->team, combat.team1);
}

// The three raiders share a display name and an account, so only their numbers set their order in
// team two.
TEST_F(Teams, OpponentsJoinInNameOrderWhateverTheirAddresses)
{
    config.setDetectTeam(true);
    Entity* victim = player("Victim");
    std::vector<Entity*> raiders;
    for (int i = 0; i < 3; ++i)
        raiders.push_back(combattest::entity(combat, "P[R" + std::to_string(i) + "]", "Raider", 0,
                                             true, "Raider@x]"));
    // Numbers against the address order: visited by address, they would join backwards.
    std::vector<Entity*> byAddress = raiders;
    // Sorting descending gives number 10 to the highest address. A walk in address order would
    // therefore list 12, 11, 10.
    std::sort(byAddress.begin(), byAddress.end(), std::greater<>());
    for (int i = 0; i < 3; ++i)
        byAddress[static_cast<std::size_t>(i)]->number = 10 + i;
    for (Entity* raider : raiders)
        hit(raider, victim, 1000);
    parser.assignTeams(&combat);

    ASSERT_EQ(victim->team, combat.team1);
    std::vector<int> numbers;
    for (const Entity* e : combat.team2->entities())
        numbers.push_back(e->number);
    EXPECT_EQ(numbers, (std::vector<int>{10, 11, 12}));
}

} // namespace
