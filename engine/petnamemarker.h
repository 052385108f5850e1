#pragma once
// The group object of a pet-name node in a display clone. Views use a node's
// group object together with its clone source as the key of a row, so one pet
// internal name must give the same marker in every clone, and the marker must
// never be null, the pets-sum mark or an entity. One marker object exists per
// distinct pet internal name for the life of the process; it is never used as
// anything but an identity and a name.

#include "namedobject.h"

#include <string>

class PetNameMarker : public NamedObject
{
public:
    explicit PetNameMarker(const std::string& internalName);
    ~PetNameMarker() override;

    const std::string& name() const override { return m_internalName; }
    const std::string& internalName() const override { return m_internalName; }

    // The marker of this pet internal name, made on first use; thread-safe.
    static PetNameMarker* forInternalName(const std::string& internalName);

private:
    std::string m_internalName;
};
