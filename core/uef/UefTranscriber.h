#ifndef TONECAST_CORE_UEF_UEFTRANSCRIBER_H
#define TONECAST_CORE_UEF_UEFTRANSCRIBER_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "core/Deflate.h"
#include "core/PlayedFile.h"
#include "core/csw/SpeedBoundary.h"

// A UEF 0.10 image, gzip-compressed, of the tape as read from what is
// played: the pulses of the samples read as the machine reads them (short
// and long ones, the boundary between them following the speed; gaps
// beyond a whole cycle of the low tone), and written as
//
//   runs of short pulses     carrier, 0x0110
//   bytes framed 8N1         data, 0x0100
//   bytes framed otherwise   packets, 0x0104, in the framing (7 or 8 data
//                            bits, no, even or odd parity, 1 or 2 stop
//                            bits) that frames the most of them in a row
//   either at 300 baud       inside a pair of 0x0117, 300 then 1200
//   gaps                     0x0116, in seconds
//   anything else            single cycles, 0x0114: each pair of short or
//                            long pulses one cycle of the high or the low
//                            tone, a pulse left over a half cycle
//
// with the base frequency (0x0113) each stretch needs for the chunks to
// last what its pulses lasted, worked out against the time the chunks
// written so far play, so that the tape's blocks play where they were.
// The single cycles keep the order of the tones and their halves but not
// each pulse's own length; note() says how much of the tape they hold.
class UefTranscriber final : public PlayedFile {
public:
    // `program` names what made the file, with its version, for its origin
    // chunk ("tonecast 1.1").
    explicit UefTranscriber(const std::string& program);

    std::string name() const override { return "UEF 0.10 (gzip)"; }
    bool take(const uint8_t* samples, size_t count, std::vector<uint8_t>& out) override;
    bool finish(std::vector<uint8_t>& out) override;
    std::vector<uint8_t> finalHead() const override { return {}; }
    std::string note() const override;

    // A way bytes are framed: data bits, parity ('N', 'E', 'O'), stop bits,
    // and whether each bit is four bit periods long (300 baud).
    struct Framing {
        int dataBits;
        char parity;
        int stopBits;
        bool slow;
    };

private:
    enum Kind : uint8_t { shortPulse, longPulse, gapPulse };
    struct Pulse {
        uint64_t length;
        Kind kind;
    };
    enum class Piece { none, carrier, data, cycles };

    std::string originText;
    Deflater deflater;
    bool started = false;
    PlayedPulses played;
    // The samples taken since the tape was last read on.
    size_t bufferTaken = 0;
    SpeedBoundary boundary;
    // The pulses not yet written, read ahead far enough to tell a framing.
    std::deque<Pulse> pending;
    // The chunks made and not yet deflated.
    std::vector<uint8_t> chunks;

    // The samples of the tape the chunks written so far stand for, and the
    // samples those chunks play; the step of the base frequency in force
    // (0 before the first) and the encoding.
    uint64_t covered = 0;
    double playsFor = 0;
    int32_t step = 0;
    bool slowBits = false;

    // What is being gathered into the next chunk, and the samples it
    // stands for.
    Piece piece = Piece::none;
    uint64_t pieceSamples = 0;
    uint64_t carrierPulses = 0;
    Framing framing = {8, 'N', 1, false};
    std::vector<uint8_t> dataBytes;
    // Of single cycles: each half, short or long.
    std::vector<bool> halves;

    uint64_t tapeSamples = 0;
    uint64_t cycleSamples = 0;

    bool start(std::vector<uint8_t>& out);
    void hear(uint64_t length);
    void readPending(bool toTheEnd);
    void readOne();
    // Framing bytes from the front: how many in a row the best framing
    // frames, and which it is.
    size_t bestFraming(Framing& best) const;
    size_t framesInARow(const Framing& format, size_t limit, size_t& after) const;
    bool frameAt(size_t at, const Framing& format, uint8_t& byte, size_t& next) const;
    bool bitAt(size_t at, bool slow, int& bit, size_t& next) const;
    bool fastBitAt(size_t at, int& bit, size_t& next) const;
    size_t shortRun() const;
    void take(size_t pulses);

    void endPiece();
    void writeCarrier();
    void writeData();
    void writeCycles(const std::vector<bool>& cycleHalves, double bitPeriods);
    void writeGap(uint64_t length);
    void writeTimed(double bitPeriods);
    void writeChunk(uint16_t id, const std::vector<uint8_t>& data);
    void writeEncoding(bool slow);
};

#endif
