#pragma once
// Entities and hits made by hand for the tests of the combat model, the
// statistics trees, the accounting, the summary and the formulas. The combat
// owns everything made here, as it owns what the line parser makes.

#include "engine/combat.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/mtime.h"

#include <cstdint>
#include <string>

namespace combattest {

// An entity of the combat under its id text. internalText is what follows the
// id text's first blank, as the line parser takes it (Entity drops its last
// character).
inline Entity* entity(Combat& combat, const std::string& idText, const std::string& name,
                      int number, bool isPlayer, const std::string& internalText)
{
    auto* e = new Entity(name, internalText, number, isPlayer);
    combat.entities[idText] = e;
    return e;
}

// The same, with the internal text taken from the id text itself
// ("P[1@2 Alice@alice]" gives "Alice@alice").
inline Entity* entity(Combat& combat, const std::string& idText, const std::string& name,
                      int number, bool isPlayer)
{
    const std::size_t blank = idText.find(' ');
    return entity(combat, idText, name, number, isPlayer,
                  blank == std::string::npos ? idText : idText.substr(blank + 1));
}

// What a hit is made of; everything not given is left as a new hit has it,
// except the type "Phaser" and the hit being complete.
struct HitFields
{
    Entity* owner = nullptr;
    Entity* target = nullptr;
    Entity* source = nullptr;
    std::string abilityId = "Pn.Abc1";
    std::string abilityName = "Phaser Beam";
    double shield = 0;
    double shieldBase = 0;
    double hull = 0;
    double hullBase = 0;
    std::uint16_t flags = 0;
    MTime time;
};

// A complete hit appended to the combat's hits; nothing is applied or routed.
inline Hit* hit(Combat& combat, const HitFields& fields)
{
    auto* h = new Hit;
    h->time = fields.time;
    h->owner = fields.owner;
    h->source = fields.source;
    h->target = fields.target;
    h->abilityId = fields.abilityId;
    h->abilityName = fields.abilityName;
    h->type = "Phaser";
    h->flags = fields.flags;
    h->shieldMagnitude = fields.shield;
    h->shieldBaseMagnitude = fields.shieldBase;
    h->hullMagnitude = fields.hull;
    h->hullBaseMagnitude = fields.hullBase;
    h->complete = 1;
    combat.hits.push_back(h);
    return h;
}

} // namespace combattest
