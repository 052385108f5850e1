/*
 * Gives every engine setting its value from Config::Defaults, once on construction and again
 * whenever resetDefaults is called.
 */
#include "config.h"

Config::Config()
{
    // Qualified, so the call binds to Config's own version; while the base is being constructed,
    // no override could run anyway.
    Config::resetDefaults();
}

Config::~Config() = default;

void Config::resetDefaults()
{
    m_secondsBetweenCombat = Defaults::secondsBetweenCombat;
    m_ignoreWarpCoreBreach = Defaults::ignoreWarpCoreBreach;
    m_countPetHeal = Defaults::countPetHeal;
    m_countGradeUpHeal = Defaults::countGradeUpHeal;
    m_sumPets = Defaults::sumPets;
    m_detectTeam = Defaults::detectTeam;
    m_largeCombatThreshold = Defaults::largeCombatThreshold;
    m_minCombatLines = Defaults::minCombatLines;
    m_maxImportSize = Defaults::maxImportSize;
    m_preloadAllCombats = Defaults::preloadAllCombats;
    m_abilityUseOwnerTime = Defaults::abilityUseOwnerTime;
    m_displayNameMode = Defaults::displayNameMode;
    m_playerHandle = Defaults::playerHandle;
    m_highlightPlayer = Defaults::highlightPlayer;
    m_abilityAcronyms = Defaults::abilityAcronyms;
}
