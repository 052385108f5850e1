#include "abilitytreemodel.h"

#include "ability.h"
#include "abilitycomposite.h"
#include "abilitytreecolumns.h"
#include "clientconfig.h"
#include "clonecache.h"
#include "combat.h"
#include "config.h"
#include "entity.h"
#include "parser.h"
#include "parserlock.h"
#include "team.h"
#include "viewtype.h"

#include <QBrush>
#include <QScopeGuard>

#include <chrono>
#include <thread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

namespace {

// Internal id of the two team rows, which stand for no registry entry.
const quintptr teamRowId = ~quintptr(0);

// The category child of an entity's root that a view type shows.
int componentIndex(int type)
{
    switch (type) {
    case ViewType::Damage:
        return static_cast<int>(AbilityCategory::OutgoingDamage);
    case ViewType::Healing:
        return static_cast<int>(AbilityCategory::OutgoingHeal);
    case ViewType::DamageTaken:
        return static_cast<int>(AbilityCategory::IncomingDamage);
    case ViewType::HealingReceived:
        return static_cast<int>(AbilityCategory::IncomingHeal);
    default:
        return -1;
    }
}

// What a row's label and row object are taken from, by level.
struct RowChoice
{
    enum Kind { Unknown, Own, PetsSum, EntityObject } kind = Unknown;
    const Entity* entity = nullptr;
};

RowChoice chooseRow(const AbilityComponent* node, bool incoming)
{
    RowChoice choice;
    if (!node)
        return choice;
    const bool grouped = node->hasGroupObject();
    auto pickEntity = [&choice](const Entity* entity) {
        choice.kind = RowChoice::EntityObject;
        choice.entity = entity;
    };
    switch (node->level()) {
    case 1:
        pickEntity(incoming ? node->target() : node->owner());
        break;
    case 2:
        if (incoming)
            pickEntity(node->owner());
        else
            choice.kind = grouped ? RowChoice::PetsSum : RowChoice::Own;
        break;
    case 3:
        if (incoming)
            choice.kind = RowChoice::Own;
        else
            pickEntity(grouped ? node->source() : node->target());
        break;
    case 4:
        if (grouped)
            pickEntity(node->source());
        break;
    case 5:
        if (grouped)
            choice.kind = RowChoice::Own;
        break;
    case 6:
        if (grouped)
            pickEntity(node->target());
        break;
    default:
        break;
    }
    return choice;
}

// The position of a row's engine node among its siblings, which orders rows
// that tie in everything else; the grouping nodes of the pets-sum branch, and
// rows without an engine node, come after the others.
std::size_t sourcePlace(const AbilityComponent* node)
{
    constexpr std::size_t last = std::numeric_limits<std::size_t>::max();
    if (node->hasGroupObject())
        return last;
    const AbilityComponent* source = node->cloneSource();
    const auto* parent = source ? dynamic_cast<const AbilityComposite*>(source->parent()) : nullptr;
    if (!parent)
        return last;
    const std::vector<AbilityComponent*>& siblings = parent->childNodes;
    const std::size_t place = source->place();
    if (place < siblings.size() && siblings[place] == source)
        return place;
    const auto found = std::find(siblings.begin(), siblings.end(), source);
    return found == siblings.end() ? last : static_cast<std::size_t>(found - siblings.begin());
}

// Pet-name groups are made in the order of their pets' internal names.
const std::string* petNameOf(const AbilityComponent* node)
{
    if (!node->hasGroupObject() || node->level() != 3)
        return nullptr;
    const auto& list = static_cast<const AbilityComposite*>(node)->childNodes;
    if (list.empty())
        return nullptr;
    return list.front()->groupObject() ? &list.front()->groupObject()->internalName() : nullptr;
}

// The pet a pet row stands for, or null.
const Entity* petOf(const AbilityComponent* node)
{
    if (!node->hasGroupObject() || node->level() != 4)
        return nullptr;
    return dynamic_cast<const Entity*>(node->groupObject());
}

// The order of rows that tie in value and name: pet-name groups by their
// pets' internal names, pets in the order they are made in (by name, then
// number), everything else by its engine node.
bool tieBefore(const AbilityComponent* a, const AbilityComponent* b)
{
    const std::string* petNameA = petNameOf(a);
    const std::string* petNameB = petNameOf(b);
    if (petNameA && petNameB)
        return *petNameA < *petNameB;
    const Entity* petA = petOf(a);
    const Entity* petB = petOf(b);
    if (petA && petB)
        return Entity::inNameOrder(petA, petB);
    return sourcePlace(a) < sourcePlace(b);
}

// Whether the views' order of a node's rows is sorted (else it is the order
// the rows were made in): the teams, entities, their abilities or attackers,
// the lists below those, and inside the pets-sum branch the pet names and pets.
bool listIsSorted(const AbilityComponent* node)
{
    return node->level() <= 2 || (node->hasGroupObject() && node->level() == 3);
}

} // namespace

AbilityTreeModel::PetNamedObject* const AbilityTreeModel::petsSumObject =
    new AbilityTreeModel::PetNamedObject("Pets (Sum)");

// Takes the parser's lock unless this model already holds it further up the
// GUI thread's stack.
class AbilityTreeModel::ReadLock
{
public:
    explicit ReadLock(const AbilityTreeModel& model) : model(model)
    {
        if (model.lockDepth++ == 0 && model.owner)
            lock.emplace(*model.owner);
    }
    ~ReadLock()
    {
        lock.reset();
        --model.lockDepth;
    }
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    // Lets a waiting reader have the lock for one of its batches once this
    // one has held it for a while, so that a long rebuild does not stall the
    // read. The caller holds nothing of the combat across the call but
    // pointers to entities, nodes and hits, which live as long as their combat.
    void letReaderIn()
    {
        const bool turn = static_cast<bool>(model.readerTurn);
        if (!lock ||
            (!turn && std::chrono::steady_clock::now() - since < std::chrono::milliseconds(4)))
            return;
        lock.reset();
        if (turn)
            model.readerTurn();
        else
            // Unlocked and locked again at once, the mutex would be this
            // thread's again before a waiting reader wakes.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        lock.emplace(*model.owner);
        since = std::chrono::steady_clock::now();
    }

private:
    const AbilityTreeModel& model;
    std::optional<ParserLock> lock;
    std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
};

std::size_t AbilityTreeModel::KeyHash::operator()(const Key& k) const
{
    const std::size_t a = std::hash<const void*>()(k.source);
    const std::size_t b = std::hash<const void*>()(k.group);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

AbilityTreeModel::AbilityTreeModel(Combat* combat, int type, const Parser* parser)
    : QAbstractItemModel(nullptr), roots{nullptr, nullptr}, combat(combat), type(type),
      locale(QLocale::English, QLocale::UnitedKingdom), owner(parser)
{
    qRegisterMetaType<AbilityComponent*>("AbilityComponent*");
    if (componentIndex(type) < 0)
        throw "Every type has to be defined in AbilityTreeModel";
    roots[0] = new AbilityComposite(combat, 0, nullptr);
    roots[1] = new AbilityComposite(combat, 0, nullptr);
    shown[roots[0]].row = 0;
    shown[roots[1]].row = 1;
    reload();
}

AbilityTreeModel::~AbilityTreeModel()
{
    delete roots[0];
    delete roots[1];
    for (MappingIdentifier* entry : registry)
        delete entry;
}

bool AbilityTreeModel::isIncoming() const
{
    return ViewType::isIncoming(type);
}

AbilityTreeModel::Key AbilityTreeModel::keyOf(const AbilityComponent* node)
{
    // A team root has no clone source; it is its own key.
    if (!node->cloneSource())
        return Key{node, nullptr};
    return Key{node->cloneSource(), node->groupObject()};
}

bool AbilityTreeModel::childrenAreRows(const AbilityComponent* node)
{
    return node->level() - 3 * (node->hasGroupObject() ? 1 : 0) <= 2;
}

// --- building -------------------------------------------------------------

void AbilityTreeModel::build(bool reuse)
{
    // The nodes the next tree takes over leave the previous one at the end,
    // also when a clone throws, so that no node is in both.
    struct EndClones
    {
        CloneCache& cache;
        ~EndClones() { cache.end(); }
    };
    if (!reuse)
        cloneCache = CloneCache();
    const bool cacheHolds = cloneCache.begin(combat);
    const EndClones ending{cloneCache};
    const Config* config = combat->config;
    const ShapeSettings now{config->displayNameMode(), config->abilityUseOwnerTime()};
    buildTeams(reuse && cacheHolds && now == shapeOfLastBuild);
    shapeOfLastBuild = now;
}

void AbilityTreeModel::buildTeams(bool reuse)
{
    const int category = componentIndex(type);
    const bool outgoing = !isIncoming();
    // Both member lists are taken in one hold of the lock: a reader let in
    // between them could move a player from one team to the other, who would
    // then be under both team rows (with one registry id for two rows) or
    // under neither.
    const std::vector<Entity*> teams[2] = {
        combat->team1 ? combat->team1->entities() : std::vector<Entity*>(),
        combat->team2 ? combat->team2->entities() : std::vector<Entity*>()};
    std::unordered_map<const AbilityComponent*, LevelOne> made;
    for (int i = 0; i < 2; ++i) {
        for (Entity* member : teams[i]) {
            letReaderIn();
            const auto tree = combat->abilityTrees.find(member);
            if (tree == combat->abilityTrees.end() || !tree->second)
                continue;
            const std::vector<AbilityComponent*>& categories = tree->second->childNodes;
            if (static_cast<int>(categories.size()) <= category)
                continue;
            const AbilityComponent* node = categories[static_cast<std::size_t>(category)];
            if (!node)
                continue;
            // A category node is a composite; the cache spares copying the
            // hits that the last reload copied already. Its list is read
            // through the const side, which does not count as a change.
            const auto* composite = dynamic_cast<const AbilityComposite*>(node);
            if (composite ? composite->childNodes.empty() : node->children().empty())
                continue;
            if (!composite) {
                if (AbilityComponent* clone = node->clone(outgoing, 1, roots[i], nullptr))
                    roots[i]->add(clone);
                continue;
            }
            // A category that no hit reached since keeps its copy, in the
            // same team: its rows are exactly those a new copy would have.
            const auto last = levelOne.find(node);
            if (reuse && last != levelOne.end() && last->second.version == composite->version() &&
                last->second.team == i) {
                made.emplace(node, last->second);
                if (AbilityComponent* clone = last->second.clone) {
                    cloneCache.keepWhole(clone);
                    keptWhole.insert(clone);
                    roots[i]->add(clone);
                }
                continue;
            }
            AbilityComponent* clone = composite->cloneWith(cloneCache, outgoing, roots[i]);
            made[node] = LevelOne{composite->version(), clone, i};
            if (clone)
                roots[i]->add(clone);
        }
    }
    levelOne.swap(made);
}

void AbilityTreeModel::letReaderIn() const
{
    if (heldLock)
        heldLock->letReaderIn();
}

int AbilityTreeModel::teamRowsOfCombat() const
{
    const bool first = combat->team1 && !combat->team1->entities().empty();
    const bool second = combat->team2 && !combat->team2->entities().empty();
    if (!first)
        return 0;
    return second ? 2 : 1;
}

void AbilityTreeModel::collect(AbilityComponent* node, Structure& into, KeyMap& byKey,
                               bool onlyNew) const
{
    Entry& entry = into[node];
    if (!childrenAreRows(node))
        return;
    for (AbilityComponent* child : node->children()) {
        // A row kept whole from the last tree has its rows shown already, and
        // still a value: kept nodes gain no hits.
        const bool kept = onlyNew && shown.count(child);
        if (!kept && !child->hasValue())
            continue;
        entry.rows.push_back(child);
        byKey.emplace(keyOf(child), child);
        if (kept)
            continue;
        Entry& row = into[child];
        row.row = static_cast<int>(entry.rows.size()) - 1;
        row.parent = node;
        collect(child, into, byKey, onlyNew);
        if (node->level() == 0)
            letReaderIn();
    }
}

// --- sorting --------------------------------------------------------------

void AbilityTreeModel::sortList(std::vector<AbilityComponent*>& list, int column,
                                Qt::SortOrder order) const
{
    struct Item
    {
        AbilityComponent* node;
        double value;
        std::size_t index;
    };
    const bool incoming = isIncoming();
    const Config* config = combat ? combat->config : nullptr;
    // Names are made only where they decide (ties, blanks, the name column):
    // a reload sorts every list of the tree.
    std::vector<std::optional<std::string>> names(list.size());
    auto nameOf = [&](const Item& item) -> const std::string& {
        std::optional<std::string>& name = names[item.index];
        if (!name)
            name = displayName(item.node, config, incoming, false);
        return *name;
    };
    // Rows that tie in name as well go in the order a new copy lists them in,
    // so that a list kept from an earlier tree sorts as a new one does,
    // whatever order it had before.
    auto byName = [&](const Item& a, const Item& b) {
        const int order = AbilityTreeColumns::compareNames(nameOf(a), nameOf(b));
        if (order != 0)
            return order < 0;
        return tieBefore(a.node, b.node);
    };
    std::vector<Item> valued;
    std::vector<Item> blank;
    valued.reserve(list.size());
    for (std::size_t k = 0; k < list.size(); ++k) {
        AbilityComponent* node = list[k];
        if (column == 0) {
            valued.push_back({node, 0, k});
            continue;
        }
        const double v =
            node->hits() > 0 ? columnValue(column, node) : std::numeric_limits<double>::quiet_NaN();
        (std::isnan(v) ? blank : valued).push_back({node, v, k});
    }
    if (column == 0)
        std::stable_sort(valued.begin(), valued.end(), byName);
    else
        // Equal values go by name, so that ties do not depend on the order
        // the rows had before.
        std::stable_sort(valued.begin(), valued.end(), [&](const Item& a, const Item& b) {
            if (a.value != b.value)
                return a.value < b.value;
            return byName(a, b);
        });
    if (order == Qt::DescendingOrder)
        std::reverse(valued.begin(), valued.end());
    // Rows without a value in this column stay below the others in either order.
    std::stable_sort(blank.begin(), blank.end(), byName);
    list.clear();
    for (const Item& item : valued)
        list.push_back(item.node);
    for (const Item& item : blank)
        list.push_back(item.node);
}

bool AbilityTreeModel::goesBefore(const AbilityComponent* a, const AbilityComponent* b, int column,
                                  Qt::SortOrder order) const
{
    const bool incoming = isIncoming();
    const Config* config = combat ? combat->config : nullptr;
    const auto byName = [&](const AbilityComponent* x, const AbilityComponent* y) {
        const int names = AbilityTreeColumns::compareNames(displayName(x, config, incoming, false),
                                                           displayName(y, config, incoming, false));
        if (names != 0)
            return names < 0;
        return tieBefore(x, y);
    };
    if (column == 0)
        return order == Qt::AscendingOrder ? byName(a, b) : byName(b, a);
    const auto valueOf = [&](const AbilityComponent* node) {
        return node->hits() > 0 ? columnValue(column, node)
                                : std::numeric_limits<double>::quiet_NaN();
    };
    const double va = valueOf(a);
    const double vb = valueOf(b);
    if (std::isnan(va) != std::isnan(vb))
        return std::isnan(vb);
    if (std::isnan(va))
        return byName(a, b);
    const auto less = [&](const AbilityComponent* x, double vx, const AbilityComponent* y,
                          double vy) { return vx != vy ? vx < vy : byName(x, y); };
    return order == Qt::AscendingOrder ? less(a, va, b, vb) : less(b, vb, a, va);
}

void AbilityTreeModel::placeChanged(std::vector<AbilityComponent*>& list,
                                    const std::vector<AbilityComponent*>& changed, int column,
                                    Qt::SortOrder order) const
{
    const std::unordered_set<const AbilityComponent*> moving(changed.begin(), changed.end());
    std::vector<AbilityComponent*> moved;
    std::vector<AbilityComponent*> staying;
    staying.reserve(list.size());
    for (AbilityComponent* node : list)
        (moving.count(node) ? moved : staying).push_back(node);
    sortList(moved, column, order);
    // Every order sortList makes is total (the engine place decides last),
    // so each changed row has one place among the others.
    std::vector<AbilityComponent*> merged;
    merged.reserve(list.size());
    auto from = staying.begin();
    for (AbilityComponent* node : moved) {
        const auto at = std::lower_bound(
            from, staying.end(), node, [&](const AbilityComponent* row, const AbilityComponent* m) {
                return goesBefore(row, m, column, order);
            });
        merged.insert(merged.end(), from, at);
        merged.push_back(node);
        from = at;
    }
    merged.insert(merged.end(), from, staying.end());
    list.swap(merged);
}

void AbilityTreeModel::collectUpdated(const std::vector<CloneCache::Updated>& updated,
                                      Structure& into, KeyMap& byKey) const
{
    for (const CloneCache::Updated& update : updated) {
        const auto shownNow = shown.find(update.copy);
        if (shownNow == shown.end())
            continue;
        std::vector<AbilityComponent*> newRows;
        for (AbilityComponent* child : update.changed)
            if (!shown.count(child) && child->hasValue())
                newRows.push_back(child);
        Entry& entry = into[update.copy];
        const std::vector<AbilityComponent*>& list = update.copy->childNodes;
        // Rows never leave a copy that only gains leaves; a child without a
        // value is no row, as in collect().
        if (list.size() == shownNow->second.rows.size() + newRows.size()) {
            entry.rows = list;
        } else {
            for (AbilityComponent* child : list)
                if (child->hasValue())
                    entry.rows.push_back(child);
        }
        if (newRows.empty())
            continue;
        const std::unordered_set<const AbilityComponent*> isNew(newRows.begin(), newRows.end());
        for (std::size_t r = 0; r < entry.rows.size(); ++r) {
            AbilityComponent* child = entry.rows[r];
            if (!isNew.count(child))
                continue;
            // A new pet-name group lists its pets in order; below it, and
            // below the other new rows, the lists keep the order they were made in.
            if (child->hasGroupObject() && child->level() == 3)
                sortList(static_cast<AbilityComposite*>(child)->childNodes, sortColumn, sortOrder);
            collect(child, into, byKey, true);
            Entry& row = into[child];
            row.row = static_cast<int>(r);
            row.parent = update.copy;
        }
    }
}

void AbilityTreeModel::reorderUpdated(const std::vector<CloneCache::Updated>& updated,
                                      const Structure& next)
{
    for (const CloneCache::Updated& update : updated) {
        const auto target = next.find(update.copy);
        if (target == next.end())
            continue;
        Entry& entry = shown[update.copy];
        const std::size_t before = entry.rows.size();
        std::vector<AbilityComponent*> staying;
        staying.reserve(before);
        for (AbilityComponent* row : target->second.rows) {
            const auto it = shown.find(row);
            if (it == shown.end() || it->second.parent != update.copy)
                continue;
            it->second.row = static_cast<int>(staying.size());
            staying.push_back(row);
        }
        if (staying.size() != before) {
            // A row lost its value after all: it is shown no more.
            const std::unordered_set<const AbilityComponent*> kept(staying.begin(), staying.end());
            for (const AbilityComponent* row : entry.rows)
                if (!kept.count(row))
                    forget(row);
        }
        entry.rows = std::move(staying);
    }
}

void AbilityTreeModel::planSort(AbilityComposite* root, int column, Qt::SortOrder order,
                                SortPlan& plan, bool onlyNew) const
{
    // Entities, their abilities (or attackers) and the lists below those are
    // sorted; inside the pets-sum branch only the pet names and the pets.
    // Which lists these are does not depend on their order, so the plan walks
    // the lists as they stand and sorts copies. With onlyNew, a node that is
    // shown already was kept whole from the last tree, its lists sorted then.
    auto kept = [&](const AbilityComponent* node) { return onlyNew && shown.count(node) > 0; };
    auto add = [&](std::vector<AbilityComponent*>& list) {
        std::vector<AbilityComponent*> sorted = list;
        sortList(sorted, column, order);
        plan.emplace_back(&list, std::move(sorted));
    };
    add(root->childNodes);
    for (AbilityComponent* entity : root->childNodes) {
        if (kept(entity))
            continue;
        letReaderIn();
        add(entity->children());
        for (AbilityComponent* second : entity->children()) {
            if (kept(second))
                continue;
            add(second->children());
            if (!second->hasGroupObject())
                continue;
            for (AbilityComponent* petName : second->children())
                add(petName->children());
        }
    }
}

void AbilityTreeModel::applySort(SortPlan& plan)
{
    for (auto& step : plan)
        *step.first = std::move(step.second);
    plan.clear();
}

void AbilityTreeModel::sort(int column, Qt::SortOrder order)
{
    sortColumn = column;
    sortOrder = order;
    if (!combat)
        return;

    // The new order is worked out under the lock; the lists change only
    // inside the layout change, and no signal goes out under the lock.
    SortPlan plan;
    {
        ReadLock lock(*this);
        for (AbilityComposite* root : roots)
            planSort(root, column, order, plan);
    }

    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(),
                                QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const AbilityComponent*> nodes;
    nodes.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& index : persistent)
        nodes.push_back(componentAt(index));

    applySort(plan);
    // A composite that caches nothing sums its children in list order, so
    // its last bits may change with the order: texts are made anew.
    texts.clear();
    // The shown rows follow the new order of their lists.
    for (auto& item : shown) {
        Entry& entry = item.second;
        if (entry.rows.empty())
            continue;
        std::vector<AbilityComponent*> rows;
        rows.reserve(entry.rows.size());
        for (AbilityComponent* child : const_cast<AbilityComponent*>(item.first)->children()) {
            if (shown.count(child))
                rows.push_back(child);
        }
        entry.rows = std::move(rows);
    }
    for (auto& item : shown)
        for (std::size_t r = 0; r < item.second.rows.size(); ++r)
            shown[item.second.rows[r]].row = static_cast<int>(r);

    updatePersistentIndexes(persistent, nodes);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);
}

// --- reloading ------------------------------------------------------------

void AbilityTreeModel::reloadIfChanged()
{
    if (!combat)
        return;
    {
        ReadLock lock(*this);
        if (CombatExtent::of(combat, owner) == builtFrom)
            return;
    }
    rebuild(true);
}

void AbilityTreeModel::reload()
{
    rebuild(false);
}

void AbilityTreeModel::rebuild(bool reuse)
{
    if (!combat)
        return;

    // The next tree is built and sorted under the lock while the views still
    // see the previous one; the previous nodes stay alive until the end. With
    // reuse, the parts of the tree that no new hit reached are the same nodes
    // as before, and every step below passes over them.
    std::vector<AbilityComponent*> previous[2];
    std::vector<CloneCache::Updated> updated;
    Structure next;
    KeyMap nextByKey;
    int nextTeamRows = 0;
    bool ownerTime = false;
    {
        ReadLock lock(*this);
        heldLock = &lock;
        const auto forget = qScopeGuard([this] { heldLock = nullptr; });
        builtFrom = CombatExtent::of(combat, owner);
        ownerTime = combat->config->abilityUseOwnerTime();
        for (int i = 0; i < 2; ++i)
            previous[i].swap(roots[i]->childNodes);
        keptWhole.clear();
        build(reuse);
        updated = cloneCache.takeUpdated();
        SortPlan plan;
        for (AbilityComposite* root : roots)
            planSort(root, sortColumn, sortOrder, plan, true);
        applySort(plan);
        // A copy brought up to date in place is shown already: only its
        // changed rows move, and only its new rows are announced.
        for (const CloneCache::Updated& update : updated) {
            if (shown.count(update.copy) && listIsSorted(update.copy)) {
                placeChanged(update.copy->childNodes, update.changed, sortColumn, sortOrder);
                letReaderIn();
            }
        }
        nextTeamRows = teamRowsOfCombat();
        for (int i = 0; i < 2; ++i) {
            collect(roots[i], next, nextByKey, true);
            next[roots[i]].row = i;
        }
        collectUpdated(updated, next, nextByKey);
    }
    for (auto& list : previous)
        list.erase(std::remove_if(
                       list.begin(), list.end(),
                       [this](const AbilityComponent* node) { return keptWhole.count(node) > 0; }),
                   list.end());

    // 1. A team row the combat gained comes first, empty, so that a player who
    // changed team can move into it; a player who did moves with its rows.
    if (nextTeamRows > teamRows) {
        beginInsertRows(QModelIndex(), teamRows, nextTeamRows - 1);
        for (int i = teamRows; i < nextTeamRows; ++i)
            shown[roots[i]].rows.clear();
        teamRows = nextTeamRows;
        endInsertRows();
    }
    moveChangedTeams(nextByKey);

    // 2. Rows whose key is gone (or that moved to another parent) are removed.
    if (teamRows > nextTeamRows) {
        beginRemoveRows(QModelIndex(), nextTeamRows, teamRows - 1);
        for (int i = nextTeamRows; i < teamRows; ++i)
            dropRows(roots[i]);
        teamRows = nextTeamRows;
        endRemoveRows();
    }
    for (int i = 0; i < teamRows; ++i)
        announceRemovedRows(roots[i], roots[i], nextByKey);

    // 3. The rows that stay take their new nodes and order in one layout change.
    emit layoutAboutToBeChanged(QList<QPersistentModelIndex>(),
                                QAbstractItemModel::VerticalSortHint);
    const QModelIndexList persistent = persistentIndexList();
    std::vector<const AbilityComponent*> nodes;
    nodes.reserve(static_cast<std::size_t>(persistent.size()));
    for (const QModelIndex& index : persistent) {
        const AbilityComponent* node = componentAt(index);
        if (node && node->level() > 0) {
            // A row below a node kept whole is not among the collected keys;
            // it stays what it is.
            auto it = nextByKey.find(keyOf(node));
            node = it != nextByKey.end() ? it->second : shown.count(node) ? node : nullptr;
        }
        nodes.push_back(node);
    }
    for (int i = 0; i < 2; ++i) {
        if (i < teamRows)
            mergeSurvivors(roots[i], roots[i], next);
        else
            shown[roots[i]].rows.clear();
        shown[roots[i]].row = i;
    }
    reorderUpdated(updated, next);
    updatePersistentIndexes(persistent, nodes);
    emit layoutChanged(QList<QPersistentModelIndex>(), QAbstractItemModel::VerticalSortHint);

    // 4. New rows are inserted at their sorted places, a whole subtree at a time.
    for (int i = 0; i < teamRows; ++i)
        announceNewRows(roots[i], next);

    // 5. Nothing refers to the previous nodes any more.
    texts.clear();
    for (auto& list : previous)
        for (AbilityComponent* node : list)
            delete node;

    // Only the lists that were made anew change their values, unless every
    // row divides by its entity's time, which any hit may have moved.
    std::vector<const AbilityComponent*> changed;
    if (reuse && !ownerTime) {
        for (const auto& item : next)
            changed.push_back(item.first);
        refresh(&changed);
    } else {
        refresh(nullptr);
    }
}

void AbilityTreeModel::dropRows(const AbilityComponent* node)
{
    auto it = shown.find(node);
    if (it == shown.end())
        return;
    const std::vector<AbilityComponent*> rows = std::move(it->second.rows);
    it->second.rows.clear();
    for (AbilityComponent* child : rows) {
        dropRows(child);
        forget(child);
    }
}

void AbilityTreeModel::moveChangedTeams(const KeyMap& nextByKey)
{
    for (int from = 0; from < teamRows; ++from) {
        Entry& source = shown[roots[from]];
        for (int r = static_cast<int>(source.rows.size()) - 1; r >= 0; --r) {
            AbilityComponent* node = source.rows[static_cast<std::size_t>(r)];
            const auto it = nextByKey.find(keyOf(node));
            if (it == nextByKey.end())
                continue;
            const AbilityComponent* nextTeam = it->second->parent();
            const int to = nextTeam == roots[0] ? 0 : nextTeam == roots[1] ? 1 : -1;
            if (to < 0 || to == from || to >= teamRows)
                continue;
            // At the end of its new team: the layout change puts it in order.
            Entry& target = shown[roots[to]];
            const int at = static_cast<int>(target.rows.size());
            if (!beginMoveRows(indexOf(roots[from]), r, r, indexOf(roots[to]), at))
                continue;
            source.rows.erase(source.rows.begin() + r);
            for (std::size_t k = static_cast<std::size_t>(r); k < source.rows.size(); ++k)
                shown[source.rows[k]].row = static_cast<int>(k);
            target.rows.push_back(node);
            Entry& moved = shown[node];
            moved.row = at;
            moved.parent = roots[to];
            endMoveRows();
        }
    }
}

void AbilityTreeModel::announceRemovedRows(AbilityComponent* oldParent,
                                           const AbilityComponent* nextParent,
                                           const KeyMap& nextByKey)
{
    Entry& entry = shown[oldParent];
    for (int r = static_cast<int>(entry.rows.size()) - 1; r >= 0; --r) {
        AbilityComponent* node = entry.rows[static_cast<std::size_t>(r)];
        const auto it = nextByKey.find(keyOf(node));
        if (it != nextByKey.end() && it->second->parent() == nextParent)
            continue;
        beginRemoveRows(indexOf(oldParent), r, r);
        dropRows(node);
        forget(node);
        entry.rows.erase(entry.rows.begin() + r);
        for (std::size_t k = static_cast<std::size_t>(r); k < entry.rows.size(); ++k)
            shown[entry.rows[k]].row = static_cast<int>(k);
        endRemoveRows();
    }
    for (AbilityComponent* node : entry.rows) {
        AbilityComponent* nextNode = nextByKey.at(keyOf(node));
        // A node kept whole keeps every row below it.
        if (nextNode != node)
            announceRemovedRows(node, nextNode, nextByKey);
    }
}

void AbilityTreeModel::mergeSurvivors(const AbilityComponent* oldNode,
                                      const AbilityComponent* nextNode, const Structure& next)
{
    // Every row shown under the old node has a key in the next tree now.
    const std::vector<AbilityComponent*> before = shown.at(oldNode).rows;
    std::unordered_map<Key, AbilityComponent*, KeyHash> oldRows;
    for (AbilityComponent* row : before)
        oldRows.emplace(keyOf(row), row);
    std::vector<AbilityComponent*> after;
    for (AbilityComponent* row : next.at(nextNode).rows) {
        const auto old = oldRows.find(keyOf(row));
        if (old == oldRows.end())
            continue;
        if (old->second != row)
            mergeSurvivors(old->second, row, next);
        Entry& survivor = shown[row];
        survivor.row = static_cast<int>(after.size());
        survivor.parent = nextNode;
        after.push_back(row);
    }
    if (oldNode != nextNode) {
        forget(oldNode);
        registerNode(nextNode);
    }
    shown[nextNode].rows = std::move(after);
}

void AbilityTreeModel::forget(const AbilityComponent* node)
{
    shown.erase(node);
    // The registry entry stands for no node until the key is shown again.
    if (!node->cloneSource())
        return;
    const auto found = registryIndex.find(keyOf(node));
    if (found == registryIndex.end())
        return;
    MappingIdentifier* entry = registry[static_cast<std::size_t>(found->second)];
    if (entry->component == node)
        entry->component = nullptr;
}

void AbilityTreeModel::announceNewRows(AbilityComponent* parent, const Structure& next)
{
    Entry& current = shown[parent];
    const std::vector<AbilityComponent*>& target = next.at(parent).rows;
    // The rows shown are the target rows that stayed, in target order, so
    // every run of new rows goes in at its final position.
    std::size_t i = 0;
    while (i < target.size()) {
        if (i < current.rows.size() && current.rows[i] == target[i]) {
            ++i;
            continue;
        }
        const AbilityComponent* nextStaying = i < current.rows.size() ? current.rows[i] : nullptr;
        std::size_t j = i;
        while (j < target.size() && target[j] != nextStaying)
            ++j;
        beginInsertRows(indexOf(parent), static_cast<int>(i), static_cast<int>(j - 1));
        current.rows.insert(current.rows.begin() + static_cast<std::ptrdiff_t>(i),
                            target.begin() + static_cast<std::ptrdiff_t>(i),
                            target.begin() + static_cast<std::ptrdiff_t>(j));
        for (std::size_t k = i; k < current.rows.size(); ++k)
            shown[current.rows[k]].row = static_cast<int>(k);
        for (std::size_t k = i; k < j; ++k)
            installRows(current.rows[k], next);
        endInsertRows();
        i = j;
    }
    for (AbilityComponent* row : current.rows)
        if (next.count(row))
            announceNewRows(row, next);
}

void AbilityTreeModel::installRows(AbilityComponent* node, const Structure& next)
{
    const auto found = next.find(node);
    if (found == next.end())
        return;
    const Entry& source = found->second;
    Entry& entry = shown[node];
    entry.row = source.row;
    entry.parent = source.parent;
    entry.rows = source.rows;
    if (node->level() > 0)
        registerNode(node);
    for (AbilityComponent* row : entry.rows)
        installRows(row, next);
}

void AbilityTreeModel::registerNode(const AbilityComponent* node) const
{
    createMappedIndex(0, 0, node);
}

void AbilityTreeModel::updatePersistentIndexes(const QModelIndexList& list,
                                               const std::vector<const AbilityComponent*>& nodes)
{
    QModelIndexList from;
    QModelIndexList to;
    for (int i = 0; i < list.size(); ++i) {
        const QModelIndex& old = list.at(i);
        const AbilityComponent* node = nodes[static_cast<std::size_t>(i)];
        QModelIndex moved;
        if (node) {
            const QModelIndex at = indexOf(node);
            if (at.isValid())
                moved = createIndex(at.row(), old.column(), at.internalId());
        }
        if (moved == old)
            continue;
        from.append(old);
        to.append(moved);
    }
    if (!from.isEmpty())
        changePersistentIndexList(from, to);
}

void AbilityTreeModel::refresh()
{
    refresh(nullptr);
}

void AbilityTreeModel::refresh(const std::vector<const AbilityComponent*>* lists)
{
    if (!combat)
        return;
    MTime end;
    {
        ReadLock lock(*this);
        end = combat->endTime;
    }
    if (end.tenthsSince(lastRefresh) <= 0)
        return;
    lastRefresh = end;
    texts.clear();
    // One announcement per list of rows, since a range may not span parents.
    if (lists) {
        // The entity rows divide by their team's sums, which any hit moves.
        for (const AbilityComponent* parent : *lists)
            emitListChanged(parent);
        for (int i = 0; i < teamRows; ++i)
            emitListChanged(roots[i]);
    } else {
        for (int i = 0; i < teamRows; ++i)
            emitDataChanged(roots[i]);
    }
    if (teamRows > 0)
        emit dataChanged(index(0, 0), index(teamRows - 1, columnCount() - 1));
}

void AbilityTreeModel::emitListChanged(const AbilityComponent* parent)
{
    const auto it = shown.find(parent);
    if (it == shown.end() || it->second.rows.empty())
        return;
    const QModelIndex p = indexOf(parent);
    if (parent->level() > 0 && !p.isValid())
        return;
    emit dataChanged(index(0, 0, p),
                     index(static_cast<int>(it->second.rows.size()) - 1, columnCount() - 1, p));
}

void AbilityTreeModel::emitDataChanged(const AbilityComponent* parent)
{
    const auto it = shown.find(parent);
    if (it == shown.end() || it->second.rows.empty())
        return;
    const std::vector<AbilityComponent*> rows = it->second.rows;
    const QModelIndex p = indexOf(parent);
    emit dataChanged(index(0, 0, p),
                     index(static_cast<int>(rows.size()) - 1, columnCount() - 1, p));
    for (const AbilityComponent* row : rows)
        emitDataChanged(row);
}

// --- the item model -------------------------------------------------------

QModelIndex AbilityTreeModel::createMappedIndex(int row, int column,
                                                const AbilityComponent* node) const
{
    if (!node->cloneSource())
        return createIndex(row, column, teamRowId);
    const Key key = keyOf(node);
    auto found = registryIndex.find(key);
    std::int64_t id;
    if (found != registryIndex.end()) {
        id = found->second;
        registry[static_cast<std::size_t>(id)]->component = const_cast<AbilityComponent*>(node);
    } else {
        id = static_cast<std::int64_t>(registry.size());
        registry.push_back(new MappingIdentifier(node->cloneSource(), node->groupObject(),
                                                 const_cast<AbilityComponent*>(node), id));
        registryIndex.emplace(key, id);
    }
    return createIndex(row, column, static_cast<quintptr>(id));
}

AbilityComponent* AbilityTreeModel::componentAt(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    if (index.internalId() == teamRowId)
        return index.row() == 0 || index.row() == 1 ? roots[index.row()] : nullptr;
    const quintptr id = index.internalId();
    if (id >= registry.size())
        return nullptr;
    return registry[id]->component;
}

QModelIndex AbilityTreeModel::indexOf(const AbilityComponent* node) const
{
    if (!node)
        return QModelIndex();
    if (node->level() > 0) {
        const auto it = shown.find(node);
        if (it == shown.end())
            return QModelIndex();
        return createMappedIndex(it->second.row, 0, node);
    }
    for (int i = 0; i < 2; ++i)
        if (node == roots[i])
            return i < teamRows ? createIndex(i, 0, teamRowId) : QModelIndex();
    return QModelIndex();
}

QModelIndex AbilityTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    if (!parent.isValid())
        return createIndex(row, column, teamRowId);
    const AbilityComponent* node = componentAt(parent);
    if (!node)
        throw "This should not happen: ATM-194";
    if (!childrenAreRows(node))
        return QModelIndex();
    const auto it = shown.find(node);
    if (it == shown.end() || row >= static_cast<int>(it->second.rows.size()))
        return QModelIndex();
    return createMappedIndex(row, column, it->second.rows[static_cast<std::size_t>(row)]);
}

QModelIndex AbilityTreeModel::parent(const QModelIndex& index) const
{
    const AbilityComponent* node = componentAt(index);
    if (!node || node->level() <= 0)
        return QModelIndex();
    // The shown parent, not the node's own: a player who changed team is
    // shown under the new team before its new node takes its place.
    const auto it = shown.find(node);
    return it == shown.end() ? QModelIndex() : indexOf(it->second.parent);
}

int AbilityTreeModel::rowCount(const QModelIndex& parent) const
{
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return teamRows;
    const AbilityComponent* node = componentAt(parent);
    if (!node)
        return 0;
    const auto it = shown.find(node);
    return it == shown.end() ? 0 : static_cast<int>(it->second.rows.size());
}

int AbilityTreeModel::columnCount(const QModelIndex&) const
{
    return AbilityTreeColumns::columnCount(type);
}

bool AbilityTreeModel::hasChildren(const QModelIndex& parent) const
{
    if (!parent.isValid())
        return true;
    // Only the first column carries children, as rowCount says.
    if (parent.column() > 0)
        return false;
    const AbilityComponent* node = componentAt(parent);
    if (!node)
        return false;
    return node->level() < (node->hasGroupObject() ? 6 : 3);
}

Qt::ItemFlags AbilityTreeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

QVariant AbilityTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    return AbilityTreeColumns::title(type, section);
}

QVariant AbilityTreeModel::data(const QModelIndex& index, int role) const
{
    AbilityComponent* node = componentAt(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::UserRole:
        return QVariant::fromValue(node);
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? int(Qt::AlignLeft) : int(Qt::AlignRight);
    case Qt::DisplayRole: {
        if (node->level() <= 0) {
            if (index.column() > 0)
                return QString(QLatin1String(""));
            if (node == roots[0])
                return QStringLiteral("Team 1");
            if (node == roots[1])
                return QStringLiteral("Team 2");
            return QStringLiteral("Team(?)");
        }
        const RowTexts& row = textsOf(node);
        if (row.cells.empty())
            return QVariant();
        return row.cells[static_cast<std::size_t>(index.column())];
    }
    case Qt::BackgroundRole: {
        const Config* config = combat ? combat->config : nullptr;
        if (!config || !config->highlightPlayer() || !textsOf(node).highlighted)
            return QVariant();
        const auto* client = dynamic_cast<const ClientConfig*>(config);
        return QBrush(client && client->darkTheme() ? Qt::darkGray : Qt::lightGray);
    }
    default:
        return QVariant();
    }
}

const AbilityTreeModel::RowTexts& AbilityTreeModel::textsOf(const AbilityComponent* node) const
{
    const auto known = texts.find(node);
    if (known != texts.end())
        return known->second;
    // A view paints a list of rows from top to bottom: one lock fills the
    // rows around the one asked for, most of them below it.
    const std::vector<AbilityComponent*>* siblings = nullptr;
    std::size_t first = 0;
    std::size_t last = 0;
    const auto entry = shown.find(node);
    if (entry != shown.end() && entry->second.parent) {
        const auto list = shown.find(entry->second.parent);
        if (list != shown.end()) {
            siblings = &list->second.rows;
            const auto row = static_cast<std::size_t>(entry->second.row);
            first = row > 32 ? row - 32 : 0;
            last = std::min(siblings->size(), row + 96);
        }
    }
    ReadLock lock(*this);
    if (siblings) {
        for (std::size_t k = first; k < last; ++k) {
            const AbilityComponent* row = (*siblings)[k];
            if (!texts.count(row))
                texts.emplace(row, makeTexts(row));
        }
    }
    const auto made = texts.find(node);
    if (made != texts.end())
        return made->second;
    return texts.emplace(node, makeTexts(node)).first->second;
}

// The caller holds the lock.
AbilityTreeModel::RowTexts AbilityTreeModel::makeTexts(const AbilityComponent* node) const
{
    RowTexts row;
    const Config* config = combat ? combat->config : nullptr;
    if (config && config->highlightPlayer()) {
        const NamedObject* object = rowObject(node, isIncoming());
        row.highlighted = object && object != node &&
                          QString::fromStdString(object->internalName())
                              .contains(QString::fromStdString(config->playerHandle()));
    }
    if (node->hits() == 0)
        return row;
    const int columns = columnCount();
    row.cells.reserve(static_cast<std::size_t>(columns));
    row.cells.push_back(QString::fromStdString(displayName(node, config, isIncoming(), false)));
    for (int column = 1; column < columns; ++column)
        row.cells.push_back(cellText(column, node));
    return row;
}

// --- labels ---------------------------------------------------------------

std::string AbilityTreeModel::playerName(const Entity* player, const Config* config)
{
    const int mode = config ? config->displayNameMode() : 1;
    if (mode == 2) {
        // A handle without an "@" has no account part to show: the name stands in.
        const std::size_t at = player->internalName().find('@');
        if (at != std::string::npos)
            return player->internalName().substr(at);
        return player->name();
    }
    if (mode == 3)
        return player->internalName();
    return player->name();
}

std::string AbilityTreeModel::displayName(const AbilityComponent* node, const Config* config,
                                          bool incoming, bool acronyms)
{
    const RowChoice choice = chooseRow(node, incoming);
    switch (choice.kind) {
    case RowChoice::Own:
        return acronyms ? Ability::acronym(node->name()) : node->name();
    case RowChoice::PetsSum:
        return acronyms ? Ability::acronym(petsSumObject->name()) : petsSumObject->name();
    case RowChoice::EntityObject:
        if (!choice.entity)
            break;
        if (choice.entity->isPlayer())
            return playerName(choice.entity, config);
        return node->level() == 3 ? choice.entity->name() : choice.entity->displayName();
    case RowChoice::Unknown:
        break;
    }
    return "Unknown";
}

NamedObject* AbilityTreeModel::rowObject(const AbilityComponent* node, bool incoming)
{
    const RowChoice choice = chooseRow(node, incoming);
    switch (choice.kind) {
    case RowChoice::Own:
        return const_cast<AbilityComponent*>(node);
    case RowChoice::PetsSum:
        return petsSumObject;
    case RowChoice::EntityObject:
        return const_cast<Entity*>(choice.entity);
    case RowChoice::Unknown:
        break;
    }
    return nullptr;
}

// --- columns --------------------------------------------------------------

double AbilityTreeModel::columnValue(int column, const AbilityComponent* node) const
{
    const Config* config = combat ? combat->config : nullptr;
    return AbilityTreeColumns::value(type, column, node, config && config->abilityUseOwnerTime());
}

double AbilityTreeModel::displayValue(int column, const AbilityComponent* node) const
{
    if (!node || node->hits() == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return columnValue(column, node);
}

QString AbilityTreeModel::formatNumber(double value, int precision) const
{
    if (std::isnan(value))
        return QString(QLatin1String(""));
    return locale.toString(value, 'f', precision);
}

QString AbilityTreeModel::cellText(int column, const AbilityComponent* node) const
{
    if (AbilityTreeColumns::isDamageView(type) && column == AbilityTreeColumns::Attacks)
        return formatNumber(columnValue(column, node), 0);
    return formatNumber(displayValue(column, node), AbilityTreeColumns::precision(type, column));
}
