// A log that grew past 4 GiB: the tail read must seek from the end with a
// 64-bit displacement, and every offset after it must stay exact. The file is
// sparse (a hole made with ftruncate) with real lines in its last megabytes,
// so it costs almost no disk.

#include "readertesthelpers.h"

#include "engine/combat.h"
#include "engine/config.h"
#include "engine/parser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>

using namespace readertest;

namespace {

constexpr std::int64_t kHole = std::int64_t(4) * 1024 * 1024 * 1024 + 123457; // past 4 GiB

std::string fight(int startSecond, int lines, const std::string& owner)
{
    std::string bytes;
    for (int i = 0; i < lines; ++i)
        bytes += logLine(stampAt(startSecond + i / 10, i % 10), owner, "Cube", 100 + i % 7);
    return bytes;
}

// The bytes of the file at [offset, offset + length).
std::string bytesAt(const std::string& path, std::int64_t offset, std::size_t length)
{
    std::string out(length, '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    const ssize_t n = ::pread(fd, out.data(), length, offset);
    ::close(fd);
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

TEST(LargeLog, TailReadPastFourGibibytes)
{
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string path = dir.file("huge.log");
    const std::string first = fight(0, 14000, "Ann"); // about 1.7 MiB, longer than the tail
    const std::string second = fight(2000, 40, "Bob");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kHole), 0);
        const std::string text = first + second;
        ASSERT_EQ(::pwrite(fd, text.data(), text.size(), kHole), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    const std::int64_t size = kHole + static_cast<std::int64_t>(first.size() + second.size());

    Config config;
    config.setMaxImportSize(1);
    Parser parser(path, &config);
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    // The tail began inside the first fight, which is partial and discarded at the split.
    ASSERT_EQ(parser.combats.size(), 1u);
    const Combat* c = parser.combats[0];
    EXPECT_EQ(c->startOffset, kHole + static_cast<std::int64_t>(first.size()));
    EXPECT_EQ(c->lines.size(), 40u);
    EXPECT_EQ(bytesAt(path, c->startOffset, second.size()), joinLines(c->lines) + "\n");
    EXPECT_EQ(parser.fileOffset(), size);
    EXPECT_EQ(c->hits.size(), 40u);

    // The game keeps writing: a reload continues at the exact 64-bit offset.
    const std::string more = fight(2004, 30, "Bob");
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    }
    ASSERT_EQ(parser.readFile(), Parser::ReadResult::Ok);
    ASSERT_EQ(parser.combats.size(), 1u);
    EXPECT_EQ(parser.combats[0]->lines.size(), 70u);
    EXPECT_EQ(parser.combats[0]->hits.size(), 70u);
    EXPECT_EQ(parser.fileOffset(), size + static_cast<std::int64_t>(more.size()));
    EXPECT_EQ(bytesAt(path, c->startOffset, second.size() + more.size()),
              joinLines(parser.combats[0]->lines) + "\n");
}

} // namespace
