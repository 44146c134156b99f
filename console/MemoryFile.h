#ifndef TONECAST_CONSOLE_MEMORYFILE_H
#define TONECAST_CONSOLE_MEMORYFILE_H

#include <cstddef>
#include <string>

// An anonymous file that lives in memory only, never on a disk, for as long
// as this object does.  Readers that want a name open it as path(), which
// gives each of them its own offset, as a file on disk would: reopening,
// seeking and stat() all work on it, and stat() sees a regular file.
class MemoryFile {
public:
    MemoryFile() = default;
    ~MemoryFile();
    MemoryFile(MemoryFile&& other) noexcept;
    MemoryFile& operator=(MemoryFile&&) = delete;
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Both return 0, or the errno of the system's refusal.
    int create(const char* label);
    int append(const void* bytes, size_t count);

    std::string path() const;

private:
    int descriptor = -1;

    void close();
};

#endif
