// Tells which filing-system blocks of a tape come back intact from bytes an
// outside decoder recovered from tonecast's audio.  The blocks of the tape
// are found in the data of its 0x0100 chunks taken end to end, since a block
// may span chunks; each decoded file is searched the same way, so the noise
// a decoder prints between blocks does no harm.  Exits 0 only when every
// block of the tape was found in at least one decoded file.
//
//   check-decoded-blocks TAPE.uef DECODED...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tape/TapeBlocks.h"
#include "tape/UefFile.h"

namespace {

// Headers carry no CRC of the data, so the data CRC tells apart two blocks
// of one name and number, say a file saved twice with different contents.
struct BlockId {
    std::string name;
    uint16_t number = 0;
    uint16_t dataCrc = 0;
    uint16_t length = 0;

    bool operator<(const BlockId& other) const
    {
        return std::tie(name, number, dataCrc, length)
            < std::tie(other.name, other.number, other.dataCrc, other.length);
    }
};

// Every block that parses whole, header and data CRC valid, by its position.
std::map<size_t, BlockId> intactBlocks(const std::vector<uint8_t>& bytes)
{
    std::map<size_t, BlockId> found;
    for (size_t at = 0; at < bytes.size(); ++at) {
        BlockHeader header;
        const size_t headerSize = parseBlockHeader(bytes.data() + at, bytes.size() - at, header);
        if (headerSize == 0)
            continue;
        BlockId id{header.name, header.number, 0, header.length};
        if (header.length > 0) {
            const size_t data = at + headerSize;
            if (bytes.size() - data < static_cast<size_t>(header.length) + 2)
                continue;
            id.dataCrc = tapeCrc(bytes.data() + data, header.length);
            const size_t crcAt = data + header.length;
            if (id.dataCrc != (bytes[crcAt] << 8 | bytes[crcAt + 1]))
                continue;
        }
        found.emplace(at, id);
    }
    return found;
}

struct TapeData {
    std::vector<uint8_t> bytes;
    // Where in the uncompressed file each 0x0100 chunk starts, by the offset
    // of its data in `bytes`.
    std::map<size_t, uint64_t> chunkAt;
};

bool readTape(const char* path, TapeData& tape)
{
    UefFile file;
    if (file.open(path, "r", 255, 255))
        return false;
    const uint32_t chunkHeaderSize = 6;
    uint64_t offset = 12;
    while (!file.wrapped()) {
        if (file.chunkId() == 0x0100) {
            const size_t start = tape.bytes.size();
            tape.chunkAt[start] = offset;
            tape.bytes.resize(start + file.chunkLength());
            const uint32_t got = file.readAll(tape.bytes.data() + start);
            tape.bytes.resize(start + got);
        }
        offset += chunkHeaderSize + static_cast<uint64_t>(file.chunkLength());
        file.nextChunk();
    }
    return true;
}

uint64_t chunkHolding(const TapeData& tape, size_t position)
{
    auto next = tape.chunkAt.upper_bound(position);
    return std::prev(next)->second;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: check-decoded-blocks TAPE.uef DECODED...\n");
        return 2;
    }
    TapeData tape;
    if (!readTape(argv[1], tape)) {
        std::fprintf(stderr, "check-decoded-blocks: cannot read %s\n", argv[1]);
        return 2;
    }
    std::map<BlockId, size_t> onTape;
    for (const auto& [position, id] : intactBlocks(tape.bytes))
        onTape.emplace(id, position);
    if (onTape.empty()) {
        std::printf("%s: no block on the tape: nothing to check\n", argv[1]);
        return 1;
    }

    std::set<BlockId> decoded;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "check-decoded-blocks: cannot read %s\n", argv[i]);
            return 2;
        }
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        size_t ofTape = 0;
        for (const auto& entry : intactBlocks(bytes)) {
            if (onTape.count(entry.second) != 0 && decoded.insert(entry.second).second)
                ++ofTape;
        }
        std::printf("  %s: %zu more of the tape's blocks\n", argv[i], ofTape);
    }

    size_t intact = 0;
    for (const auto& [id, position] : onTape) {
        if (decoded.count(id) != 0) {
            ++intact;
            continue;
        }
        std::printf("  missing: \"%s\" block %u (%u bytes, data CRC %04X), in the 0x0100 chunk at file offset 0x%llx\n",
                    id.name.c_str(), static_cast<unsigned>(id.number), static_cast<unsigned>(id.length),
                    static_cast<unsigned>(id.dataCrc),
                    static_cast<unsigned long long>(chunkHolding(tape, position)));
    }
    std::printf("%s: %zu of %zu blocks decode with valid CRCs\n", argv[1], intact, onTape.size());
    return intact == onTape.size() ? 0 : 1;
}
