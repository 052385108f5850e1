#include "engine/ability.h"
#include "engine/abilitycomposite.h"
#include "engine/combat.h"
#include "engine/config.h"
#include "engine/hit.h"
#include "engine/nodepool.h"
#include "engine/parser.h"
#include "engine/parserlock.h"
#include "readertesthelpers.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

bool aligned8(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p) % NodePool::kGrain == 0;
}

class NodePoolSlots : public testing::TestWithParam<std::size_t>
{
};

// Every slot is aligned, fully writable and distinct from the others; a freed
// slot of a pooled size is the next one handed out for that size.
TEST_P(NodePoolSlots, AlignedDistinctAndReused)
{
    const std::size_t size = GetParam();
    NodePool pool;
    std::vector<void*> slots;
    std::set<void*> distinct;
    for (int i = 0; i < 100; ++i) {
        void* slot = pool.allocate(size);
        ASSERT_TRUE(aligned8(slot));
        std::memset(slot, 0xab, size == 0 ? 1 : size);
        slots.push_back(slot);
        distinct.insert(slot);
    }
    EXPECT_EQ(distinct.size(), slots.size());

    void* freed = slots[42];
    pool.deallocate(freed, size);
    void* again = pool.allocate(size);
    if (!NodePool::bypassed() && size <= NodePool::kMaxSlot) {
        EXPECT_EQ(again, freed);
    }
    slots[42] = again;
    for (void* slot : slots)
        NodePool::release(slot, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NodePoolSlots,
                         testing::Values(std::size_t(0), std::size_t(1), std::size_t(8),
                                         sizeof(Ability), sizeof(AbilityComposite), sizeof(Hit),
                                         NodePool::kMaxSlot, NodePool::kMaxSlot + 1,
                                         std::size_t(4096)));

// release() finds the pool a slot came from among several, and hands memory
// of plain operator new back to the heap.
TEST(NodePool, ReleaseReturnsEachSlotToItsOwnPool)
{
    NodePool a;
    NodePool b;
    void* fromA = a.allocate(72);
    void* fromB = b.allocate(72);
    void* fromHeap = ::operator new(72);
    NodePool::release(fromB, 72);
    NodePool::release(fromHeap, 72);
    void* nextA = a.allocate(72);
    void* nextB = b.allocate(72);
    EXPECT_NE(nextA, fromB);
    if (!NodePool::bypassed()) {
        EXPECT_EQ(nextB, fromB);
    }
    for (void* slot : {fromA, nextA, nextB})
        NodePool::release(slot, 72);
}

// Without the bypass, AddressSanitizer still sees a pool's free memory: a freed
// slot and the untouched rest of a block are poisoned, a slot in use is not.
TEST(NodePool, FreeSlotsArePoisonedUnderAddressSanitizer)
{
#if defined(__SANITIZE_ADDRESS__)
    if (NodePool::bypassed())
        GTEST_SKIP() << "every slot is a plain new and delete in this build";
    NodePool pool;
    auto* slot = static_cast<char*>(pool.allocate(sizeof(Hit)));
    EXPECT_FALSE(__asan_region_is_poisoned(slot, sizeof(Hit)));
    EXPECT_TRUE(__asan_address_is_poisoned(slot + sizeof(Hit)));
    pool.deallocate(slot, sizeof(Hit));
    EXPECT_TRUE(__asan_address_is_poisoned(slot));
    EXPECT_TRUE(__asan_address_is_poisoned(slot + sizeof(Hit) - 1));
    EXPECT_EQ(pool.allocate(sizeof(Hit)), slot);
    EXPECT_FALSE(__asan_region_is_poisoned(slot, sizeof(Hit)));
    NodePool::release(slot, sizeof(Hit));
#else
    GTEST_SKIP() << "not an AddressSanitizer build";
#endif
}

// More than a block's worth of slots: a second block, and no slot shared.
TEST(NodePool, GrowsBlockByBlock)
{
    NodePool pool;
    const std::size_t count = NodePool::kBlockSize / sizeof(Hit) + 10;
    std::set<void*> slots;
    for (std::size_t i = 0; i < count; ++i)
        slots.insert(pool.allocate(sizeof(Hit)));
    EXPECT_EQ(slots.size(), count);
    EXPECT_EQ(pool.blockCount(), NodePool::bypassed() ? 0u : 2u);
    EXPECT_LE(pool.hugePageBlocks(), pool.blockCount());
    for (void* slot : slots)
        NodePool::release(slot, sizeof(Hit));
}

// Pooled hits and nodes are freed with a plain delete, as the combat and the
// composites free them, and their slots serve the next ones.
TEST(NodePool, PlainDeleteOfPooledObjects)
{
    Config config;
    Combat combat(&config);
    NodePool& pool = combat.nodePool();

    Hit* hit = pool.make<Hit>();
    hit->abilityName = "a name too long for the short-string buffer";
    delete hit;
    Hit* next = pool.make<Hit>();
    if (!NodePool::bypassed()) {
        EXPECT_EQ(next, hit);
    }
    EXPECT_TRUE(next->abilityName.empty());
    delete next;

    auto* root = pool.make<AbilityComposite>(&combat, 0, nullptr);
    root->add(pool.make<AbilityComposite>(&combat, 1, root));
    root->add(new AbilityComposite(&combat, 1, root)); // a view's own node, on the heap
    delete root;
}

// A combat holds a share of its parser's pool: it may outlive the parser, as
// a combat that a view still shows may, and its hits and trees stay good.
TEST(NodePool, CombatOutlivesItsParser)
{
    Config config;
    config.setPreloadAllCombats(true);
    auto parser = std::make_unique<Parser>(readertest::dataPath("trees-pets.log"), &config);
    ASSERT_EQ(parser->readFile(), Parser::ReadResult::Ok);
    ASSERT_FALSE(parser->combats.empty());
    const std::vector<std::string> before = readertest::digest(parser->combats.back());

    std::unique_ptr<Combat> kept(parser->combats.back());
    parser->combats.pop_back();
    parser.reset();
    EXPECT_EQ(readertest::digest(kept.get()), before);
}

// Combats a read takes out of the list stay alive through that read (a view
// may still show one) and go when the next read starts, so that a session in
// which the log is cleared again and again keeps one old file at most.
enum class Discard { Replaced, RewrittenInPlace };

class DiscardedCombats : public ::testing::TestWithParam<Discard>
{
};

TEST_P(DiscardedCombats, GoWhenTheNextReadStarts)
{
    readertest::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("cleared.log");
    const std::string logs[] = {readertest::readBytes(readertest::dataPath("reader-three.log")),
                                readertest::readBytes(readertest::dataPath("summary-two.log"))};
    Config config;
    config.setPreloadAllCombats(true);
    readertest::writeBytes(path, logs[0]);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);

    for (int round = 1; round <= 6; ++round) {
        const std::vector<Combat*> old = parser.combats;
        const std::vector<std::string> before = readertest::digest(old);
        ASSERT_FALSE(old.empty());
        const std::string& next = logs[round % 2];
        if (GetParam() == Discard::Replaced) {
            readertest::writeBytes(path + ".new", next);
            std::filesystem::rename(path + ".new", path);
        } else {
            // Shorter than the read offset, so that the reader sees the change.
            readertest::writeBytes(path, next.substr(0, next.size() / 2));
        }
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
        // The old file's combats are out of the list, alive and unchanged, and
        // none of the file before them is kept.
        EXPECT_EQ(parser.discardedCombats, old) << round;
        EXPECT_EQ(readertest::digest(old), before) << round;

        if (GetParam() == Discard::RewrittenInPlace)
            readertest::writeBytes(path, next.substr(next.size() / 2), true);
        ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
        EXPECT_TRUE(parser.discardedCombats.empty()) << round;
        Parser whole(path, &config);
        ASSERT_EQ(whole.readFile(), Parser::ReadResult::Ok);
        EXPECT_EQ(readertest::digest(parser.combats), readertest::digest(whole.combats)) << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Logs, DiscardedCombats,
                         ::testing::Values(Discard::Replaced, Discard::RewrittenInPlace),
                         [](const ::testing::TestParamInfo<Discard>& info) {
                             return info.param == Discard::Replaced ? "Replaced"
                                                                    : "RewrittenInPlace";
                         });

} // namespace
