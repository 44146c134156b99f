#ifndef TONECAST_CORE_MEMORYSTREAM_H
#define TONECAST_CORE_MEMORYSTREAM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/TapeStream.h"

// Bytes a caller handed over, read as zlib's gz reader reads a plain file
// holding them once it has read its first bytes (it tells what a file is at
// its first read, which every tape reader makes before any seek): a seek may
// go anywhere from the start on, past the end too, where nothing is read.
class MemoryStream : public TapeStream {
public:
    // The bytes may be shared with other readers of them: none changes them.
    explicit MemoryStream(std::shared_ptr<const std::vector<uint8_t>> held) : shared(std::move(held)), bytes(*shared)
    {
    }

    int read(void* into, unsigned count) override;
    int readByte() override
    {
        return position < bytes.size() ? bytes[static_cast<size_t>(position++)] : -1;
    }
    int64_t seek(int64_t offset, From from) override;
    int64_t tell() override { return static_cast<int64_t>(position); }
    int failureErrno() const override { return 0; }

private:
    std::shared_ptr<const std::vector<uint8_t>> shared;
    const std::vector<uint8_t>& bytes;
    uint64_t position = 0;
};

#endif
