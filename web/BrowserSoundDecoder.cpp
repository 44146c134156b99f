// SoundFile's decoder on the page: the browser's own decoder (the Web Audio
// API's decodeAudioData, at the file's own rate, so that nothing is
// resampled) in place of libsndfile.  The rate, the channels and the
// encoding are read here from the file's header (a WAV's "fmt " chunk, a
// FLAC's STREAMINFO), as a line about the recording and the refusals say
// them; the samples come from the browser as floating point and are made
// the whole numbers libsndfile gives again.
#include "web/BrowserSoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/sound/SoundFile.h"

extern "C" {
// Hands the worker a file to decode: its bytes and its rate.
void browserSoundWant(const uint8_t* bytes, size_t size, double rate, int channels);
// What the worker holds of the file: 0 nothing yet, 1 its samples, 2 the
// browser's refusal to decode it.
int browserSoundState();
// The refusal's words as UTF-8, `browserSoundFailureLength()` bytes.
size_t browserSoundFailureLength();
void browserSoundFailure(uint8_t* into);
// The frames decoded, every channel.
double browserSoundFrames();
// What the browser divided the positive samples of PCM by, against the
// negative ones' 2^(bits-1): the same, or one less.
double browserSoundPositiveFullScale(int bits);
// Frames from `frame` on, every channel, interleaved, as 32-bit floats.
void browserSoundRead(double frame, size_t count, float* into);
}

namespace {

bool awaiting = false;

// The most of a recording the page decodes: its floats, every channel, as
// the browser hands them over.
constexpr uint64_t mostDecodedBytes = uint64_t{1} << 30;

uint32_t little(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

uint32_t big(const uint8_t* at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | at[i];
    return value;
}

// What a file's header says of its samples: how many bits of whole numbers
// each comes to (u-law and A-law expand to 16), its encoding as libsndfile
// names it and whether it is one the console plays; `problem` says why it
// cannot be read, empty when it can.
struct SoundHeader {
    uint32_t rate = 0;
    int channels = 0;
    int bits = 0;
    bool floating = false;
    std::string encoding;
    bool playable = true;
    uint64_t frames = 0;
    std::string problem;
};

const uint16_t pcmTag = 1;
const uint16_t floatTag = 3;
const uint16_t extensibleTag = 0xFFFE;

// The WAV encodings libsndfile reads besides PCM and floating point, by
// its names for them: the console plays u-law and A-law, and refuses the
// rest, whose samples take less than a byte each.
struct WavEncoding {
    uint16_t tag;
    const char* name;
    bool playable;
};
const WavEncoding otherEncodings[] = {
    {7, "u-law", true},        {6, "A-law", true},      {2, "Microsoft ADPCM", false},
    {0x11, "IMA ADPCM", false}, {0x31, "GSM 6.10", false}, {0x40, "32kbs G721 ADPCM", false},
};

void nameEncoding(SoundHeader& header, int tag)
{
    const bool pcm = tag == pcmTag && (header.bits == 8 || header.bits == 16 || header.bits == 24 || header.bits == 32);
    header.floating = tag == floatTag && (header.bits == 32 || header.bits == 64);
    if (pcm || header.floating) {
        header.encoding = std::to_string(header.bits) + (header.floating ? "-bit float" : "-bit PCM");
        return;
    }
    for (const WavEncoding& other : otherEncodings) {
        if (other.tag == tag) {
            header.encoding = other.name;
            header.playable = other.playable;
            header.bits = 16;
            return;
        }
    }
    header.problem = "its samples are in an encoding the page does not decode";
}

// The chunks of a RIFF WAVE file, up to its data: the "fmt " chunk's fields,
// and the frames the data chunk holds, or as many as the file holds where it
// states more.
SoundHeader wavHeader(const std::vector<uint8_t>& file)
{
    SoundHeader header;
    const size_t size = file.size();
    if (size < 12 || std::memcmp(&file[8], "WAVE", 4) != 0) {
        header.problem = "a RIFF file that holds no WAVE";
        return header;
    }
    bool haveFormat = false;
    int tag = 0;
    uint32_t blockAlign = 0;
    for (size_t at = 12; at + 8 <= size;) {
        const uint32_t length = little(&file[at + 4], 4);
        const uint8_t* body = &file[at + 8];
        const size_t held = std::min<uint64_t>(length, size - at - 8);
        if (std::memcmp(&file[at], "fmt ", 4) == 0 && held >= 16) {
            haveFormat = true;
            tag = static_cast<int>(little(body, 2));
            header.channels = static_cast<int>(little(body + 2, 2));
            header.rate = little(body + 4, 4);
            blockAlign = little(body + 12, 2);
            header.bits = static_cast<int>(little(body + 14, 2));
            if (tag == extensibleTag && held >= 26)
                tag = static_cast<int>(little(body + 24, 2));
        } else if (std::memcmp(&file[at], "data", 4) == 0) {
            if (!haveFormat)
                break;
            header.frames = blockAlign > 0 ? held / blockAlign : 0;
            nameEncoding(header, tag);
            return header;
        }
        at += 8 + static_cast<uint64_t>(length) + (length & 1);
    }
    header.problem = haveFormat ? "it has no data chunk" : "it has no fmt chunk before its data";
    return header;
}

// A FLAC file's STREAMINFO, its first metadata block.
SoundHeader flacHeader(const std::vector<uint8_t>& file)
{
    SoundHeader header;
    const size_t streamInfo = 8;
    if (file.size() < streamInfo + 18 || (file[4] & 0x7F) != 0 || big(&file[5], 3) < 34) {
        header.problem = "it has no STREAMINFO";
        return header;
    }
    const uint8_t* info = &file[streamInfo];
    header.rate = big(info + 10, 3) >> 4;
    header.channels = static_cast<int>((info[12] >> 1) & 7) + 1;
    header.bits = static_cast<int>(((info[12] & 1) << 4) | (info[13] >> 4)) + 1;
    header.frames = (static_cast<uint64_t>(info[13] & 0x0F) << 32) | big(info + 14, 4);
    if (header.bits != 8 && header.bits != 16 && header.bits != 24)
        header.problem = "its samples are of " + std::to_string(header.bits) + " bits: the page decodes 8, 16 and 24";
    header.encoding = std::to_string(header.bits) + "-bit PCM";
    return header;
}

std::string failureReason()
{
    std::string reason(browserSoundFailureLength(), '\0');
    browserSoundFailure(reinterpret_cast<uint8_t*>(&reason[0]));
    return reason;
}

}  // namespace

bool soundAwaitsDecoding()
{
    return awaiting;
}

void forgetSoundToDecode()
{
    awaiting = false;
}

struct SoundFile::Decoder {
    int bits = 0;
    bool floating = false;
    // PCM's positive samples are divided by this, the negative ones by
    // 2^(bits - 1).
    double positiveFullScale = 0;
    double negativeFullScale = 0;
    uint64_t frames = 0;
    uint64_t frame = 0;
    std::vector<float> floats;
};

SoundFile::SoundFile() = default;
SoundFile::~SoundFile() = default;

void SoundFile::closeDecoder()
{
    decoder.reset();
}

bool SoundFile::openDecoder(std::unique_ptr<TapeStream> opened, const uint8_t* head, int headLength)
{
    std::vector<uint8_t> file(head, head + std::max(headLength, 0));
    for (;;) {
        const size_t had = file.size();
        file.resize(had + (1 << 20));
        const int got = opened->read(file.data() + had, 1 << 20);
        file.resize(had + static_cast<size_t>(std::max(got, 0)));
        if (got < 0 && opened->failureErrno() != 0) {
            failureErrno = opened->failureErrno();
            return failOpen(OpenFailure::system);
        }
        if (got <= 0)
            break;
    }
    opened.reset();
    SoundHeader header = std::memcmp(head, "fLaC", 4) == 0 ? flacHeader(file) : wavHeader(file);
    // As libsndfile, which opens no file that states neither.
    if (header.problem.empty() && (header.rate == 0 || header.channels == 0))
        header.problem = "its header states no rate or no channels";
    if (!header.problem.empty()) {
        reason = header.problem;
        return failOpen(OpenFailure::unreadable);
    }
    rate = header.rate;
    channels = header.channels;
    encodingName = header.encoding;
    playableEncoding = header.playable;
    // The rate, the channels and the encoding are refused as they are,
    // undecoded.
    if (rate < lowestRate || rate > highestRate || channels < 1 || channels > 2 || !playableEncoding)
        return false;
    const int state = browserSoundState();
    if (state == 0) {
        if (header.frames * static_cast<uint64_t>(channels) * sizeof(float) > mostDecodedBytes) {
            reason = "its " + std::to_string(header.frames) + " frames would decode to more than the "
                + std::to_string(mostDecodedBytes >> 20) + " MiB the page holds of a recording";
            return failOpen(OpenFailure::unreadable);
        }
        browserSoundWant(file.data(), file.size(), rate, channels);
        awaiting = true;
        return failOpen(OpenFailure::undecoded);
    }
    if (state == 2) {
        reason = failureReason();
        return failOpen(OpenFailure::unreadable);
    }
    decoder = std::make_unique<Decoder>();
    decoder->bits = header.bits;
    decoder->floating = header.floating;
    decoder->negativeFullScale = std::ldexp(1.0, header.bits - 1);
    decoder->positiveFullScale = browserSoundPositiveFullScale(header.bits);
    decoder->frames = static_cast<uint64_t>(browserSoundFrames());
    return false;
}

// PCM as the whole numbers it was, at 24 bits, as libsndfile gives them:
// the browser divided them by their full scale, a positive one perhaps by
// one less than the negative.  PCM of 32 bits, which a float cannot hold,
// comes out within a step at 24 bits.
size_t SoundFile::readInterleaved(int32_t* samples, size_t count)
{
    Decoder& from = *decoder;
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(count, from.frames - from.frame));
    const size_t values = frames * static_cast<size_t>(channels);
    from.floats.resize(values);
    browserSoundRead(static_cast<double>(from.frame), frames, from.floats.data());
    from.frame += frames;
    if (from.floating) {
        for (size_t i = 0; i < values; ++i)
            samples[i] = wholeSample(from.floats[i]);
        return frames;
    }
    const int depth = std::min(from.bits, 24);
    const double lowest = -std::ldexp(1.0, depth - 1);
    const double highest = std::ldexp(1.0, depth - 1) - 1;
    const double scaledTo = std::ldexp(1.0, depth - from.bits);
    for (size_t i = 0; i < values; ++i) {
        const double sample = from.floats[i];
        const double whole = std::nearbyint(sample * (sample < 0 ? from.negativeFullScale : from.positiveFullScale)
                                            * scaledTo);
        const double bounded = whole != whole ? 0 : std::min(std::max(whole, lowest), highest);
        samples[i] = static_cast<int32_t>(bounded) * (1 << (24 - depth));
    }
    return frames;
}

bool SoundFile::seekDecoder(uint64_t frame)
{
    decoder->frame = std::min(frame, decoder->frames);
    return false;
}
