// Team assignment: players and others, or the two sides of a fight between
// players. Runs on the thread that parses the combat, under the parser's lock
// (parserlock.h).

#include "parser.h"

#include "combat.h"
#include "config.h"
#include "entity.h"
#include "team.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace {

// Attacker count: how many different players damaged the entity.
bool fewerAttackers(const Entity* x, const Entity* y)
{
    return x->pvpDamageTaken.size() < y->pvpDamageTaken.size();
}

// A player's opponents and allies in name order: the order in which they join a
// team must not follow their addresses.
std::vector<std::pair<Entity*, int>> byName(const std::map<Entity*, int>& figures)
{
    std::vector<std::pair<Entity*, int>> sorted(figures.begin(), figures.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return Entity::inNameOrder(a.first, b.first);
    });
    return sorted;
}

bool bindsDamage(int amount, int tenth)
{
    return amount > 14999 || amount >= tenth;
}

} // namespace

void Parser::assignTeams(Combat* combat)
{
    combat->team1->clear();
    combat->team2->clear();

    if (combat->mapDetected || !combat->config->detectTeam()) {
        for (const auto& entry : combat->entities) {
            Entity* entity = entry.second;
            (entity->isPlayer() ? combat->team1 : combat->team2)->add(entity);
        }
        return;
    }

    // Two turns per player, most attacked first: a player placed only after
    // its first turn pulls its own opponents and allies in on the second.
    std::vector<Entity*> first;
    for (const auto& entry : combat->entities) {
        if (entry.second->isPlayer()) {
            first.push_back(entry.second);
            std::push_heap(first.begin(), first.end(), fewerAttackers);
        }
    }
    if (first.empty())
        return;
    std::vector<Entity*> second = first;

    combat->team1->add(first.front());
    std::vector<Entity*>* queue = &first;
    for (;;) {
        if (queue->empty()) {
            if (queue == &first) {
                queue = &second;
                continue;
            }
            break;
        }
        Entity* e = queue->front();
        if (e->team) {
            Team* own = e->team;
            Team* other = own == combat->team1 ? combat->team2 : combat->team1;
            int tenth = e->damageTakenFromPlayers / 10;
            for (const auto& [attacker, amount] : byName(e->pvpDamageTaken)) {
                if (!attacker->team && attacker->isPlayer() && bindsDamage(amount, tenth))
                    other->add(attacker);
            }
            tenth = e->damageDealtToPlayers / 10;
            for (const auto& [victim, amount] : byName(e->pvpDamageDealt)) {
                if (!victim->team && victim->isPlayer() && bindsDamage(amount, tenth))
                    other->add(victim);
            }
            for (const auto& [healed, count] : byName(e->pvpHealsGiven)) {
                if (!healed->team && healed->isPlayer() && count >= tenth)
                    own->add(healed);
            }
            for (const auto& [healer, count] : byName(e->pvpHealsReceived)) {
                if (!healer->team && healer->isPlayer() && count >= tenth)
                    own->add(healer);
            }
        }
        std::pop_heap(queue->begin(), queue->end(), fewerAttackers);
        queue->pop_back();
    }
    combat->name = "PvP";
}
