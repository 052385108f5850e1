#pragma once
// The engine's view of the user's settings: the values that decide how a log is
// cut into combats, which hits count and how trees and players are named. It
// has no persistence (ClientConfig adds that) and no Qt types.
//
// Settings are written on the GUI thread and read by the log reader's worker
// at the same time, so every scalar is an atomic; playerHandle is read and
// written on the GUI thread only.

#include <atomic>
#include <string>

class Config
{
public:
    // Every engine setting's default, written here only: the constructor,
    // resetDefaults, the settings store's key table and the tests read it.
    struct Defaults
    {
        static constexpr float secondsBetweenCombat = 90.0f;
        static constexpr bool ignoreWarpCoreBreach = true;
        static constexpr bool countPetHeal = false;
        static constexpr bool countGradeUpHeal = false;
        static constexpr bool sumPets = true;
        static constexpr bool detectTeam = false;
        static constexpr int largeCombatThreshold = 10000000;
        static constexpr int minCombatLines = 20;
        static constexpr int maxImportSize = 50;
        static constexpr bool preloadAllCombats = true;
        static constexpr bool abilityUseOwnerTime = true;
        static constexpr int displayNameMode = 1;
        static constexpr const char* playerHandle = "";
        static constexpr bool highlightPlayer = false;
        static constexpr bool abilityAcronyms = true;
    };

    Config();
    virtual ~Config();

    // Whether a pause between combats can cut a log: at least one second, as the
    // reader counts it in whole seconds, and small enough for a stamp's seconds.
    // Where one cannot, the default is used instead.
    static bool usableCombatGap(float seconds) { return seconds >= 1.0f && seconds < 9.0e18f; }

    virtual float secondsBetweenCombat() const
    {
        return m_secondsBetweenCombat.load(std::memory_order_relaxed);
    }
    virtual bool ignoreWarpCoreBreach() const
    {
        return m_ignoreWarpCoreBreach.load(std::memory_order_relaxed);
    }
    virtual bool countPetHeal() const { return m_countPetHeal.load(std::memory_order_relaxed); }
    virtual bool countGradeUpHeal() const
    {
        return m_countGradeUpHeal.load(std::memory_order_relaxed);
    }
    virtual bool sumPets() const { return m_sumPets.load(std::memory_order_relaxed); }
    virtual int minCombatLines() const { return m_minCombatLines.load(std::memory_order_relaxed); }
    virtual int maxImportSize() const { return m_maxImportSize.load(std::memory_order_relaxed); }
    virtual bool preloadAllCombats() const
    {
        return m_preloadAllCombats.load(std::memory_order_relaxed);
    }
    virtual bool abilityUseOwnerTime() const
    {
        return m_abilityUseOwnerTime.load(std::memory_order_relaxed);
    }
    virtual int displayNameMode() const
    {
        return m_displayNameMode.load(std::memory_order_relaxed);
    }
    virtual std::string playerHandle() const { return m_playerHandle; }
    virtual bool highlightPlayer() const
    {
        return m_highlightPlayer.load(std::memory_order_relaxed);
    }
    virtual bool abilityAcronyms() const
    {
        return m_abilityAcronyms.load(std::memory_order_relaxed);
    }
    virtual bool detectTeam() const { return m_detectTeam.load(std::memory_order_relaxed); }
    virtual int largeCombatThreshold() const
    {
        return m_largeCombatThreshold.load(std::memory_order_relaxed);
    }

    virtual void resetDefaults();

    virtual void setSecondsBetweenCombat(float v)
    {
        m_secondsBetweenCombat.store(v, std::memory_order_relaxed);
    }
    virtual void setIgnoreWarpCoreBreach(bool v)
    {
        m_ignoreWarpCoreBreach.store(v, std::memory_order_relaxed);
    }
    virtual void setCountPetHeal(bool v) { m_countPetHeal.store(v, std::memory_order_relaxed); }
    virtual void setCountGradeUpHeal(bool v)
    {
        m_countGradeUpHeal.store(v, std::memory_order_relaxed);
    }
    virtual void setSumPets(bool v) { m_sumPets.store(v, std::memory_order_relaxed); }
    virtual void setMinCombatLines(int v) { m_minCombatLines.store(v, std::memory_order_relaxed); }
    virtual void setMaxImportSize(int v) { m_maxImportSize.store(v, std::memory_order_relaxed); }
    virtual void setPreloadAllCombats(bool v)
    {
        m_preloadAllCombats.store(v, std::memory_order_relaxed);
    }
    virtual void setAbilityUseOwnerTime(bool v)
    {
        m_abilityUseOwnerTime.store(v, std::memory_order_relaxed);
    }
    virtual void setDisplayNameMode(int v)
    {
        m_displayNameMode.store(v, std::memory_order_relaxed);
    }
    virtual void setPlayerHandle(const std::string& v) { m_playerHandle = v; }
    virtual void setHighlightPlayer(bool v)
    {
        m_highlightPlayer.store(v, std::memory_order_relaxed);
    }
    virtual void setAbilityAcronyms(bool v)
    {
        m_abilityAcronyms.store(v, std::memory_order_relaxed);
    }
    virtual void setDetectTeam(bool v) { m_detectTeam.store(v, std::memory_order_relaxed); }
    virtual void setLargeCombatThreshold(int v)
    {
        m_largeCombatThreshold.store(v, std::memory_order_relaxed);
    }

private:
    std::atomic<float> m_secondsBetweenCombat;
    std::atomic<bool> m_ignoreWarpCoreBreach;
    std::atomic<bool> m_countPetHeal;
    std::atomic<bool> m_countGradeUpHeal;
    std::atomic<bool> m_sumPets;
    std::atomic<bool> m_detectTeam;
    std::atomic<int> m_largeCombatThreshold;
    std::atomic<int> m_minCombatLines;
    std::atomic<int> m_maxImportSize;
    std::atomic<bool> m_preloadAllCombats;
    std::atomic<bool> m_abilityUseOwnerTime;
    std::atomic<int> m_displayNameMode;
    std::string m_playerHandle;
    std::atomic<bool> m_highlightPlayer;
    std::atomic<bool> m_abilityAcronyms;
};
