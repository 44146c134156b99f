#include "CarrierTape.h"

#include <cstddef>

namespace {

const size_t bufferLength = 22050;

// Samples of a carrier (all 1 bits) at the default base frequency: the phase
// at sample k is k x 63,600 modulo one bit period of 0x240000.
const int oneTable[36] = {0, -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30,
                          0, -30, -57, -77, -88, -88, -77, -57, -30, 0, 30, 57, 77, 88, 88, 77, 57, 30};
uint8_t carrierSample(int64_t k)
{
    return static_cast<uint8_t>(oneTable[((k * 63600) % 0x240000) >> 16] + 127);
}

}  // namespace

std::vector<uint8_t> expectedCarrierTape(int count)
{
    const int64_t periods = count + 1;
    const int64_t tapeEnd = (periods * 0x240000 + 63600 - 1) / 63600;  // first sample of period `periods`
    const size_t length = ((tapeEnd + bufferLength - 1) / bufferLength) * bufferLength;
    std::vector<uint8_t> samples(length, 127);
    for (int64_t k = 0; k < tapeEnd; ++k)
        samples[k] = carrierSample(k);
    return samples;
}
