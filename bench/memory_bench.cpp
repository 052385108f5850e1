// What the engine keeps in memory, in four cases, and how long the shield-join
// search takes when one tenth of a second holds many lines:
//
//   memory_bench views FILE             one read, then the display clones the
//                                       four ability views make of its largest combat
//   memory_bench small-combats N        N combats of 1 to 3 lines each
//   memory_bench reloads STEPS FILE...  STEPS reloads per file: each file replaces
//                                       the log and then grows to its end
//   memory_bench shield-join N          N lines in one tenth of a second
//
// Every case reads with preloadAllCombats on and maxImportSize 300 and prints
// one line per step; memory is the resident set (VmRSS) and its peak (VmHWM)
// in MiB. Files the benchmark writes go to a folder of its own under /tmp.

#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/entity.h"
#include "engine/hit.h"
#include "engine/mtime.h"
#include "engine/parser.h"
#include "engine/team.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in MiB.
double statusMiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0)
            return std::atof(line.c_str() + length + 1) / 1024.0;
    }
    return 0;
}

double rssMiB()
{
    return statusMiB("VmRSS");
}

double peakMiB()
{
    return statusMiB("VmHWM");
}

double mib(std::uintmax_t bytes)
{
    return static_cast<double>(bytes) / (1 << 20);
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeAll(const std::string& path, const std::string& bytes, bool append = false)
{
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << bytes;
}

class Folder
{
public:
    Folder()
    {
        std::string pattern = "/tmp/fraymeter-memory-bench-XXXXXX";
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    bool valid() const { return !m_path.empty(); }

private:
    std::string m_path;
};

void setUpReading(Config& config)
{
    config.setPreloadAllCombats(true);
    config.setMaxImportSize(300);
}

// The stamp of a second (and tenth) counted from 2021-07-15 12:00:00.
std::string stamp(long second, int tenths)
{
    std::tm start{};
    start.tm_year = 121;
    start.tm_mon = 6;
    start.tm_mday = 15;
    start.tm_hour = 12;
    const std::time_t at = timegm(&start) + second;
    std::tm t{};
    gmtime_r(&at, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d:%02d:%02d.%d", t.tm_year % 100,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, tenths % 10);
    return text;
}

std::string hitLine(const std::string& when, int player, int target, const char* ability,
                    const char* type, double magnitude, double base)
{
    char fields[320];
    std::snprintf(fields, sizeof fields,
                  "::Player %d,P[%d@%d Player%d@player%d],,*,Target %d,C[%d Space_Target_%d],%s,"
                  "Pn.%s,%s,,%g,%g\n",
                  player, player, 1000 + player, player, player, target, 500 + target, target,
                  ability, ability, type, magnitude, base);
    return when + fields;
}

// --- the views' clones -----------------------------------------------------

int views(const char* path)
{
    Config config;
    setUpReading(config);
    const double before = rssMiB();
    Parser parser(path, &config);
    const auto start = Clock::now();
    if (parser.readFile() != Parser::ReadResult::Ok)
        return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double file = mib(std::filesystem::file_size(path));
    Combat* largest = nullptr;
    std::size_t hits = 0;
    for (Combat* combat : parser.combats) {
        hits += combat->hits.size();
        if (!largest || combat->hits.size() > largest->hits.size())
            largest = combat;
    }
    const double read = rssMiB();
    std::printf("read: file-MiB %.1f combats %zu hits %zu seconds %.2f rss-MiB %.1f "
                "(%.2f x the file, %.1f MiB before the read)\n",
                file, parser.combats.size(), hits, seconds, read, read / file, before);
    if (!largest)
        return 0;

    // As the four ability views clone: for each team member its category of the view.
    std::vector<std::unique_ptr<AbilityComposite>> roots;
    std::size_t clones = 0;
    for (int category = 0; category < 4; ++category) {
        const bool outgoing = category < 2;
        for (Team* team : {largest->team1, largest->team2}) {
            roots.push_back(std::make_unique<AbilityComposite>(largest, 0, nullptr));
            for (Entity* member : team->entities()) {
                const auto tree = largest->abilityTrees.find(member);
                if (tree == largest->abilityTrees.end())
                    continue;
                if (AbilityComponent* clone =
                        tree->second->childNodes[static_cast<std::size_t>(category)]->clone(
                            outgoing, 1, roots.back().get(), nullptr)) {
                    roots.back()->add(clone);
                    ++clones;
                }
            }
        }
    }
    const double cloned = rssMiB();
    std::printf("views: largest-combat-hits %zu category-clones %zu rss-MiB %.1f (%.2f x the "
                "file; the clones %.1f MiB) peak-MiB %.1f (%.2f x the file)\n",
                largest->hits.size(), clones, cloned, cloned / file, cloned - read, peakMiB(),
                peakMiB() / file);
    return 0;
}

// --- many small combats -----------------------------------------------------

int smallCombats(long count)
{
    Folder folder;
    if (!folder.valid())
        return 1;
    const std::string path = folder.file("small.log");
    {
        std::ofstream out(path, std::ios::binary);
        for (long c = 0; c < count; ++c) {
            // 100 seconds apart, so that every one is a combat of its own.
            const long second = c * 100;
            const int lines = 1 + static_cast<int>(c % 3);
            for (int l = 0; l < lines; ++l)
                out << hitLine(stamp(second, l), static_cast<int>(c % 5), l, "Beam", "Phaser",
                               100 + l, 120 + l);
        }
    }
    Config config;
    setUpReading(config);
    config.setMinCombatLines(1);
    const double before = rssMiB();
    Parser parser(path, &config);
    if (parser.readFile() != Parser::ReadResult::Ok)
        return 1;
    const double file = mib(std::filesystem::file_size(path));
    const double after = rssMiB();
    std::printf("small-combats: combats %zu file-MiB %.1f rss-MiB %.1f (before the read %.1f) "
                "KiB-per-combat %.2f bytes-of-log-per-combat %.0f\n",
                parser.combats.size(), file, after, before,
                (after - before) * 1024 / static_cast<double>(parser.combats.size()),
                file * (1 << 20) / static_cast<double>(parser.combats.size()));
    return 0;
}

// --- a log replaced again and again -----------------------------------------

// Cuts bytes into `steps` pieces that end at line ends.
std::vector<std::string> pieces(const std::string& bytes, int steps)
{
    std::vector<std::string> out;
    std::size_t begin = 0;
    for (int s = 1; s <= steps; ++s) {
        std::size_t end =
            bytes.size() * static_cast<std::size_t>(s) / static_cast<std::size_t>(steps);
        if (s < steps) {
            const std::size_t newline = bytes.find('\n', end);
            end = newline == std::string::npos ? bytes.size() : newline + 1;
        }
        end = std::max(end, begin);
        out.push_back(bytes.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

int reloads(int steps, int fileCount, char** files)
{
    Folder folder;
    if (!folder.valid())
        return 1;
    const std::string path = folder.file("Combat Log.log");
    Config config;
    setUpReading(config);
    double largest = 0;
    std::size_t mostDiscarded = 0;
    const double before = rssMiB();
    Parser parser(path, &config);
    int reload = 0;
    for (int f = 0; f < fileCount; ++f) {
        const std::string bytes = readAll(files[f]);
        largest = std::max(largest, mib(bytes.size()));
        const std::vector<std::string> parts = pieces(bytes, steps);
        for (int s = 0; s < steps; ++s, ++reload) {
            if (s == 0) {
                // The game starts a new log: another file under the same name.
                writeAll(path + ".new", parts[0]);
                std::filesystem::rename(path + ".new", path);
            } else {
                writeAll(path, parts[static_cast<std::size_t>(s)], true);
            }
            if (parser.readFile() != Parser::ReadResult::Ok)
                return 1;
            mostDiscarded = std::max(mostDiscarded, parser.discardedCombats.size());
        }
        std::printf("after file %d (%.1f MiB): reloads %d combats %zu discarded %zu rss-MiB %.1f "
                    "peak-MiB %.1f\n",
                    f + 1, mib(bytes.size()), reload, parser.combats.size(),
                    parser.discardedCombats.size(), rssMiB(), peakMiB());
    }
    const double peak = peakMiB();
    std::printf("reloads: %d, largest file %.1f MiB, most discarded combats kept %zu, rss before "
                "%.1f MiB, peak %.1f MiB (%.2f x the largest file) = 3 x the largest file + %.1f "
                "MiB\n",
                reload, largest, mostDiscarded, before, peak, peak / largest, peak - 3 * largest);
    return 0;
}

// --- the shield-join search ---------------------------------------------------

int shieldJoin(long lines)
{
    Folder folder;
    if (!folder.valid())
        return 1;
    const std::string path = folder.file("tenth.log");
    {
        std::ofstream out(path, std::ios::binary);
        const std::string when = stamp(0, 0);
        // A shield heal (base 0) waits for a partner line that never comes, so
        // every later line of the tenth searches for a share to join.
        out << hitLine(when, 999, 1, "Heal", "Shield", -50, 0);
        // Pairs of a shield share and its hull line, and hull lines of their own,
        // of 200 players.
        for (long i = 1; i < lines; ++i) {
            const int player = static_cast<int>(i / 4 % 200);
            if (i % 4 == 1)
                out << hitLine(when, player, 1, "Beam", "Shield", -100, -110);
            else if (i % 4 == 2)
                out << hitLine(when, player, 1, "Beam", "Phaser", 300, 320);
            else
                out << hitLine(when, player, 2, "Cannon", "Phaser", 200, 220);
        }
    }
    Config config;
    setUpReading(config);
    Parser parser(path, &config);
    const auto start = Clock::now();
    if (parser.readFile() != Parser::ReadResult::Ok)
        return 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::size_t hits = 0;
    for (const Combat* combat : parser.combats)
        hits += combat->hits.size();
    std::printf("shield-join: lines-in-one-tenth %ld hits %zu seconds %.3f\n", lines, hits,
                seconds);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "views" && argc == 3)
        return views(argv[2]);
    if (mode == "small-combats" && argc == 3)
        return smallCombats(std::atol(argv[2]));
    if (mode == "reloads" && argc >= 4)
        return reloads(std::atoi(argv[2]), argc - 3, argv + 3);
    if (mode == "shield-join" && argc == 3)
        return shieldJoin(std::atol(argv[2]));
    std::fprintf(stderr, "usage: memory_bench views FILE | small-combats N | reloads STEPS FILE... "
                         "| shield-join N\n");
    return 2;
}
