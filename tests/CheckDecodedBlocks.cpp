// Tells which filing-system blocks of a tape come back intact from bytes an
// outside decoder recovered from tonecast's audio.  The blocks of the tape
// are found in the data of its 0x0100 chunks taken end to end, since a block
// may span chunks; each decoded file is searched the same way, so the noise
// a decoder prints between blocks does no harm.  Exits 0 only when every
// block of the tape was found in at least one decoded file, and not for a
// tape without blocks, where a pass would prove nothing.
//
//   check-decoded-blocks TAPE.uef [--baud=300|--baud=1200] DECODED...
//   check-decoded-blocks --rates TAPE.uef
//
// TAPE.uef may also be a zip archive holding one tape, or ARCHIVE/MEMBER.
//
// After --baud, decoded files count only for blocks recorded in that
// encoding.  The second form prints the base frequencies to decode the audio at, one a
// line, 1200 first: a decoder set for 1200 loses blocks played much faster
// or slower, and a tape records the speed of the cassette it came from.
//
//   check-decoded-blocks --recording [--baud=B FROM_RECORDING FROM_PLAYED]...
//
// The third form is for recordings, whose blocks are known only from what
// the decoder recovers from the recording itself: every block intact in a
// FROM_RECORDING must be intact in the FROM_PLAYED beside it, decoded in the
// same encoding from tonecast's audio.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/TapeArchive.h"
#include "core/uef/TapeBitSource.h"
#include "core/TapeBlocks.h"
#include "core/uef/UefFile.h"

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

// What a 0x0100 chunk plays as.
struct ChunkInfo {
    // Where its header starts in the uncompressed file.
    uint64_t fileOffset = 0;
    double baseFrequency = 1200;
    int baud = 1200;
};

struct TapeData {
    std::vector<uint8_t> bytes;
    // By the offset of each chunk's data in `bytes`.
    std::map<size_t, ChunkInfo> chunks;
};

// Set by 0x0113: a float from version 0.10 on, a whole number before.
double baseFrequency(UefFile& file, double current)
{
    uint8_t bytes[4] = {};
    if (file.version() >= 10) {
        const double frequency = file.read(bytes, 4) == 4 ? decodeFloat32(bytes) : 0;
        return frequency >= 1 && frequency <= 65535 ? frequency : current;
    }
    file.read(bytes, 2);
    const int frequency = bytes[0] | bytes[1] << 8;
    return frequency != 0 ? frequency : current;
}

// Chosen by 0x0117 in files from version 0.10 on.
int encoding(UefFile& file, int current)
{
    uint8_t bytes[2] = {};
    if (file.version() < 10 || file.read(bytes, 2) != 2)
        return current;
    const int baud = bytes[0] | bytes[1] << 8;
    return baud == 300 || baud == 1200 ? baud : current;
}

bool readTape(const char* name, TapeData& tape)
{
    // A tape in a zip archive is read as the player reads it.
    const TapeLocation location = locateTape(name);
    UefFile file;
    if (location.refused() || file.open(location.path.c_str(), "r", 255, 255))
        return false;
    const uint32_t chunkHeaderSize = 6;
    ChunkInfo info;
    info.fileOffset = 12;
    while (!file.wrapped()) {
        if (file.chunkId() == 0x0113)
            info.baseFrequency = baseFrequency(file, info.baseFrequency);
        if (file.chunkId() == 0x0117)
            info.baud = encoding(file, info.baud);
        if (file.chunkId() == 0x0100) {
            const size_t start = tape.bytes.size();
            tape.chunks[start] = info;
            tape.bytes.resize(start + file.chunkLength());
            const uint32_t got = file.readAll(tape.bytes.data() + start);
            tape.bytes.resize(start + got);
        }
        info.fileOffset += chunkHeaderSize + static_cast<uint64_t>(file.chunkLength());
        file.nextChunk();
    }
    return true;
}

// The chunk that holds the byte at `position` of the joined data.
const ChunkInfo& chunkHolding(const TapeData& tape, size_t position)
{
    return std::prev(tape.chunks.upper_bound(position))->second;
}

// How far off its rate minimodem still gets every block, found by trial on
// real tapes: blocks played 1.3% fast all came back, and of those played
// 2.6 to 3.3% fast about one in four was lost.
constexpr double rateTolerance = 0.01;
constexpr double nominalRate = 1200;

// 1200, then as few more rates as leave every chunk's base frequency within
// the tolerance of one of them.
std::vector<double> ratesToDecode(std::vector<double> frequencies)
{
    std::sort(frequencies.begin(), frequencies.end());
    std::vector<double> rates = {nominalRate};
    for (const double frequency : frequencies) {
        const bool covered = std::any_of(rates.begin(), rates.end(), [frequency](double rate) {
            return std::fabs(frequency / rate - 1) <= rateTolerance;
        });
        if (!covered)
            rates.push_back(frequency * (1 + rateTolerance));
    }
    return rates;
}

bool readDecoded(const char* path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "check-decoded-blocks: cannot read %s\n", path);
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

void printMissing(const BlockId& id)
{
    std::printf("  missing: \"%s\" block %u (%u bytes, data CRC %04X)", id.name.c_str(),
                static_cast<unsigned>(id.number), static_cast<unsigned>(id.length),
                static_cast<unsigned>(id.dataCrc));
}

// The third form: arguments from `first` on come in threes.
int checkRecording(int argc, char** argv, int first)
{
    bool wellFormed = argc > first && (argc - first) % 3 == 0;
    for (int i = first; wellFormed && i < argc; i += 3)
        wellFormed = std::strncmp(argv[i], "--baud=", 7) == 0;
    if (!wellFormed) {
        std::fprintf(stderr, "usage: check-decoded-blocks --recording [--baud=B FROM_RECORDING FROM_PLAYED]...\n");
        return 2;
    }
    // By encoding: a block counts only from a decoding in its own.  Each
    // sound may have been decoded at several speeds; any of them will do.
    std::set<std::pair<int, BlockId>> inRecording;
    std::set<std::pair<int, BlockId>> played;
    for (int i = first; i < argc; i += 3) {
        const int baud = std::atoi(argv[i] + 7);
        std::vector<uint8_t> fromRecording;
        std::vector<uint8_t> fromPlayed;
        if (!readDecoded(argv[i + 1], fromRecording) || !readDecoded(argv[i + 2], fromPlayed))
            return 2;
        const auto recordedHere = intactBlocks(fromRecording);
        const auto playedHere = intactBlocks(fromPlayed);
        for (const auto& entry : recordedHere)
            inRecording.emplace(baud, entry.second);
        for (const auto& entry : playedHere)
            played.emplace(baud, entry.second);
        std::printf("  %s: %zu intact blocks, %s: %zu\n", argv[i + 1], recordedHere.size(), argv[i + 2],
                    playedHere.size());
    }
    if (inRecording.empty()) {
        std::printf("no block in the recording: nothing to check\n");
        return 1;
    }
    size_t intact = 0;
    for (const auto& block : inRecording) {
        if (played.count(block) != 0) {
            ++intact;
            continue;
        }
        printMissing(block.second);
        std::printf(", %d baud\n", block.first);
    }
    std::printf("%zu of %zu blocks of the recording decode with valid CRCs from the played audio\n", intact,
                inRecording.size());
    return intact == inRecording.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--recording") == 0)
        return checkRecording(argc, argv, 2);
    const bool listRates = argc == 3 && std::strcmp(argv[1], "--rates") == 0;
    if (argc < 3) {
        std::fprintf(stderr, "usage: check-decoded-blocks TAPE.uef [--baud=300|--baud=1200] DECODED...\n"
                             "       check-decoded-blocks --rates TAPE.uef\n");
        return 2;
    }
    const char* tapePath = argv[listRates ? 2 : 1];
    TapeData tape;
    if (!readTape(tapePath, tape)) {
        std::fprintf(stderr, "check-decoded-blocks: cannot read %s\n", tapePath);
        return 2;
    }
    if (listRates) {
        std::vector<double> frequencies;
        for (const auto& entry : tape.chunks)
            frequencies.push_back(entry.second.baseFrequency);
        for (const double rate : ratesToDecode(frequencies))
            std::printf("%.1f\n", rate);
        return 0;
    }
    std::map<BlockId, size_t> onTape;
    for (const auto& [position, id] : intactBlocks(tape.bytes))
        onTape.emplace(id, position);
    if (onTape.empty()) {
        std::printf("%s: no block on the tape: nothing to check\n", tapePath);
        return 1;
    }

    // A block counts only from a decoding in the encoding it was recorded
    // in: one played in the wrong encoding must not pass for decoded.
    std::set<BlockId> decoded;
    int baud = 0;
    for (int i = 2; i < argc; ++i) {
        if (std::strncmp(argv[i], "--baud=", 7) == 0) {
            baud = std::atoi(argv[i] + 7);
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!readDecoded(argv[i], bytes))
            return 2;
        size_t ofTape = 0;
        for (const auto& entry : intactBlocks(bytes)) {
            const auto atTape = onTape.find(entry.second);
            if (atTape == onTape.end() || (baud != 0 && chunkHolding(tape, atTape->second).baud != baud))
                continue;
            if (decoded.insert(entry.second).second)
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
        const ChunkInfo& chunk = chunkHolding(tape, position);
        printMissing(id);
        std::printf(", in the 0x0100 chunk at file offset 0x%llx, base frequency %.3f, %d baud\n",
                    static_cast<unsigned long long>(chunk.fileOffset), chunk.baseFrequency, chunk.baud);
    }
    std::printf("%s: %zu of %zu blocks decode with valid CRCs\n", tapePath, intact, onTape.size());
    return intact == onTape.size() ? 0 : 1;
}
