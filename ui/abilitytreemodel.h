#pragma once
// The item model of the four ability trees of a combat. Under one row per
// team it shows display clones of every member's statistics tree of the
// view's category. Rows are identified across rebuilds by the engine node a
// row was cloned from (with the clone's group object), so a reload keeps the
// views' current row, selection and expanded rows while values and order
// change; new and vanished rows are announced as inserted and removed rows.
//
// A player who changes team on a reload is announced as a moved row, so the
// rows below it keep their place in the views.
//
// It reads the combat only under the lock of the parser that owns it and
// never while it emits a signal, so the slots of its views may take that lock
// themselves. reload, sort, refresh and data (except Qt::UserRole) take the
// lock: never call them while holding a ParserLock on the same parser.

#include "abilitycomponent.h"
#include "abilitycomponentmetatype.h"
#include "clonecache.h"
#include "combatextent.h"
#include "namedobject.h"

#include <QAbstractItemModel>
#include <QLocale>
#include <QMetaType>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

class AbilityComposite;
class Combat;
class Config;
class Entity;
class Parser;

class AbilityTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // One registry entry: the row key (clone source and group object), the
    // display node that stands for it now (null once the key has vanished
    // from the tree) and the entry's position, which is the rows' internal id.
    class MappingIdentifier
    {
    public:
        MappingIdentifier(AbilityComponent* cloneSource, NamedObject* groupObject,
                          AbilityComponent* component, std::int64_t id)
            : cloneSource(cloneSource), groupObject(groupObject), component(component), id(id)
        {}
        virtual ~MappingIdentifier() = default;

        AbilityComponent* cloneSource;
        NamedObject* groupObject;
        AbilityComponent* component;
        std::int64_t id;
    };

    // A named object that is nothing but its text.
    class PetNamedObject : public NamedObject
    {
    public:
        explicit PetNamedObject(const std::string& text) : text(text) {}
        ~PetNamedObject() override = default;
        const std::string& name() const override { return text; }
        const std::string& internalName() const override { return text; }

    private:
        std::string text;
    };
    // Stands for the pets-sum rows: "Pets (Sum)".
    static PetNamedObject* const petsSumObject;

    // parser is the owner of the combat, whose lock guards every read; null
    // only for a combat that no read extends.
    AbilityTreeModel(Combat* combat, int type, const Parser* parser = nullptr);
    ~AbilityTreeModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Rebuilds the display tree from the same combat, keeping row identity.
    void reload();
    // The same, but only when a read or a parse has added to the combat since
    // the last rebuild: a reload of a log that did not change costs nothing.
    // Of a combat that grew, only what the new hits reached is copied, sorted
    // and announced again; the rest of the tree stays as it is.
    void reloadIfChanged();
    // Announces changed data when the combat's end time has advanced.
    void refresh();
    // Runs at every point where a rebuild lets a reader in, with the lock
    // given up, which it then is every time, not only after a while: a test
    // can read a step of the log at exactly those points.
    void setReaderTurn(std::function<void()> turn) { readerTurn = std::move(turn); }

    // The row label; the caller holds the parser's lock when a read may run.
    static std::string displayName(const AbilityComponent* node, const Config* config,
                                   bool incoming, bool acronyms);
    // The object a row stands for (entity, pets-sum object or the node itself).
    static NamedObject* rowObject(const AbilityComponent* node, bool incoming);
    // A player's name by Config::displayNameMode: 2 the handle from its "@"
    // (the name when it has none), 3 the whole internal name, else the name.
    static std::string playerName(const Entity* player, const Config* config);

    QModelIndex indexOf(const AbilityComponent* node) const;
    QModelIndex createMappedIndex(int row, int column, const AbilityComponent* node) const;
    AbilityComponent* componentAt(const QModelIndex& index) const;

    // Columns (their titles, values and texts); callers hold the lock as above.
    double columnValue(int column, const AbilityComponent* node) const;
    double displayValue(int column, const AbilityComponent* node) const;
    QString formatNumber(double value, int precision) const;
    QString cellText(int column, const AbilityComponent* node) const;

    Combat* shownCombat() const { return combat; }
    const Parser* parser() const { return owner; }
    int viewType() const { return type; }
    bool isIncoming() const;
    int lastSortColumn() const { return sortColumn; }
    Qt::SortOrder lastSortOrder() const { return sortOrder; }

private:
    class ReadLock;
    struct Key
    {
        const void* source;
        const void* group;
        bool operator==(const Key& o) const { return source == o.source && group == o.group; }
    };
    struct KeyHash
    {
        std::size_t operator()(const Key& k) const;
    };
    // The rows a view sees under one node, the node's own row number and the
    // row it is shown under (null for a team row).
    struct Entry
    {
        int row = 0;
        const AbilityComponent* parent = nullptr;
        std::vector<AbilityComponent*> rows;
    };
    // What data() answers for one row, copied under the lock: the cell texts
    // (none for a row without hits) and whether the row is the player's own.
    struct RowTexts
    {
        std::vector<QString> cells;
        bool highlighted = false;
    };
    using Structure = std::unordered_map<const AbilityComponent*, Entry>;
    using KeyMap = std::unordered_map<Key, AbilityComponent*, KeyHash>;

    static Key keyOf(const AbilityComponent* node);
    static bool childrenAreRows(const AbilityComponent* node);

    // The next display tree, under the lock; the previous one must still be
    // alive, since the cache hands parts of it over to the next.
    // With reuse, the copies of categories that no hit reached since are
    // kept, when the settings that shape them are still those of the last build.
    void build(bool reuse);
    void buildTeams(bool reuse);
    void rebuild(bool reuse);
    using SortPlan =
        std::vector<std::pair<std::vector<AbilityComponent*>*, std::vector<AbilityComponent*>>>;
    void planSort(AbilityComposite* root, int column, Qt::SortOrder order, SortPlan& plan,
                  bool onlyNew = false) const;
    static void applySort(SortPlan& plan);
    void sortList(std::vector<AbilityComponent*>& list, int column, Qt::SortOrder order) const;
    // Whether row a goes before row b in a list sorted as sortList sorts.
    bool goesBefore(const AbilityComponent* a, const AbilityComponent* b, int column,
                    Qt::SortOrder order) const;
    // Puts the changed rows of a sorted list in their new places; the others
    // keep their order, as their values have not moved.
    void placeChanged(std::vector<AbilityComponent*>& list,
                      const std::vector<AbilityComponent*>& changed, int column,
                      Qt::SortOrder order) const;
    // The rows of copies the last build brought up to date in place, under
    // the lock: their order, and the entries of their new rows.
    void collectUpdated(const std::vector<CloneCache::Updated>& updated, Structure& into,
                        KeyMap& byKey) const;
    // Gives the rows that stay in such a list their new order, inside the
    // layout change.
    void reorderUpdated(const std::vector<CloneCache::Updated>& updated, const Structure& next);
    void collect(AbilityComponent* node, Structure& into, KeyMap& byKey, bool onlyNew) const;
    int teamRowsOfCombat() const;

    // Steps of a reload and of a sort.
    void announceRemovedRows(AbilityComponent* oldParent, const AbilityComponent* nextParent,
                             const KeyMap& nextByKey);
    void mergeSurvivors(const AbilityComponent* oldNode, const AbilityComponent* nextNode,
                        const Structure& next);
    void forget(const AbilityComponent* node);
    void announceNewRows(AbilityComponent* parent, const Structure& next);
    void installRows(AbilityComponent* node, const Structure& next);
    void dropRows(const AbilityComponent* node);
    void moveChangedTeams(const KeyMap& nextByKey);
    const RowTexts& textsOf(const AbilityComponent* node) const;
    RowTexts makeTexts(const AbilityComponent* node) const;
    void registerNode(const AbilityComponent* node) const;
    void updatePersistentIndexes(const QModelIndexList& list,
                                 const std::vector<const AbilityComponent*>& nodes);
    void emitDataChanged(const AbilityComponent* parent);
    void emitListChanged(const AbilityComponent* parent);
    // Announces changed data in the given lists of rows (every list when null).
    void refresh(const std::vector<const AbilityComponent*>* lists);

    mutable std::vector<MappingIdentifier*> registry;
    mutable std::unordered_map<Key, std::int64_t, KeyHash> registryIndex;
    AbilityComposite* roots[2];
    Combat* combat;
    int type;
    QLocale locale;
    MTime lastRefresh;
    int sortColumn = 1;
    Qt::SortOrder sortOrder = Qt::DescendingOrder;

    // The lowest inner nodes of the last display tree, which the next one
    // takes over with the leaves added since.
    CloneCache cloneCache;
    // The copy of each category the last build made or kept, with the
    // category's version then and the team it was shown in.
    struct LevelOne
    {
        std::uint64_t version = 0;
        AbilityComponent* clone = nullptr;
        int team = 0;
    };
    std::unordered_map<const AbilityComponent*, LevelOne> levelOne;
    // The copies the current build kept from the last one.
    std::unordered_set<const AbilityComponent*> keptWhole;
    // Settings the order and texts of kept rows depend on.
    struct ShapeSettings
    {
        int displayNameMode = -1;
        bool ownerTime = false;
        bool operator==(const ShapeSettings& o) const
        {
            return displayNameMode == o.displayNameMode && ownerTime == o.ownerTime;
        }
    };
    ShapeSettings shapeOfLastBuild;

    // How far the combat had been read at the last rebuild.
    CombatExtent builtFrom;

    // The parser that reads the combat; its lock guards every read of it.
    const Parser* owner;
    mutable int lockDepth = 0;
    // The lock a rebuild holds, which it lets a reader have now and then.
    ReadLock* heldLock = nullptr;
    void letReaderIn() const;
    std::function<void()> readerTurn;
    // What the views see now: the rows under every shown node, and how many
    // team rows there are.
    Structure shown;
    int teamRows = 0;
    // The texts of the rows painted since the values last changed. A paint
    // misses for a few lists of rows at most, and each miss takes the lock
    // once for a whole stretch of its list, not once per cell.
    mutable std::unordered_map<const AbilityComponent*, RowTexts> texts;
};
