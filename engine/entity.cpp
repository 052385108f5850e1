/*
 * Builds an entity's names from its log text and supplies the identity test and memory-independent
 * order by which entities are compared.
 */
#include "entity.h"

#include <algorithm>

namespace {

std::string labelOf(const std::string& name, int number)
{
    return name + " " + std::to_string(number);
}

} // namespace

// The label drops leading tabs (only tabs leave an empty name), so a tab then Ship with number 2
// gives Ship 2; the internal name drops internalText's last character.
Entity::Entity(const std::string& name, const std::string& internalText, int number, bool isPlayer)
    : m_name(name),
      label(labelOf(name.substr(std::min(name.find_first_not_of('\t'), name.size())), number)),
      m_internalName(internalText.empty() ? std::string()
                                          : internalText.substr(0, internalText.size() - 1)),
      number(number), kind(isPlayer ? 1 : 0)
{}

Entity::~Entity() = default;

bool Entity::equals(const Entity* other) const
{
    return other && other->number == number && other->m_internalName == m_internalName;
}

bool Entity::inNameOrder(const Entity* a, const Entity* b)
{
    if (a->m_internalName != b->m_internalName)
        return a->m_internalName < b->m_internalName;
    if (a->number != b->number)
        return a->number < b->number;
    return a->m_name < b->m_name;
}

void Entity::setName(const std::string& name)
{
    m_name = name;
    label = labelOf(name, number);
}
