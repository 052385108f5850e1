#include "lowio.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(sizeof(off_t) >= sizeof(std::int64_t), "file offsets must be 64-bit");

int _open(const char* path, int flags)
{
    (void)flags; // every descriptor is binary and read-only
    int fd;
    do {
        // O_NONBLOCK keeps a FIFO from waiting for a writer; it changes nothing
        // for a regular file.
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

std::int64_t _lseek(int fd, std::int64_t offset, int whence)
{
    return static_cast<std::int64_t>(::lseek(fd, static_cast<off_t>(offset), whence));
}

int _read(int fd, void* buffer, unsigned count)
{
    if (count > static_cast<unsigned>(INT_MAX))
        count = INT_MAX;
    char* out = static_cast<char*>(buffer);
    unsigned done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Report what arrived; the error shows again on the next call.
            return done > 0 ? static_cast<int>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<unsigned>(n);
    }
    return static_cast<int>(done);
}

int _close(int fd)
{
    // Not retried on EINTR: Linux has released the descriptor either way.
    return ::close(fd);
}

int fileStatus(int fd, FileStatus* status)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return -1;
    status->regular = S_ISREG(st.st_mode);
    status->device = static_cast<std::uint64_t>(st.st_dev);
    status->inode = static_cast<std::uint64_t>(st.st_ino);
    status->size = static_cast<std::int64_t>(st.st_size);
    return 0;
}
