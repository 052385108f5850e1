// A log read in any number of steps, cut at any byte (the file holds only the
// bytes up to the next cut at each read), gives exactly the combats of one
// read of the whole file: names, lines, hits, byte ranges (where each combat
// starts and ends) and every figure.
// The fixtures steps-*.log are small logs where a read in two steps once
// differed from one whole read; the generated logs add broken stamps, garbage
// lines, burns without an owner and several maps. Logs longer than the import
// size, read from their tail, are built by the test.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"
#include "engine/readstart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace readertest;

namespace {

struct Settings
{
    int minCombatLines = 20;
    float secondsBetweenCombat = 90;
    bool preload = true;
    int maxImportSize = kImportWholeFile;
};

void apply(const Settings& settings, Config& config)
{
    config.setMaxImportSize(settings.maxImportSize);
    config.setMinCombatLines(settings.minCombatLines);
    config.setSecondsBetweenCombat(settings.secondsBetweenCombat);
    config.setPreloadAllCombats(settings.preload);
}

// The digest of every combat after reading bytes in steps that end at cuts
// (ascending; the last step ends at the end of bytes), each step appended to
// the file before its read. Without preloading, every combat is parsed at the
// end, so that all combats can be compared.
std::vector<std::string> readInSteps(const std::string& bytes, std::vector<std::size_t> cuts,
                                     const Settings& settings, const std::string& path)
{
    Config config;
    apply(settings, config);
    writeBytes(path, "");
    Parser parser(path, &config);
    cuts.push_back(bytes.size());
    std::size_t written = 0;
    for (std::size_t cut : cuts) {
        if (cut <= written && cut != bytes.size())
            continue;
        writeBytes(path, bytes.substr(written, cut - written), true);
        written = cut;
        EXPECT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    }
    if (!settings.preload) {
        for (Combat* combat : parser.combats)
            parser.parseCombat(combat);
    }
    // Bytes after the last newline are no line yet.
    const std::string lines = bytes.substr(0, bytes.rfind('\n') + 1);
    for (const Combat* combat : parser.combats)
        expectByteRange(combat, lines);
    std::vector<std::string> out = digest(parser.combats);
    out.push_back("offset " + std::to_string(parser.fileOffset()));
    return out;
}

// Where one whole read starts its combats.
std::vector<std::size_t> combatStarts(const std::string& bytes, const Settings& settings,
                                      const std::string& path)
{
    Config config;
    apply(settings, config);
    writeBytes(path, bytes);
    Parser parser(path, &config);
    EXPECT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    std::vector<std::size_t> starts;
    for (const Combat* combat : parser.combats)
        starts.push_back(static_cast<std::size_t>(combat->startOffset));
    return starts;
}

std::string cutsText(const std::vector<std::size_t>& cuts)
{
    std::string text = "cut at";
    for (std::size_t cut : cuts)
        text += " " + std::to_string(cut);
    return text;
}

// ---------------------------------------------------------------- the fixtures

struct Fixture
{
    const char* name;
    const char* file;
    std::size_t cut;
    Settings settings;
};

void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.name;
}

const Fixture kFixtures[] = {
    // A second transwarp conduit after the cut makes the raid "Khitomer Space".
    {"twoConduits", "steps-two-conduits.log", 12000, {20, 90}},
    // The newest combat has only burns without an owner, and so no hit, at the cut.
    {"hitlessGrowingCombat", "steps-burns25.log", 71410, {20, 90}},
    // The cut lies just after the first kilobyte; lines after it may not split
    // a combat when their newline lies inside it.
    {"firstKilobyteOneLine", "steps-diff5.log", 1028, {1, 90}},
    {"firstKilobyteTwoLines", "steps-diff5.log", 1028, {2, 90}},
    {"resumedInsideTheFirstKilobyte", "steps-stray-first.log", 200, {1, 90}},
    // Stamps that run backwards.
    {"stampsBackwards", "steps-talon.log", 5795, {20, 90}},
    // The cut lies inside the second combat's first line: the first line of
    // the second read closes the first combat.
    {"closedByTheNextRead", "steps-endoffset.log", 1337, {1, 90}},
};

class StepsFixture : public ::testing::TestWithParam<Fixture>
{
};

TEST_P(StepsFixture, TwoStepsEqualOneWholeRead)
{
    const Fixture& f = GetParam();
    const std::string bytes = readBytes(dataPath(f.file));
    ASSERT_GT(bytes.size(), f.cut);
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const auto whole = readInSteps(bytes, {}, f.settings, dir.file("whole.log"));
    ASSERT_GT(whole.size(), 1u) << "no combat";
    EXPECT_TRUE(sameDigest(whole, readInSteps(bytes, {f.cut}, f.settings, dir.file("steps.log"))));
}

INSTANTIATE_TEST_SUITE_P(Logs, StepsFixture, ::testing::ValuesIn(kFixtures),
                         [](const ::testing::TestParamInfo<Fixture>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the property

struct Log
{
    const char* name;
    // A fixture of tests/data, or the generator's arguments.
    const char* file;
    const char* genlogArgs;
    Settings settings;
    // Two steps cut at every line end (for small logs), else this many reads
    // of several steps, cut at seeded random bytes.
    bool everyLineEnd;
    int rounds = 0;
};

void PrintTo(const Log& l, std::ostream* os)
{
    *os << l.name;
}

const Log kLogs[] = {
    {"diff5MinOne", "steps-diff5.log", nullptr, {1, 90}, true},
    {"diff5MinTwo", "steps-diff5.log", nullptr, {2, 90}, true},
    {"talon", "steps-talon.log", nullptr, {20, 90}, true},
    {"talonNoPreload", "steps-talon.log", nullptr, {20, 90, false}, true},
    {"twoConduits", "steps-two-conduits.log", nullptr, {20, 90}, false, 12},
    {"strayFirst", "steps-stray-first.log", nullptr, {1, 90}, false, 12},
    {"burns25", "steps-burns25.log", nullptr, {20, 90}, false, 4},
    {"endOffset", "steps-endoffset.log", nullptr, {1, 90}, true, 12},
    {"generatedBadLines",
     nullptr,
     "--combats 3 --seconds 20 --density 2 --bad 40 --seed 5",
     {5, 90},
     false,
     8},
    {"generatedMaps",
     nullptr,
     "--combats 4 --seconds 15 --density 2 --maps 'Khitomer Space,Infected Space,Khitomer "
     "Space,Hive Space' "
     "--seed 9",
     {20, 90},
     false,
     8},
    {"generatedMapsNoPreload",
     nullptr,
     "--combats 3 --seconds 15 --density 2 --maps 'Khitomer Space,Cure Space' --bad 10 --seed 13",
     {10, 90, false},
     false,
     8},
    {"generatedShortGap",
     nullptr,
     "--combats 2 --seconds 40 --density 1 --bad 15 --seed 17",
     {3, 5},
     false,
     8},
};

class Steps : public ::testing::TestWithParam<Log>
{
};

TEST_P(Steps, AnyStepsEqualOneWholeRead)
{
    const Log& log = GetParam();
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    std::string bytes;
    if (log.file) {
        bytes = readBytes(dataPath(log.file));
    } else {
        ASSERT_TRUE(genlog(log.genlogArgs, dir.file("generated.log")));
        bytes = readBytes(dir.file("generated.log"));
    }
    ASSERT_FALSE(bytes.empty());
    const auto whole = readInSteps(bytes, {}, log.settings, dir.file("whole.log"));
    ASSERT_GT(whole.size(), 1u) << "no combat";

    // The line ends right after where a whole read starts its combats, and
    // those of the first kilobyte: where a combat has few lines, no hit or
    // few entities yet, and where a fresh read does not split.
    std::vector<std::vector<std::size_t>> cutLists;
    std::vector<std::size_t> lineEnds;
    for (std::size_t at = bytes.find('\n'); at != std::string::npos && at + 1 < bytes.size();
         at = bytes.find('\n', at + 1))
        lineEnds.push_back(at + 1);
    for (std::size_t start : combatStarts(bytes, log.settings, dir.file("starts.log"))) {
        const auto first = std::upper_bound(lineEnds.begin(), lineEnds.end(), start);
        for (std::size_t k : {0, 2, 24}) {
            if (first + static_cast<std::ptrdiff_t>(k) < lineEnds.end())
                cutLists.push_back({*(first + static_cast<std::ptrdiff_t>(k))});
        }
    }
    for (std::size_t i = 0; i < lineEnds.size() && lineEnds[i] < 1100; ++i)
        cutLists.push_back({lineEnds[i]});
    if (log.everyLineEnd) {
        for (std::size_t at = bytes.find('\n'); at != std::string::npos && at + 1 < bytes.size();
             at = bytes.find('\n', at + 1))
            cutLists.push_back({at + 1});
    }
    std::mt19937 random(20261215);
    for (int round = 0; round < log.rounds; ++round) {
        // Two to six steps.
        std::vector<std::size_t> cuts(1 + random() % 5);
        for (std::size_t& cut : cuts)
            cut = 1 + random() % (bytes.size() - 1);
        std::sort(cuts.begin(), cuts.end());
        cutLists.push_back(cuts);
    }
    for (const auto& cuts : cutLists) {
        const auto steps = readInSteps(bytes, cuts, log.settings, dir.file("steps.log"));
        const auto same = sameDigest(whole, steps);
        EXPECT_TRUE(same) << cutsText(cuts);
        if (!same)
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, Steps, ::testing::ValuesIn(kLogs),
                         [](const ::testing::TestParamInfo<Log>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------- the tail

// Lines appended after the log's first combat: the first comes this many
// seconds after the line before it, the others a second apart.
struct Block
{
    int lines;
    int pause;
};

struct TailLog
{
    const char* name;
    // What each read after the first finds appended; the first read finds a
    // log of one combat just over maxImportSize MiB long, read from its tail.
    std::vector<std::vector<Block>> laterReads;
    Settings settings;
    // How many combats one whole read of the log keeps.
    std::size_t combats;
};

void PrintTo(const TailLog& l, std::ostream* os)
{
    *os << l.name;
}

const TailLog kTailLogs[] = {
    // The first line of the second read closes the combat the tail read began in.
    {"closedByTheNextReadsFirstLine", {{{5, 600}}}, {5, 90, true, 1}, 1},
    {"closedByTheNextReadsFirstLineNoPreload", {{{5, 600}}}, {5, 90, false, 1}, 1},
    // The second read first extends that combat, then a pause closes it.
    {"closedLaterInTheNextRead", {{{30, 10}, {5, 600}}}, {5, 90, true, 1}, 1},
    // It is still the newest and open after the second read.
    {"closedTwoReadsLater", {{{30, 10}}, {{5, 600}}}, {5, 90, true, 1}, 1},
    // The combat after the pause is too short to be kept: nothing is.
    {"nothingKept", {{{5, 600}}}, {20, 90, true, 1}, 0},
};

class TailSteps : public ::testing::TestWithParam<TailLog>
{
};

TEST_P(TailSteps, StepsEqualOneWholeRead)
{
    const TailLog& log = GetParam();
    const std::size_t importBytes = static_cast<std::size_t>(log.settings.maxImportSize) << 20;
    std::string bytes;
    int seconds = 0;
    auto addLine = [&](int tenths) {
        bytes += logLine(stampAt(seconds, tenths), "Ann", "Borg", 100 + bytes.size() % 97);
    };
    // A tenth of a second apart: one combat however long.
    for (int i = 0; bytes.size() <= importBytes + 500; ++i) {
        seconds = i / 10;
        addLine(i % 10);
    }
    std::vector<std::size_t> cuts;
    for (const auto& read : log.laterReads) {
        cuts.push_back(bytes.size());
        for (const Block& block : read) {
            seconds += block.pause;
            for (int i = 0; i < block.lines; ++i, ++seconds)
                addLine(0);
            --seconds;
        }
    }

    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const auto whole = readInSteps(bytes, {}, log.settings, dir.file("whole.log"));
    const auto combats = std::count_if(whole.begin(), whole.end(), [](const std::string& fact) {
        return fact.rfind("combat ", 0) == 0;
    });
    ASSERT_EQ(static_cast<std::size_t>(combats), log.combats);
    EXPECT_TRUE(sameDigest(whole, readInSteps(bytes, cuts, log.settings, dir.file("steps.log"))))
        << cutsText(cuts);
}

INSTANTIATE_TEST_SUITE_P(Logs, TailSteps, ::testing::ValuesIn(kTailLogs),
                         [](const ::testing::TestParamInfo<TailLog>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
