// The line parser: one raw log line of a combat becomes a hit, or joins an
// earlier one. Runs on the thread that parses the combat.

#include "parser.h"

#include "combat.h"
#include "entity.h"
#include "hit.h"
#include "mtime.h"
#include "nodepool.h"
#include "stringtokenizer.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

namespace {

// Unreadable lines of one read or parse that get a line of their own.
constexpr std::uint64_t kReportedUnreadLines = 20;

// Field 1 of a log line starts here, after the stamp and "::".
constexpr std::size_t kFieldsStart = 21;
// Characters of the stamp including its tenths.
constexpr std::size_t kStampWithTenths = 19;

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

bool isPlasmaWeapon(const std::string& abilityName)
{
    return contains(abilityName, "Plasma Particle Emission") ||
           contains(abilityName, "Plasma Torpedo");
}

// The hull line of an attack completes the shield share that is waiting for it.
void joinHullPart(Hit* prev, const Hit* hull, double m, double b, int& pendingShieldCount)
{
    if (!prev->target && hull->target)
        prev->target = hull->target;
    if (!prev->source && hull->source)
        prev->source = hull->source;
    prev->hullMagnitude = m;
    prev->hullBaseMagnitude = b;
    prev->shieldMagnitude = std::fabs(prev->shieldMagnitude);
    prev->shieldBaseMagnitude = std::fabs(prev->shieldBaseMagnitude);
    --pendingShieldCount;
    prev->flags |= hull->flags;
    prev->complete = 1;
}

// Hit::pairState of a shield-share hit: how many further shares it has taken in.
// The fourth share completes the hit and brings it back to NoFurtherShare.
enum PairState : std::int8_t {
    NoFurtherShare = 0,
    SecondShare = 2,
    ThirdShare = 3,
};

// A further shield share of the same attack is folded into the waiting one.
void joinShieldShare(Hit* prev, double m, double b, int& pendingShieldCount)
{
    if (prev->shieldMagnitude > 0) {
        prev->shieldMagnitude = m - prev->shieldMagnitude;
        prev->shieldBaseMagnitude = b - prev->shieldBaseMagnitude;
    } else {
        prev->shieldMagnitude += m;
        prev->shieldBaseMagnitude += b;
    }
    switch (static_cast<PairState>(prev->pairState)) {
    case NoFurtherShare:
        prev->pairState = SecondShare;
        break;
    case SecondShare:
        prev->pairState = ThirdShare;
        break;
    default:
        prev->pairState = NoFurtherShare;
        prev->complete = 1;
        if (!prev->target)
            prev->target = prev->source ? prev->source : prev->owner;
        --pendingShieldCount;
        break;
    }
}

// The combat's index of hits that a line may still join, brought up to date
// with its hits.
std::vector<Hit*>& indexWaitingShares(Combat* combat)
{
    if (combat->waitingIndexed > combat->hits.size()) {
        // Hits were taken off the end: index them afresh.
        combat->waitingShares.clear();
        combat->waitingIndexed = 0;
    }
    for (; combat->waitingIndexed < combat->hits.size(); ++combat->waitingIndexed) {
        Hit* hit = combat->hits[combat->waitingIndexed];
        if (!hit->complete && hit->owner)
            combat->waitingShares.push_back(hit);
    }
    return combat->waitingShares;
}

// What MTime makes of the line's stamp, read in place.
MTime stampTime(std::string_view stamp)
{
    const std::int64_t seconds = stampSeconds(stamp.data(), stamp.size());
    const int tenths = stamp.size() > 18 ? stamp[18] - '0' : 0;
    return MTime(static_cast<std::uint64_t>(seconds), tenths);
}

} // namespace

Entity* Parser::getEntity(std::string_view idText, std::string_view name, Combat* combat)
{
    if (name.empty())
        return nullptr;

    const auto found = combat->entities.find(idText);
    if (found != combat->entities.end()) {
        Entity* entity = found->second;
        // The game sometimes names an entity by its id text before it sends the real name.
        if (entity->name() == idText)
            entity->setName(std::string(name));
        return entity;
    }

    // A new entity: the only place where the id text is copied.
    std::string key(idText);
    const std::size_t blank = key.find(' ');
    // substr throws std::out_of_range for an id text shorter than two characters;
    // a blank before the third character leaves no digits, which stoi rejects.
    std::string digits = key.substr(2);
    if (blank != std::string::npos)
        digits.resize(blank >= 2 ? blank - 2 : 0);
    const int number = std::stoi(digits);
    const std::string internalText = blank == std::string::npos ? key : key.substr(blank + 1);
    const bool player = key[0] == 'P';

    auto entity = std::make_unique<Entity>(std::string(name), internalText, number, player);
    combat->entities.emplace(std::move(key), entity.get());
    return entity.release();
}

Hit* Parser::parseLine(std::string_view line, Combat* combat, MTime& lastLineTime,
                       int& pendingShieldCount, std::vector<Hit*>& plasmaHits)
{
    std::unique_ptr<Hit> hit(combat->nodePool().make<Hit>());
    double m = 0;
    double b = 0;
    try {
        // Every field is a view of the line; only the hit's three texts are copied.
        StringTokenizer fields(
            StringTokenizer::Borrowed{},
            line.size() >= kFieldsStart ? line.substr(kFieldsStart) : std::string_view(), ',');
        hit->time = stampTime(line.substr(0, kStampWithTenths));

        std::string_view name = fields.nextView();
        hit->owner = getEntity(fields.nextView(), name, combat);
        name = fields.nextView();
        hit->source = getEntity(fields.nextView(), name, combat);
        name = fields.nextView();
        hit->target = getEntity(fields.nextView(), name, combat);

        // Built to size and moved in: assign would round a long text's buffer up.
        hit->abilityName = std::string(fields.nextView());
        hit->abilityId = std::string(fields.nextView());
        hit->type = std::string(fields.nextView());

        const std::string_view flagField = fields.nextView();
        if (!flagField.empty()) {
            StringTokenizer words(StringTokenizer::Borrowed{}, flagField, '|');
            while (words.hasMoreTokens())
                hit->flags |= Hit::flagForWord(words.nextView());
        }

        m = fields.nextDouble();
        b = fields.nextDouble();
    } catch (const StringTokenizer::InvalidHitException&) {
        if (reportsUnreadLine())
            std::cout << "[Parser] InvalidHitException" << std::endl;
        return nullptr;
    } catch (const MTime::InvalidTimeFormatException&) {
        if (reportsUnreadLine())
            std::cout << "[Parser] InvalidTimeFormatException" << std::endl;
        return nullptr;
    } catch (const std::exception&) {
        if (reportsUnreadLine())
            std::cout << "[Parser] Exception in parseLine" << std::endl;
        return nullptr;
    }

    // The game writes rounding dust below a tenth; it is no damage.
    if (m > -0.1 && m < 0.1)
        m = 0;

    // Shield shares wait at most one tenth for their partner line.
    if (hit->time.tenthsSince(lastLineTime) > 1) {
        pendingShieldCount = 0;
        lastLineTime = hit->time;
    }

    if (hit->hasFlag(Hit::NoFloater))
        return nullptr;

    if (isPlasmaWeapon(hit->abilityName) && hit->type == "Plasma") {
        hit->abilityName += " - Burn";
        if (!hit->owner) {
            // The burn names no owner: it belongs to whoever last hit that
            // target with the same weapon, even when that hit names no owner
            // either. Only a burn without such a hit is no event of this combat.
            const auto cause =
                std::find_if(plasmaHits.rbegin(), plasmaHits.rend(), [&](const Hit* weaponHit) {
                    return weaponHit->target == hit->target &&
                           weaponHit->abilityId == hit->abilityId;
                });
            if (cause == plasmaHits.rend())
                return nullptr;
            hit->owner = (*cause)->owner;
        }
        hit->hullMagnitude = m;
        hit->hullBaseMagnitude = b;
        hit->complete = 1;
        return hit.release();
    }

    if (!hit->target && hit->source) {
        hit->target = hit->source;
        hit->source = nullptr;
    }
    if (hit->abilityName == "Refracting Tetryon Cascade") {
        hit->abilityId = "RTC";
        hit->source = nullptr;
    } else if (hit->source &&
               (hit->abilityName == "Kemocite Explosion" || hit->abilityName == "Plasma Fire" ||
                contains(hit->abilityName, "Grenade"))) {
        hit->source = nullptr;
    }

    const bool isShieldLine = hit->type == "Shield";
    if (pendingShieldCount > 0 && hit->owner) {
        // Newest first, as far back as one tenth: only an incomplete hit with
        // an owner can take this line, so the index of those is searched.
        // Where the stamps run forward, as the game writes them, the first of
        // them that lies too far back ends the search exactly where the first
        // such hit of all would.
        std::vector<Hit*>& waiting = indexWaitingShares(combat);
        for (std::size_t k = waiting.size(); k-- > 0;) {
            Hit* prev = waiting[k];
            if (prev->complete) {
                waiting.erase(waiting.begin() + static_cast<std::ptrdiff_t>(k));
                continue;
            }
            if (hit->time.tenthsSince(prev->time) > 1) {
                // Where stamps run forward, this share and every older one
                // are out of reach of every later line too: forget them, so
                // that shares that never get a partner line (shield heals)
                // do not pile up in a long combat.
                waiting.erase(waiting.begin(),
                              waiting.begin() + static_cast<std::ptrdiff_t>(k + 1));
                break;
            }
            if (prev->abilityId != hit->abilityId || !hit->owner->equals(prev->owner))
                continue;
            if (isShieldLine) {
                joinShieldShare(prev, m, b, pendingShieldCount);
            } else {
                if (!(m >= 0))
                    continue; // a heal or NaN is never the hull part of an attack
                joinHullPart(prev, hit.get(), m, b, pendingShieldCount);
            }
            lastLineTime = hit->time;
            return nullptr;
        }
    }

    if (isPlasmaWeapon(hit->abilityName))
        plasmaHits.push_back(hit.get());

    if (isShieldLine && m < 0) {
        ++pendingShieldCount;
        if (b != 0) {
            hit->shieldMagnitude = -m;
            hit->shieldBaseMagnitude = -b;
        } else {
            // A shield heal: it keeps its sign and counts as given by the owner.
            hit->shieldMagnitude = m;
            hit->shieldBaseMagnitude = b;
            if (!hit->source)
                hit->source = hit->owner;
        }
    } else {
        hit->hullMagnitude = m;
        hit->hullBaseMagnitude = b == 0 ? m : b;
        hit->complete = 1;
        if (m < 0 && !hit->target)
            hit->target = hit->owner;
    }
    lastLineTime = hit->time;
    return hit.release();
}

Parser::UnreadLineReport::UnreadLineReport(Parser& parser) : m_parser(parser)
{
    m_parser.m_unreadLineReports.fetch_add(1);
}

Parser::UnreadLineReport::~UnreadLineReport()
{
    if (m_parser.m_unreadLineReports.fetch_sub(1) != 1)
        return;
    const std::uint64_t count = m_parser.m_unreadLines.exchange(0);
    if (count <= kReportedUnreadLines)
        return;
    const std::uint64_t more = count - kReportedUnreadLines;
    std::cout << "[Parser] " << more << (more == 1 ? " more line" : " more lines")
              << " could not be read" << std::endl;
}

bool Parser::reportsUnreadLine()
{
    // A caller of parseLine outside a read or a parse hears of every line.
    return m_unreadLineReports.load() == 0 || m_unreadLines.fetch_add(1) < kReportedUnreadLines;
}
