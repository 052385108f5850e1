#pragma once
// One combat cut out of a log: its raw lines and byte range in the file, the
// entities and hits parsed from those lines, each entity's statistics tree,
// its two teams, its name and times. It owns all of these; it parses and
// computes nothing itself (the Parser does).

#include "mtime.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class AbilityComposite;
class Config;
class Entity;
class Hit;
class Team;

class Combat
{
public:
    explicit Combat(Config* config);
    virtual ~Combat();
    Combat(const Combat&) = delete;
    Combat& operator=(const Combat&) = delete;

    // The name alone once parsed; before that "name number", e.g. "Combat 3".
    std::string displayName() const;

    std::map<std::string, Entity*> entities;
    std::vector<Hit*> hits;
    std::map<Entity*, AbilityComposite*> abilityTrees;
    std::vector<std::string> lines;
    Team* team1;
    Team* team2;
    std::string name;
    std::int16_t borgCount = 0;
    std::int16_t borgDreadnoughtCount = 0;
    std::int16_t transwarpCount = 0;
    std::int16_t commArrayCount = 0;
    std::int16_t sibrianBossCount = 0;
    std::int16_t sibrianEliteCount = 0;
    bool mapDetected = false;
    bool undineGround = false;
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

    // Shield-pairing time of the line parser. It lives with the combat, not with
    // one parse, so that a shield share and its hull line that a reload happens
    // to separate are still joined.
    MTime pairingTime;
    // How many of hits (from the front) the accounting has applied. The newest
    // combat holds back hits that a later line could still join (Parser::parseCombat).
    std::size_t hitsApplied = 0;
    // Set while one thread parses the combat, so that no second thread does;
    // guarded by the parser's lock.
    bool parseClaimed = false;
    // Entities already counted by map detection, so that the raid counters
    // count entities, not detection runs.
    std::set<const Entity*> mapCounted;
};
