#pragma once
// One combat cut out of a log: its raw lines and byte range in the file, the
// entities and hits parsed from those lines, each entity's statistics tree,
// its two teams, its name and times. It owns all of these; it parses and
// computes nothing itself (the Parser does). It can take its newest applied
// hits back out of the figures and trees, so that the reader can apply them
// again once a later line has joined one of them.

#include "linestore.h"
#include "mtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class AbilityComponent;
class AbilityComposite;
class Config;
class Entity;
class Hit;
class NodePool;
class Team;

// A combat's share of the pool its hits, tree nodes and raw lines lie in. A
// base of Combat, so that it is made before every member and goes after the
// last of them: nothing pooled can outlive the pool.
class CombatPoolShare
{
protected:
    CombatPoolShare() = default;
    ~CombatPoolShare() = default;
    // Holds the pool's destruction lock from here to the end of the
    // combat's destruction (parserlock.h); nothing without a pool.
    void lockPoolForDestruction();

    std::shared_ptr<NodePool> m_pool;
    // Declared after the pool, so that it is released before the share.
    std::unique_lock<std::mutex> m_destroying;
};

// What map detection counts in a combat (Parser::detectMap). A base of
// Combat, so that a detection run counts in a copy of its own and the combat
// takes the result in one step.
struct MapCounts
{
    std::int16_t borgCount = 0;
    std::int16_t borgDreadnoughtCount = 0;
    std::int16_t transwarpCount = 0;
    std::int16_t commArrayCount = 0;
    std::int16_t sibrianBossCount = 0;
    std::int16_t sibrianEliteCount = 0;
    bool undineGround = false;
};

class Combat : private CombatPoolShare, public MapCounts
{
public:
    explicit Combat(Config* config);
    virtual ~Combat();
    Combat(const Combat&) = delete;
    Combat& operator=(const Combat&) = delete;

    // The name alone once parsed; before that "name number", e.g. "Combat 3".
    std::string displayName() const;

    // Takes the hits without an owner at the front of hits out of hits and
    // plasmaHits and destroys them: a combat starts with its first hit that names
    // an owner. Returns how many went. Only for hits that were never applied.
    std::size_t dropLeadingOwnerlessHits();

    // The applied tail: hits that were applied while a later line could still
    // join one of them (a shield share waiting for its hull line, or a further
    // share). keepTail records, before hits [from, to) are applied, everything
    // their accounting can change: the figures and times of their entities, the
    // combat's times, which trees exist, and the hits as they are now. from must
    // be the end of the tail when there is one already.
    void keepTail(std::size_t from, std::size_t to);
    bool hasTail() const { return m_tail != nullptr; }
    // The first hit of the tail; hitsApplied when there is none.
    std::size_t tailStart() const;
    // Whether a line has changed one of the tail's hits since it was applied.
    bool tailChanged() const;
    // Takes the tail's hits back out: figures, times and trees are as before its
    // first hit, and hitsApplied goes back to it. Nodes that leave the trees stay
    // alive until the combat is destroyed (a display clone may still refer to one).
    void takeBackTail();
    // The tail's hits are final; forgets the record.
    void forgetTail();

    // Keyed by id text; the comparator also takes a view of a line, so that the
    // line parser finds an entity without building its key.
    std::map<std::string, Entity*, std::less<>> entities;
    std::vector<Hit*> hits;
    std::map<Entity*, AbilityComposite*> abilityTrees;
    LineStore lines;
    Team* team1;
    Team* team2;
    std::string name;
    bool mapDetected = false;
    std::atomic<bool> parsed{false};
    std::uint64_t linesParsed = 0;
    Config* config;
    int number = 0;
    MTime startTime;
    MTime endTime;
    std::int64_t startOffset = 0;
    std::int64_t endOffset = -1;
    int pendingShieldCount = 0;
    std::vector<Hit*> plasmaHits;

    // The line parser's index of the hits that a later line may still join:
    // those of hits that were incomplete and had an owner when it looked,
    // oldest first, so that its search passes over the shares of the last
    // tenth of a second and not over every hit of it. It catches up with hits
    // by itself; whoever takes hits out other than at the end clears both.
    std::vector<Hit*> waitingShares;
    std::size_t waitingIndexed = 0;

    // Shield-pairing time of the line parser. It lives with the combat, not with
    // one parse, so that a shield share and its hull line that a reload happens
    // to separate are still joined.
    MTime pairingTime;
    // How many of hits (from the front) the accounting has applied: all of them
    // once a parse has finished.
    std::size_t hitsApplied = 0;
    // Set while one thread parses the combat, so that no second thread does;
    // guarded by the parser's lock.
    bool parseClaimed = false;

    // Where the combat's hits and tree nodes are made: the pool it was given,
    // or one of its own, made on first use.
    NodePool& nodePool();
    // Makes the combat use its parser's pool; only before it has made anything
    // in a pool of its own (later calls change nothing).
    void shareNodePool(std::shared_ptr<NodePool> pool);

private:
    struct Tail;
    std::unique_ptr<Tail> m_tail;
    std::vector<std::unique_ptr<AbilityComponent>> m_retiredNodes;
};
