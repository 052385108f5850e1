#pragma once
// Reads one combat log file into combats and turns their raw lines into hits,
// entities, statistics trees, map names and teams. It owns its combats.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Combat;
class Config;
class Entity;
class Hit;
class MTime;

class Parser
{
public:
    Parser(const std::string& path, Config* config);
    virtual ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Turns one raw line into a new hit, or null when the line was dropped or
    // joined into an earlier hit. The last three arguments are the per-combat
    // pairing state that the caller keeps between lines.
    Hit* parseLine(const std::string& line, Combat* combat, MTime& lastLineTime,
                   int& pendingShieldCount, std::vector<Hit*>& plasmaHits);
    // The combat's entity for the id text, created when needed; null for an empty name.
    Entity* getEntity(const std::string& idText, const std::string& name, Combat* combat);

    std::vector<Combat*> combats;

private:
    std::string m_path;
    std::int64_t m_fileOffset = 0;
    std::atomic<bool> m_running{false};
    Config* m_config;
};
