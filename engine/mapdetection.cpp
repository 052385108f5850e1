// Map detection: a combat is named after its map from the non-player entities
// that took part. Runs on the thread that parses the combat, under the
// parser's lock (parserlock.h).

#include "parser.h"

#include "combat.h"
#include "entity.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// Plain substring test shared by all rule tests; an empty part always matches, since find of an
// empty string succeeds at position 0.
bool has(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// What a map rule does when it matches.
enum class MapAction {
    // Transwarp through CommArray only count entities and UndineGround only sets a flag, so none
    // of them name the combat and detectMap goes on to the next entity; Name alone names it.
    Transwarp,
    SibrianBoss,
    SibrianElite,
    BorgDreadnought,
    CommArray,
    UndineGround,
    Name,
};

// One entry of the ordered rule list: test receives an entity's internal and display names, action
// says what a match does.
struct MapRule
{
    std::function<bool(const std::string& internal, const std::string& display)> test;
    MapAction action;
    // Read only for MapAction::Name; every rule with another action carries nullptr here.
    const char* name;
};

// Builds a test that matches when any of the parts occurs in the internal name; the display name
// is ignored. The vector is captured by value, so the lambda keeps its own list of literal
// pointers after the braced list is gone.
std::function<bool(const std::string&, const std::string&)>
containsAny(const std::vector<const char*>& parts)
{
    return [parts](const std::string& internal, const std::string&) {
        for (const char* part : parts) {
            if (has(internal, part))
                return true;
        }
        return false;
    };
}

// Exact match on the whole internal name, so a longer name that merely contains the text does not
// match.
std::function<bool(const std::string&, const std::string&)> equalsText(const char* text)
{
    return [text](const std::string& internal, const std::string&) { return internal == text; };
}

// Tests the display name only, for entities told apart by their shown name rather than their
// internal one.
std::function<bool(const std::string&, const std::string&)> displayContains(const char* part)
{
    return [part](const std::string&, const std::string& display) { return has(display, part); };
}

// The ordered rule list: the first rule that matches an entity acts.
const std::vector<MapRule>& mapRules()
{
    // Built once, on first use, and shared by every later call. Order decides the outcome because
    // the first match acts: "Space_Borg_Dreadnought_Raidisode_Sibrian_Initial_Boss" also contains
    // "Borg_Dreadnought_Raidisode", so the exact Sibrian rules must come before that broader rule
    // or the boss would be counted as a dreadnought.
    static const std::vector<MapRule> rules = {
        {containsAny({"Borgraid1_Transwarp"}), MapAction::Transwarp, nullptr},
        {equalsText("Space_Borg_Dreadnought_Raidisode_Sibrian_Initial_Boss"),
         MapAction::SibrianBoss, nullptr},
        {equalsText("Space_Borg_Battleship_Raidisode_Sibrian_Elite_Initial"),
         MapAction::SibrianElite, nullptr},
        {containsAny({"Borg_Dreadnought_Raidisode"}), MapAction::BorgDreadnought, nullptr},
        {containsAny({"Borgraid1_Comm_Array"}), MapAction::CommArray, nullptr},
        {containsAny({"Mission_Beta_Lankal_Destructible_", "Atmo_Elachi_Walker_Dreadnought_Tfo"}),
         MapAction::Name, "To Hell With Honor"},
        {containsAny({"Runabout_Tfo"}), MapAction::Name, "Operation Wolf"},
        {containsAny({"Mirror_Quinn"}), MapAction::Name, "Operation Wolf"},
        {containsAny({"Msn_Luk_Event_Arena_"}), MapAction::Name, "Arena Of Sompek"},
        {containsAny({"Snowman_Q"}), MapAction::Name, "Winter Event"},
        {displayContains("Armek"), MapAction::Name, "Cure Ground"},
        {containsAny({"Borg_Cover_Shield"}), MapAction::Name, "Cure Ground"},
        {displayContains("Tosk"), MapAction::Name, "Khitomer Ground"},
        {containsAny({"Borg_Power_Node"}), MapAction::Name, "Khitomer Ground"},
        {[](const std::string& internal, const std::string& display) {
             // Needs both names: "Ogen" in the display name and "Borg" in the internal one.
             return has(display, "Ogen") && has(internal, "Borg");
         },
         MapAction::Name, "Infected Ground"},
        {containsAny({"Mission_Object_Destructible_Space_Undine_Proto_Planet_Killer_Weak"}),
         MapAction::Name, "Viscous Cycle"},
        {containsAny({"Ground_Bajoran_Ens", "Ground_Undine"}), MapAction::UndineGround, nullptr},
        {containsAny({"Missione_Event_Planetary_Invasion_Rift"}), MapAction::Name,
         "Undine Assault"},
        {containsAny({"Mission_Starbase_Ds9_Mu_Queue"}), MapAction::Name, "Counterpoint"},
        {containsAny({"_Crystalline_Entity"}), MapAction::Name, "Crystalline C."},
        {containsAny({"Borgraid02_Borg_Bop"}), MapAction::Name, "Cure Space"},
        {containsAny({"_Donatra_Borg"}), MapAction::Name, "Khitomer Space"},
        {containsAny({"Ground_Borg_Queen"}), MapAction::Name, "Hive Ground"},
        {containsAny({"_Enterprise_F"}), MapAction::Name, "Hive Space"},
        {containsAny({"_No_Win"}), MapAction::Name, "No Win Scenario"},
        {containsAny({"Mirror_Invasion", "Space_Federation_Dreadnought_2_Mirror"}), MapAction::Name,
         "Mirror Invasion"},
        {containsAny({"Pahvo_Tfo", "Mirror_Dsc_Pahvo_Boss"}), MapAction::Name, "Pahvo Dissension"},
        {containsAny({"Msn_Dsc_Pahvo_Defense_"}), MapAction::Name, "Pervil over Pahvo"},
        {[](const std::string& internal, const std::string&) {
             // Any mirror Federation ground entity except those whose internal name also has
             // "_Dsc".
             return has(internal, "_Mirror") && !has(internal, "_Dsc") &&
                    has(internal, "Ground_Federation_");
         },
         MapAction::Name, "Forged In Fire"},
        {containsAny({"Mission_Dys_Breach_Hard_Point", "Msn_Space_Voth_Shield_Core"}),
         MapAction::Name, "Breach"},
        {containsAny({"Dlt_Vaadwaur_Stf_System_Dreadnought_Boss"}), MapAction::Name,
         "Battle of Korfez"},
        {containsAny({"Mission_Event_Tholian_Invasion_Ext_Boss"}), MapAction::Name,
         "Transdimensional Tactics"},
        {containsAny({"Mission_Event_Tholian_Invasion_Computer_Core"}), MapAction::Name,
         "Self Destructive Tend."},
        {containsAny({"Msn_Dlt_Bluegill_Hunt_Ground_Demolitions_Expert", "Bluegills_Ground_Capt"}),
         MapAction::Name, "Bug Hunt"},
        {containsAny({"Ground_Elachi_Facehugger_Drone_Independent"}), MapAction::Name,
         "Defend Rh'Ihho Station"},
        {displayContains("Disconnected "), MapAction::Name, "Borg Disconnected"},
        {containsAny({"Mission_Space_Elachi", "Event_Elachi_Alert"}), MapAction::Name,
         "Elachi Alert"},
        {containsAny({"Event_Ico_Qonos_Space_Herald_Dreadnaught"}), MapAction::Name,
         "Gateway to Gre'thor"},
        {containsAny({"_Herald_Sphere"}), MapAction::Name, "Herald Sphere"},
        {containsAny({"_Ico_Qonos_Ground_"}), MapAction::Name, "Brotherhood of the Sword"},
        {containsAny({"Space_Klingon_Tos_X3_", "Msn_Tmp_Fed_Outpost_Space_Doomsday_Machine"}),
         MapAction::Name, "Days Of Doom"},
        {containsAny({"_Sphere_Builders_"}), MapAction::Name, "Battle of Procyon V"},
        {containsAny({"Ground_Romulan_Tos"}), MapAction::Name, "Miner Instabilities"},
        {containsAny({"_Hypermass"}), MapAction::Name, "Gravity Kills"},
        {containsAny({"Msn_Tzk_Tzenkethi"}), MapAction::Name, "Tzenkethi Front"},
        {containsAny({"Msn_Cmp_Event_Borg_Chasm"}), MapAction::Name, "Binary Circuit"},
        {containsAny({"Msn_Cmp_Event_Omega_Leonis_System"}), MapAction::Name, "Twin Tribulations"},
        {equalsText("Mission_Space_Federation_Frigate_Kobayashi_Maru_Event"), MapAction::Name,
         "Kobayashi Maru"},
        {containsAny({"Space_Event_Adelphous_Regulator"}), MapAction::Name, "Core Assault"},
        {containsAny({"Object_Destructible_Ground_Huge",
                      "Msn_Object_Destructible_Ground_Phase_3_Advanced",
                      "Groundprop_Tzenkethi_Shuttle"}),
         MapAction::Name, "Dranuur Beach Assault"},
        {containsAny({"Msn_Luk_Colony_Dranuur_Queue_System_Upgradeable_Satellite"}),
         MapAction::Name, "Dranuur Gauntlet"},
        {containsAny({"Ndm_Torad_Space_Civilian_Frigate_Transport_Fleet",
                      "Space_X4_Mine_Tractor_Beam_Cloaked"}),
         MapAction::Name, "Swarm"},
        {containsAny({"Space_Drantzuli_Alpha_Dreadnought_Mothership"}), MapAction::Name,
         "Hur'q Final Assault (Gamma)"},
        {containsAny({"Space_Drantzuli_Alpha_Dreadnought_Starcastle"}), MapAction::Name,
         "Break the Circle (Gamma)"},
        {containsAny({"Ndm_Bz_Gamma_Quadrant_01_Dominion_Orbital_Hab"}), MapAction::Name,
         "Planetary Assault (Gamma)"},
        {containsAny({"Space_Drantzuli_Alpha_Dreadnought_Sinistar"}), MapAction::Name,
         "Sinister Gathering (Gamma)"},
        {containsAny(
             {"Space_Federation_Cruiser_Dsc_Tfo_Evacuation_Ship", "Starbase_Fed_Starbase_1"}),
         MapAction::Name, "Defense of Starbase One"},
        {containsAny({"Space_Klingon_Dreadnought_Dsc_Sarcophagus",
                      "Msn_Dsc_Binary_Stars_Event_Escape_Pod",
                      "Space_Federation_Cruiser_Dsc_Shenzhou"}),
         MapAction::Name, "Battle at the Binary Stars"},
        {containsAny({"Msn_Dsc_Priors_System_Tfo_",
                      "Space_Klingon_Dsc_Mokai_Dreadnought_Priors_World_Tfo"}),
         MapAction::Name, "Operation Riposte"},
        {containsAny({"Mission_Kcw_Rura_Penthe_"}), MapAction::Name, "Best Served Cold"},
        {containsAny({"Msn_Ground_Voth_Capt_Mech_Battlezone_"}), MapAction::Name,
         "Dyson Battlezone"},
        {containsAny({"Kcw_Qonos_Tfo_"}), MapAction::Name, "Remain Klingon"},
        {containsAny({"Halloween_"}), MapAction::Name, "Cat's Tale"},
        {containsAny({"Space_Federation_Mirror_Sci_Reskava_S25_Tfo"}), MapAction::Name,
         "Iuppiter Iratus"},
        {containsAny({"Ground_Vger"}), MapAction::Name, "Storm Chasers"},
    };
    // A reference to the static list, valid for the rest of the program.
    return rules;
}

// Carries out the first matching rule.
void applyMapRules(const Entity* entity, MapCounts& counts, std::string& name)
{
    const std::string& internal = entity->internalName();
    const std::string& display = entity->name();
    // Rules are tried strictly in list order; at most one rule acts per entity.
    for (const MapRule& rule : mapRules()) {
        if (!rule.test(internal, display))
            continue;
        // Counting actions leave name at "Combat", which is what lets the caller's loop continue.
        switch (rule.action) {
        case MapAction::Transwarp:
            ++counts.transwarpCount;
            break;
        case MapAction::SibrianBoss:
            ++counts.sibrianBossCount;
            break;
        case MapAction::SibrianElite:
            ++counts.sibrianEliteCount;
            break;
        case MapAction::BorgDreadnought:
            ++counts.borgDreadnoughtCount;
            break;
        case MapAction::CommArray:
            ++counts.commArrayCount;
            break;
        case MapAction::UndineGround:
            // Only a flag: whether it names the combat "Undine Infiltration" is decided after the
            // loop, and only if no rule named it.
            counts.undineGround = true;
            break;
        case MapAction::Name:
            // Any name other than "Combat" ends detectMap's loop at this entity.
            name = rule.name;
            break;
        }
        // Returns after the first match whatever the action, so an entity that matches a counting
        // rule is never tested against later naming rules.
        return;
    }
}

} // namespace

void Parser::detectMap(Combat* combat)
{
    // Same detection with no callback between entities.
    detectMap(combat, nullptr);
}

// betweenEntities runs after each non-player entity that did not name the combat; it is skipped
// for players and for the entity that names it, because the loop breaks first.
void Parser::detectMap(Combat* combat, const std::function<void()>& betweenEntities)
{
    // Every run judges the combat as it is now, from nothing, as one run over
    // all of its lines does: a combat that grows may bring an entity that
    // sorts before the one that named it, a second conduit, or a new name of
    // an entity. "PvP", team assignment's name for a fight without a map, is
    // replaced as well. The combat changes only at the end, so that a view
    // that looks between entities sees the last run's name.
    MapCounts counts;
    // "Combat" stands for "no map yet": the loop, the undine branch and mapDetected all compare
    // against it.
    std::string name = "Combat";
    // Entities are visited in the container's order, so which naming rule wins can depend on which
    // entity comes first.
    for (const auto& entry : combat->entities) {
        const Entity* entity = entry.second;
        // Players are neither counted nor tested against rules.
        if (entity->isPlayer())
            continue;
        // Counted before the rules run, so the entity that names the combat still adds to
        // borgCount. Sibrian bosses and elites contain "Borg_" too, but they are not counted as
        // dreadnoughts.
        if (entity->internalName().find("Borg_") != std::string::npos)
            ++counts.borgCount;
        applyMapRules(entity, counts, name);
        // Entities after the naming one are never counted, so the counts reflect only the entities
        // seen up to here.
        if (name != "Combat")
            break;
        if (betweenEntities)
            betweenEntities();
    }

    // The later branches run even when a rule already named the combat, so the counts can replace
    // a rule's name. For example, two transwarp entities yield "Khitomer Space" whatever was
    // named.
    if (counts.undineGround && name == "Combat") {
        name = "Undine Infiltration";
    } else if ((counts.borgCount == counts.borgDreadnoughtCount && counts.borgCount > 0) ||
               counts.transwarpCount > 1 || counts.commArrayCount > 3) {
        // Reached when every Borg entity counted is a raid dreadnought (3 "Borg_" entities, all
        // dreadnoughts: 3 == 3 > 0), when there is more than one transwarp, or when there are more
        // than three comm arrays.
        name = "Khitomer Space";
    } else if (counts.transwarpCount == 1 || counts.commArrayCount > 0) {
        // With exactly one transwarp, or one to three comm arrays: a boss count of 1 with 2 elites
        // gives "Infected Space Elite", and none of either gives "Infected Space". Any other mix,
        // such as 1 boss with 1 elite, leaves the name as it was.
        if (counts.sibrianBossCount == 1 && counts.sibrianEliteCount == 2)
            name = "Infected Space Elite";
        else if (counts.sibrianBossCount == 0 && counts.sibrianEliteCount == 0)
            name = "Infected Space";
    }

    // Overwrites the combat's MapCounts part as a whole, so counts from an earlier run never carry
    // over.
    static_cast<MapCounts&>(*combat) = counts;
    combat->name = name;
    // True exactly when some rule or count produced a name other than "Combat".
    combat->mapDetected = name != "Combat";
}
