/*
 * Checks the engine settings object: a new Config and one put through resetDefaults must both
 * match expectEngineDefaults, after changeEverything has moved every setting. It also checks that
 * the player handle is stored and handed back by value, so a later change to the caller's string,
 * or to the setting itself, leaves the other side untouched.
 */
#include "engine/config.h"
#include "tests/engine/configdefaults.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace {

// Sets every setting away from its default (outside the dialog's ranges where it has one).
void changeEverything(Config& c)
{
    c.setSecondsBetweenCombat(-2.5f);
    c.setIgnoreWarpCoreBreach(false);
    c.setCountPetHeal(true);
    c.setCountGradeUpHeal(true);
    c.setSumPets(false);
    c.setMinCombatLines(-3);
    c.setMaxImportSize(100000);
    c.setPreloadAllCombats(false);
    c.setAbilityUseOwnerTime(false);
    c.setDisplayNameMode(7);
    c.setPlayerHandle("@jean\xc3\xa9");
    c.setHighlightPlayer(true);
    c.setAbilityAcronyms(false);
    c.setDetectTeam(true);
    c.setLargeCombatThreshold(-1);
}

TEST(Config, NewConfigHasTheDefaults)
{
    const Config config;
    expectEngineDefaults(config);
}

TEST(Config, ResetDefaultsRestoresEverySetting)
{
    Config c;
    changeEverything(c);
    c.resetDefaults();
    expectEngineDefaults(c);
}

TEST(Config, PlayerHandleIsACopy)
{
    static_assert(
        std::is_same<decltype(std::declval<const Config&>().playerHandle()), std::string>::value,
        "the handle is handed out by value");
    Config c;
    std::string handle = "@jean";
    c.setPlayerHandle(handle);
    // Neither the caller's string nor a returned one is the setting itself.
    handle += "x";
    EXPECT_EQ(c.playerHandle(), "@jean");
    // Binding the returned temporary to a const reference keeps it alive. If playerHandle returned
    // a reference to the stored string, the set on the next line would change what returned shows.
    const std::string& returned = c.playerHandle();
    c.setPlayerHandle("@other");
    EXPECT_EQ(returned, "@jean");
    EXPECT_EQ(c.playerHandle(), "@other");
}

} // namespace
