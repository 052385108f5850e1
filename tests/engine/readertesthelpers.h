#pragma once
// Files on disk for the log reader's tests: fixtures, generated logs, a
// temporary folder, the figures of a combat as text and a digest of everything
// a read builds, so that two ways of reading the same log can be compared line
// by line, and the combat that the line parser and the accounting give when
// every line is handled in one go.

#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace readertest {

inline std::string dataPath(const std::string& name)
{
    const char* dir = std::getenv("FRAYMETER_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

// The file's lines without their newlines.
inline std::vector<std::string> readLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes, bool append = false)
{
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir
{
public:
    TempDir()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "fraymeter-reader-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool valid() const { return !m_path.empty(); }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Runs scripts/genlog.py (FRAYMETER_GENLOG, with FRAYMETER_PYTHON) into out;
// false, with the generator's complaint on standard error, when it failed.
inline bool genlog(const std::string& args, const std::string& out)
{
    const char* script = std::getenv("FRAYMETER_GENLOG");
    if (!script || !std::filesystem::exists(script)) {
        std::fprintf(stderr, "FRAYMETER_GENLOG does not name the log generator: '%s'\n",
                     script ? script : "");
        return false;
    }
    const char* python = std::getenv("FRAYMETER_PYTHON");
    const std::string command = "'" + std::string(python && *python ? python : "python3") + "' '" +
                                std::string(script) + "' " + args + " --out '" + out + "'";
    return std::system(command.c_str()) == 0;
}

// Raw lines of a combat, or any list of texts, joined by newlines.
template <typename Lines> std::string joinLines(const Lines& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    return text;
}

// The bytes from a combat's start to its end must be exactly its lines,
// however many reads it took to close it; an open combat runs to the end of
// the file, which may hold the newline after its last line.
inline void expectByteRange(const Combat* combat, const std::string& file)
{
    const std::string lines = joinLines(combat->lines);
    ASSERT_GE(combat->startOffset, 0);
    ASSERT_LE(static_cast<std::size_t>(combat->startOffset), file.size());
    const std::size_t end =
        combat->endOffset == -1 ? file.size() : static_cast<std::size_t>(combat->endOffset);
    const std::string range = file.substr(combat->startOffset, end - combat->startOffset);
    if (range == lines || (combat->endOffset == -1 && range == lines + "\n"))
        return;
    const std::size_t n = std::min(range.size(), lines.size());
    std::size_t at = 0;
    while (at < n && range[at] == lines[at])
        ++at;
    ADD_FAILURE() << "combat at " << combat->startOffset << " ending at " << combat->endOffset
                  << ": " << range.size() << " bytes in its range, " << lines.size()
                  << " in its lines, first difference at " << at << ": \"" << range.substr(at, 40)
                  << "\" / \"" << lines.substr(at, 40) << "\"";
}

inline std::string num(double x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

inline std::string timeText(const MTime& t)
{
    return std::to_string(t.totalTenths());
}

// Names entities by their id text, the key of Combat::entities.
inline std::function<std::string(const Entity*)> entityNames(const Combat* combat)
{
    auto id = std::make_shared<std::map<const Entity*, std::string>>();
    for (const auto& entry : combat->entities)
        (*id)[entry.second] = entry.first;
    return [id](const Entity* e) {
        if (!e)
            return std::string("-");
        const auto found = id->find(e);
        return found == id->end() ? std::string("?") : found->second;
    };
}

// One node of a statistics tree and everything below it, each node's answers
// read through AbilityComponent.
inline void printTree(const AbilityComponent* node,
                      const std::function<std::string(const Entity*)>& name, int depth,
                      std::vector<std::string>& out)
{
    const auto shield = node->shieldTotals();
    const auto hull = node->hullTotals();
    out.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + node->name() + " | " +
                  node->internalName() + " | " + node->type() + " | " + name(node->owner()) + ">" +
                  name(node->source()) + ">" + name(node->target()) + " hits " +
                  std::to_string(node->hits()) + " crits " + std::to_string(node->crits()) +
                  " flanks " + std::to_string(node->flanks()) + " kills " +
                  std::to_string(node->kills()) + " misses " + std::to_string(node->misses()) +
                  " rates " + num(node->critRate()) + " " + num(node->flankRate()) + " " +
                  num(node->accuracy()) + " value " + std::to_string(node->hasValue()) + " " +
                  std::to_string(node->isDamage()) + " magnitudes " + num(node->magnitude()) + " " +
                  num(node->iMagnitude()) + " " + num(node->rawMagnitude()) + " " +
                  num(node->maxHit()) + " shield " + num(shield.first) + "/" + num(shield.second) +
                  " hull " + num(hull.first) + "/" + num(hull.second) + " time " +
                  timeText(node->startTime()) + "-" + timeText(node->endTime()));
    for (const AbilityComponent* child : node->children())
        printTree(child, name, depth + 1, out);
}

// The figures of one combat, one fact per line: its name and times, every
// entity's figures (relations, player-versus-player sums, deaths, active
// times), every entity's statistics tree node by node, and the teams.
inline std::vector<std::string> figures(const Combat* combat)
{
    const auto name = entityNames(combat);
    auto names = [&](const std::set<Entity*>& set) {
        std::vector<std::string> out;
        for (const Entity* e : set)
            out.push_back(name(e));
        std::sort(out.begin(), out.end());
        std::string text;
        for (const auto& n : out)
            text += n + ";";
        return text;
    };
    auto sums = [&](const std::map<Entity*, int>& map) {
        std::map<std::string, int> byId;
        for (const auto& entry : map)
            byId[name(entry.first)] = entry.second;
        std::string text;
        for (const auto& entry : byId)
            text += entry.first + "=" + std::to_string(entry.second) + ";";
        return text;
    };

    std::vector<std::string> out;
    out.push_back("name " + combat->name + " detected " + std::to_string(combat->mapDetected) +
                  " parsed " + std::to_string(combat->parsed.load()));
    out.push_back("times " + timeText(combat->startTime) + " " + timeText(combat->endTime));
    for (const auto& entry : combat->entities) {
        const Entity* e = entry.second;
        out.push_back("entity " + entry.first + " " + e->name() + " deaths " +
                      std::to_string(e->deaths) + " seen " + std::to_string(e->activitySeen) + " " +
                      timeText(e->startTime()) + "-" + timeText(e->endTime()) + " damaged " +
                      names(e->damaged) + " damagedBy " + names(e->damagedBy) + " healed " +
                      names(e->healed) + " healedBy " + names(e->healedBy) + " pvp " +
                      std::to_string(e->damageDealtToPlayers) + "/" +
                      std::to_string(e->damageTakenFromPlayers) + " " + sums(e->pvpDamageDealt) +
                      " " + sums(e->pvpDamageTaken) + " " + sums(e->pvpHealsGiven) + " " +
                      sums(e->pvpHealsReceived));
    }
    std::map<std::string, const AbilityComposite*> trees;
    for (const auto& entry : combat->abilityTrees)
        trees[name(entry.first)] = entry.second;
    for (const auto& entry : trees) {
        out.push_back("tree " + entry.first);
        printTree(entry.second, name, 1, out);
    }
    // Members only: the order of a split follows the player-versus-player maps,
    // which are keyed by entity address.
    for (const Team* team : {combat->team1, combat->team2}) {
        std::vector<std::string> members;
        for (const Entity* e : team->entities())
            members.push_back(name(e));
        std::sort(members.begin(), members.end());
        std::string text = "team";
        for (const auto& member : members)
            text += " " + member;
        out.push_back(text);
    }
    return out;
}

inline std::vector<std::string> figures(const std::vector<Combat*>& combats)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < combats.size(); ++i) {
        out.push_back("combat " + std::to_string(i));
        for (auto& line : figures(combats[i]))
            out.push_back(std::move(line));
    }
    return out;
}

// Everything a read built for one combat, one fact per line: its lines, byte
// range and hits, then its figures.
inline std::vector<std::string> digest(const Combat* combat)
{
    const auto name = entityNames(combat);
    std::vector<std::string> out;
    out.push_back("lines " + std::to_string(combat->lines.size()) + " start " +
                  std::to_string(combat->startOffset) + " end " +
                  std::to_string(combat->endOffset));
    out.push_back("hits " + std::to_string(combat->hits.size()) + " applied " +
                  std::to_string(combat->hitsApplied));
    for (const Hit* h : combat->hits) {
        out.push_back("hit " + timeText(h->time) + " " + name(h->owner) + " " + name(h->source) +
                      " " + name(h->target) + " " + h->abilityName + " " + h->abilityId + " " +
                      h->type + " f" + std::to_string(h->flags) + " c" +
                      std::to_string(h->complete) + " p" + std::to_string(h->pairState) + " " +
                      num(h->shieldMagnitude) + " " + num(h->shieldBaseMagnitude) + " " +
                      num(h->hullMagnitude) + " " + num(h->hullBaseMagnitude));
    }
    for (auto& line : figures(combat))
        out.push_back(std::move(line));
    return out;
}

// The combat that the line parser and the accounting make of these lines when
// every line is handled in one go: each line through Parser::parseLine, the
// leading hits without an owner dropped, every hit through Parser::handleHit,
// then map detection and team assignment.
template <typename Lines>
std::unique_ptr<Combat> combatOfAllLines(Parser& parser, Config* config, const Lines& lines)
{
    auto combat = std::make_unique<Combat>(config);
    for (std::size_t i = 0; i < lines.size(); ++i)
        combat->lines.push_back(lines[i]);
    MTime lastLineTime;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Hit* hit = parser.parseLine(std::string(lines[i]), combat.get(), lastLineTime,
                                    combat->pendingShieldCount, combat->plasmaHits);
        if (hit)
            combat->hits.push_back(hit);
    }
    combat->linesParsed = lines.size();
    std::vector<Hit*>& hits = combat->hits;
    while (!hits.empty() && !hits.front()->owner) {
        Hit* gone = hits.front();
        auto& plasma = combat->plasmaHits;
        plasma.erase(std::remove(plasma.begin(), plasma.end(), gone), plasma.end());
        delete gone;
        hits.erase(hits.begin());
    }
    if (hits.empty())
        return combat;
    for (Hit* hit : hits)
        parser.handleHit(hit, combat.get());
    combat->hitsApplied = hits.size();
    combat->parsed.store(true);
    parser.detectMap(combat.get());
    parser.assignTeams(combat.get());
    return combat;
}

inline std::vector<std::string> digest(const std::vector<Combat*>& combats)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < combats.size(); ++i) {
        out.push_back("combat " + std::to_string(i));
        for (auto& line : digest(combats[i]))
            out.push_back(std::move(line));
    }
    return out;
}

// Names the first fact where two digests differ.
inline ::testing::AssertionResult sameDigest(const std::vector<std::string>& expected,
                                             const std::vector<std::string>& actual)
{
    const std::size_t n = std::min(expected.size(), actual.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (expected[i] != actual[i]) {
            return ::testing::AssertionFailure()
                   << "fact " << i << " differs:\n  expected: " << expected[i]
                   << "\n  actual:   " << actual[i];
        }
    }
    if (expected.size() != actual.size()) {
        return ::testing::AssertionFailure()
               << "facts: expected " << expected.size() << ", actual " << actual.size();
    }
    return ::testing::AssertionSuccess();
}

// The stamp of 2021-07-15 13:00:00 plus the given seconds and tenths.
inline std::string stampAt(int seconds, int tenths = 0)
{
    const int total = 13 * 3600 + seconds;
    char text[32];
    std::snprintf(text, sizeof text, "21:07:15:%02d:%02d:%02d.%d", total / 3600, total / 60 % 60,
                  total % 60, tenths);
    return text;
}

// One line of the log format with the given stamp (19 characters) and fields.
inline std::string logLine(const std::string& stamp, const std::string& owner,
                           const std::string& target, double magnitude)
{
    return stamp + "::" + owner + ",P[1@2 " + owner + "@acct],,*," + target + ",C[7 Space_" +
           target + "],Phaser Beam,Pn.Beam1,Phaser,," + num(magnitude) + "," + num(magnitude) +
           "\n";
}

} // namespace readertest
