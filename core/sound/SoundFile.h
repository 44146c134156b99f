#ifndef TONECAST_CORE_SOUND_SOUNDFILE_H
#define TONECAST_CORE_SOUND_SOUNDFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TapeStream.h"

// Which channel of a stereo recording is played.
enum class SoundChannel { strongest, left, right };

// A recording of sound, a WAV or a FLAC file, read from a TapeStream (a
// file, a member of a zip, a pipe where the format can be read in one pass),
// one channel of it as whole numbers at 24 bits.  Its decoder is the
// build's own, in the one file that knows it: libsndfile in the console's
// (core/sound/SndfileDecoder.cpp), the browser's in the page's
// (web/BrowserSoundDecoder.cpp); the rest is here, the same for both.
class SoundFile {
public:
    enum class OpenFailure {
        none,
        // The system refused to read the file (openErrno() tells why).
        system,
        // The decoder could not read it as the format its first bytes call
        // for; libraryReason() says why, in the decoder's words.
        unreadable,
        // Read, but at a rate outside lowestRate to highestRate.
        unplayableRate,
        // More channels than two.
        tooManyChannels,
        // Samples of less than a byte each (ADPCM, GSM and the like),
        // whose decoders in libsndfile go on past the end of the data as
        // far as the header says.
        unplayableEncoding,
        // The decoder has no samples for it yet: the page's, whose browser
        // decodes the file apart from the core, before it is opened again.
        undecoded,
    };
    static constexpr uint32_t lowestRate = 8000;
    static constexpr uint32_t highestRate = 192000;

    SoundFile();
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    // Reads on from a stream whose first `headLength` bytes are `head`; the
    // file owns the stream from here on, also when this fails.  The channel
    // of a stereo recording is `wanted`, or the one with the stronger tones.
    // True on failure, as every reader's open.
    bool openStream(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength, SoundChannel wanted);
    OpenFailure openFailure() const { return failure; }
    int openErrno() const { return failureErrno; }
    const std::string& libraryReason() const { return reason; }

    uint32_t sampleRate() const { return rate; }
    int channelCount() const { return channels; }
    // The channel played, from 0 (left), and whether it was chosen as the
    // stronger.
    int channel() const { return played; }
    bool channelChosenByStrength() const { return byStrength; }
    // What the samples are, as a line about the recording says it:
    // "16-bit PCM", "32-bit float"; of an encoding not played, the
    // decoder's name for it.
    const std::string& encoding() const { return encodingName; }

    // Up to `count` samples of the channel played from the current frame,
    // fewer only at the end.
    size_t read(int32_t* samples, size_t count);
    // Goes to `frame`; true on failure (a pipe cannot go back).
    bool seek(uint64_t frame);

private:
    // The decoder's own, in the one file that knows it.
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    uint32_t rate = 0;
    int channels = 0;
    std::string encodingName;
    bool playableEncoding = false;
    int played = 0;
    bool byStrength = false;
    OpenFailure failure = OpenFailure::none;
    int failureErrno = 0;
    std::string reason;
    // Frames read ahead to choose the channel, all channels, played before
    // any more is read.
    std::vector<int32_t> ahead;
    size_t aheadAt = 0;
    std::vector<int32_t> frames;

    bool failOpen(OpenFailure why);
    void chooseChannel(SoundChannel wanted);
    size_t readFrames(int32_t* samples, size_t count);

    // The decoder's side.  Opens it on the stream, the file's first
    // `headLength` bytes `head`: sets the rate, the channels and the
    // encoding, and whether it is one played, or fails as openStream says.
    bool openDecoder(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength);
    // Up to `count` frames from the current one, every channel, as whole
    // numbers at 24 bits; fewer only at the end.
    size_t readInterleaved(int32_t* samples, size_t count);
    // To `frame`; true on failure.
    bool seekDecoder(uint64_t frame);
    void closeDecoder();
    // A decoder's floating-point sample, full scale at 1, as a whole number
    // at 24 bits.
    static int32_t wholeSample(float sample);
};

#endif
