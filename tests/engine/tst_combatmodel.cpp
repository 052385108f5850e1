/*
 * Exercises the combat model's basic types: how an Entity builds its names, label and equality
 * from its constructor arguments, how Team keeps each member's team back-pointer in step with its
 * list, and what a fresh Combat holds, shows and deletes. The parameterized suites read one case
 * struct each through GetParam, with PrintTo and a naming lambda so every case reports under its
 * own name. The team tests share a fixture that owns six entities and hands only raw pointers to
 * two Teams. The destruction test resets a global counter first, then reads how many owned objects
 * the combat's destructor reached.
 */
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// One row of the construction table: the four constructor inputs, then the label, internal name
// and display name the entity must report; name only labels the case.
struct EntityCase
{
    const char* name;
    std::string entityName;
    std::string internalText;
    int number;
    bool player;
    std::string label;
    std::string internalName;
    std::string displayName;
};

// Makes a failing case print its short name instead of a dump of the struct's bytes.
void PrintTo(const EntityCase& c, std::ostream* os)
{
    *os << c.name;
}

class EntityConstruction : public ::testing::TestWithParam<EntityCase>
{
};

TEST_P(EntityConstruction, NamesLabelAndKind)
{
    const EntityCase& c = GetParam();
    const Entity entity(c.entityName, c.internalText, c.number, c.player);
    EXPECT_EQ(entity.name(), c.entityName);
    EXPECT_EQ(entity.label, c.label);
    EXPECT_EQ(entity.internalName(), c.internalName);
    EXPECT_EQ(entity.displayName(), c.displayName);
    EXPECT_EQ(entity.number, c.number);
    // kind is stored as a number: 1 for a player, 0 otherwise.
    EXPECT_EQ(entity.kind, c.player ? 1 : 0);
    EXPECT_EQ(entity.isPlayer(), c.player);
    EXPECT_EQ(entity.isNonPlayer(), !c.player);
    // A new entity has no team, zero start and end times, no deaths and empty damage maps.
    EXPECT_EQ(entity.team, nullptr);
    EXPECT_EQ(entity.startTime().totalTenths(), 0);
    EXPECT_EQ(entity.endTime().totalTenths(), 0);
    EXPECT_EQ(entity.deaths, 0);
    EXPECT_EQ(entity.activitySeen, 0);
    EXPECT_TRUE(entity.damaged.empty());
    EXPECT_TRUE(entity.pvpDamageTaken.empty());
}

// The table pins the naming rules: label is the name with leading tabs stripped, a space and the
// number ("\t\tProbe", 3 gives "Probe 3"; "\t\t", 9 gives " 9"), while tabs inside stay; internal
// name drops the last character of internalText ("Space_Borg_Cube]" gives "Space_Borg_Cube", ""
// and "]" give ""); the display name is the label for non-players and the raw name, tab included,
// for players.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityConstruction,
    ::testing::Values(
        EntityCase{"leadingTabNonPlayer", "\tBorg Cube", "Space_Borg_Cube]", 77, false,
                   "Borg Cube 77", "Space_Borg_Cube", "Borg Cube 77"},
        EntityCase{"severalTabs", "\t\tProbe", "Probe]", 3, false, "Probe 3", "Probe", "Probe 3"},
        EntityCase{"tabInsideKept", "Sphere\tX", "Sphere]", 5, false, "Sphere\tX 5", "Sphere",
                   "Sphere\tX 5"},
        EntityCase{"onlyTabs", "\t\t", "x]", 9, false, " 9", "x", " 9"},
        EntityCase{"player", "\tJean", "Jean@handle]", 12345, true, "Jean 12345", "Jean@handle",
                   "\tJean"},
        EntityCase{"emptyInternalText", "Mine", "", 0, false, "Mine 0", "", "Mine 0"},
        EntityCase{"oneCharacterInternalText", "Mine", "]", -4, false, "Mine -4", "", "Mine -4"}),
    [](const ::testing::TestParamInfo<EntityCase>& info) { return std::string(info.param.name); });

// Unlike the constructor, setName keeps leading tabs in the rebuilt label, and the internal name
// stays the one made at construction.
TEST(Entity, SetNameRebuildsTheLabelWithoutRemovingTabs)
{
    Entity entity("\tCube", "Cube]", 77, false);
    entity.setName("\tSphere");
    EXPECT_EQ(entity.name(), "\tSphere");
    EXPECT_EQ(entity.label, "\tSphere 77");
    EXPECT_EQ(entity.displayName(), "\tSphere 77");
    EXPECT_EQ(entity.internalName(), "Cube");
}

struct EqualsCase
{
    const char* name;
    std::string otherName;
    std::string otherInternal;
    int otherNumber;
    bool otherPlayer;
    bool equal;
};

class EntityEquals : public ::testing::TestWithParam<EqualsCase>
{
};

// Both directions are checked, so equals must be symmetric for every row.
TEST_P(EntityEquals, ComparesNumberAndInternalNameOnly)
{
    const EqualsCase& c = GetParam();
    const Entity entity("Cube", "Space_Cube]", 77, false);
    const Entity other(c.otherName, c.otherInternal, c.otherNumber, c.otherPlayer);
    EXPECT_EQ(entity.equals(&other), c.equal);
    EXPECT_EQ(other.equals(&entity), c.equal);
}

// Only the number and the internal name count: name and kind may differ, and the final character
// of internalText may too, but "Space_Cub]" yields "Space_Cub", which differs from "Space_Cube",
// so a prefix is not enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, EntityEquals,
    ::testing::Values(EqualsCase{"same", "Cube", "Space_Cube]", 77, false, true},
                      EqualsCase{"otherNameAndKind", "Jean", "Space_Cube]", 77, true, true},
                      // the last character is cut before comparing
                      EqualsCase{"otherLastCharacter", "Cube", "Space_Cube)", 77, false, true},
                      EqualsCase{"otherNumber", "Cube", "Space_Cube]", 78, false, false},
                      EqualsCase{"otherInternalName", "Cube", "Space_Cubf]", 77, false, false},
                      EqualsCase{"prefixInternalName", "Cube", "Space_Cub]", 77, false, false}),
    [](const ::testing::TestParamInfo<EqualsCase>& info) { return std::string(info.param.name); });

TEST(EntityEquals, NullIsNeverEqual)
{
    const Entity entity("Cube", "Space_Cube]", 77, false);
    EXPECT_FALSE(entity.equals(nullptr));
    // An entity equals itself by the same rule.
    EXPECT_TRUE(entity.equals(&entity));
}

// Combat's entity map is keyed by id text, so its size counts keys, not distinct entities.
TEST(EntityEquals, TwoIdTextsTwoEntriesButEqual)
{
    Config config;
    Combat combat(&config);
    // The same number and internal name reached through two different id texts.
    Entity* a = new Entity("Cube", "Space_Cube]", 77, false);
    Entity* b = new Entity("Borg Cube", "Space_Cube]", 77, false);
    combat.entities["C[77 Space_Cube]"] = a;
    combat.entities["C[77 Space_Cube]x"] = b;
    EXPECT_EQ(combat.entities.size(), 2u);
    EXPECT_TRUE(a->equals(b));
}

// Every entity's team pointer names a team that lists it, or is null.
void expectConsistent(const std::vector<Entity*>& all, const std::vector<const Team*>& teams)
{
    for (const Entity* e : all) {
        if (!e->team)
            continue;
        const auto& members = e->team->entities();
        // Membership is by pointer identity, not by Entity::equals.
        EXPECT_NE(std::find(members.begin(), members.end(), e), members.end())
            << e->name() << " points to a team it is not in";
        // The team pointed to must also be one of the teams under test.
        EXPECT_NE(std::find(teams.begin(), teams.end(), e->team), teams.end());
    }
}

// Six entities numbered 0 to 5, even indexes players, all with internal name "e", so they differ
// only by number; owned keeps them alive for the whole test.
class TeamFixture : public ::testing::Test
{
protected:
    TeamFixture()
    {
        for (int i = 0; i < 6; ++i)
            owned.emplace_back(new Entity("E" + std::to_string(i), "e]", i, i % 2 == 0));
        for (auto& e : owned)
            all.push_back(e.get());
    }
    std::vector<std::unique_ptr<Entity>> owned;
    std::vector<Entity*> all;
    Team team1;
    Team team2;
};

TEST_F(TeamFixture, AddKeepsOrderAndSetsTheTeam)
{
    // add appends in call order and sets the entity's team pointer.
    team1.add(all[3]);
    team1.add(all[1]);
    EXPECT_EQ(team1.entities(), (std::vector<Entity*>{all[3], all[1]}));
    EXPECT_EQ(all[3]->team, &team1);
    EXPECT_EQ(all[1]->team, &team1);
    EXPECT_EQ(all[0]->team, nullptr);
}

TEST_F(TeamFixture, EntitiesReturnsACopy)
{
    team1.add(all[0]);
    std::vector<Entity*> copy = team1.entities();
    copy.clear();
    EXPECT_EQ(team1.entities().size(), 1u);
    const Team& constTeam = team1;
    // The non-const entities() hands back a copy, while the const overload returns a reference to
    // the stored list, so its address is stable.
    EXPECT_EQ(&constTeam.entities(), &constTeam.entities()); // the const form is a reference
}

TEST_F(TeamFixture, ClearAndRefillLeavesTeamPointersConsistent)
{
    for (Entity* e : all)
        (e->isPlayer() ? team1 : team2).add(e);
    expectConsistent(all, {&team1, &team2});

    // clear empties the list and nulls the team pointer of every entity it held.
    team1.clear();
    team2.clear();
    EXPECT_TRUE(team1.entities().empty());
    EXPECT_TRUE(team2.entities().empty());
    for (Entity* e : all)
        EXPECT_EQ(e->team, nullptr);

    // refill differently, leaving some entities out
    team2.add(all[0]);
    team1.add(all[1]);
    team1.add(all[2]);
    expectConsistent(all, {&team1, &team2});
    EXPECT_EQ(all[0]->team, &team2);
    EXPECT_EQ(all[3]->team, nullptr);

    // Clearing team1 leaves all[0], which is in team2, untouched.
    team1.clear();
    expectConsistent(all, {&team1, &team2});
    EXPECT_EQ(all[0]->team, &team2);
}

// all[0] sits in both lists but points only to team2; clearing team1 must not null a pointer that
// names another team.
TEST_F(TeamFixture, ClearingAnEarlierTeamKeepsTheLaterOne)
{
    team1.add(all[0]);
    team2.add(all[0]); // last added to team2
    team1.clear();
    EXPECT_EQ(all[0]->team, &team2);
    expectConsistent(all, {&team1, &team2});
}

TEST(Combat, StartsEmptyAndOpen)
{
    Config config;
    const Combat combat(&config);
    EXPECT_EQ(combat.config, &config);
    EXPECT_EQ(combat.name, "Combat");
    EXPECT_TRUE(combat.entities.empty());
    EXPECT_TRUE(combat.hits.empty());
    EXPECT_TRUE(combat.abilityTrees.empty());
    EXPECT_TRUE(combat.lines.empty());
    EXPECT_TRUE(combat.plasmaHits.empty());
    // Both teams are allocated by the constructor and are distinct objects.
    ASSERT_NE(combat.team1, nullptr);
    ASSERT_NE(combat.team2, nullptr);
    EXPECT_NE(combat.team1, combat.team2);
    EXPECT_TRUE(combat.team1->entities().empty());
    // parsed is atomic, so it is read with load.
    EXPECT_FALSE(combat.parsed.load());
    EXPECT_FALSE(combat.mapDetected);
    EXPECT_FALSE(combat.undineGround);
    EXPECT_EQ(combat.borgCount + combat.borgDreadnoughtCount + combat.transwarpCount +
                  combat.commArrayCount + combat.sibrianBossCount + combat.sibrianEliteCount,
              0);
    EXPECT_EQ(combat.linesParsed, 0u);
    EXPECT_EQ(combat.number, 0);
    EXPECT_EQ(combat.startTime.totalTenths(), 0);
    EXPECT_EQ(combat.endTime.totalTenths(), 0);
    // endOffset starts at -1, not 0.
    EXPECT_EQ(combat.endOffset, -1);
    EXPECT_EQ(combat.pendingShieldCount, 0);
}

struct DisplayCase
{
    const char* name;
    std::string combatName;
    int number;
    bool parsed;
    std::string text;
};

class CombatDisplayName : public ::testing::TestWithParam<DisplayCase>
{
};

// displayName appends " " and the number only while parsed is false, even when the number is 0.
TEST_P(CombatDisplayName, NumberedUntilParsed)
{
    const DisplayCase& c = GetParam();
    Config config;
    Combat combat(&config);
    combat.name = c.combatName;
    combat.number = c.number;
    combat.parsed.store(c.parsed);
    EXPECT_EQ(combat.displayName(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CombatDisplayName,
    ::testing::Values(DisplayCase{"unparsedNumbered", "Combat", 3, false, "Combat 3"},
                      DisplayCase{"parsed", "Combat", 3, true, "Combat"},
                      DisplayCase{"unlisted", "Combat", 0, false, "Combat 0"},
                      DisplayCase{"namedParsed", "Infected Space", 12, true, "Infected Space"},
                      DisplayCase{"namedUnparsed", "PvP", 12, false, "PvP 12"}),
    [](const ::testing::TestParamInfo<DisplayCase>& info) { return std::string(info.param.name); });

// Counts destructions to show the combat deletes what it owns, through the
// virtual destructors, and nothing it only borrows.
int g_destroyed = 0;

// Each counted subclass bumps g_destroyed in its destructor; override compiles only if the base
// destructor is virtual.
struct CountedEntity : Entity
{
    CountedEntity() : Entity("E", "e]", 1, false) {}
    ~CountedEntity() override { ++g_destroyed; }
};

struct CountedHit : Hit
{
    ~CountedHit() override { ++g_destroyed; }
};

struct CountedRoot : AbilityComposite
{
    // A level-0 root with no parent, as the combat keeps per entity in abilityTrees.
    explicit CountedRoot(Combat* combat) : AbilityComposite(combat, 0, nullptr) {}
    ~CountedRoot() override { ++g_destroyed; }
};

// Expected count: three entities, three trees and four hits, each reached once; team membership
// and the plasmaHits entry add no destructions.
TEST(Combat, DestroysEverythingItOwns)
{
    g_destroyed = 0;
    Config config;
    {
        Combat* combat = new Combat(&config);
        std::vector<Entity*> entities;
        for (int i = 0; i < 3; ++i) {
            Entity* e = new CountedEntity;
            entities.push_back(e);
            combat->entities["id" + std::to_string(i)] = e;
            combat->abilityTrees[e] = new CountedRoot(combat);
        }
        for (int i = 0; i < 4; ++i)
            combat->hits.push_back(new CountedHit);
        combat->plasmaHits.push_back(combat->hits[1]); // borrowed
        combat->team1->add(entities[0]);
        combat->team2->add(entities[1]);
        // A raw log line is stored only to show the combat's line list does not disturb the count.
        combat->lines.push_back("21:07:15:12:34:56.7::x");
        delete combat; // through the virtual destructor as the parser does
    }
    EXPECT_EQ(g_destroyed, 3 + 3 + 4);
}

} // namespace
