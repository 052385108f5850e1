// Stored settings that would make reading undefined or impossible: a gap
// between combats that is not a number, not positive, below a second or too
// large to convert, and an import size of 0 or less. The store keeps them as
// they were given; the reader uses the default where it needs the value.

#include "readertesthelpers.h"

#include "engine/config.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

using namespace readertest;

namespace {

struct SettingCase
{
    const char* name;
    std::function<void(Config&)> store;
    // The stored value still reads back as given.
    std::function<bool(const Config&)> keptAsGiven;
};

void PrintTo(const SettingCase& c, std::ostream* os)
{
    *os << c.name;
}

SettingCase gap(const char* name, float seconds)
{
    return {name, [seconds](Config& c) { c.setSecondsBetweenCombat(seconds); },
            [seconds](const Config& c) {
                const float stored = c.secondsBetweenCombat();
                return std::isnan(seconds) ? std::isnan(stored) : stored == seconds;
            }};
}

SettingCase importSize(const char* name, int mib)
{
    return {name, [mib](Config& c) { c.setMaxImportSize(mib); },
            [mib](const Config& c) { return c.maxImportSize() == mib; }};
}

const SettingCase kCases[] = {
    gap("gapNotANumber", std::numeric_limits<float>::quiet_NaN()),
    gap("gapInfinite", std::numeric_limits<float>::infinity()),
    gap("gapMinusInfinite", -std::numeric_limits<float>::infinity()),
    gap("gapHuge", 1e30f),
    gap("gapHugeNegative", -1e30f),
    gap("gapZero", 0.0f),
    gap("gapNegative", -90.0f),
    gap("gapBelowASecond", 0.5f),
    importSize("importSizeZero", 0),
    importSize("importSizeNegative", -3),
};

class Unusable : public ::testing::TestWithParam<SettingCase>
{
};

TEST_P(Unusable, ReadsLikeTheDefault)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("log.log");
    writeBytes(path, readBytes(dataPath("reader-three.log")));

    Config defaults;
    Parser expected(path, &defaults);
    ASSERT_EQ(expected.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(expected.combats.size(), 3u);

    Config config;
    GetParam().store(config);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_TRUE(sameDigest(digest(expected.combats), digest(parser.combats)));
    EXPECT_EQ(parser.fileOffset(), expected.fileOffset());
    EXPECT_TRUE(GetParam().keptAsGiven(config));

    // A reload of the grown log splits like the default too.
    const std::string more = logLine("21:07:15:15:00:00.0", "Ann", "Cube", 100);
    std::string lines;
    for (int i = 0; i < 25; ++i)
        lines += more;
    writeBytes(path, lines, true);
    ASSERT_EQ(expected.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    EXPECT_EQ(expected.combats.size(), 4u);
    EXPECT_TRUE(sameDigest(digest(expected.combats), digest(parser.combats)));
}

INSTANTIATE_TEST_SUITE_P(Settings, Unusable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
