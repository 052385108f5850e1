#include "engine/config.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

namespace {

// The engine settings' defaults, written out here so that a wrong default in
// the code cannot pass.
void expectDefaults(const Config& c)
{
    EXPECT_EQ(c.secondsBetweenCombat(), 90.0f);
    EXPECT_TRUE(c.ignoreWarpCoreBreach());
    EXPECT_FALSE(c.countPetHeal());
    EXPECT_FALSE(c.countGradeUpHeal());
    EXPECT_TRUE(c.sumPets());
    EXPECT_FALSE(c.detectTeam());
    EXPECT_EQ(c.largeCombatThreshold(), 10000000);
    EXPECT_EQ(c.minCombatLines(), 20);
    EXPECT_EQ(c.maxImportSize(), 50);
    EXPECT_TRUE(c.preloadAllCombats());
    EXPECT_TRUE(c.abilityUseOwnerTime());
    EXPECT_EQ(c.displayNameMode(), 1);
    EXPECT_EQ(c.playerHandle(), std::string());
    EXPECT_FALSE(c.highlightPlayer());
    EXPECT_TRUE(c.abilityAcronyms());
}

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
    expectDefaults(config);
}

TEST(Config, ResetDefaultsRestoresEverySetting)
{
    Config c;
    changeEverything(c);
    c.resetDefaults();
    expectDefaults(c);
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
    const std::string& returned = c.playerHandle();
    c.setPlayerHandle("@other");
    EXPECT_EQ(returned, "@jean");
    EXPECT_EQ(c.playerHandle(), "@other");
}

} // namespace
