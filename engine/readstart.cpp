#include "readstart.h"

#include "config.h"

#include <algorithm>

ReadStart readStart(std::int64_t fileSize, std::int64_t resumeOffset, int maxImportSize)
{
    ReadStart start;
    fileSize = std::max<std::int64_t>(fileSize, 0);
    if (resumeOffset > 0 && resumeOffset <= fileSize) {
        start.offset = resumeOffset;
        start.resumed = true;
        return start;
    }
    const int mib = maxImportSize > 0 ? maxImportSize : Config::Defaults::maxImportSize;
    if (mib == kImportWholeFile)
        return start;
    const std::int64_t tail = static_cast<std::int64_t>(mib) << 20;
    // A file of exactly the tail starts at offset 0, where no line is cut.
    if (fileSize > tail) {
        start.offset = fileSize - tail;
        start.tail = true;
    }
    return start;
}
