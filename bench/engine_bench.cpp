// Reads a combat log through Parser::readFile and prints what it cost:
//
//   engine_bench FILE [--preload|--no-preload] [--max-mib N] [--append-lines N] [--probe-lock]
//
// One line for the read: bytes, lines, combats, hits, wall seconds, MB/s and
// peak RSS in MiB. With --append-lines N it works on a copy of FILE, appends
// the file's last N lines with their stamps shifted past its last line, reloads
// and prints the reload on a second line. With --probe-lock a second thread
// takes the parser's lock in a loop during the read, as the GUI thread would,
// and the longest wait is printed as well.

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"
#include "engine/parserlock.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // ru_maxrss is in KiB
}

struct Totals
{
    std::size_t lines = 0;
    std::size_t combats = 0;
    std::size_t hits = 0;
};

Totals totals(const Parser& parser)
{
    ParserLock lock(parser);
    Totals t;
    t.combats = parser.combats.size();
    for (const Combat* c : parser.combats) {
        t.lines += c->lines.size();
        t.hits += c->hits.size();
    }
    return t;
}

// The read, with an optional prober that keeps asking for the lock meanwhile.
double timedRead(Parser& parser, bool probe, double* longestWaitMs)
{
    std::atomic<bool> done{false};
    Clock::duration longest = Clock::duration::zero();
    std::thread prober;
    if (probe) {
        prober = std::thread([&] {
            while (!done) {
                const auto asked = Clock::now();
                {
                    ParserLock lock(parser);
                    longest = std::max(longest, Clock::now() - asked);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    const auto start = Clock::now();
    const Parser::ReadResult result = parser.readFile();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    if (prober.joinable())
        prober.join();
    if (result != Parser::ReadResult::Ok) {
        std::cerr << "engine_bench: " << parser.lastReadError() << std::endl;
        std::exit(1);
    }
    if (longestWaitMs)
        *longestWaitMs = std::chrono::duration<double, std::milli>(longest).count();
    return seconds;
}

// The file's last n lines, their stamps moved to start one second after its last line.
std::string shiftedTail(const std::string& bytes, std::size_t n)
{
    std::vector<std::string> lines;
    std::size_t end = bytes.size();
    while (lines.size() < n && end > 0) {
        std::size_t begin = bytes.rfind('\n', end - 2 < end ? end - 2 : 0);
        begin = begin == std::string::npos ? 0 : begin + 1;
        lines.insert(lines.begin(), bytes.substr(begin, end - begin));
        if (begin == 0)
            break;
        end = begin;
    }
    auto seconds = [](const std::string& line) {
        std::tm tm{};
        std::sscanf(line.c_str(), "%2d:%2d:%2d:%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
        tm.tm_year += 100;
        tm.tm_mon -= 1;
        return timegm(&tm);
    };
    if (lines.empty())
        return {};
    const std::time_t shift = seconds(lines.back()) - seconds(lines.front()) + 1;
    std::string out;
    for (const std::string& line : lines) {
        const std::time_t t = seconds(line) + shift;
        std::tm tm{};
        gmtime_r(&t, &tm);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%y:%m:%d:%H:%M:%S", &tm);
        out += stamp;
        out += line.substr(17);
    }
    return out;
}

// Anonymous memory of this process that the kernel backs with huge pages now.
double anonHugeMiB()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string key;
    while (in >> key) {
        if (key == "AnonHugePages:") {
            double kib = 0;
            in >> kib;
            return kib / 1024.0;
        }
    }
    return 0;
}

[[noreturn]] void usage()
{
    std::cerr << "usage: engine_bench FILE [--preload|--no-preload] [--max-mib N] "
                 "[--append-lines N] [--probe-lock] [--no-thp]"
              << std::endl;
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        usage();
    std::string file = argv[1];
    bool preload = true;
    int maxMib = 300;
    std::size_t appendLines = 0;
    bool probe = false;
    bool noThp = false;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--preload")
            preload = true;
        else if (arg == "--no-preload")
            preload = false;
        else if (arg == "--max-mib" && i + 1 < argc)
            maxMib = std::atoi(argv[++i]);
        else if (arg == "--append-lines" && i + 1 < argc)
            appendLines = static_cast<std::size_t>(std::atoll(argv[++i]));
        else if (arg == "--probe-lock")
            probe = true;
        else if (arg == "--no-thp")
            noThp = true;
        else
            usage();
    }
    // As on a system without transparent huge pages: the kernel ignores the
    // engine's huge-page advice for this process.
    if (noThp && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("prctl(PR_SET_THP_DISABLE)");
        return 1;
    }

    std::string copy;
    std::string tail;
    if (appendLines > 0) {
        // Only the end of the file: reading all of it here would put the
        // whole file into this process's peak memory, which is the engine's figure.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const std::streamoff size = in.tellg();
        const std::streamoff want = static_cast<std::streamoff>(appendLines) * 4096;
        const std::streamoff from = size > want ? size - want : 0;
        std::string bytes(static_cast<std::size_t>(size - from), '\0');
        in.seekg(from);
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (from > 0)
            bytes.erase(0, bytes.find('\n') + 1); // a whole first line
        tail = shiftedTail(bytes, appendLines);
        copy = (std::filesystem::temp_directory_path() /
                ("engine_bench-" + std::to_string(getpid()) + ".log"))
                   .string();
        std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
        file = copy;
    }

    Config config;
    config.setPreloadAllCombats(preload);
    config.setMaxImportSize(maxMib);
    Parser parser(file, &config);
    double longestWait = 0;
    const double seconds = timedRead(parser, probe, &longestWait);
    const Totals t = totals(parser);
    const auto bytes = static_cast<double>(std::filesystem::file_size(file));
    std::printf(
        "bytes %.0f lines %zu combats %zu hits %zu seconds %.3f MB/s %.1f peak-rss-MiB %.1f "
        "anon-huge-MiB %.1f",
        bytes, t.lines, t.combats, t.hits, seconds, bytes / 1e6 / seconds, peakRssMiB(),
        anonHugeMiB());
    if (probe)
        std::printf(" longest-lock-wait-ms %.1f", longestWait);
    std::printf("\n");

    if (appendLines > 0) {
        {
            std::ofstream out(copy, std::ios::binary | std::ios::app);
            out << tail;
        }
        const double reload = timedRead(parser, probe, &longestWait);
        const Totals after = totals(parser);
        std::printf("reload appended-lines %zu lines %zu combats %zu hits %zu seconds %.4f",
                    appendLines, after.lines, after.combats, after.hits, reload);
        if (probe)
            std::printf(" longest-lock-wait-ms %.1f", longestWait);
        std::printf("\n");
        std::filesystem::remove(copy);
    }
    return 0;
}
