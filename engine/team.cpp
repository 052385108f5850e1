#include "team.h"

#include "entity.h"

Team::Team() = default;

// Members are borrowed (the combat deletes its entities before its teams), so
// they are not touched here.
Team::~Team() = default;

void Team::add(Entity* entity)
{
    m_members.push_back(entity);
    entity->team = this;
}

void Team::clear()
{
    // An entity added to another team since keeps pointing at that one.
    for (Entity* entity : m_members) {
        if (entity->team == this)
            entity->team = nullptr;
    }
    m_members.clear();
}
