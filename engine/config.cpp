#include "config.h"

Config::Config()
{
    Config::resetDefaults();
}

Config::~Config() = default;

void Config::resetDefaults()
{
    m_secondsBetweenCombat = 90.0f;
    m_ignoreWarpCoreBreach = true;
    m_countPetHeal = false;
    m_countGradeUpHeal = false;
    m_sumPets = true;
    m_detectTeam = false;
    m_largeCombatThreshold = 10000000;
    m_minCombatLines = 20;
    m_maxImportSize = 50;
    m_preloadAllCombats = true;
    m_abilityUseOwnerTime = true;
    m_displayNameMode = 1;
    m_playerHandle.clear();
    m_highlightPlayer = false;
    m_abilityAcronyms = true;
}
