#include "abilitycomponent.h"

AbilityComponent::AbilityComponent(Combat* combat, int level, AbilityComponent* parent)
    : combat(combat), m_parent(parent), m_level(level)
{}

AbilityComponent::~AbilityComponent() = default;
