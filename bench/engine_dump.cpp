// Writes what the engine made of a log as text, and its SHA-256:
//
//   engine_dump FILE [--out TEXT] [--no-preload] [--max-mib N]
//
// Every combat, entity and hit, every node of every statistics tree with all
// its answers through AbilityComponent (under the default exclusion settings
// and with both flipped), and display clones of all four categories with
// sumPets off and on, under both exclusion settings. Nothing in the text
// depends on memory addresses: entities are named by their id text, hits by
// their index in the combat, nodes by their position. Two builds of the engine
// that read a log the same way print the same digest.

#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/parser.h"
#include "engine/parserlock.h"
#include "engine/team.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

// Text goes into the digest and, when asked for, into a file, in pieces so
// that a dump of a large log never has to fit in memory.
class Sink
{
public:
    explicit Sink(const char* path)
    {
        // Without a path the text only feeds the hash and nothing is written to disk.
        if (path)
            m_file.open(path, std::ios::binary);
    }
    void write(const std::string& text)
    {
        m_buffer += text;
        // Pieces collect until the buffer passes 1 << 20 = 1048576 bytes, so memory holds about
        // one mebibyte plus the last piece rather than the whole dump.
        if (m_buffer.size() > (1u << 20))
            flush();
    }
    void flush()
    {
        // The hash and the file receive the same bytes in the same order, so the SHA-256 of the
        // written file equals the printed digest.
        m_hash.addData(m_buffer.data(), static_cast<int>(m_buffer.size()));
        if (m_file.is_open())
            m_file.write(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }
    std::string digest()
    {
        // Flushes first so that text still in the buffer is part of the digest.
        flush();
        return m_hash.result().toHex().toStdString();
    }

private:
    std::ofstream m_file;
    std::string m_buffer;
    QCryptographicHash m_hash{QCryptographicHash::Sha256};
};

// Exact: hexadecimal floating point keeps every bit, the sign of zero and of NaN.
std::string num(double value)
{
    char text[64];
    // The %a format prints, for example, 0.5 as 0x1p-1, so two values that print the same are
    // bit-for-bit the same.
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// Integral arguments take this overload instead of converting to double; each is widened to long
// long and printed in decimal, so num(3) gives "3".
template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0> std::string num(T value)
{
    return std::to_string(static_cast<long long>(value));
}

std::string time(const MTime& t)
{
    // Both forms of the time are joined with a slash, seconds first.
    return std::to_string(t.seconds()) + "/" + std::to_string(t.totalTenths());
}

// Writes one combat at a time through the Sink. It holds main's Config by reference and switches
// the exclusion and sumPets settings while dumping trees, and combat() puts all three back before
// it returns.
class Dumper
{
public:
    Dumper(Sink& sink, Config& config) : m_sink(sink), m_config(config) {}

    void combat(std::size_t index, Combat* c)
    {
        // Cleared for each combat, so an entity or hit that belongs to another combat prints as
        // "?".
        m_entityNames.clear();
        m_hitIndex.clear();
        // Entities are named by their keys in the combat's map; emplace keeps the first key if one
        // entity appears under two keys.
        for (const auto& [key, entity] : c->entities)
            m_entityNames.emplace(entity, key);
        for (std::size_t i = 0; i < c->hits.size(); ++i)
            m_hitIndex.emplace(c->hits[i], i);

        out("combat " + std::to_string(index) + " name=" + c->name +
            " display=" + c->displayName() + " offsets=" + num(c->startOffset) + ".." +
            num(c->endOffset) + " lines=" + num(static_cast<long long>(c->lines.size())) +
            " parsed=" + num(static_cast<long long>(c->linesParsed)) +
            " isParsed=" + num(c->parsed.load() ? 1LL : 0LL) + " time=" + time(c->startTime) +
            ".." + time(c->endTime) + " counts=" + num(c->borgCount) + "," +
            num(c->borgDreadnoughtCount) + "," + num(c->transwarpCount) + "," +
            num(c->commArrayCount) + "," + num(c->sibrianBossCount) + "," +
            num(c->sibrianEliteCount) + " map=" + num(c->mapDetected ? 1LL : 0LL) + " undine=" +
            num(c->undineGround ? 1LL : 0LL) + " pending=" + num(c->pendingShieldCount) + "\n");
        for (std::size_t i = 0; i < c->lines.size(); ++i)
            out("line " + std::to_string(i) + " " + std::string(c->lines[i]) + "\n");
        out("team1" + team(*c->team1) + "\nteam2" + team(*c->team2) + "\nplasma");
        for (const Hit* hit : c->plasmaHits)
            out(" " + hitRef(hit));
        out("\n");
        for (const auto& [key, e] : c->entities)
            entity(key, *e);
        for (std::size_t i = 0; i < c->hits.size(); ++i)
            hit(i, *c->hits[i]);

        // The current settings are saved here so that flip 0 reproduces them and the end of the
        // method can restore them.
        const bool ignoreBreach = m_config.ignoreWarpCoreBreach();
        const bool countGradeUp = m_config.countGradeUpHeal();
        const bool sumPets = m_config.sumPets();
        for (const auto& [key, e] : c->entities) {
            const auto tree = c->abilityTrees.find(e);
            if (tree == c->abilityTrees.end())
                continue;
            // Flip 0 keeps both settings, flip 1 inverts both together; entities with no tree are
            // skipped.
            for (int flip = 0; flip < 2; ++flip) {
                m_config.setIgnoreWarpCoreBreach(flip ? !ignoreBreach : ignoreBreach);
                m_config.setCountGradeUpHeal(flip ? !countGradeUp : countGradeUp);
                out("tree " + key + " flip=" + std::to_string(flip) + "\n");
                // Ids are rebuilt for each pass so that the clones' src fields resolve against the
                // tree just dumped.
                m_nodeIds.clear();
                numberNodes(tree->second, "r");
                node(tree->second);
                clones(c, tree->second);
            }
        }
        m_config.setIgnoreWarpCoreBreach(ignoreBreach);
        m_config.setCountGradeUpHeal(countGradeUp);
        // sumPets is changed inside clones(), so it is restored here along with the other two.
        m_config.setSumPets(sumPets);
    }

private:
    void out(const std::string& text) { m_sink.write(text); }

    std::string entityRef(const Entity* e) const
    {
        // "-" marks a null pointer, "?" an entity not among this combat's entities.
        if (!e)
            return "-";
        const auto found = m_entityNames.find(e);
        return found == m_entityNames.end() ? "?" : found->second;
    }

    std::string hitRef(const Hit* h) const
    {
        const auto found = m_hitIndex.find(h);
        return found == m_hitIndex.end() ? "?" : "h" + std::to_string(found->second);
    }

    std::string team(const Team& t) const
    {
        std::string text;
        for (const Entity* e : t.entities())
            text += " " + entityRef(e);
        return text;
    }

    // Works for any container of entity pointers; the names are sorted so that the order never
    // depends on addresses.
    template <typename Set> std::string refs(const Set& set) const
    {
        // Sorted by id text, so that the text does not follow the pointer order of the set.
        std::vector<std::string> names;
        for (const Entity* e : set)
            names.push_back(entityRef(e));
        std::sort(names.begin(), names.end());
        std::string text;
        for (const std::string& name : names)
            text += " " + name;
        return text;
    }

    // The entries are sorted as whole strings, so for one entity "b=10" comes before "b=9"; the
    // order is fixed but not numeric.
    std::string figures(const std::map<Entity*, int>& map) const
    {
        std::vector<std::string> items;
        for (const auto& [e, value] : map)
            items.push_back(entityRef(e) + "=" + std::to_string(value));
        std::sort(items.begin(), items.end());
        std::string text;
        for (const std::string& item : items)
            text += " " + item;
        return text;
    }

    void entity(const std::string& key, const Entity& e)
    {
        out("entity " + key + " name=" + e.name() + " internal=" + e.internalName() +
            " label=" + e.label + " number=" + num(e.number) + " kind=" + num(e.kind) +
            " deaths=" + num(e.deaths) + " seen=" + num(e.activitySeen) +
            " team=" + (e.team ? "1" : "0") + " time=" + time(e.startTime()) + ".." +
            time(e.endTime()) + " pvp=" + num(e.damageTakenFromPlayers) + "," +
            num(e.damageDealtToPlayers) + "\n healedBy" + refs(e.healedBy) + "\n damagedBy" +
            refs(e.damagedBy) + "\n healed" + refs(e.healed) + "\n damaged" + refs(e.damaged) +
            "\n hr" + figures(e.pvpHealsReceived) + "\n dt" + figures(e.pvpDamageTaken) + "\n hg" +
            figures(e.pvpHealsGiven) + "\n dd" + figures(e.pvpDamageDealt) + "\n");
    }

    void hit(std::size_t index, const Hit& h)
    {
        out("hit " + std::to_string(index) + " t=" + time(h.time) + " o=" + entityRef(h.owner) +
            " s=" + entityRef(h.source) + " x=" + entityRef(h.target) + " a=" + h.abilityName +
            " id=" + h.abilityId + " ty=" + h.type + " f=" + num(h.flags) +
            " p=" + num(h.pairState) + "," + num(h.complete) + " m=" + num(h.shieldMagnitude) +
            "," + num(h.shieldBaseMagnitude) + "," + num(h.hullMagnitude) + "," +
            num(h.hullBaseMagnitude) + "\n");
    }

    void numberNodes(const AbilityComponent* n, const std::string& id)
    {
        // The root is "r", its children "r.0", "r.1", and the first child of "r.1" is "r.1.0", so
        // an id states the path from the root.
        m_nodeIds[n] = id;
        const std::vector<AbilityComponent*> kids = n->children();
        for (std::size_t i = 0; i < kids.size(); ++i)
            numberNodes(kids[i], id + "." + std::to_string(i));
    }

    std::string nodeRef(const AbilityComponent* n) const
    {
        if (!n)
            return "-";
        const auto found = m_nodeIds.find(n);
        return found == m_nodeIds.end() ? "?" : found->second;
    }

    std::string groupRef(const NamedObject* object) const
    {
        if (!object)
            return "-";
        // The pets-sum mark is matched by pointer identity before the entity test; any other
        // object falls back to its internal name.
        if (object == AbilityComposite::petsSumMark)
            return "petsSum";
        if (const auto* e = dynamic_cast<const Entity*>(object))
            return "entity:" + entityRef(e);
        return "name:" + object->internalName();
    }

    // Writes one line per node, indented by one space per level. "L" marks a node that is an
    // Ability and "C" any other.
    void node(const AbilityComponent* n, int depth = 0)
    {
        const auto shield = n->shieldTotals();
        const auto hull = n->hullTotals();
        std::vector<Hit*> all;
        std::vector<Hit*> kept;
        // The hits are gathered twice, once with the false flag and once with true, and both lists
        // are printed as "all" and "kept".
        n->collectHits(all, false);
        n->collectHits(kept, true);
        std::string text(static_cast<std::size_t>(depth), ' ');
        text += "n " + std::string(dynamic_cast<const Ability*>(n) ? "L" : "C") +
                " lv=" + num(n->level()) + " name=" + n->name() + " id=" + n->internalName() +
                " c=" + num(n->crits()) + " h=" + num(n->hits()) + " f=" + num(n->flanks()) +
                " k=" + num(n->kills()) + " m=" + num(n->misses()) + " cr=" + num(n->critRate()) +
                " fr=" + num(n->flankRate()) + " ac=" + num(n->accuracy()) +
                " v=" + (n->hasValue() ? "1" : "0") + " mag=" + num(n->magnitude()) +
                " imag=" + num(n->iMagnitude()) + " raw=" + num(n->rawMagnitude()) +
                " max=" + num(n->maxHit()) + " dmg=" + (n->isDamage() ? "1" : "0") +
                " t=" + time(n->startTime()) + ".." + time(n->endTime()) +
                " sh=" + num(shield.first) + "," + num(shield.second) + " hu=" + num(hull.first) +
                "," + num(hull.second) + " x=" + entityRef(n->target()) +
                " s=" + entityRef(n->source()) + " o=" + entityRef(n->owner()) +
                " ty=" + n->type() + " src=" + nodeRef(n->cloneSource()) +
                " grp=" + groupRef(n->groupObject()) +
                " kids=" + num(static_cast<long long>(n->children().size())) + " all";
        for (const Hit* h : all)
            text += " " + hitRef(h);
        text += " kept";
        for (const Hit* h : kept)
            text += " " + hitRef(h);
        text += "\n";
        out(text);
        // Children are visited in the same pre-order that numberNodes used to assign ids.
        for (const AbilityComponent* child : n->children())
            node(child, depth + 1);
    }

    void clones(Combat* c, AbilityComposite* root)
    {
        // Two sumPets settings times four categories give eight clones per call, sixteen per tree
        // across both flips. The first clone argument is true only for categories 0 and 1.
        for (int sum = 0; sum < 2; ++sum) {
            m_config.setSumPets(sum != 0);
            for (int category = 0; category < 4; ++category) {
                // A fresh parent for each clone; the unique_ptr is declared after it, so the clone
                // is deleted before its parent goes out of scope.
                AbilityComposite teamRoot(c, 0, nullptr);
                std::unique_ptr<AbilityComponent> copy(
                    root->childNodes[static_cast<std::size_t>(category)]->clone(
                        category < 2, 1, &teamRoot, nullptr));
                out("clone sumPets=" + std::to_string(sum) +
                    " category=" + std::to_string(category) + (copy ? "\n" : " none\n"));
                if (copy)
                    node(copy.get(), 1);
            }
        }
    }

    Sink& m_sink;
    // The same Config object main passed to the Parser.
    Config& m_config;
    std::unordered_map<const Entity*, std::string> m_entityNames;
    std::unordered_map<const Hit*, std::size_t> m_hitIndex;
    // Maps tree nodes to their path ids; it is filled by numberNodes for each pass.
    std::unordered_map<const AbilityComponent*, std::string> m_nodeIds;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: engine_dump FILE [--out TEXT] [--no-preload] [--max-mib N]\n";
        return 2;
    }
    const char* outPath = nullptr;
    bool preload = true;
    int maxMiB = 300;
    // Unknown arguments, and a flag given without its value, are ignored.
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc)
            outPath = argv[++i];
        else if (!std::strcmp(argv[i], "--no-preload"))
            preload = false;
        else if (!std::strcmp(argv[i], "--max-mib") && i + 1 < argc)
            maxMiB = std::atoi(argv[++i]);
    }

    Config config;
    config.setPreloadAllCombats(preload);
    config.setMaxImportSize(maxMiB);
    Parser parser(argv[1], &config);
    // On a failed read the program writes the error and exits with 1 before printing anything to
    // standard output.
    if (parser.readFile() != Parser::ReadResult::Ok) {
        std::cerr << parser.lastReadError() << "\n";
        return 1;
    }
    Sink sink(outPath);
    Dumper dumper(sink, config);
    // The parser lock is held for the whole dump, until main returns.
    ParserLock lock(parser);
    for (std::size_t i = 0; i < parser.combats.size(); ++i)
        dumper.combat(i, parser.combats[i]);
    // Only the hex digest goes to standard output; the text goes to the --out file, if one was
    // given.
    std::cout << sink.digest() << "\n";
    return 0;
}
