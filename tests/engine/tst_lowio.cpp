/*
 * Checks the _open, _read, _lseek and _close calls of engine/lowio.h against the system: their
 * return values, the errno each failure leaves, and the position after each seek. Every test
 * starts from a fresh temporary folder holding a 10,000-byte file of known bytes. The tests cover
 * a missing file, a read-only descriptor, chunked reads up to the end, a closed descriptor and a
 * directory. They also cover valid and invalid seeks, offsets beyond 4 GiB in a sparse file, and
 * perror after a failed open. TearDown can only remove the folder once every file listed in
 * created is gone.
 */
#include "engine/lowio.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A temporary folder with one file of known bytes, removed afterwards.
class LowIo : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/fraymeter-lowio-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        // Neighbouring bytes differ by 7, so a byte read after a seek shows whether the position
        // is exact. For example, byte 1234 is 8638 mod 256, which is 190.
        for (int i = 0; i < 10000; ++i)
            content.push_back(static_cast<char>(i * 7 % 256));
        path = dir + "/log.txt";
        write(path, content);
    }

    void TearDown() override
    {
        for (const std::string& file : created)
            ::unlink(file.c_str());
        ::rmdir(dir.c_str());
    }

    void write(const std::string& file, const std::string& bytes)
    {
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
        std::fclose(f);
        // Each file written is recorded so TearDown unlinks it before the rmdir.
        created.push_back(file);
    }

    std::string dir;
    std::string path;
    std::string content;
    std::vector<std::string> created;
};

TEST_F(LowIo, MissingFileFailsWithEnoent)
{
    errno = 0;
    EXPECT_EQ(_open((dir + "/missing.txt").c_str(), _O_BINARY), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(LowIo, OpensReadOnly)
{
    const int fd = _open(path.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    errno = 0;
    // The descriptor came from _open with only _O_BINARY, so a write through it must fail with
    // EBADF.
    EXPECT_EQ(::write(fd, "x", 1), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(LowIo, ReadsInChunksUpToTheEnd)
{
    const int fd = _open(path.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    std::string got;
    char buffer[4096];
    std::vector<int> counts;
    for (;;) {
        const int n = _read(fd, buffer, sizeof buffer);
        ASSERT_GE(n, 0);
        counts.push_back(n);
        if (n == 0)
            break;
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, content);
    // 10,000 bytes come back as 4096 + 4096 + 1808, and a read returning 0 marks the end.
    EXPECT_EQ(counts, (std::vector<int>{4096, 4096, 1808, 0}));
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(LowIo, ReadOnAClosedDescriptorFails)
{
    const int fd = _open(path.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(_close(fd), 0);
    char buffer[16];
    errno = 0;
    // The descriptor number is already closed, so both the read and a second close must fail with
    // EBADF.
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(_close(fd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(LowIo, ReadOfADirectoryFails)
{
    // Opening a directory succeeds; only reading from it fails, with EISDIR.
    const int fd = _open(dir.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    char buffer[16];
    errno = 0;
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(_close(fd), 0);
}

struct SeekCase
{
    const char* name;
    std::int64_t offset;
    int whence;
    std::int64_t position; // -1: fails with EINVAL
};

class LowIoSeek : public LowIo, public ::testing::WithParamInterface<SeekCase>
{
};

TEST_P(LowIoSeek, MovesOrFailsWithEinval)
{
    const SeekCase& c = GetParam();
    const int fd = _open(path.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    // Each case starts from position 100, so -50 from the current position lands on 50, while -101
    // would fall before the start.
    ASSERT_EQ(_lseek(fd, 100, SEEK_SET), 100);
    errno = 0;
    EXPECT_EQ(_lseek(fd, c.offset, c.whence), c.position);
    if (c.position < 0) {
        // Seeking before byte 0 or with an unknown whence fails with EINVAL, and the position
        // stays at 100.
        EXPECT_EQ(errno, EINVAL);
        EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), 100); // a failed seek leaves the position
    } else {
        char byte = 0;
        const int n = _read(fd, &byte, 1);
        if (c.position < static_cast<std::int64_t>(content.size())) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(byte, content[static_cast<std::size_t>(c.position)]);
        } else {
            // A seek past the end, such as to 10005, succeeds, but a read there returns 0 bytes.
            EXPECT_EQ(n, 0);
        }
    }
    EXPECT_EQ(_close(fd), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LowIoSeek,
                         ::testing::Values(SeekCase{"fromStart", 1234, SEEK_SET, 1234},
                                           SeekCase{"fromCurrent", -50, SEEK_CUR, 50},
                                           SeekCase{"fromEnd", -10, SEEK_END, 9990},
                                           SeekCase{"toEnd", 0, SEEK_END, 10000},
                                           SeekCase{"pastEnd", 5, SEEK_END, 10005},
                                           SeekCase{"fromEndBeyondStart", -10001, SEEK_END, -1},
                                           SeekCase{"fromCurrentBeyondStart", -101, SEEK_CUR, -1},
                                           SeekCase{"negativeFromStart", -1, SEEK_SET, -1},
                                           SeekCase{"unknownWhence", 0, 12345, -1}),
                         [](const ::testing::TestParamInfo<SeekCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LowIo, SeeksAndReadsBeyondFourGibibytes)
{
    // A sparse file: only the tail holds real bytes, the rest is a hole.
    const std::string big = dir + "/big.log";
    // The size is 5 GiB + 123 bytes, which needs more than 32 bits.
    const std::int64_t size = (std::int64_t(5) << 30) + 123;
    const std::string tail = "21:07:15:12:34:56.7::last line\n";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        created.push_back(big);
        if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            ::close(fd);
            // ftruncate can fail where the file system cannot hold a file this large, so the test
            // is skipped rather than failed.
            GTEST_SKIP() << "no sparse files here";
        }
        // Only the last line is written, at size minus its length; everything before it stays a
        // hole.
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(),
                           static_cast<off_t>(size - static_cast<std::int64_t>(tail.size()))),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }

    const int fd = _open(big.c_str(), _O_BINARY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(_lseek(fd, 0, SEEK_END), size);
    const std::int64_t start = size - static_cast<std::int64_t>(tail.size());
    EXPECT_EQ(_lseek(fd, -static_cast<std::int64_t>(tail.size()), SEEK_END), start);
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), start);
    char buffer[256];
    const int n = _read(fd, buffer, sizeof buffer);
    ASSERT_EQ(n, static_cast<int>(tail.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), tail);
    EXPECT_EQ(_read(fd, buffer, sizeof buffer), 0);

    // A position past 4 GiB reached from the start, inside the hole, reads zeros.
    const std::int64_t inHole = (std::int64_t(4) << 30) + 17;
    EXPECT_EQ(_lseek(fd, inHole, SEEK_SET), inHole);
    ASSERT_EQ(_read(fd, buffer, 8), 8);
    EXPECT_EQ(std::string(buffer, 8), std::string(8, '\0'));
    EXPECT_EQ(_lseek(fd, 0, SEEK_CUR), inHole + 8);
    EXPECT_EQ(_close(fd), 0);
}

TEST_F(LowIo, PerrorPrintsTheSystemText)
{
    errno = 0;
    ASSERT_EQ(_open((dir + "/missing.txt").c_str(), _O_BINARY), -1);
    // perror reads the errno left by the failed _open. The expected text is the C library's
    // message for ENOENT, so _open must set errno to ENOENT on this failure.
    testing::internal::CaptureStderr();
    std::perror("open");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "open: No such file or directory\n");
}

} // namespace
