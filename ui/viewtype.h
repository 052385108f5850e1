#pragma once

// The five result views of a combat, in tab order. Damage and Healing show
// what an entity did (the outgoing views), DamageTaken and HealingReceived
// what was done to it (the incoming views).
namespace ViewType {
enum Value : int {
    Overview = 0,
    Damage = 1,
    Healing = 2,
    DamageTaken = 3,
    HealingReceived = 4,
};

inline bool isIncoming(int type)
{
    return type == DamageTaken || type == HealingReceived;
}
} // namespace ViewType
