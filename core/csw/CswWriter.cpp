/*
 * Turns played samples into a CSW 2 recording, piece by piece. The first samples fix the starting
 * level and send out the header; after that each call gathers the pulses that ended in it as RLE
 * and passes them through one zlib stream kept open across calls. finish() adds the pulse still
 * running and closes the stream, so the pulse count is complete only afterwards.
 */
#include "core/csw/CswWriter.h"

#include <cstring>

#include "core/TapeConstants.h"
#include "core/csw/CswFile.h"

namespace {

// The encoder's 16 bytes, zero-padded, start at 0x24 and end exactly here; there is no extension.
const size_t headerSize = 0x34;
const uint8_t zrleCompression = 2;
const uint8_t startsHighFlag = 0x01;
const char encoder[16] = "tonecast";

void putLittleEndian(uint8_t* at, uint32_t value)
{
    // Low byte first on any machine: 44,100 (0xAC44) becomes 44 AC 00 00.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

std::string CswWriter::name() const
{
    return std::to_string(samplesPerSecond) + "Hz CSW 2 (Z-RLE)";
}

std::vector<uint8_t> CswWriter::header(uint64_t pulseCount) const
{
    std::vector<uint8_t> bytes(headerSize, 0);
    std::memcpy(bytes.data(), CswFile::signature, sizeof CswFile::signature - 1);
    bytes[0x17] = 2;
    bytes[0x18] = 0;
    putLittleEndian(&bytes[0x19], samplesPerSecond);
    putLittleEndian(&bytes[0x1D], static_cast<uint32_t>(pulseCount < UINT32_MAX ? pulseCount : UINT32_MAX));
    bytes[0x21] = zrleCompression;
    bytes[0x22] = firstHigh ? startsHighFlag : 0;
    bytes[0x23] = 0;
    std::memcpy(&bytes[0x24], encoder, sizeof encoder);
    return bytes;
}

// RLE: a byte for a pulse of 1 to 255 samples, else a 0 byte and 32 bits.
// A pulse longer than 32 bits can count (a day of pause) is cut to that.
void CswWriter::endPulse(uint64_t length)
{
    // A length of 0 must not come here, as its byte would announce a 32-bit length. 300 samples
    // become 00 2C 01 00 00.
    if (length <= 255) {
        rle.push_back(static_cast<uint8_t>(length));
    } else {
        rle.push_back(0);
        const auto bits = static_cast<uint32_t>(length < UINT32_MAX ? length : UINT32_MAX);
        for (int i = 0; i < 4; ++i)
            rle.push_back(static_cast<uint8_t>(bits >> (8 * i)));
    }
    ++pulses;
}

bool CswWriter::start(bool startsHigh, std::vector<uint8_t>& out)
{
    firstHigh = startsHigh;
    started = true;
    // header() reads firstHigh, so that is set before.
    const std::vector<uint8_t> head = header(0);
    out.insert(out.end(), head.begin(), head.end());
    return deflater.start(Deflater::Wrapper::zlib, Deflater::quickLevel);
}

bool CswWriter::take(const uint8_t* samples, size_t count, std::vector<uint8_t>& out)
{
    if (count == 0)
        return true;
    if (!started && !start(samples[0] >= 128, out))
        return false;
    // Only pulses ended in this call; an unfinished one stays in `played` for the next.
    rle.clear();
    played.take(samples, count, [this](uint64_t length, bool) { endPulse(length); });
    return deflater.deflate(rle.data(), rle.size(), false, out);
}

// Nothing played is a recording of no pulses.
bool CswWriter::finish(std::vector<uint8_t>& out)
{
    if (!started && !start(false, out))
        return false;
    rle.clear();
    // No edge ends the last pulse, so it is written here.
    if (played.run > 0)
        endPulse(played.run);
    // Needed even with no pulses left, to write out what zlib still holds and its ending.
    return deflater.deflate(rle.data(), rle.size(), true, out);
}
