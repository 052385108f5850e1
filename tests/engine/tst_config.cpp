#include "engine/config.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void expectDefaults(const Config& c)
{
    using D = Config::Defaults;
    EXPECT_EQ(c.secondsBetweenCombat(), D::secondsBetweenCombat);
    EXPECT_EQ(c.ignoreWarpCoreBreach(), D::ignoreWarpCoreBreach);
    EXPECT_EQ(c.countPetHeal(), D::countPetHeal);
    EXPECT_EQ(c.countGradeUpHeal(), D::countGradeUpHeal);
    EXPECT_EQ(c.sumPets(), D::sumPets);
    EXPECT_EQ(c.detectTeam(), D::detectTeam);
    EXPECT_EQ(c.largeCombatThreshold(), D::largeCombatThreshold);
    EXPECT_EQ(c.minCombatLines(), D::minCombatLines);
    EXPECT_EQ(c.maxImportSize(), D::maxImportSize);
    EXPECT_EQ(c.preloadAllCombats(), D::preloadAllCombats);
    EXPECT_EQ(c.abilityUseOwnerTime(), D::abilityUseOwnerTime);
    EXPECT_EQ(c.displayNameMode(), D::displayNameMode);
    EXPECT_EQ(c.playerHandle(), D::playerHandle);
    EXPECT_EQ(c.highlightPlayer(), D::highlightPlayer);
    EXPECT_EQ(c.abilityAcronyms(), D::abilityAcronyms);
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
    Config c;
    c.setPlayerHandle("@jean");
    std::string handle = c.playerHandle();
    handle += "x";
    EXPECT_EQ(c.playerHandle(), "@jean");
}

} // namespace
