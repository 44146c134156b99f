#ifndef TONECAST_CORE_PLAYEDFILE_H
#define TONECAST_CORE_PLAYEDFILE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// A file made from the samples as the player plays them, a buffer at a time,
// whatever the tape and whatever the keys do: a CSW recording of their
// edges, or a UEF image of the tape as read from them.  (Raw and WAV files
// hold the samples themselves: core/SampleFileFormat.h.)  Each makes its
// bytes as the samples come, so that the file can go to a pipe.
class PlayedFile {
public:
    virtual ~PlayedFile() = default;

    // As the announcement names the file: "44100Hz CSW 2 (Z-RLE)".
    virtual std::string name() const = 0;
    // The bytes that the next samples, at samplesPerSecond, complete,
    // appended to `out`; false when memory ran out.
    virtual bool take(const uint8_t* samples, size_t count, std::vector<uint8_t>& out) = 0;
    // The rest of the file, once the samples have ended.
    virtual bool finish(std::vector<uint8_t>& out) = 0;
    // Once finished: the file's first bytes as they would be written now
    // that everything is known, to write over the first ones where the file
    // can go back to them; empty when they stay as written.
    virtual std::vector<uint8_t> finalHead() const = 0;
    // Once finished: a line about what the file holds, for the end of the
    // run; empty when there is nothing to say.
    virtual std::string note() const = 0;

protected:
    PlayedFile() = default;
    PlayedFile(const PlayedFile&) = default;
    PlayedFile& operator=(const PlayedFile&) = default;
};

// The pulses of played samples: each stretch of samples on one side of the
// centre (127.5, between the silence at 127 and 128) is one.
struct PlayedPulses {
    bool started = false;
    // The level of the pulse now going on, and its samples so far.
    bool high = false;
    uint64_t run = 0;

    // Calls `ended(length, high)` for each pulse the samples end.
    template <class Ended>
    void take(const uint8_t* samples, size_t count, Ended&& ended)
    {
        if (count > 0 && !started) {
            high = samples[0] >= 128;
            started = true;
        }
        for (size_t i = 0;;) {
            const size_t same = sameSide(samples + i, count - i, high);
            run += same;
            i += same;
            if (i == count)
                return;
            ended(run, high);
            high = !high;
            run = 0;
        }
    }

private:
    // How many of the first `count` samples lie on the side `high` says:
    // eight at a time by their top bits, which are the side, as a pulse of
    // the tones is seldom shorter.
    static size_t sameSide(const uint8_t* samples, size_t count, bool high)
    {
        const uint64_t tops = 0x8080808080808080u;
        const uint64_t side = high ? tops : 0;
        size_t k = 0;
        for (; k + 8 <= count; k += 8) {
            uint64_t eight;
            std::memcpy(&eight, samples + k, sizeof eight);
            const uint64_t other = (eight & tops) ^ side;
            if (other != 0)
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
                return k + static_cast<size_t>(__builtin_clzll(other) / 8);
#else
                return k + static_cast<size_t>(__builtin_ctzll(other) / 8);
#endif
        }
        while (k < count && (samples[k] >= 128) == high)
            ++k;
        return k;
    }
};

#endif
