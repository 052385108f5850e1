#pragma once
// The raw lines of one combat, as the reader cut them: their text lies in a
// few blocks, one after the other, and each line is only where it ends in its
// block (it starts where the line before it ended, or at the start of its
// block), so that half a million lines cost little more than their bytes.
// A combat's first blocks are small and double up to a full pool chunk, so
// that a combat of a few lines costs about its bytes and not a whole chunk.
// Given a pool, it takes its blocks as chunks of that pool (huge pages shared
// by the parser's combats, filled without gaps); the pool must outlive the
// lines. Lines are only appended, or dropped from the end; a line's text
// stays where it is until it is dropped. Not locked: the parser's lock guards
// it like every other part of a combat.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

class NodePool;

class LineStore
{
public:
    // Yields each line's text by value, so by the standard's rules it is an
    // input iterator (a forward one would have to yield a reference), though
    // it may pass over the lines any number of times.
    class const_iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = std::string_view;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::string_view;

        const_iterator(const LineStore* store, std::size_t index) : m_store(store), m_index(index)
        {}
        std::string_view operator*() const { return (*m_store)[m_index]; }
        const_iterator& operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++m_index;
            return before;
        }
        bool operator==(const const_iterator& other) const { return m_index == other.m_index; }
        bool operator!=(const const_iterator& other) const { return m_index != other.m_index; }

    private:
        const LineStore* m_store;
        std::size_t m_index;
    };

    LineStore();
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    std::size_t size() const { return m_lines.size(); }
    bool empty() const { return m_lines.empty(); }
    // The text of line i, without its newline; valid until the line is dropped.
    std::string_view operator[](std::size_t i) const;
    std::string_view front() const { return (*this)[0]; }
    std::string_view back() const { return (*this)[m_lines.size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_lines.size()}; }

    void emplace_back(const char* text, std::size_t length);
    void push_back(std::string_view text) { emplace_back(text.data(), text.size()); }
    // Drops the lines from index count on; a larger count changes nothing.
    void resize(std::size_t count);
    void clear() { resize(0); }

    // Growing the line index copies it whole: tens of MiB in a combat of
    // millions of lines. A writer that must not do that under a lock checks
    // for room, copies the index into a larger one without the lock (readers
    // may look meanwhile; nobody else writes) and swaps it in under the lock.
    // The old index comes back in grown, to be freed without the lock too.
    bool hasRoomFor(std::size_t count) const;
    std::vector<std::uint32_t> grownIndex(std::size_t count) const;
    void adoptIndex(std::vector<std::uint32_t>& grown);

    // Blocks up to a chunk's size made from now on are chunks of the pool.
    void setPool(NodePool* pool) { m_pool = pool; }

    // Bytes the blocks take, what they hold and what is unused at their ends.
    std::size_t blockBytes() const;

    // The first block's size; each later one is twice the one before,
    // up to a pool chunk.
    static constexpr std::size_t kFirstBlockSize = 256;
    // Without a pool, blocks grow on to this size; a block of its own holds
    // one line that is longer.
    static constexpr std::size_t kBlockSize = std::size_t(1) << 20;

private:
    struct Block
    {
        char* text;
        std::size_t size;
        // Index of the block's first line.
        std::size_t firstLine;
        bool pooled;
    };

    void freeBlock(const Block& block);
    template <typename T> static void roomForOneMore(std::vector<T>& items);
    // The size of the block that follows the last one, for a line of length bytes.
    std::size_t nextBlockSize(std::size_t length) const;

    NodePool* m_pool = nullptr;
    std::vector<Block> m_blocks;
    // Bytes used of the last block.
    std::size_t m_used = 0;
    // Where each line ends in its block.
    std::vector<std::uint32_t> m_lines;
};
