// A log that grows while it is read: appending it in steps cut at arbitrary
// byte positions (in the middle of lines too) and reloading after each step
// must give exactly what one read of the final file gives: the same combats,
// lines, hits, entities, figures, trees and teams.
//
// A resumed read measures its first pause from the last line before where it
// resumes, as one read does. A line with a broken stamp, or none, reads as a
// far pause: it starts a short combat that is dropped, and a reload that
// resumes behind it must not let the lines after it join the combat before
// it (the brokenStamps logs). The dirty log is read with its unstamped lines
// and without them.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace readertest;

namespace {

struct LogCase
{
    const char* file;
    bool preload;
    bool detectTeam;
    bool dropUnstamped = false;
    // A log made here instead of a file; minCombatLines then as given.
    std::string (*make)() = nullptr;
    int minCombatLines = 20;
};

// Seven lines, one line with a broken stamp, seven lines, all within seconds:
// one read gives two combats of seven lines, the broken line's combat being
// too short. The lines are long enough that the broken one ends after the
// first 1,024 bytes, where a fresh read may split.
std::string brokenStampLog(const std::string& brokenStamp)
{
    const std::string target = "Borg Tactical Cube of the Unimatrix Zero One Assimilation Fleet";
    std::string bytes;
    for (int i = 0; i < 7; ++i)
        bytes += logLine(stampAt(i), "Ann", target, 100 + i);
    bytes += logLine(brokenStamp, "Ann", target, 50);
    for (int i = 8; i < 15; ++i)
        bytes += logLine(stampAt(i), "Ann", target, 100 + i);
    return bytes;
}
std::string wrongYearLog()
{
    return brokenStampLog("01:01:01:00:00:00.0");
}
std::string noStampLog()
{
    return brokenStampLog("no stamp here");
}

std::string withoutUnstampedLines(const std::string& bytes)
{
    std::string out;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        end = end == std::string::npos ? bytes.size() : end + 1;
        if (bytes.compare(at, 2, "21") == 0)
            out.append(bytes, at, end - at);
        at = end;
    }
    return out;
}

struct CutPattern
{
    const char* name;
    // Where the steps end, given the final bytes; the last step is the whole file.
    std::function<std::vector<std::size_t>(const std::string&)> cuts;
};

std::vector<std::size_t> everyNth(const std::string& bytes, std::size_t step, std::size_t first)
{
    std::vector<std::size_t> cuts;
    for (std::size_t at = first; at < bytes.size(); at += step)
        cuts.push_back(at);
    return cuts;
}

// Cuts relative to newlines: after every k-th newline plus a shift (0 right
// after it, -1 just before it, so that a line lacks only its newline).
std::vector<std::size_t> aroundNewlines(const std::string& bytes, std::size_t k, int shift)
{
    std::vector<std::size_t> cuts;
    std::size_t seen = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && ++seen % k == 0)
            cuts.push_back(static_cast<std::size_t>(static_cast<long>(i) + 1 + shift));
    }
    return cuts;
}

const std::vector<CutPattern>& patterns()
{
    static const std::vector<CutPattern> all = {
        {"half", [](const std::string& b) { return std::vector<std::size_t>{b.size() / 2}; }},
        {"thirds",
         [](const std::string& b) {
             return std::vector<std::size_t>{b.size() / 3, 2 * b.size() / 3};
         }},
        // A first step shorter than the first chunk, then one shorter than a combat.
        {"tinyFirstSteps",
         [](const std::string& b) {
             return std::vector<std::size_t>{100, 700, 1500, 5000, b.size() / 2};
         }},
        {"every7919Bytes", [](const std::string& b) { return everyNth(b, 7919, 7919); }},
        {"every997Bytes", [](const std::string& b) { return everyNth(b, 997, 331); }},
        {"afterEvery37Lines", [](const std::string& b) { return aroundNewlines(b, 37, 0); }},
        {"beforeEvery41stNewline", [](const std::string& b) { return aroundNewlines(b, 41, -1); }},
        {"randomSeeded",
         [](const std::string& b) {
             std::mt19937 random(20210715);
             std::vector<std::size_t> cuts;
             for (int i = 0; i < 30; ++i)
                 cuts.push_back(random() % b.size());
             std::sort(cuts.begin(), cuts.end());
             return cuts;
         }},
    };
    return all;
}

class Incremental : public ::testing::TestWithParam<std::tuple<LogCase, std::size_t>>
{
};

TEST_P(Incremental, ReloadsAfterEachStepEqualOneRead)
{
    const LogCase& log = std::get<0>(GetParam());
    const CutPattern& pattern = patterns()[std::get<1>(GetParam())];
    Config config;
    config.setMaxImportSize(300);
    config.setPreloadAllCombats(log.preload);
    config.setDetectTeam(log.detectTeam);
    config.setMinCombatLines(log.minCombatLines);

    std::string bytes = log.make ? log.make() : readBytes(dataPath(log.file));
    ASSERT_FALSE(bytes.empty());
    if (log.dropUnstamped) {
        const std::size_t before = bytes.size();
        bytes = withoutUnstampedLines(bytes);
        ASSERT_LT(bytes.size(), before);
    }
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("growing.log");
    writeBytes(path, "");

    Parser growing(path, &config);
    std::size_t written = 0;
    std::vector<std::size_t> cuts = pattern.cuts(bytes);
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
        if (cut <= written)
            continue;
        writeBytes(path, bytes.substr(written, cut - written), true);
        written = cut;
        ASSERT_EQ(growing.readFile(), Parser::ReadResult::Ok);
        // The offset never runs past the last whole line read.
        ASSERT_LE(growing.fileOffset(), static_cast<std::int64_t>(written));
        ASSERT_TRUE(growing.fileOffset() == 0 || bytes[growing.fileOffset() - 1] == '\n');
        for (const Combat* c : growing.combats) {
            if (c->endOffset != -1)
                expectByteRange(c, bytes);
        }
    }

    Parser once(path, &config);
    ASSERT_EQ(once.readFile(), Parser::ReadResult::Ok);
    if (!log.preload) {
        for (Parser* parser : {&growing, &once}) {
            for (Combat* c : parser->combats)
                parser->parseCombat(c);
        }
    }
    ASSERT_FALSE(once.combats.empty());
    EXPECT_EQ(growing.combats.size(), once.combats.size());
    EXPECT_TRUE(sameDigest(digest(once.combats), digest(growing.combats)));
    EXPECT_EQ(growing.fileOffset(), once.fileOffset());
    for (const Combat* c : growing.combats)
        expectByteRange(c, bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, Incremental,
    ::testing::Combine(
        ::testing::Values(LogCase{"reader-three.log", true, false},
                          LogCase{"reader-three.log", false, false},
                          LogCase{"reader-dirty.log", true, false, true},
                          LogCase{"reader-dirty.log", true, false},
                          LogCase{"reader-brokenStamp.log", true, false, false, wrongYearLog, 5},
                          LogCase{"reader-missingStamp.log", true, false, false, noStampLog, 5},
                          LogCase{"reader-maps.log", true, false},
                          LogCase{"reader-crlf.log", true, false},
                          LogCase{"reader-pvp.log", true, true}),
        ::testing::Range<std::size_t>(0, 8)),
    [](const ::testing::TestParamInfo<std::tuple<LogCase, std::size_t>>& info) {
        const LogCase& log = std::get<0>(info.param);
        std::string name = log.file;
        name = name.substr(7, name.size() - 11); // "reader-X.log" -> "X"
        name += log.preload ? "" : "NoPreload";
        if (!log.dropUnstamped && name == "dirty")
            name += "WithUnstampedLines";
        name += log.detectTeam ? "DetectTeam" : "";
        return name + "_" + patterns()[std::get<1>(info.param)].name;
    });

} // namespace
