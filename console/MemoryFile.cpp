/*
 * Owns one memfd descriptor, where -1 means none: create replaces the one held, append writes to
 * it, and path names it through /proc.
 */
#include "console/MemoryFile.h"

#include <cerrno>
#include <sys/mman.h>
#include <unistd.h>

MemoryFile::~MemoryFile()
{
    close();
}

// The source gives up its descriptor, or both destructors would close it.
MemoryFile::MemoryFile(MemoryFile&& other) noexcept : descriptor(other.descriptor)
{
    other.descriptor = -1;
}

void MemoryFile::close()
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

int MemoryFile::create(const char* label)
{
    close();
    descriptor = memfd_create(label, MFD_CLOEXEC);
    return descriptor < 0 ? errno : 0;
}

int MemoryFile::append(const void* bytes, size_t count)
{
    const auto* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // A write may take only part of the bytes, so the loop continues after those taken.
        const ssize_t written = ::write(descriptor, next, count);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        next += written;
        count -= static_cast<size_t>(written);
    }
    return 0;
}

std::string MemoryFile::path() const
{
    return "/proc/self/fd/" + std::to_string(descriptor);
}
