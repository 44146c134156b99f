/*
 * Serves a byte array held in memory as a TapeStream, with position as its only moving part.
 */
#include "core/MemoryStream.h"

#include <cstring>

int MemoryStream::read(void* into, unsigned count)
{
    if (position >= bytes.size())
        return 0;
    const uint64_t left = bytes.size() - position;
    const auto got = static_cast<size_t>(count < left ? count : left);
    std::memcpy(into, bytes.data() + position, got);
    position += got;
    return static_cast<int>(got);
}

int64_t MemoryStream::seek(int64_t offset, From from)
{
    // A target past the end is accepted; read then gives 0 until a seek goes back.
    const int64_t target = from == From::start ? offset : static_cast<int64_t>(position) + offset;
    if (target < 0)
        return -1;
    position = static_cast<uint64_t>(target);
    return target;
}
