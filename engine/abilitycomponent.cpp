/*
 * Stores the links every tree node keeps, and sends each node's allocation to the global operator
 * new and its deallocation, with its size, to NodePool::release.
 */
#include "abilitycomponent.h"

#include "nodepool.h"

AbilityComponent::AbilityComponent(Combat* combat, int level, AbilityComponent* parent)
    : combat(combat), m_parent(parent), m_level(level)
{}

AbilityComponent::~AbilityComponent() = default;

void* AbilityComponent::operator new(std::size_t size)
{
    return ::operator new(size);
}

// Because the destructor is virtual, a delete through a base pointer passes the size of the most
// derived object here.
void AbilityComponent::operator delete(void* memory, std::size_t size) noexcept
{
    NodePool::release(memory, size);
}
