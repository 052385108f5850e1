#pragma once
// Where one read of a log starts: after what the earlier reads consumed, at
// the start of the file, or at its last maxImportSize MiB. Arithmetic on sizes
// only, shared by the log reader and the progress bar that follows a read, so
// that both agree on every setting.

#include <cstdint>

// maxImportSize of this many MiB makes a first read take the whole file.
constexpr int kImportWholeFile = 300;

struct ReadStart
{
    // File offset of the first byte the read takes.
    std::int64_t offset = 0;
    // The read goes on where an earlier one stopped, at a line start.
    bool resumed = false;
    // A tail read: it starts anywhere in a line, so its bytes up to and
    // including the first newline are no line.
    bool tail = false;
};

// resumeOffset is what earlier reads consumed: 0 for a first read and for a
// log that is to be read afresh. An offset past the end of the file (the log
// shrank) starts like a first read too. A first read takes the whole file for
// kImportWholeFile, else its last maxImportSize MiB (the default tail when the
// setting is 0 or less, which would never read a combat); a file shorter than
// that tail, or of exactly its size, is read whole from its start.
ReadStart readStart(std::int64_t fileSize, std::int64_t resumeOffset, int maxImportSize);
