#pragma once
// The base of everything with a display name and an internal name: entities
// and statistics tree nodes. It holds no data itself.

#include <string>

class NamedObject
{
public:
    virtual ~NamedObject() = default;
    virtual const std::string& name() const = 0;
    virtual const std::string& internalName() const = 0;
};
