#pragma once
// An ordered group of entities of one combat. It borrows its members and
// keeps each member's team pointer in step with membership.

#include <vector>

class Entity;

class Team
{
public:
    Team();
    ~Team();

    void add(Entity* entity);
    void clear();
    std::vector<Entity*> entities() { return m_members; }
    const std::vector<Entity*>& entities() const { return m_members; }

private:
    std::vector<Entity*> m_members;
};
