#ifndef TONECAST_CORE_SOUND_SOUNDFILE_H
#define TONECAST_CORE_SOUND_SOUNDFILE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/TapeStream.h"

struct sf_private_tag;

// Which channel of a stereo recording is played.
enum class SoundChannel { strongest, left, right };

// A recording of sound, a WAV or a FLAC file, read through libsndfile from a
// TapeStream (a file, a member of a zip, a pipe where the format can be read
// in one pass), one channel of it as whole numbers at 24 bits.  The only
// file of the core that knows libsndfile.
class SoundFile {
public:
    enum class OpenFailure {
        none,
        // The system refused to read the file (openErrno() tells why).
        system,
        // libsndfile could not read it as the format its first bytes call
        // for; libraryReason() says why.
        unreadable,
        // Read, but at a rate outside lowestRate to highestRate.
        unplayableRate,
        // More channels than two.
        tooManyChannels,
        // Samples of less than a byte each (ADPCM, GSM and the like),
        // whose decoders in libsndfile go on past the end of the data as
        // far as the header says.
        unplayableEncoding,
    };
    static constexpr uint32_t lowestRate = 8000;
    static constexpr uint32_t highestRate = 192000;

    SoundFile() = default;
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
    // "16-bit PCM", "32-bit float"; of an encoding not played, libsndfile's
    // name for it.
    std::string encoding() const;

    // Up to `count` samples of the channel played from the current frame,
    // fewer only at the end.
    size_t read(int32_t* samples, size_t count);
    // Goes to `frame`; true on failure (a pipe cannot go back).
    bool seek(uint64_t frame);

    // libsndfile's side of the stream, for its calls.
    struct Bytes {
        std::unique_ptr<TapeStream> stream;
        // The file's first bytes, kept so that libsndfile can look at them
        // again even where the stream cannot go back.
        std::vector<uint8_t> start;
        int64_t position = 0;
        int64_t streamPosition = 0;
    };

private:
    Bytes bytes;
    sf_private_tag* sound = nullptr;
    uint32_t rate = 0;
    int channels = 0;
    int format = 0;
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
    bool floating = false;
    std::vector<float> floats;
    // PCM of 16 bits or fewer.
    bool narrow = false;
    std::vector<int16_t> shorts;

    bool failOpen(OpenFailure why);
    void chooseChannel(SoundChannel wanted);
    size_t readFrames(int32_t* samples, size_t count);
    size_t readInterleaved(int32_t* samples, size_t count);
};

#endif
