// The page has no file system: it opens every tape from its bytes.  The
// core's way to a tape by its path (a tape session reads one again by the
// path it was opened from) is never taken here, and finds nothing.
#include <cerrno>

#include "core/GzipFileStream.h"

std::unique_ptr<GzipFileStream> GzipFileStream::openForReading(const char*, int& systemError)
{
    systemError = ENOENT;
    return nullptr;
}
