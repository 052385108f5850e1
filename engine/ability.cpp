#include "ability.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"

namespace {

// Ability ids of the warp core breaches: the explosion of a ship is not the
// player's damage, so it can be left out of the totals.
const char* const warpCoreBreachIds[] = {
    "Pn.1p36ka", "Pn.X9p5ua", "Pn.C7fyry1", "Pn.Gmtyhy1", "Pn.7mofzy", "Pn.B13gpy",
    "Pn.B4ze0a", "Pn.Fjdfq9", "Pn.G18uac1", "Pn.Kgmu0c1", "Pn.M8kbeg",
};

// Ability ids of the instant heals granted on a grade-up or a mastery level-up.
const char* const gradeUpIds[] = {
    "Pn.Uaibhw",  "Pn.60az251", "Pn.6k595y", "Pn.Zsme1s",  "Pn.Tkwt5v1", "Pn.Px70qq1",
    "Pn.J46wds1", "Pn.Yn6ahw",  "Pn.U0ig1s", "Pn.Ql4wbu1", "Pn.3vscei1",
};

template <std::size_t N> bool inList(const char* const (&list)[N], const std::string& id)
{
    for (const char* entry : list) {
        if (id == entry)
            return true;
    }
    return false;
}

} // namespace

bool isWarpCoreBreach(const std::string& abilityId)
{
    return inList(warpCoreBreachIds, abilityId);
}

bool isGradeUp(const std::string& abilityId)
{
    return inList(gradeUpIds, abilityId);
}

Ability::Ability(Entity* owner, Entity* target, Combat* combat, int level, AbilityComponent* parent)
    : AbilityComponent(combat, level, parent), ownerEntity(owner), targetEntity(target)
{}

Ability::~Ability() = default;

double Ability::critRate() const
{
    return static_cast<double>(critCount) / static_cast<double>(hitCount);
}

double Ability::flankRate() const
{
    return static_cast<double>(flankCount) / static_cast<double>(hitCount);
}

double Ability::accuracy() const
{
    return static_cast<double>(hitCount - missCount) / static_cast<double>(hitCount);
}

bool Ability::hasValue() const
{
    // A NaN sum is not equal to 0, so it counts as a value.
    return magnitude() != 0;
}

// The settings are read at every call: the user may change them while a
// combat is shown, and the next read must follow.
bool Ability::isExcluded() const
{
    const Config* config = combat->config;
    if (config->ignoreWarpCoreBreach() && isWarpCoreBreach(abilityId))
        return true;
    return !config->countGradeUpHeal() && isGradeUp(abilityId);
}

double Ability::magnitude() const
{
    if (isExcluded())
        return 0;
    return shieldPair.first + hullPair.first;
}

double Ability::iMagnitude() const
{
    if (isExcluded())
        return 0;
    return iShieldPair.first + iHullPair.first;
}

double Ability::rawMagnitude() const
{
    return shieldPair.first + hullPair.first;
}

bool Ability::isDamage() const
{
    if (!(shieldPair.first >= 0 && hullPair.first >= 0))
        return false;
    return !(combat->config->ignoreWarpCoreBreach() && isWarpCoreBreach(abilityId));
}

// A leaf is never without a hit once routing or cloning made it; the answers
// for an empty leaf only keep a stray reader from touching an empty list.
MTime Ability::startTime() const
{
    if (hitList.empty())
        return AbilityComposite::farFuture();
    return hitList.front()->time;
}

MTime Ability::endTime() const
{
    if (hitList.empty())
        return MTime();
    return hitList.back()->time;
}

Entity* Ability::source() const
{
    return hitList.empty() ? nullptr : hitList.front()->source;
}

const std::string& Ability::type() const
{
    static const std::string none;
    return hitList.empty() ? none : hitList.front()->type;
}

void Ability::addHit(Hit* hit, int depth, bool outgoing)
{
    abilityName = hit->abilityName;
    abilityId = hit->abilityId;
    shieldPair.first += hit->shieldMagnitude;
    shieldPair.second += hit->shieldBaseMagnitude;
    hullPair.first += hit->hullMagnitude;
    hullPair.second += hit->hullBaseMagnitude;
    if (hit->source != nullptr && hit->source->isNonPlayer()) {
        iShieldPair.first += hit->shieldMagnitude;
        iShieldPair.second += hit->shieldBaseMagnitude;
        iHullPair.first += hit->hullMagnitude;
        iHullPair.second += hit->hullBaseMagnitude;
    }
    ++hitCount;
    if (hit->hasFlag(Hit::Flank))
        ++flankCount;
    if (hit->hasFlag(Hit::Critical))
        ++critCount;
    if (hit->hasFlag(Hit::Kill))
        ++killCount;
    if (hit->hasFlag(Hit::Miss))
        ++missCount;
    const double value = hit->hullMagnitude + hit->shieldMagnitude;
    if (isDamage()) {
        if (value > largestHit)
            largestHit = value;
    } else if (value < largestHit) {
        largestHit = value;
    }
    hitList.push_back(hit);
}

void Ability::collectHits(std::vector<Hit*>& out, bool applyExclusions) const
{
    if (applyExclusions && isExcluded())
        return;
    out.insert(out.end(), hitList.begin(), hitList.end());
}

std::string Ability::acronym(const std::string& name)
{
    std::string result;
    if (name.empty())
        return result;
    result += name[0];
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (name[i - 1] == ' ')
            result += name[i];
    }
    return result;
}
