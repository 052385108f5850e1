// Map detection on hand-made entities: every naming rule, the walk order, the
// raid counters, and counting each entity once when a combat grows.

#include "combattesthelpers.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fixture holding a parser that is only used for its detectMap call and a combat that detectMap
// names; both read the one config, and no test here asks the parser to read its file.
class MapDetection : public ::testing::Test
{
protected:
    // Members are built in declaration order, so config exists before parser and combat take its
    // address; moving config below them would hand both a pointer to a Config not yet constructed.
    MapDetection() : parser("unused.log", &config), combat(&config) {}

    // A non-player entity under an id text that sorts by the given number.
    Entity* npc(int number, const std::string& internal, const std::string& name = "Ship")
    {
        // The id text is "C[", the number zero-padded to six digits, then a blank, so id order
        // follows the number: npc(3, "Halloween_Cat") gives "C[000003 Halloween_Cat]", which sorts
        // before the "C[000007 ..." of npc(7, ...).
        char id[64];
        std::snprintf(id, sizeof id, "C[%06d ", number);
        // The false flag, against the true in playerEntity, is what sets these entities apart from
        // players in the walk.
        return combattest::entity(combat, id + internal + "]", name, number, false);
    }
    void playerEntity(const std::string& name)
    {
        // The name fills both the display name and the internal part of "P[1 name]", so a player
        // can carry a text that would match a rule.
        combattest::entity(combat, "P[1 " + name + "]", name, 1, true, "X]");
    }

    Config config;
    Parser parser;
    Combat combat;
};

// One naming rule: the internal text that goes into the id, the display name, and the combat name
// the rule must give.
struct RuleCase
{
    const char* internal;
    const char* display;
    const char* map;
};

// Lets a failing parameter print as "internal / display -> map" rather than as raw bytes.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.internal << " / " << c.display << " -> " << c.map;
}

class NamingRule : public MapDetection, public ::testing::WithParamInterface<RuleCase>
{
};

// A combat with a single non-player must take the rule's name and be marked as detected.
TEST_P(NamingRule, NamesTheCombat)
{
    const RuleCase& c = GetParam();
    npc(1, c.internal, c.display);
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, c.map);
    EXPECT_TRUE(combat.mapDetected);
}

// Every text of every naming rule, embedded in a longer internal name where
// the rule is a plain substring test.
INSTANTIATE_TEST_SUITE_P(
    Rules, NamingRule,
    ::testing::Values(
        RuleCase{"X_Mission_Beta_Lankal_Destructible_A", "S", "To Hell With Honor"},
        RuleCase{"Atmo_Elachi_Walker_Dreadnought_Tfo", "S", "To Hell With Honor"},
        RuleCase{"Ground_Runabout_Tfo_1", "S", "Operation Wolf"},
        RuleCase{"Mirror_Quinn", "S", "Operation Wolf"},
        RuleCase{"Msn_Luk_Event_Arena_Boss", "S", "Arena Of Sompek"},
        RuleCase{"Event_Snowman_Q", "S", "Winter Event"},
        RuleCase{"Anything", "Captain Armek", "Cure Ground"},
        RuleCase{"Borg_Cover_Shield", "S", "Cure Ground"},
        RuleCase{"Anything", "Tosk Hunter", "Khitomer Ground"},
        RuleCase{"Borg_Power_Node", "S", "Khitomer Ground"},
        RuleCase{"Ground_Borg_Drone", "Ogen", "Infected Ground"},
        RuleCase{"Mission_Object_Destructible_Space_Undine_Proto_Planet_Killer_Weak", "S",
                 "Viscous Cycle"},
        RuleCase{"Missione_Event_Planetary_Invasion_Rift", "S", "Undine Assault"},
        RuleCase{"Mission_Starbase_Ds9_Mu_Queue", "S", "Counterpoint"},
        RuleCase{"Space_Crystalline_Entity_Boss", "S", "Crystalline C."},
        RuleCase{"Borgraid02_Borg_Bop", "S", "Cure Space"},
        RuleCase{"Space_Romulan_Donatra_Borg_Ally", "S", "Khitomer Space"},
        RuleCase{"Ground_Borg_Queen", "S", "Hive Ground"},
        RuleCase{"Space_Borg_Queen_Enterprise_F_Ally", "S", "Hive Space"},
        RuleCase{"Space_No_Win", "S", "No Win Scenario"},
        RuleCase{"Mirror_Invasion", "S", "Mirror Invasion"},
        RuleCase{"Space_Federation_Dreadnought_2_Mirror", "S", "Mirror Invasion"},
        RuleCase{"Pahvo_Tfo", "S", "Pahvo Dissension"},
        RuleCase{"Mirror_Dsc_Pahvo_Boss", "S", "Pahvo Dissension"},
        RuleCase{"Msn_Dsc_Pahvo_Defense_A", "S", "Pervil over Pahvo"},
        RuleCase{"Ground_Federation_Officer_Mirror", "S", "Forged In Fire"},
        RuleCase{"Mission_Dys_Breach_Hard_Point", "S", "Breach"},
        RuleCase{"Msn_Space_Voth_Shield_Core", "S", "Breach"},
        RuleCase{"Dlt_Vaadwaur_Stf_System_Dreadnought_Boss", "S", "Battle of Korfez"},
        RuleCase{"Mission_Event_Tholian_Invasion_Ext_Boss", "S", "Transdimensional Tactics"},
        RuleCase{"Mission_Event_Tholian_Invasion_Computer_Core", "S", "Self Destructive Tend."},
        RuleCase{"Msn_Dlt_Bluegill_Hunt_Ground_Demolitions_Expert", "S", "Bug Hunt"},
        RuleCase{"Bluegills_Ground_Capt", "S", "Bug Hunt"},
        RuleCase{"Ground_Elachi_Facehugger_Drone_Independent", "S", "Defend Rh'Ihho Station"},
        RuleCase{"Anything", "Disconnected Drone", "Borg Disconnected"},
        RuleCase{"Mission_Space_Elachi_Frigate", "S", "Elachi Alert"},
        RuleCase{"Event_Elachi_Alert", "S", "Elachi Alert"},
        RuleCase{"Event_Ico_Qonos_Space_Herald_Dreadnaught", "S", "Gateway to Gre'thor"},
        RuleCase{"Space_Herald_Sphere", "S", "Herald Sphere"},
        RuleCase{"Msn_Ico_Qonos_Ground_Herald", "S", "Brotherhood of the Sword"},
        RuleCase{"Space_Klingon_Tos_X3_Cruiser", "S", "Days Of Doom"},
        RuleCase{"Msn_Tmp_Fed_Outpost_Space_Doomsday_Machine", "S", "Days Of Doom"},
        RuleCase{"Space_Sphere_Builders_Ship", "S", "Battle of Procyon V"},
        RuleCase{"Ground_Romulan_Tos", "S", "Miner Instabilities"},
        RuleCase{"Space_Hypermass", "S", "Gravity Kills"},
        RuleCase{"Msn_Tzk_Tzenkethi", "S", "Tzenkethi Front"},
        RuleCase{"Msn_Cmp_Event_Borg_Chasm", "S", "Binary Circuit"},
        RuleCase{"Msn_Cmp_Event_Omega_Leonis_System", "S", "Twin Tribulations"},
        RuleCase{"Mission_Space_Federation_Frigate_Kobayashi_Maru_Event", "S", "Kobayashi Maru"},
        RuleCase{"Space_Event_Adelphous_Regulator", "S", "Core Assault"},
        RuleCase{"Object_Destructible_Ground_Huge", "S", "Dranuur Beach Assault"},
        RuleCase{"Msn_Object_Destructible_Ground_Phase_3_Advanced", "S", "Dranuur Beach Assault"},
        RuleCase{"Groundprop_Tzenkethi_Shuttle", "S", "Dranuur Beach Assault"},
        RuleCase{"Msn_Luk_Colony_Dranuur_Queue_System_Upgradeable_Satellite", "S",
                 "Dranuur Gauntlet"},
        RuleCase{"Ndm_Torad_Space_Civilian_Frigate_Transport_Fleet", "S", "Swarm"},
        RuleCase{"Space_X4_Mine_Tractor_Beam_Cloaked", "S", "Swarm"},
        RuleCase{"Space_Drantzuli_Alpha_Dreadnought_Mothership", "S",
                 "Hur'q Final Assault (Gamma)"},
        RuleCase{"Space_Drantzuli_Alpha_Dreadnought_Starcastle", "S", "Break the Circle (Gamma)"},
        RuleCase{"Ndm_Bz_Gamma_Quadrant_01_Dominion_Orbital_Hab", "S", "Planetary Assault (Gamma)"},
        RuleCase{"Space_Drantzuli_Alpha_Dreadnought_Sinistar", "S", "Sinister Gathering (Gamma)"},
        RuleCase{"Space_Federation_Cruiser_Dsc_Tfo_Evacuation_Ship", "S",
                 "Defense of Starbase One"},
        RuleCase{"Starbase_Fed_Starbase_1", "S", "Defense of Starbase One"},
        RuleCase{"Space_Klingon_Dreadnought_Dsc_Sarcophagus", "S", "Battle at the Binary Stars"},
        RuleCase{"Msn_Dsc_Binary_Stars_Event_Escape_Pod", "S", "Battle at the Binary Stars"},
        RuleCase{"Space_Federation_Cruiser_Dsc_Shenzhou", "S", "Battle at the Binary Stars"},
        RuleCase{"Msn_Dsc_Priors_System_Tfo_Ship", "S", "Operation Riposte"},
        RuleCase{"Space_Klingon_Dsc_Mokai_Dreadnought_Priors_World_Tfo", "S", "Operation Riposte"},
        RuleCase{"Mission_Kcw_Rura_Penthe_Guard", "S", "Best Served Cold"},
        RuleCase{"Msn_Ground_Voth_Capt_Mech_Battlezone_A", "S", "Dyson Battlezone"},
        RuleCase{"Kcw_Qonos_Tfo_Ship", "S", "Remain Klingon"},
        RuleCase{"Halloween_Cat", "S", "Cat's Tale"},
        RuleCase{"Space_Federation_Mirror_Sci_Reskava_S25_Tfo", "S", "Iuppiter Iratus"},
        RuleCase{"Ground_Vger_Probe", "S", "Storm Chasers"}));

// No map field is needed, because every near miss must leave the combat with its default name.
struct NoMatchCase
{
    const char* internal;
    const char* display;
};

void PrintTo(const NoMatchCase& c, std::ostream* os)
{
    *os << c.internal << " / " << c.display;
}

class NoRule : public MapDetection, public ::testing::WithParamInterface<NoMatchCase>
{
};

// "Combat" is the name a combat keeps when no rule and no raid count matches.
TEST_P(NoRule, LeavesTheCombatUnnamed)
{
    npc(1, GetParam().internal, GetParam().display);
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Combat");
    EXPECT_FALSE(combat.mapDetected);
}

// Near misses: case matters, equals is a whole-name test, the combined tests need both parts.
INSTANTIATE_TEST_SUITE_P(
    NearMisses, NoRule,
    ::testing::Values(NoMatchCase{"Space_Jemhadar_Attack_Ship", "Attack Ship"},
                      NoMatchCase{"ground_vger_probe", "S"},
                      NoMatchCase{"Mission_Space_Federation_Frigate_Kobayashi_Maru_Event_2", "S"},
                      NoMatchCase{"Ground_Drone", "Ogen"}, // Ogen without Borg
                      NoMatchCase{"Ground_Federation_Dsc_Mirror", "S"},
                      NoMatchCase{"Ground_Federation_Officer", "S"},
                      NoMatchCase{"Anything", "Disconnected"}, // no trailing blank
                      NoMatchCase{"Armek", "S"}));             // display-name rule

// A combat left unrecognised is not settled: a later detectMap call walks it again, so a
// non-player added afterwards can still name it.
TEST_F(MapDetection, PlayersAloneStayUnrecognisedAndAreTestedAgain)
{
    // This text matches the "Counterpoint" rule, yet a player entity gives no name.
    playerEntity("Mission_Starbase_Ds9_Mu_Queue"); // players are passed over
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Combat");
    EXPECT_FALSE(combat.mapDetected);
    npc(5, "Space_Hypermass");
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Gravity Kills");
}

// The walk goes by id order, not by the order the entities were added, and takes the first entity
// that any rule names.
TEST_F(MapDetection, WalkStopsAtTheFirstNamedEntityInIdOrder)
{
    npc(7, "Space_Hypermass");
    // Added second, but "C[000003" sorts before "C[000007", so this entity is reached first and
    // Cat's Tale wins although Space_Hypermass would also match.
    npc(3, "Halloween_Cat");
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Cat's Tale");
}

// Case name used as the test's suffix, the internal names of its entities, and the expected map,
// where "Combat" means no map.
struct RaidCase
{
    const char* name;
    std::vector<const char*> internals;
    const char* map;
};

void PrintTo(const RaidCase& c, std::ostream* os)
{
    *os << c.name;
}

class RaidRules : public MapDetection, public ::testing::WithParamInterface<RaidCase>
{
};

TEST_P(RaidRules, CountEntities)
{
    // Entities are numbered 1, 2, 3 in list order, so the walk also meets them in that order.
    int n = 1;
    for (const char* internal : GetParam().internals)
        npc(n++, internal);
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, GetParam().map);
    // A combat counts as detected just when the expected name is not the default "Combat".
    EXPECT_EQ(combat.mapDetected, std::string(GetParam().map) != "Combat");
}

// Internal names the raid counters look for; they are shared with the growing-combat test below.
const char* const kTranswarp = "Space_Borg_Cube_Borgraid1_Transwarp_Conduit";
const char* const kBoss = "Space_Borg_Dreadnought_Raidisode_Sibrian_Initial_Boss";
const char* const kElite = "Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial";
const char* const kDread = "Space_Borg_Dreadnought_Raidisode_Attack";
const char* const kComm = "Space_Borgraid1_Comm_Array";

// The counts decide, not single entities: three kDread name the combat while two kDread with a
// plain Borg cube do not, one transwarp gives Infected Space but two give Khitomer Space, and a
// boss needs two elites, one elite leaving "Combat".
INSTANTIATE_TEST_SUITE_P(
    Cases, RaidRules,
    ::testing::Values(
        RaidCase{"threeDreadnoughtsOnlyBorg", {kDread, kDread, kDread}, "Khitomer Space"},
        RaidCase{"dreadnoughtsAndOtherBorg", {kDread, kDread, "Space_Borg_Cube"}, "Combat"},
        RaidCase{"oneTranswarp", {kTranswarp, "Space_Borg_Sphere"}, "Infected Space"},
        RaidCase{"twoTranswarps", {kTranswarp, kTranswarp}, "Khitomer Space"},
        RaidCase{"elite", {kTranswarp, kBoss, kElite, kElite}, "Infected Space Elite"},
        RaidCase{"bossAndOneElite", {kTranswarp, kBoss, kElite}, "Combat"},
        RaidCase{"oneCommArray", {kComm}, "Infected Space"},
        RaidCase{"fourCommArrays", {kComm, kComm, kComm, kComm}, "Khitomer Space"},
        // The raid counts replace a name that the walk found.
        RaidCase{
            "raidReplacesWalkName", {kTranswarp, kTranswarp, "Space_Hypermass"}, "Khitomer Space"},
        RaidCase{"undineAlone", {"Ground_Undine_Soldier"}, "Undine Infiltration"},
        RaidCase{"undineWithMap", {"Ground_Bajoran_Ens", "Space_Hypermass"}, "Gravity Kills"}),
    [](const ::testing::TestParamInfo<RaidCase>& info) { return std::string(info.param.name); });

// detectMap runs on the same combat as it grows, so the counters must add only entities not seen
// by an earlier call.
TEST_F(MapDetection, GrowingCombatCountsEachEntityOnce)
{
    // An elite fight whose second elite only shows up in a later parse.
    npc(1, kTranswarp);
    npc(2, kBoss);
    npc(3, kElite);
    // Three entities, one elite short of the elite raid, so the combat is still unnamed.
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Combat");
    // Were the walk to count every entity on each call, transwarpCount would be 2 here.
    parser.detectMap(&combat); // a parse that brought no new entity
    EXPECT_EQ(combat.transwarpCount, 1);
    // The second elite arrives only now; with it the boss-plus-two-elites count is met.
    npc(4, kElite);
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Infected Space Elite");
    EXPECT_EQ(combat.transwarpCount, 1);
    EXPECT_EQ(combat.sibrianBossCount, 1);
    EXPECT_EQ(combat.sibrianEliteCount, 2);
    // All four entities are Borg, each counted once across the three calls, not 3 + 3 + 4.
    EXPECT_EQ(combat.borgCount, 4);
}

// A combat already named "PvP" is not a map: detectMap drops that name when nothing matches, and a
// matching entity still replaces it.
TEST_F(MapDetection, PlayerVersusPlayerNameIsNoMap)
{
    // Preset as a combat named before detection would be.
    combat.name = "PvP";
    npc(1, "Pet_Space_Scorpion_Fighter_3");
    parser.detectMap(&combat);
    // With no rule matching the pet, the "PvP" name is reset to the default.
    EXPECT_EQ(combat.name, "Combat");
    EXPECT_FALSE(combat.mapDetected);
    // Named "PvP" again, so the next call starts from that name and not from the reset one.
    combat.name = "PvP";
    npc(2, "Space_Hypermass");
    parser.detectMap(&combat);
    EXPECT_EQ(combat.name, "Gravity Kills");
    EXPECT_TRUE(combat.mapDetected);
}

} // namespace
