#pragma once
// A small combat built by hand, hit by hit, each hit applied by the engine's
// own hit accounting (Parser::handleHit): activity times, one tree per entity
// with the four category nodes, each hit routed into a category node of its
// owner and of its target.
//
//   P1 (player) hits N twice: h1 shield 100/120 + hull 200/250 critical at 0 s,
//                             h2 hull 350/300 flank and kill at 10 s
//   N hits P1:                h3 shield 50/50 + hull 25/30 at 2 s
//   P2 (player) heals P1:     h4 shield -40/-40 + hull -60/-60 at 3 s
//   P2 hits N:                h5 a miss (0/0) at 4 s, h6 hull 500/400 at 8 s,
//                             h7 hull 100/100 at 13 s
//   Idle (non-player) takes part in no hit, so it has no tree.
// Team 1 holds P1 and P2, team 2 N and Idle.

#include "abilitycomponent.h"
#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"
#include "mtime.h"
#include "parser.h"
#include "team.h"
#include "tests/engine/combattesthelpers.h"

#include <memory>
#include <string>

class HandmadeCombat
{
public:
    static constexpr std::uint64_t kStart = 1700000000;

    HandmadeCombat() : combat(new Combat(&config))
    {
        p1 = addEntity("P1", 1, true);
        p2 = addEntity("P2", 2, true);
        npc = addEntity("N", 3, false);
        idle = addEntity("Idle", 4, false);
        idle->setStartTime(MTime(kStart + 1, 0));
        idle->setEndTime(MTime(kStart + 4, 0));

        h1 = addHit(p1, npc, "Phaser Beam", "Pn.a1", 100, 120, 200, 250, Hit::Critical, 0);
        h2 = addHit(p1, npc, "Torpedo", "Pn.a2", 0, 0, 350, 300, Hit::Flank | Hit::Kill, 100);
        h3 = addHit(npc, p1, "Disruptor", "Pn.a3", 50, 50, 25, 30, 0, 20);
        h4 = addHit(p2, p1, "Heal", "Pn.a4", -40, -40, -60, -60, 0, 30);
        h5 = addHit(p2, npc, "Phaser Beam", "Pn.a1", 0, 0, 0, 0, Hit::Miss, 40);
        h6 = addHit(p2, npc, "Phaser Beam", "Pn.a1", 0, 0, 500, 400, 0, 80);
        h7 = addHit(p2, npc, "Phaser Beam", "Pn.a1", 0, 0, 100, 100, 0, 130);

        combat->team1->add(p1);
        combat->team1->add(p2);
        combat->team2->add(npc);
        combat->team2->add(idle);
    }

    AbilityComponent* category(Entity* entity, AbilityCategory which) const
    {
        return combat->abilityTrees.at(entity)->children().at(static_cast<std::size_t>(which));
    }

    Config config;
    Parser parser{"unused.log", &config};
    std::unique_ptr<Combat> combat;
    Entity* p1;
    Entity* p2;
    Entity* npc;
    Entity* idle;
    Hit* h1;
    Hit* h2;
    Hit* h3;
    Hit* h4;
    Hit* h5;
    Hit* h6;
    Hit* h7;

private:
    Entity* addEntity(const std::string& name, int number, bool player)
    {
        return combattest::entity(*combat, name, name, number, player, "@" + name + "]");
    }

    Hit* addHit(Entity* owner, Entity* target, const std::string& name, const std::string& id,
                double shield, double shieldBase, double hull, double hullBase, unsigned flags,
                int tenths)
    {
        combattest::HitFields fields;
        fields.owner = fields.source = owner;
        fields.target = target;
        fields.abilityName = name;
        fields.abilityId = id;
        fields.shield = shield;
        fields.shieldBase = shieldBase;
        fields.hull = hull;
        fields.hullBase = hullBase;
        fields.flags = static_cast<std::uint16_t>(flags);
        fields.time = MTime(kStart + static_cast<std::uint64_t>(tenths / 10), tenths % 10);
        Hit* hit = combattest::hit(*combat, fields);
        parser.handleHit(hit, combat.get());
        return hit;
    }
};
