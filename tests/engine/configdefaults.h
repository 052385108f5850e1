#pragma once
// The engine settings' defaults, written out here so that a wrong default in
// the code cannot pass; the engine's and the settings store's tests share them.

#include "engine/config.h"

#include <gtest/gtest.h>

#include <string>

inline void expectEngineDefaults(const Config& c)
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
