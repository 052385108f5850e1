// The raw lines of a combat in large blocks: texts across block ends, lines
// longer than a block, empty lines, dropping lines from the end and appending
// again, and texts that stay where they are while lines are appended.

#include "engine/linestore.h"
#include "engine/nodepool.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <stdexcept>

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

struct StoreCase
{
    const char* name;
    std::vector<std::size_t> lengths;
};

// Each case with blocks of its own and with chunks of a pool.
class LineStoreTest : public ::testing::TestWithParam<std::tuple<StoreCase, bool>>
{
protected:
    static std::string textOf(std::size_t index, std::size_t length)
    {
        std::string text(length, 'a');
        for (std::size_t i = 0; i < length; ++i)
            text[i] = static_cast<char>('a' + (index * 7 + i) % 26);
        return text;
    }
};

TEST_P(LineStoreTest, KeepsEveryTextAndDropsFromTheEnd)
{
    const std::vector<std::size_t>& lengths = std::get<0>(GetParam()).lengths;
    NodePool pool;
    LineStore store;
    if (std::get<1>(GetParam()))
        store.setPool(&pool);
    std::vector<std::string> expected;
    std::vector<std::string_view> early;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        expected.push_back(textOf(i, lengths[i]));
        store.push_back(expected.back());
        early.push_back(store[i]);
    }
    ASSERT_EQ(store.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(store[i], expected[i]) << i;
        // A view taken right after the append still shows the line.
        EXPECT_EQ(early[i], expected[i]) << i;
    }
    std::size_t index = 0;
    for (const std::string_view line : store)
        EXPECT_EQ(line, expected[index++]);
    EXPECT_EQ(index, expected.size());
    // The iterator serves the standard algorithms and range constructors.
    EXPECT_EQ(std::distance(store.begin(), store.end()),
              static_cast<std::ptrdiff_t>(expected.size()));
    const std::vector<std::string> copied(store.begin(), store.end());
    EXPECT_EQ(copied, expected);

    // Drop the second half and append other texts: the first half stays.
    const std::size_t keep = expected.size() / 2;
    store.resize(keep);
    store.resize(keep + 10); // never grows
    ASSERT_EQ(store.size(), keep);
    expected.resize(keep);
    for (std::size_t i = keep; i < lengths.size(); ++i) {
        expected.push_back(textOf(i + 1000, lengths[i]));
        store.emplace_back(expected.back().data(), expected.back().size());
    }
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(store[i], expected[i]) << i;
    if (!expected.empty()) {
        EXPECT_EQ(store.front(), expected.front());
        EXPECT_EQ(store.back(), expected.back());
    }
    store.clear();
    EXPECT_TRUE(store.empty());
}

const std::size_t block = LineStore::kBlockSize;
const std::size_t chunk = NodePool::kChunkSize;

INSTANTIATE_TEST_SUITE_P(
    Lines, LineStoreTest,
    ::testing::Combine(
        ::testing::Values(StoreCase{"none", {}}, StoreCase{"emptyLines", {0, 0, 5, 0}},
                          StoreCase{"acrossBlockEnds", std::vector<std::size_t>(12000, 197)},
                          StoreCase{"exactlyOneBlock", {block, 1, block - 1, 1}},
                          StoreCase{"longerThanABlock", {10, block + 3, 20, 2 * block, 0, 30}},
                          StoreCase{"chunkSized", {chunk, chunk - 1, 1, chunk, 7}},
                          StoreCase{"longerThanAChunk", {5, chunk + 1, 9, chunk, chunk + 100, 3}}),
        ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<StoreCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "InPoolChunks" : "InOwnBlocks");
    });

// A combat of a few lines must cost about its bytes: its first blocks are
// small chunks, packed densely with those of other combats, not a full chunk
// each (whose huge-page block would be resident for it).
struct SmallCase
{
    const char* name;
    std::size_t lines;
    std::size_t length;
    // Blocks of at most this many bytes in all.
    std::size_t mostBytes;
};

class SmallLineStoreTest : public ::testing::TestWithParam<std::tuple<SmallCase, bool>>
{
};

TEST_P(SmallLineStoreTest, CostsAboutItsBytes)
{
    const SmallCase& c = std::get<0>(GetParam());
    NodePool pool;
    LineStore store;
    if (std::get<1>(GetParam()))
        store.setPool(&pool);
    for (std::size_t i = 0; i < c.lines; ++i)
        store.push_back(std::string(c.length, 'x'));
    EXPECT_LE(store.blockBytes(), c.mostBytes);
    for (std::size_t i = 0; i < c.lines; ++i)
        EXPECT_EQ(store[i], std::string(c.length, 'x')) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Lines, SmallLineStoreTest,
    ::testing::Combine(::testing::Values(SmallCase{"oneLine", 1, 150, 256},
                                         SmallCase{"threeLines", 3, 300, 2048},
                                         SmallCase{"tenLines", 10, 300, 8192},
                                         SmallCase{"lineLongerThanTheFirstBlock", 1, 3000, 4096},
                                         SmallCase{"aHundredLines", 100, 200, 48 * 1024}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<SmallCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "InPoolChunks" : "InOwnBlocks");
    });

TEST(LineStorePool, ShortCombatsShareTheirBlocks)
{
    if (NodePool::bypassed())
        GTEST_SKIP() << "chunks are plain new in this build";
    NodePool pool;
    std::vector<std::unique_ptr<LineStore>> combats;
    for (int c = 0; c < 1000; ++c) {
        combats.push_back(std::make_unique<LineStore>());
        combats.back()->setPool(&pool);
        for (int l = 0; l < 3; ++l)
            combats.back()->push_back(std::string(100, 'a' + l));
    }
    // 1,000 combats of 300 bytes fit one 2 MiB block of the pool.
    EXPECT_EQ(pool.blockCount(), 1u);
    // Freed chunks serve the next combats.
    combats.resize(500);
    for (int c = 0; c < 500; ++c) {
        combats.push_back(std::make_unique<LineStore>());
        combats.back()->setPool(&pool);
        combats.back()->push_back(std::string(900, 'z'));
    }
    EXPECT_EQ(pool.blockCount(), 1u);
    EXPECT_EQ((*combats.back())[0], std::string(900, 'z'));
}

// A reader's index grown aside and swapped in: every text stays, the store
// then has the room it was grown for, and an index that no longer matches
// the store is refused rather than taken.
TEST(LineStoreIndex, GrownAsideKeepsEveryLine)
{
    LineStore store;
    for (int l = 0; l < 1000; ++l)
        store.push_back(std::to_string(l));
    ASSERT_FALSE(store.hasRoomFor(100000));
    std::vector<std::uint32_t> grown = store.grownIndex(100000);
    store.adoptIndex(grown);
    EXPECT_TRUE(store.hasRoomFor(100000));
    EXPECT_EQ(grown.size(), 1000u);
    for (int l = 0; l < 1000; ++l)
        store.push_back(std::to_string(1000 + l));
    ASSERT_EQ(store.size(), 2000u);
    for (int l = 0; l < 2000; ++l)
        EXPECT_EQ(store[std::size_t(l)], std::to_string(l));

    std::vector<std::uint32_t> stale = store.grownIndex(10);
    store.push_back("one more");
    EXPECT_THROW(store.adoptIndex(stale), std::logic_error);
    EXPECT_EQ(store.back(), "one more");
    EXPECT_EQ(store[1999], "1999");
}

} // namespace
