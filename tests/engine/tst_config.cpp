#include "engine/config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
    EXPECT_EQ(c.playerHandle(), "");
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

TEST(Config, SettersStoreValuesUnchanged)
{
    Config c;
    changeEverything(c);
    EXPECT_EQ(c.secondsBetweenCombat(), -2.5f);
    EXPECT_FALSE(c.ignoreWarpCoreBreach());
    EXPECT_TRUE(c.countPetHeal());
    EXPECT_TRUE(c.countGradeUpHeal());
    EXPECT_FALSE(c.sumPets());
    EXPECT_EQ(c.minCombatLines(), -3);
    EXPECT_EQ(c.maxImportSize(), 100000);
    EXPECT_FALSE(c.preloadAllCombats());
    EXPECT_FALSE(c.abilityUseOwnerTime());
    EXPECT_EQ(c.displayNameMode(), 7);
    EXPECT_EQ(c.playerHandle(), "@jean\xc3\xa9");
    EXPECT_TRUE(c.highlightPlayer());
    EXPECT_FALSE(c.abilityAcronyms());
    EXPECT_TRUE(c.detectTeam());
    EXPECT_EQ(c.largeCombatThreshold(), -1);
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
    Config c;
    c.setPlayerHandle("@jean");
    std::string handle = c.playerHandle();
    handle += "x";
    EXPECT_EQ(c.playerHandle(), "@jean");
}

// A subclass that overrides resetDefaults, as the settings store does, must be
// reached through the base interface.
struct Derived : Config
{
    void resetDefaults() override
    {
        Config::resetDefaults();
        ++resets;
    }
    int displayNameMode() const override { return 3; }
    int resets = 0;
};

TEST(Config, AccessorsAreVirtual)
{
    Derived derived;
    Config& base = derived;
    base.setMinCombatLines(5);
    base.resetDefaults();
    EXPECT_EQ(derived.resets, 1);
    EXPECT_EQ(base.minCombatLines(), 20);
    EXPECT_EQ(base.displayNameMode(), 3);
}

} // namespace
