#include "petnamemarker.h"

#include <map>
#include <memory>
#include <mutex>

PetNameMarker::PetNameMarker(const std::string& internalName) : m_internalName(internalName) {}

PetNameMarker::~PetNameMarker() = default;

PetNameMarker* PetNameMarker::forInternalName(const std::string& internalName)
{
    // Never shrinks: the game has a small set of pet kinds, and a marker that
    // outlives its combat can only be looked up again under the same name.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<PetNameMarker>> markers;
    std::lock_guard<std::mutex> lock(mutex);
    std::unique_ptr<PetNameMarker>& marker = markers[internalName];
    if (!marker)
        marker = std::make_unique<PetNameMarker>(internalName);
    return marker.get();
}
