// Recordings of real cassettes, WAV and FLAC: made here from the demo tape's
// audio through the cassette model, in every encoding and at every rate
// they come in, with the faults of a deck and a sound card.  Every block
// reads, the catalogue says what the recording is and how fast it ran, noise
// in a gap makes no edges, the recording plays the same either way up, the
// keys play on from each block as the recording does, a recording from a
// zip, gzip or a pipe is the file, and damaged files end in a refusal or in
// what they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TapeFixture.h"
#include "ZipFixture.h"
#include "core/Catalogue.h"
#include "core/TapeImage.h"
#include "core/TapeSession.h"
#include "core/ToneGenerator.h"
#include "core/sound/SoundFormat.h"

namespace {

const std::string tonecast = TONECAST_PROGRAM;
const std::string model = CASSETTE_MODEL_PROGRAM;
const std::string demoTape = std::string(SOURCE_DIR) + "/tapes/demo.uef";

// The demo tape as tonecast plays it, once for all the tests.
const std::string& demoAudio()
{
    static const std::string path = [] {
        const std::string directory = makeTempDirectory();
        const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " "
                                        + shellQuoted(demoTape) + " wav demo.wav < /dev/null > /dev/null");
        EXPECT_EQ(run.exitCode, 0);
        return directory + "/demo.wav";
    }();
    return path;
}

// A tape's audio through the cassette model with `options`, into a file
// named `name`.
std::string recordedFrom(const std::string& audio, const std::string& options, const std::string& name = "tape.wav")
{
    const std::string path = makeTempDirectory() + "/" + name;
    const ProgramRun run = runShell(shellQuoted(model) + " " + options + " " + shellQuoted(audio) + " "
                                    + shellQuoted(path) + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return path;
}

// The demo tape's, so.
std::string recorded(const std::string& options, const std::string& name = "tape.wav")
{
    return recordedFrom(demoAudio(), options, name);
}

std::vector<std::string> catalogueOf(const std::string& path)
{
    TapeSession session;
    EXPECT_FALSE(session.openPath(path, true, TapeOptions{})) << session.refusal();
    std::vector<std::string> lines;
    for (const CatalogueLine& line : catalogueLines(session.timeline(), samplesPerSecond))
        lines.push_back(line.text);
    return lines;
}

bool startsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// The demo tape's one file, as its own catalogue lists it.
const std::string demoFile = "README      00001900  00001900  000222       3    0:00  -";

// The pulses of an open recording of sound from where it stands, with where
// each starts, up to `most` of them.
struct Pulses {
    std::vector<uint32_t> lengths;
    std::vector<uint64_t> offsets;
};

Pulses pulsesOf(SoundRecording& recording, size_t most)
{
    Pulses pulses;
    uint32_t lengths[1024];
    uint64_t offsets[1024];
    size_t got;
    while (pulses.lengths.size() < most && (got = recording.nextPulses(lengths, offsets, 1024)) > 0) {
        pulses.lengths.insert(pulses.lengths.end(), lengths, lengths + got);
        pulses.offsets.insert(pulses.offsets.end(), offsets, offsets + got);
    }
    return pulses;
}

SoundRecording& recordingOf(TapeImage& image)
{
    return static_cast<OpenSoundRecording&>(*image.tape).recording;
}

// Samples at `rate` as a 16-bit mono WAV file, its header stating
// `statedBytes` of data (by default, what there is).
std::vector<uint8_t> wavBytes(const std::vector<int16_t>& samples, uint32_t rate, int channels = 1,
                              int64_t statedBytes = -1)
{
    const auto dataBytes = static_cast<uint32_t>(statedBytes >= 0 ? statedBytes : 2 * samples.size());
    std::vector<uint8_t> out;
    const auto put = [&out](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto text = [&out](const char* word) { out.insert(out.end(), word, word + 4); };
    const uint32_t frameBytes = 2 * static_cast<uint32_t>(channels);
    text("RIFF");
    put(dataBytes > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : dataBytes + 36, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(rate, 4);
    put(rate * frameBytes, 4);
    put(frameBytes, 2);
    put(16, 2);
    text("data");
    put(dataBytes, 4);
    for (const int16_t sample : samples)
        put(static_cast<uint16_t>(sample), 2);
    return out;
}

// A tone of `frequency` at `amplitude` (of full scale) for `seconds`, then
// as much white noise at `noise`, then the tone again at `after`.
std::vector<int16_t> toneNoiseTone(double frequency, double amplitude, double seconds, double noise, double after)
{
    const double rate = 44100;
    std::mt19937 random(7);
    std::normal_distribution<double> gaussian(0, 1);
    std::vector<int16_t> samples;
    const auto total = static_cast<size_t>(3 * seconds * rate);
    for (size_t i = 0; i < total; ++i) {
        const int part = static_cast<int>(static_cast<double>(i) / (seconds * rate));
        const double level = part == 0 ? amplitude : part == 2 ? after : 0;
        const double x = level * std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate) + noise * gaussian(random);
        samples.push_back(static_cast<int16_t>(std::lrint(std::fmax(-1, std::fmin(1, x)) * 32767)));
    }
    return samples;
}

}  // namespace

// The demo tape plays its 0 bits at 1188.8 bit periods a second (a bit
// period of 2,359,296 / (53 × 1200) samples): 0.9 % slow.
TEST(SoundRecording, EveryEncodingRateAndChannelReadsEveryBlock)
{
    const struct {
        const char* options;
        const char* name;
        const char* recording;
    } cases[] = {
        {"--bits 16", "tape.wav", "44100 Hz 16-bit PCM WAV, mono"},
        {"--bits 8", "tape.wav", "44100 Hz 8-bit PCM WAV, mono"},
        {"--bits 24", "tape.wav", "44100 Hz 24-bit PCM WAV, mono"},
        {"--bits 32", "tape.wav", "44100 Hz 32-bit float WAV, mono"},
        {"--bits 16 --flac 1", "tape.flac", "44100 Hz 16-bit PCM FLAC, mono"},
        {"--bits 24 --flac 1", "tape.flac", "44100 Hz 24-bit PCM FLAC, mono"},
        {"--rate 8000", "tape.wav", "8000 Hz 16-bit PCM WAV, mono"},
        {"--rate 22050 --flac 1", "tape.flac", "22050 Hz 16-bit PCM FLAC, mono"},
        {"--rate 48000", "tape.wav", "48000 Hz 16-bit PCM WAV, mono"},
        {"--rate 192000", "tape.wav", "192000 Hz 16-bit PCM WAV, mono"},
        {"--channels 2", "tape.wav", "44100 Hz 16-bit PCM WAV, the left channel of two"},
        {"--channels 2 --signal-channel right", "tape.wav", "44100 Hz 16-bit PCM WAV, the right channel of two"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::vector<std::string> lines = catalogueOf(recorded(std::string("--snr 30 ") + c.options, c.name));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], demoFile);
        EXPECT_EQ(lines[2].substr(0, 15), "Tape  0:15  3 b");
        EXPECT_TRUE(startsWith(lines[3], std::string("Recording  ") + c.recording + "  level ")) << lines[3];
        EXPECT_NE(lines[3].find("  0.9 % slow  3 of 3 blocks read"), std::string::npos) << lines[3];
    }
}

// 20 dB of noise, 0.5 % of wow, 3 % fast, upside down, drifting by 6 dB:
// every block, nothing else, and the speed 1.03 × 0.9907 = 1.020.
TEST(SoundRecording, ACassetteWithAModerateShareOfFaultsReadsWhole)
{
    const std::vector<std::string> lines =
        catalogueOf(recorded("--snr 20 --wow 0.5 --speed 3 --invert 1 --drift 6"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], demoFile);
    EXPECT_NE(lines[3].find("  2.0 % fast  3 of 3 blocks read"), std::string::npos) << lines[3];
}

// A deck 5 % fast or slow with wow and flutter, a level that drifts by 12
// dB, hum 6 dB below the signal: every block reads, and the speed is the
// deck's times the demo tape's own 0.9907.
TEST(SoundRecording, ADeckOffSpeedADriftingLevelAndLoudHumReadWhole)
{
    const struct {
        const char* options;
        double speed;
    } cases[] = {
        {"--speed 5 --wow 0.5 --flutter 0.2", 1.05},
        {"--speed -5 --wow 0.5 --flutter 0.2", 0.95},
        {"--drift 12", 1},
        {"--hum -6", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::vector<std::string> lines = catalogueOf(recorded(std::string("--snr 20 ") + c.options));
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[1], demoFile);
        const std::string& figures = lines[3];
        EXPECT_NE(figures.find("  3 of 3 blocks read"), std::string::npos) << figures;
        double percent = 0;
        char way[8] = "";
        ASSERT_EQ(std::sscanf(figures.c_str() + figures.find(")  ") + 3, "%lf %% %7s", &percent, way), 2) << figures;
        const double speed = 1 + (std::string(way) == "fast" ? percent : -percent) / 100;
        EXPECT_NEAR(speed, c.speed * 0.9907, 0.0015) << figures;
    }
}

// A tape at 300 baud between carriers at 1200, through the cassette at its
// moderate setting, reads as the tape lists it: the same files, starting at
// the same seconds.  (The blocks are no whole files: where the end of each
// is missing is said at times that the deck's speed moves.)
TEST(SoundRecording, ATapeAt300BaudReadsWhole)
{
    const std::string directory = makeTempDirectory();
    const std::string tape = directory + "/slow.uef";
    writePlainUef(tape, 10, 0,
                  {countChunk(0x0110, 2400), blockChunk("FAST", 0, 0x33), countChunk(0x0110, 1200),
                   countChunk(0x0117, 300), countChunk(0x0110, 600), blockChunk("SLOW", 0, 0x5A),
                   countChunk(0x0110, 600), blockChunk("SLOW", 1, 0xA5), countChunk(0x0117, 1200),
                   countChunk(0x0110, 1200)});
    const ProgramRun played = runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast)
                                       + " slow.uef wav slow.wav < /dev/null > /dev/null");
    ASSERT_EQ(played.exitCode, 0);
    const std::vector<std::string> onTape = catalogueOf(tape);
    const std::vector<std::string> lines =
        catalogueOf(recordedFrom(directory + "/slow.wav", "--snr 20 --wow 0.5 --speed 3 --invert 1 --drift 6"));
    const auto files = [](const std::vector<std::string>& listed) {
        std::vector<std::string> kept;
        for (const std::string& line : listed) {
            if (!startsWith(line, "  !") && !startsWith(line, "Tape") && !startsWith(line, "Recording"))
                kept.push_back(line);
        }
        return kept;
    };
    EXPECT_EQ(files(lines), files(onTape));
    EXPECT_EQ(files(lines).size(), 3u);
    EXPECT_NE(lines.back().find("  3 of 3 blocks read"), std::string::npos) << lines.back();
}

// The level is that of the carrier's band, against full scale: a tone at
// -6 dB and one at -26 dB differ by 20 dB, and the drift is its range.
TEST(SoundRecording, TheLevelIsTheCarriers)
{
    const auto levelOf = [](const std::string& options) {
        const std::string line = catalogueOf(recorded("--snr 40 " + options)).back();
        const size_t at = line.find("  level ");
        EXPECT_NE(at, std::string::npos) << line;
        return std::atof(line.c_str() + at + 8);
    };
    EXPECT_NEAR(levelOf("--level -6") - levelOf("--level -26"), 20, 0.3);
}

// However noisy the recording, the level it states lies between the
// quietest and the loudest stretch of carrier that it states beside it.
TEST(SoundRecording, TheLevelLiesBetweenTheQuietestAndLoudestCarrier)
{
    for (const char* options : {"--snr 6 --wow 0.5 --speed 3 --invert 1 --drift 6", "--snr 8 --drift 6", "--snr 40"}) {
        SCOPED_TRACE(options);
        const std::string line = catalogueOf(recorded(options)).back();
        double level = 0, quietest = 0, loudest = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + line.find("  level "), "  level %lf dB (%lf to %lf)", &level, &quietest,
                              &loudest),
                  3)
            << line;
        EXPECT_LE(quietest, level) << line;
        EXPECT_LE(level, loudest) << line;
    }
}

// Of a noisy recording, every block heard that did not read is listed with
// its header's or its data's CRC wrong: the last line's count of blocks
// read, and of those heard, agrees with the lines above it.
TEST(SoundRecording, EveryBlockThatDoesNotReadIsListedAsDamaged)
{
    for (const char* options : {"--snr 10 --wow 0.5 --speed 3 --invert 1 --drift 6", "--snr 6 --drift 6"}) {
        SCOPED_TRACE(options);
        const std::vector<std::string> lines = catalogueOf(recorded(options));
        size_t damaged = 0;
        for (const std::string& line : lines) {
            damaged += line.find(": its data is damaged (CRC wrong") != std::string::npos ? 1 : 0;
            damaged += line.find("a block whose header is damaged (CRC wrong)") != std::string::npos ? 1 : 0;
        }
        size_t read = 0;
        size_t heard = 0;
        // The last two spaces stand before the counts.
        ASSERT_EQ(std::sscanf(lines.back().c_str() + lines.back().rfind("  "), " %zu of %zu", &read, &heard), 2)
            << lines.back();
        EXPECT_LT(read, 3u) << lines.back();
        EXPECT_EQ(damaged, heard - read) << lines.back();
    }
}

// A gap of noise 40 dB below the tone passes no edge; a carrier 20 dB
// weaker than the first, 20 dB above the noise, passes again.
TEST(SoundRecording, NoiseInAGapIsNoSignalAndAWeakCarrierIs)
{
    const double seconds = 2;
    const std::string path = makeTempDirectory() + "/gap.wav";
    writeBytes(path, wavBytes(toneNoiseTone(2400, 0.5, seconds, 0.005, 0.05), 44100));
    TapeImage image;
    ASSERT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion)) << tapeRefusal(image, newestUefVersion);
    SoundRecording& recording = recordingOf(image);
    const Pulses pulses = pulsesOf(recording, 1u << 20);
    const double tickRate = recording.sampleRate();
    size_t inGap = 0;
    size_t inWeak = 0;
    for (const uint64_t offset : pulses.offsets) {
        const double at = static_cast<double>(offset) / tickRate;
        inGap += at > seconds + 0.01 && at < 2 * seconds ? 1 : 0;
        inWeak += at > 2 * seconds + 0.1 ? 1 : 0;
    }
    EXPECT_EQ(inGap, 0u);
    // Two edges a cycle, but for the first steady run of the carrier.
    EXPECT_GT(inWeak, static_cast<size_t>(2 * 2400 * (seconds - 0.2)));
}

// Without hum or noise, which the model adds after it turns the signal
// over, the recording upside down is the same recording: the same sound.
TEST(SoundRecording, UpsideDownPlaysTheSame)
{
    const auto played = [](const std::string& path) {
        TapeSession session;
        EXPECT_FALSE(session.openPath(path, true, TapeOptions{})) << session.refusal();
        std::vector<uint8_t> sound;
        std::vector<uint8_t> buffer(samplesPerBuffer);
        while (!session.ended()) {
            session.fill(buffer.data());
            sound.insert(sound.end(), buffer.begin(), buffer.end());
        }
        return sound;
    };
    const std::vector<uint8_t> upright = played(recorded("--hum 0 --wow 0.5 --drift 6"));
    const std::vector<uint8_t> turned = played(recorded("--hum 0 --wow 0.5 --drift 6 --invert 1"));
    ASSERT_FALSE(upright.empty());
    EXPECT_TRUE(upright == turned);
}

// From a block's lead-in the pulses are those of the whole recording from
// there: the finder, started a second before, reaches the edge as it was.
TEST(SoundRecording, EachBlockPlaysOnFromItsPlaceAsTheWholeRecording)
{
    const std::string path = recorded("--snr 20 --wow 0.5 --speed 3 --invert 1 --drift 6");
    const TapeTimeline timeline = surveyTapeFile(path.c_str(), samplesPerBuffer, surveyLimit);
    ASSERT_EQ(timeline.blocks.size(), 3u);
    TapeImage image;
    ASSERT_FALSE(openTapeImage(image, path.c_str(), newestUefVersion));
    SoundRecording& recording = recordingOf(image);
    const Pulses whole = pulsesOf(recording, 1u << 22);
    for (const BlockStart& block : timeline.blocks) {
        SCOPED_TRACE(block.number);
        const uint64_t place = block.leadIn.chunkOffset;
        size_t first = 0;
        while (first < whole.offsets.size() && whole.offsets[first] < place)
            ++first;
        ASSERT_LT(first, whole.offsets.size());
        ASSERT_EQ(whole.offsets[first], place);
        ASSERT_FALSE(recording.seekPulse(place));
        const size_t compared = whole.lengths.size() - first;
        const Pulses fromPlace = pulsesOf(recording, compared);
        ASSERT_EQ(fromPlace.lengths.size(), compared);
        EXPECT_TRUE(std::equal(fromPlace.lengths.begin(), fromPlace.lengths.begin() + static_cast<long>(compared),
                               whole.lengths.begin() + static_cast<long>(first)));
        EXPECT_EQ(fromPlace.offsets.front(), place);
    }
}

TEST(SoundRecording, TheStrongerChannelPlaysOrTheOneAskedFor)
{
    const struct {
        const char* signalOn;
        SoundChannel asked;
        int played;
        const char* note;
    } cases[] = {
        {"left", SoundChannel::strongest, 0, "the left channel, the stronger"},
        {"right", SoundChannel::strongest, 1, "the right channel, the stronger"},
        {"right", SoundChannel::left, 0, "the left channel, as asked"},
        {"left", SoundChannel::right, 1, "the right channel, as asked"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signalOn) + " " + c.note);
        const std::string path = recorded(std::string("--snr 30 --channels 2 --signal-channel ") + c.signalOn);
        playSoundChannel(c.asked);
        TapeImage image;
        const bool refused = openTapeImage(image, path.c_str(), newestUefVersion);
        playSoundChannel(SoundChannel::strongest);
        ASSERT_FALSE(refused);
        EXPECT_EQ(recordingOf(image).file.channel(), c.played);
        EXPECT_EQ(soundChannelNote(image), c.note);
    }
    TapeImage mono;
    ASSERT_FALSE(openTapeImage(mono, recorded("--snr 30").c_str(), newestUefVersion));
    EXPECT_EQ(soundChannelNote(mono), "");
}

// A channel of loud hiss or hum beside one of quiet tones: the tones are the
// signal, though the other channel's band is the stronger.
TEST(SoundRecording, TheTonesWinOverALouderChannelOfNoise)
{
    const std::string tones = recorded("--snr 30 --level -20");
    const std::string directory = tones.substr(0, tones.rfind('/'));
    for (const char* noise : {"whitenoise vol 0.3", "sine 50 vol 0.9"}) {
        SCOPED_TRACE(noise);
        const ProgramRun made = runShell("cd " + shellQuoted(directory) + " && sox -n -r 44100 -b 16 -c 1 noise.wav "
                                         "synth \"$(soxi -D tape.wav)\" " + noise
                                         + " && sox -M noise.wav tape.wav stereo.wav 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        TapeImage image;
        ASSERT_FALSE(openTapeImage(image, (directory + "/stereo.wav").c_str(), newestUefVersion));
        EXPECT_EQ(soundChannelNote(image), "the right channel, the stronger");
        EXPECT_NE(catalogueOf(directory + "/stereo.wav").back().find("3 of 3 blocks read"), std::string::npos);
    }
}

// The program says which channel of a stereo recording it plays, and that
// --channel chooses nothing where there is one channel or no recording.
TEST(SoundRecording, TheProgramSaysWhichChannelPlays)
{
    const std::string stereo = recorded("--snr 30 --channels 2 --signal-channel right");
    const std::string mono = recorded("--snr 30");
    const struct {
        std::string options;
        const std::string& tape;
        const char* said;
    } cases[] = {
        {"", stereo, "stereo: playing the right channel, the stronger"},
        {"--channel left", stereo, "stereo: playing the left channel, as asked"},
        {"", mono, ""},
        {"--channel right", mono, "not a stereo recording: --channel chooses nothing"},
        {"--channel left", demoTape, "not a stereo recording: --channel chooses nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options + " " + c.tape);
        for (const char* listed : {"--list ", ""}) {
            const ProgramRun run = runShell(shellQuoted(tonecast) + " " + listed + c.options + " " + shellQuoted(c.tape)
                                            + (*listed ? "" : " file /dev/null") + " < /dev/null 2>&1 > /dev/null");
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_EQ(run.output, *c.said ? "tonecast: " + c.tape + ": " + c.said + "\n" : std::string());
        }
    }
}

// Whatever a header says, a file is refused with its reason or plays what
// it holds, and ends where its samples do.
TEST(SoundRecording, DamagedAndHostileFilesAreRefusedOrPlayWhatTheyHold)
{
    const std::vector<int16_t> second = toneNoiseTone(2400, 0.3, 1.0 / 3, 0, 0.3);
    const std::vector<uint8_t> flac = readBytes(recorded("--snr 30 --flac 1", "tape.flac"));
    const std::vector<uint8_t> wav = wavBytes(second, 44100);
    // Its format tag made G.721 ADPCM (0x0040), whose decoder would make
    // silence of the 2 GB the header states, however few bytes follow.
    std::vector<uint8_t> adpcm = wavBytes(second, 8000, 1, 0x7FFFFFFF);
    adpcm[20] = 0x40;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* refusal;
        // What the samples there are last.
        double seconds;
    } cases[] = {
        {"a data chunk stated ten times as long", wavBytes(second, 44100, 1, 10 * 88200), nullptr, 1},
        {"a data chunk of 4 GB", wavBytes(second, 44100, 1, 0xFFFFFFFF), nullptr, 1},
        {"a rate of 10 MHz", wavBytes(second, 10000000),
         "WAV recording at 10000000 Hz: this program plays 8000 to 192000 Hz", 0},
        // libsndfile itself refuses a rate of 0, before any is stated.
        {"a rate of 0", wavBytes(second, 0),
         "WAV recording that cannot be read: Internal error : SF_INFO struct incomplete.", 0},
        {"a rate of 7,999 Hz", wavBytes(second, 7999), "WAV recording at 7999 Hz: this program plays 8000 to 192000 Hz",
         0},
        {"six channels", wavBytes(second, 44100, 6), "WAV recording of 6 channels: this program plays mono or stereo",
         0},
        {"2 GB of ADPCM stated", adpcm, "WAV recording in 32kbs G721 ADPCM: this program plays PCM, u-law, A-law and floating point", 0},
        {"a header cut short", std::vector<uint8_t>(wav.begin(), wav.begin() + 30),
         "WAV recording that cannot be read: Error in WAV file. No 'data' chunk marker.", 0},
        // A third of the 15-second demo tape, and what libFLAC makes of the
        // frame cut through.
        {"a FLAC cut short", std::vector<uint8_t>(flac.begin(), flac.begin() + static_cast<long>(flac.size() / 3)),
         nullptr, 5.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = makeTempDirectory() + "/tape";
        writeBytes(path, c.bytes);
        TapeImage image;
        const bool refused = openTapeImage(image, path.c_str(), newestUefVersion);
        EXPECT_EQ(refused, c.refusal != nullptr);
        if (refused) {
            EXPECT_EQ(tapeRefusal(image, newestUefVersion), c.refusal);
            continue;
        }
        const TapeTimeline timeline = surveyTapeFile(path.c_str(), samplesPerBuffer, surveyLimit);
        EXPECT_TRUE(timeline.lengthKnown);
        EXPECT_GT(timeline.totalSamples, 0);
        EXPECT_LE(timeline.totalSamples, playedLength(static_cast<int64_t>(c.seconds * samplesPerSecond), samplesPerBuffer));
    }
}

// A recording through a named pipe, read once, lists and plays as the same
// file on disk.
TEST(SoundRecording, ARecordingThroughAPipeListsAndPlaysAsTheFile)
{
    for (const char* kind : {"tape.wav", "tape.flac"}) {
        SCOPED_TRACE(kind);
        const std::string path = recorded(std::string("--snr 30") + (kind[5] == 'f' ? " --flac 1" : ""), kind);
        const std::string directory = path.substr(0, path.rfind('/'));
        const std::string pipe = "rm -f tape.fifo && mkfifo tape.fifo && { cat " + shellQuoted(path)
            + " > tape.fifo & } && ";
        const auto run = [&](const std::string& setup, const std::string& tape, const std::string& arguments) {
            return runShell("cd " + shellQuoted(directory) + " && " + setup + shellQuoted(tonecast) + " " + arguments
                            + " " + tape + " < /dev/null 2>/dev/null; wait");
        };
        const ProgramRun listed = run(pipe, "tape.fifo", "--list");
        EXPECT_EQ(listed.output, run("", kind, "--list").output);
        EXPECT_NE(listed.output.find(demoFile), std::string::npos) << listed.output;
        const auto played = [&](const std::string& setup, const std::string& tape) {
            const ProgramRun run = runShell("cd " + shellQuoted(directory) + " && " + setup + shellQuoted(tonecast)
                                            + " " + tape + " file < /dev/null 2>/dev/null; wait");
            EXPECT_NE(run.output.find("Done"), std::string::npos) << run.output;
            return readBytes(directory + "/sound.raw");
        };
        const std::vector<uint8_t> fromDisk = played("", kind);
        EXPECT_FALSE(fromDisk.empty());
        EXPECT_TRUE(played(pipe, "tape.fifo") == fromDisk);
    }
}

// A recording in a zip archive, deflated or stored, or gzip-compressed,
// lists and plays as the file itself.
TEST(SoundRecording, ARecordingInAZipOrGzipListsAndPlaysAsTheFile)
{
    for (const char* kind : {"tape.wav", "tape.flac"}) {
        SCOPED_TRACE(kind);
        const std::string path = recorded(std::string("--snr 30") + (kind[5] == 'f' ? " --flac 1" : ""), kind);
        const std::string directory = path.substr(0, path.rfind('/'));
        const std::vector<uint8_t> bytes = readBytes(path);
        writeZip(directory + "/deflated.zip", {{kind, bytes}});
        writeZip(directory + "/stored.zip", {{kind, bytes, true}});
        writeBytes(directory + "/tape.gz", gzipBytes(bytes));
        const auto run = [&](const std::string& arguments) {
            return runShell("cd " + shellQuoted(directory) + " && " + shellQuoted(tonecast) + " " + arguments
                            + " < /dev/null 2>&1");
        };
        const ProgramRun listed = run(std::string("--list ") + kind);
        EXPECT_NE(listed.output.find(demoFile), std::string::npos) << listed.output;
        EXPECT_EQ(run(std::string(kind) + " file").exitCode, 0);
        const std::vector<uint8_t> sound = readBytes(directory + "/sound.raw");
        for (const char* packed : {"deflated.zip", "stored.zip", "tape.gz"}) {
            SCOPED_TRACE(packed);
            EXPECT_EQ(run(std::string("--list ") + packed).output, listed.output);
            EXPECT_EQ(run(std::string(packed) + " file").exitCode, 0);
            EXPECT_TRUE(readBytes(directory + "/sound.raw") == sound);
        }
    }
}
