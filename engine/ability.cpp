#include "ability.h"

#include "abilitycomposite.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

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

enum ListMark : unsigned char { NotListed = 0, WarpCoreBreach = 1, GradeUp = 2 };

// Every read of a sum asks the lists once per leaf, and a large combat has a
// leaf per hit: one look-up in a sorted table, not a string compare per entry.
class ListedIds
{
public:
    ListedIds()
    {
        for (const char* id : warpCoreBreachIds)
            entries.push_back({id, WarpCoreBreach});
        for (const char* id : gradeUpIds)
            entries.push_back({id, GradeUp});
        std::sort(entries.begin(), entries.end(),
                  [](const Entry& a, const Entry& b) { return a.id < b.id; });
        for (const Entry& entry : entries) {
            shortest = std::min(shortest, entry.id.size());
            longest = std::max(longest, entry.id.size());
            const std::size_t bit = sketch(entry.id);
            seen[bit / 64] |= std::uint64_t(1) << (bit % 64);
        }
    }

    unsigned char markOf(const std::string& abilityId) const
    {
        if (abilityId.size() < shortest || abilityId.size() > longest)
            return NotListed;
        const std::string_view id(abilityId);
        // Nearly every id that is not listed stops here, without a compare.
        const std::size_t bit = sketch(id);
        if (!(seen[bit / 64] & (std::uint64_t(1) << (bit % 64))))
            return NotListed;
        const auto it =
            std::lower_bound(entries.begin(), entries.end(), id,
                             [](const Entry& e, std::string_view v) { return e.id < v; });
        return it != entries.end() && it->id == id ? it->mark
                                                   : static_cast<unsigned char>(NotListed);
    }

private:
    struct Entry
    {
        std::string_view id;
        unsigned char mark;
    };
    // A few bytes of the id mixed into one of the filter's bits (the listed
    // ids differ from their fourth byte on).
    std::size_t sketch(std::string_view id) const
    {
        const auto at = [&id](std::size_t k) { return static_cast<unsigned char>(id[k]); };
        if (id.size() < 5)
            return id.size();
        const std::size_t last = id.size() - 1;
        return (at(3) * 31u + at(4) * 7u + at(last) * 131u + id.size()) % kFilterBits;
    }
    static constexpr std::size_t kFilterBits = 1024;
    std::uint64_t seen[kFilterBits / 64] = {};
    std::vector<Entry> entries;
    std::size_t shortest = std::string_view::npos;
    std::size_t longest = 0;
};

unsigned char listMark(const std::string& abilityId)
{
    static const ListedIds table;
    return table.markOf(abilityId);
}

} // namespace

bool isWarpCoreBreach(const std::string& abilityId)
{
    return listMark(abilityId) == WarpCoreBreach;
}

bool isGradeUp(const std::string& abilityId)
{
    return listMark(abilityId) == GradeUp;
}

namespace {

// A sum that starts at 0 and takes one value: -0.0 becomes 0.0, as in a sum.
double sumOf(double value)
{
    return 0.0 + value;
}

bool hasNonPlayerSource(const Hit* hit)
{
    return hit->source != nullptr && hit->source->isNonPlayer();
}

const std::string& emptyText()
{
    static const std::string text;
    return text;
}

} // namespace

Ability::Ability(Entity* owner, Entity* target, Combat* combat, int level, AbilityComponent* parent)
    : AbilityComponent(combat, level, parent), ownerEntity(owner), targetEntity(target)
{}

Ability::~Ability()
{
    // The marks live in the low bits of the word.
    static_assert(alignof(Hit) > kTagBits && alignof(State) > kTagBits,
                  "hits and states leave two low bits of their address free");
    delete state();
}

std::pair<Hit* const*, Hit* const*> Ability::hitRange(Hit*& one) const
{
    if (const State* s = state()) {
        Hit* const* begin = s->hitList.data();
        return {begin, begin + s->hitList.size()};
    }
    one = single();
    return {&one, &one + (one ? 1 : 0)};
}

const Hit* Ability::firstHit() const
{
    if (const State* s = state())
        return s->hitList.empty() ? nullptr : s->hitList.front();
    return single();
}

const Hit* Ability::lastHit() const
{
    if (const State* s = state())
        return s->hitList.empty() ? nullptr : s->hitList.back();
    return single();
}

Hit* Ability::onlyHit() const
{
    if (const State* s = state())
        return s->hitList.size() == 1 ? s->hitList.front() : nullptr;
    return single();
}

// The names are those of the last hit added; no hit, no name.
const std::string& Ability::name() const
{
    const Hit* hit = lastHit();
    return hit ? hit->abilityName : emptyText();
}

const std::string& Ability::internalName() const
{
    const Hit* hit = lastHit();
    return hit ? hit->abilityId : emptyText();
}

int Ability::crits() const
{
    if (const State* s = state())
        return s->critCount;
    const Hit* hit = single();
    return hit && hit->hasFlag(Hit::Critical) ? 1 : 0;
}

int Ability::hits() const
{
    if (const State* s = state())
        return s->hitCount;
    return single() ? 1 : 0;
}

int Ability::flanks() const
{
    if (const State* s = state())
        return s->flankCount;
    const Hit* hit = single();
    return hit && hit->hasFlag(Hit::Flank) ? 1 : 0;
}

int Ability::kills() const
{
    if (const State* s = state())
        return s->killCount;
    const Hit* hit = single();
    return hit && hit->hasFlag(Hit::Kill) ? 1 : 0;
}

int Ability::misses() const
{
    if (const State* s = state())
        return s->missCount;
    const Hit* hit = single();
    return hit && hit->hasFlag(Hit::Miss) ? 1 : 0;
}

double Ability::critRate() const
{
    return static_cast<double>(crits()) / static_cast<double>(hits());
}

double Ability::flankRate() const
{
    return static_cast<double>(flanks()) / static_cast<double>(hits());
}

double Ability::accuracy() const
{
    return static_cast<double>(hits() - misses()) / static_cast<double>(hits());
}

std::pair<double, double> Ability::shieldTotals() const
{
    if (const State* s = state())
        return s->shieldPair;
    const Hit* hit = single();
    if (!hit)
        return {0, 0};
    return {sumOf(hit->shieldMagnitude), sumOf(hit->shieldBaseMagnitude)};
}

std::pair<double, double> Ability::hullTotals() const
{
    if (const State* s = state())
        return s->hullPair;
    const Hit* hit = single();
    if (!hit)
        return {0, 0};
    return {sumOf(hit->hullMagnitude), sumOf(hit->hullBaseMagnitude)};
}

std::pair<double, double> Ability::iShieldPair() const
{
    if (const State* s = state())
        return s->iShieldPair;
    const Hit* hit = single();
    if (!hit || !hasNonPlayerSource(hit))
        return {0, 0};
    return {sumOf(hit->shieldMagnitude), sumOf(hit->shieldBaseMagnitude)};
}

std::pair<double, double> Ability::iHullPair() const
{
    if (const State* s = state())
        return s->iHullPair;
    const Hit* hit = single();
    if (!hit || !hasNonPlayerSource(hit))
        return {0, 0};
    return {sumOf(hit->hullMagnitude), sumOf(hit->hullBaseMagnitude)};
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
    const bool breaches = config->ignoreWarpCoreBreach();
    const bool gradeUps = !config->countGradeUpHeal();
    if (!breaches && !gradeUps)
        return false;
    const unsigned char mark = listMark(internalName());
    return (breaches && mark == WarpCoreBreach) || (gradeUps && mark == GradeUp);
}

double Ability::magnitude() const
{
    if (isExcluded())
        return 0;
    return rawMagnitude();
}

double Ability::iMagnitude() const
{
    if (isExcluded())
        return 0;
    return iShieldPair().first + iHullPair().first;
}

double Ability::rawMagnitude() const
{
    return shieldTotals().first + hullTotals().first;
}

bool Ability::isDamage() const
{
    if (!(shieldTotals().first >= 0 && hullTotals().first >= 0))
        return false;
    return !(combat->config->ignoreWarpCoreBreach() && isWarpCoreBreach(internalName()));
}

// The largest hit of a one-hit leaf follows what isDamage said when the hit
// was added, not what it says now.
double Ability::maxHit() const
{
    if (const State* s = state())
        return s->largestHit;
    const Hit* hit = single();
    if (!hit)
        return 0;
    const double value = hit->hullMagnitude + hit->shieldMagnitude;
    if (damageWhenAdded())
        return value > 0 ? value : 0;
    return value < 0 ? value : 0;
}

// A leaf is never without a hit once routing or cloning made it; the answers
// for an empty leaf only keep a stray reader from touching an empty list.
MTime Ability::startTime() const
{
    const Hit* hit = firstHit();
    return hit ? hit->time : AbilityComposite::farFuture();
}

MTime Ability::endTime() const
{
    const Hit* hit = lastHit();
    return hit ? hit->time : MTime();
}

Entity* Ability::source() const
{
    const Hit* hit = firstHit();
    return hit ? hit->source : nullptr;
}

const std::string& Ability::type() const
{
    const Hit* hit = firstHit();
    return hit ? hit->type : emptyText();
}

std::vector<AbilityComponent*>& Ability::children()
{
    // Shared by every leaf: a leaf takes no children (add refuses), so it stays empty.
    static std::vector<AbilityComponent*> noChildren;
    return noChildren;
}

std::vector<Hit*> Ability::hitsCopy() const
{
    if (const State* s = state())
        return s->hitList;
    if (Hit* hit = single())
        return {hit};
    return {};
}

Ability::State& Ability::full()
{
    if (State* s = state())
        return *s;
    auto fresh = std::make_unique<State>();
    if (Hit* hit = single()) {
        addToState(*fresh, hit);
        fresh->largestHit = maxHit();
    }
    m_content = reinterpret_cast<std::uintptr_t>(fresh.release()) | kStateBit;
    return *state();
}

void Ability::addToState(State& state, Hit* hit) const
{
    state.shieldPair.first += hit->shieldMagnitude;
    state.shieldPair.second += hit->shieldBaseMagnitude;
    state.hullPair.first += hit->hullMagnitude;
    state.hullPair.second += hit->hullBaseMagnitude;
    if (hasNonPlayerSource(hit)) {
        state.iShieldPair.first += hit->shieldMagnitude;
        state.iShieldPair.second += hit->shieldBaseMagnitude;
        state.iHullPair.first += hit->hullMagnitude;
        state.iHullPair.second += hit->hullBaseMagnitude;
    }
    ++state.hitCount;
    if (hit->hasFlag(Hit::Flank))
        ++state.flankCount;
    if (hit->hasFlag(Hit::Critical))
        ++state.critCount;
    if (hit->hasFlag(Hit::Kill))
        ++state.killCount;
    if (hit->hasFlag(Hit::Miss))
        ++state.missCount;
    state.hitList.push_back(hit);
}

void Ability::addHit(Hit* hit, int depth, bool outgoing)
{
    const double value = hit->hullMagnitude + hit->shieldMagnitude;
    if (m_content == 0) {
        m_content = reinterpret_cast<std::uintptr_t>(hit);
        if (isDamage())
            m_content |= kDamageBit;
        return;
    }
    State& state = full();
    addToState(state, hit);
    // isDamage asks the sums with this hit already in them.
    if (isDamage()) {
        if (value > state.largestHit)
            state.largestHit = value;
    } else if (value < state.largestHit) {
        state.largestHit = value;
    }
}

void Ability::collectHits(std::vector<Hit*>& out, bool applyExclusions) const
{
    if (applyExclusions && isExcluded())
        return;
    if (const State* s = state())
        out.insert(out.end(), s->hitList.begin(), s->hitList.end());
    else if (Hit* hit = single())
        out.push_back(hit);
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
