#include "combat.h"

#include "abilitycomposite.h"
#include "entity.h"
#include "hit.h"
#include "team.h"

Combat::Combat(Config* config) : team1(new Team), team2(new Team), name("Combat"), config(config) {}

Combat::~Combat()
{
    for (auto& entry : entities)
        delete entry.second;
    for (auto& entry : abilityTrees)
        delete entry.second;
    for (Hit* hit : hits)
        delete hit;
    delete team1;
    delete team2;
}

std::string Combat::displayName() const
{
    if (parsed.load())
        return name;
    return name + " " + std::to_string(number);
}
