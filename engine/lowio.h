#pragma once
// Binary file descriptors under the names of the Windows C runtime, which the
// log reader is written against: a read-only open, 64-bit seeks (logs can
// exceed 2 GiB), whole reads and close, and what the reader asks of an open
// file before it trusts a saved offset. Failures return -1 and leave the
// system's errno, so perror prints the system's text. It opens files for
// reading only and offers nothing beyond what the log reader needs.

#include <cstdint>

// Accepted for the callers' sake and ignored: descriptors are always binary here.
constexpr int _O_BINARY = 0x8000;

// Opens path for reading without waiting for anything: a FIFO without a writer
// opens at once (the caller refuses it, see fileStatus). Returns a descriptor,
// or -1 with errno set.
int _open(const char* path, int flags);

// Moves the position like lseek (SEEK_SET, SEEK_CUR, SEEK_END) with a 64-bit
// offset. Returns the new position, or -1 with errno set (EINVAL before the start).
std::int64_t _lseek(int fd, std::int64_t offset, int whence);

// Reads up to count bytes, continuing after interrupted and partial reads so
// that fewer bytes than asked mean the end of the file. Returns the bytes
// read, 0 at the end, or -1 with errno set. Counts above INT_MAX read INT_MAX.
int _read(int fd, void* buffer, unsigned count);

// Closes the descriptor. Returns 0, or -1 with errno set.
int _close(int fd);

// What the log reader checks of an open file: that it is a regular file, which
// file it is (a log replaced under the same name is another one) and its size.
struct FileStatus
{
    bool regular = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
};

// Fills status for the open descriptor. Returns 0, or -1 with errno set.
int fileStatus(int fd, FileStatus* status);
