#pragma once
// One actor of a combat: a player, a pet, a non-player ship or object, as
// named by one id text of the log. It records who it hit and healed, the
// player-versus-player figures that team assignment reads, its deaths and its
// first and last activity. It computes nothing itself; the hit accounting
// fills it.

#include "mtime.h"
#include "namedobject.h"

#include <map>
#include <set>
#include <string>

class Team;

class Entity : public NamedObject
{
public:
    Entity(const std::string& name, const std::string& internalText, int number, bool isPlayer);
    ~Entity() override;

    const std::string& name() const override { return m_name; }
    const std::string& internalName() const override { return m_internalName; }

    // Players show their character name, everyone else "name number".
    const std::string& displayName() const { return kind != 0 ? m_name : label; }
    bool isPlayer() const { return kind == 1; }
    bool isNonPlayer() const { return kind == 0; }
    // Same number and internal name; the name and kind are not compared.
    bool equals(const Entity* other) const;
    // The order in which the engine visits entities wherever it must not
    // depend on where they lie in memory: internal name, then number, then name.
    static bool inNameOrder(const Entity* a, const Entity* b);
    void setName(const std::string& name);

    const MTime& startTime() const { return m_startTime; }
    const MTime& endTime() const { return m_endTime; }
    void setStartTime(const MTime& time) { m_startTime = time; }
    void setEndTime(const MTime& time) { m_endTime = time; }

    std::set<Entity*> healedBy;
    std::set<Entity*> damagedBy;
    std::set<Entity*> healed;
    std::set<Entity*> damaged;
    std::map<Entity*, int> pvpHealsReceived;
    std::map<Entity*, int> pvpDamageTaken;
    std::map<Entity*, int> pvpHealsGiven;
    std::map<Entity*, int> pvpDamageDealt;
    int damageTakenFromPlayers = 0;
    int damageDealtToPlayers = 0;
    int deaths = 0;
    int activitySeen = 0;
    Team* team = nullptr;

private:
    std::string m_name;

public:
    std::string label;

private:
    std::string m_internalName;

public:
    int number;
    int kind;

private:
    MTime m_startTime;
    MTime m_endTime;
};
