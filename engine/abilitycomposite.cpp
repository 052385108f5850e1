#include "abilitycomposite.h"

#include "ability.h"
#include "childindex.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "hit.h"
#include "nodepool.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <string>

namespace {

// What the first-child operations answer for a composite without children;
// routing and cloning never make one, but a view's own composite may be empty.
const std::string& emptyText()
{
    static const std::string text;
    return text;
}

} // namespace

struct AbilityComposite::LongList
{
    // Made once the list has kIndexFrom children and a hit is routed through it.
    std::optional<ChildIndex> index;
    // Made once the list has kTouchRingFrom children: the positions of the
    // children of the newest touches, touch t at t % kTouchRing. Touches are
    // counted from 1 when the ring is made, so that a follower that read 0
    // before then is told to look at every child.
    std::unique_ptr<std::uint32_t[]> ring;
    std::uint64_t touches = 0;
};

AbilityComposite::AbilityComposite(Combat* combat, int level, AbilityComponent* parent)
    : AbilityComponent(combat, level, parent)
{}

AbilityComposite::~AbilityComposite()
{
    for (AbilityComponent* child : childNodes)
        delete child;
}

MTime AbilityComposite::farFuture()
{
    // 99999999999 does not fit the 35-bit seconds field; this is what is left of it.
    return MTime(31280523263ULL, 9);
}

int AbilityComposite::tenthsOf(const MTime& time)
{
    return static_cast<int>(time.totalTenths() - static_cast<std::int64_t>(time.seconds()) * 10);
}

bool AbilityComposite::isEarlier(const MTime& a, const MTime& b)
{
    if (a.seconds() != b.seconds())
        return a.seconds() < b.seconds();
    return tenthsOf(a) < tenthsOf(b);
}

const std::string& AbilityComposite::name() const
{
    return childNodes.empty() ? emptyText() : childNodes.front()->name();
}

const std::string& AbilityComposite::internalName() const
{
    return childNodes.empty() ? emptyText() : childNodes.front()->internalName();
}

Entity* AbilityComposite::target() const
{
    return childNodes.empty() ? nullptr : childNodes.front()->target();
}

Entity* AbilityComposite::source() const
{
    return childNodes.empty() ? nullptr : childNodes.front()->source();
}

Entity* AbilityComposite::owner() const
{
    return childNodes.empty() ? nullptr : childNodes.front()->owner();
}

const std::string& AbilityComposite::type() const
{
    return childNodes.empty() ? emptyText() : childNodes.front()->type();
}

int AbilityComposite::crits() const
{
    int sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->crits();
    return sum;
}

int AbilityComposite::hits() const
{
    int sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->hits();
    return sum;
}

int AbilityComposite::flanks() const
{
    int sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->flanks();
    return sum;
}

int AbilityComposite::kills() const
{
    int sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->kills();
    return sum;
}

int AbilityComposite::misses() const
{
    int sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->misses();
    return sum;
}

// The rates ask this node's own counts, so a caching subclass answers them from its cache.
double AbilityComposite::critRate() const
{
    return static_cast<double>(crits()) / static_cast<double>(hits());
}

double AbilityComposite::flankRate() const
{
    return static_cast<double>(flanks()) / static_cast<double>(hits());
}

double AbilityComposite::accuracy() const
{
    return 1.0 - static_cast<double>(misses()) / static_cast<double>(hits());
}

bool AbilityComposite::hasValue() const
{
    for (const AbilityComponent* child : childNodes) {
        if (child->hasValue())
            return true;
    }
    return false;
}

double AbilityComposite::magnitude() const
{
    double sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->magnitude();
    return sum;
}

double AbilityComposite::iMagnitude() const
{
    double sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->iMagnitude();
    return sum;
}

double AbilityComposite::rawMagnitude() const
{
    double sum = 0;
    for (const AbilityComponent* child : childNodes)
        sum += child->rawMagnitude();
    return sum;
}

// Only the first child decides: a category's first ability tells whether the
// whole node is read as damage or as heal.
bool AbilityComposite::isDamage() const
{
    if (childNodes.empty())
        return false;
    const AbilityComponent* first = childNodes.front();
    return first->shieldTotals().first >= 0 && first->hullTotals().first >= 0;
}

double AbilityComposite::maxHit() const
{
    double result = 0;
    if (isDamage()) {
        for (const AbilityComponent* child : childNodes) {
            const double value = child->maxHit();
            if (value > result)
                result = value;
        }
    } else {
        for (const AbilityComponent* child : childNodes) {
            const double value = child->maxHit();
            if (value < result)
                result = value;
        }
    }
    return result;
}

MTime AbilityComposite::startTime() const
{
    MTime result = farFuture();
    for (const AbilityComponent* child : childNodes) {
        const MTime time = child->startTime();
        if (isEarlier(time, result))
            result = time;
    }
    return result;
}

MTime AbilityComposite::endTime() const
{
    MTime result;
    for (const AbilityComponent* child : childNodes) {
        const MTime time = child->endTime();
        if (isEarlier(result, time))
            result = time;
    }
    return result;
}

std::pair<double, double> AbilityComposite::shieldTotals() const
{
    std::pair<double, double> sum{0, 0};
    for (const AbilityComponent* child : childNodes) {
        const std::pair<double, double> totals = child->shieldTotals();
        sum.first += totals.first;
        sum.second += totals.second;
    }
    return sum;
}

std::pair<double, double> AbilityComposite::hullTotals() const
{
    std::pair<double, double> sum{0, 0};
    for (const AbilityComponent* child : childNodes) {
        const std::pair<double, double> totals = child->hullTotals();
        sum.first += totals.first;
        sum.second += totals.second;
    }
    return sum;
}

void AbilityComposite::collectHits(std::vector<Hit*>& out, bool applyExclusions) const
{
    for (const AbilityComponent* child : childNodes)
        child->collectHits(out, applyExclusions);
}

bool AbilityComposite::add(AbilityComponent* child)
{
    child->setPlace(childNodes.size());
    childNodes.push_back(child);
    return true;
}

void AbilityComposite::makeRoomForOne()
{
    const std::size_t capacity = childNodes.capacity();
    if (childNodes.size() < capacity || capacity >= kGrowByHalfBelow)
        return;
    // A short list grows by half, to the end of the block malloc hands out
    // for that (8 bytes of header, sizes in steps of 16 from 32), instead of
    // doubling: most lists of an engine tree stay short, and doubling left
    // about a third of their room unused. Display copies, extended at every
    // reload, keep doubling: growing them by half made the views' reloads
    // measurably slower.
    constexpr std::size_t slot = sizeof(void*); // a child is a pointer
    const std::size_t wanted = std::max(capacity + 1, capacity + capacity / 2);
    const std::size_t block = std::max<std::size_t>(32, (wanted * slot + 8 + 15) / 16 * 16);
    childNodes.reserve((block - 8) / slot);
}

bool AbilityComposite::matches(const AbilityComponent* child, const Hit* hit, int depth,
                               bool outgoing)
{
    const bool abilityLevel = outgoing ? depth == 0 : depth == 1;
    if (abilityLevel)
        return child->internalName() == hit->abilityId && child->name() == hit->abilityName;
    if (outgoing && depth == 1) {
        const Entity* target = child->target();
        return hit->target != nullptr && target != nullptr && hit->target->equals(target);
    }
    if (!outgoing && depth == 0) {
        const Entity* owner = child->owner();
        if (hit->owner == nullptr)
            return owner == nullptr;
        return owner != nullptr && hit->owner->equals(owner);
    }
    return false;
}

bool AbilityComposite::isDroppedPetHeal(const Hit* hit) const
{
    if (!(hit->shieldMagnitude < 0 || hit->hullMagnitude < 0))
        return false;
    if (combat->config->countPetHeal() || hit->source == nullptr)
        return false;
    return hit->source->internalName().find("Pet") != std::string::npos;
}

ChildIndex* AbilityComposite::indexFor(int depth, bool outgoing)
{
    const ChildIndex::Rule rule = ChildIndex::ruleFor(depth, outgoing);
    ChildIndex* index = m_long && m_long->index ? &*m_long->index : nullptr;
    if (!index) {
        if (childNodes.size() < kIndexFrom)
            return nullptr;
        if (!m_long)
            m_long = std::make_unique<LongList>();
        index = &m_long->index.emplace();
        index->rebuild(childNodes, rule);
    } else if (index->usable() && index->rule() != rule) {
        index->disable();
    } else if (index->usable() && !index->follows(childNodes)) {
        // Children were taken out (the reader takes hits back) or put in by hand.
        index->rebuild(childNodes, rule);
    }
    return index->usable() ? index : nullptr;
}

void AbilityComposite::addHit(Hit* hit, int depth, bool outgoing)
{
    ++m_version;
    if (depth == 0 && isDroppedPetHeal(hit))
        return;

    // An outgoing hit without a target matches no target node: it need not look.
    if (depth < 2 && !(outgoing && depth == 1 && hit->target == nullptr)) {
        if (ChildIndex* index = indexFor(depth, outgoing)) {
            // The index holds no two children that match each other, so this
            // is the one child the walk would find.
            if (AbilityComponent* child = index->find(childNodes, hit)) {
                noteTouched(child->place());
                child->addHit(hit, depth + 1, outgoing);
                return;
            }
        } else {
            // Every matching child gets the hit; routing alone never makes two that match.
            bool matched = false;
            for (std::size_t k = 0; k < childNodes.size(); ++k) {
                AbilityComponent* child = childNodes[k];
                if (matches(child, hit, depth, outgoing)) {
                    noteTouched(k);
                    child->addHit(hit, depth + 1, outgoing);
                    matched = true;
                }
            }
            if (matched)
                return;
        }
    }

    NodePool& pool = combat->nodePool();
    std::unique_ptr<AbilityComponent> child;
    if (depth < 2) {
        auto* node = pool.make<AbilityComposite>(combat, m_level + 1, this);
        child.reset(node);
        // Room for three children costs no more than room for one (the
        // smallest block malloc hands out), and saves two regrowths.
        node->childNodes.reserve(3);
    } else
        child.reset(pool.make<Ability>(hit->owner, hit->target, combat, m_level + 1, this));
    child->addHit(hit, depth + 1, outgoing);
    makeRoomForOne();
    add(child.get());
    static_cast<void>(child.release());
    if (depth < 2)
        noteTouched(childNodes.size() - 1);
    if (m_long && m_long->index && m_long->index->usable())
        m_long->index->noteAppended(childNodes);
    const std::size_t capacity = childNodes.capacity();
    if (capacity >= kGrowAheadFrom && childNodes.size() == capacity - capacity / 4) {
        try {
            pool.noteNearlyFull(combat, this);
        } catch (const std::bad_alloc&) {
            // Then the list grows when it is full, as any other.
        }
    }
}

std::vector<AbilityComponent*>& AbilityComposite::children()
{
    ++m_version;
    if (m_long && m_long->ring)
        m_long->touches += kTouchRing + 1;
    return childNodes;
}

void AbilityComposite::noteTouched(std::size_t position)
{
    if (!m_long || !m_long->ring) {
        if (childNodes.size() < kTouchRingFrom)
            return;
        if (!m_long)
            m_long = std::make_unique<LongList>();
        m_long->ring = std::make_unique<std::uint32_t[]>(kTouchRing);
        m_long->touches = 1;
    }
    m_long->ring[m_long->touches % kTouchRing] = static_cast<std::uint32_t>(position);
    ++m_long->touches;
}

std::uint64_t AbilityComposite::touches() const
{
    return m_long && m_long->ring ? m_long->touches : 0;
}

bool AbilityComposite::touchedSince(std::uint64_t since, std::vector<std::size_t>& out) const
{
    const std::uint64_t now = touches();
    if (since == 0 || since > now || now - since > kTouchRing)
        return false;
    for (std::uint64_t k = since; k < now; ++k)
        out.push_back(m_long->ring[k % kTouchRing]);
    return true;
}
