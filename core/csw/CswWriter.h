#ifndef TONECAST_CORE_CSW_CSWWRITER_H
#define TONECAST_CORE_CSW_CSWWRITER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Deflate.h"
#include "core/PlayedFile.h"

// A CSW 2 recording, Z-RLE, of the edges of what is played, at 44,100 Hz:
// each stretch of samples on one side of the centre (127.5, between the
// silence at 127 and 128) is one pulse, so a recording of a recording is the
// same recording, and a UEF tape becomes the square wave of its tones.  The
// header goes out with the first samples, its pulse count 0 until the end
// (a reader must not trust it anyway).
class CswWriter final : public PlayedFile {
public:
    CswWriter() = default;

    std::string name() const override;
    bool take(const uint8_t* samples, size_t count, std::vector<uint8_t>& out) override;
    bool finish(std::vector<uint8_t>& out) override;
    std::vector<uint8_t> finalHead() const override { return header(pulses); }
    std::string note() const override { return ""; }

private:
    Deflater deflater;
    PlayedPulses played;
    bool started = false;
    bool firstHigh = false;
    // The pulses ended so far.
    uint64_t pulses = 0;
    std::vector<uint8_t> rle;

    bool start(bool startsHigh, std::vector<uint8_t>& out);
    std::vector<uint8_t> header(uint64_t pulseCount) const;
    void endPulse(uint64_t length);
};

#endif
