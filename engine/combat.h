#pragma once
// One combat cut out of a log: its raw lines and byte range in the file, the
// entities and hits parsed from those lines, each entity's statistics tree,
// its two teams, its name and times. It owns all of these; it parses and
// computes nothing itself (the Parser does).

#include "mtime.h"

#include <atomic>
#include <cstdint>
#include <map>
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
};
