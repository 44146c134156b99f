// What the page's worker calls in the core: a thin layer over one
// TapeSession, as the console plays through one: open a tape from its
// bytes, survey it, fill buffers, press the deck's keys and wind, the WAV
// header, and the CSW and UEF files made from what is played.  One tape at
// a time; every call returns at once, so a worker's messages stay answered.
#include <cstdint>
#include <cstdio>
#include <emscripten/emscripten.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Catalogue.h"
#include "core/PlayedFile.h"
#include "core/SampleFileFormat.h"
#include "core/TapeConstants.h"
#include "core/TapeDeck.h"
#include "core/TapeSession.h"
#include "core/csw/CswWriter.h"
#include "core/sound/SoundFormat.h"
#include "core/uef/UefTranscriber.h"
#include "tapes/LevelTestTape.h"
#include "web/BrowserInflate.h"
#include "web/BrowserSoundDecoder.h"

namespace {

// The session holds the readers' buffers and the generator's tables: kept
// off the stack and out of the module's static data.
const std::unique_ptr<TapeSession> session = std::make_unique<TapeSession>();
// The bytes of the tape to open, until tc_open hands them to the session.
std::vector<uint8_t> tapeBytes;
std::string refusal;
std::string surveyText;
TapeWind lastWind;
uint8_t samples[samplesPerBuffer];
uint8_t wavHeader[64];
// The CSW or UEF file being made from the buffers filled, and its bytes
// made by the last call; its closing note once finished.
std::unique_ptr<PlayedFile> played;
std::vector<uint8_t> playedBytes;
std::vector<uint8_t> playedHead;
std::string playedNote;

// A recording of sound is opened twice: first to hand its file to the
// browser to decode, then once the page has decoded it.
enum OpenResult { opened = 0, refused = 1, toDecode = 2 };

std::string tooLarge()
{
    return "inflates to more than the " + std::to_string(maxInflatedSize >> 20) + " MiB this page holds in memory";
}

// A tape refused after all lets its bytes go at once.
void refuse(std::string reason)
{
    refusal = std::move(reason);
    session->close();
}

void appendJsonString(std::string& out, const std::string& text)
{
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

void appendNumber(std::string& out, int64_t value)
{
    out += std::to_string(value);
}

const char* kindName(CatalogueLine::Kind kind)
{
    switch (kind) {
    case CatalogueLine::heading: return "heading";
    case CatalogueLine::file: return "file";
    case CatalogueLine::problem: return "problem";
    default: return "total";
    }
}

// The survey as the page draws it: the catalogue's lines, the blocks, the
// tape's length, whether it is a recording and plays under turbo, and the
// rate and buffer length it plays at.  Each block says from which sample it
// is the block now playing, so that the page finds it as the core does.
std::string surveyJson(const TapeTimeline& timeline)
{
    std::string out = "{\"lengthKnown\":";
    out += timeline.lengthKnown ? "true" : "false";
    out += ",\"recording\":";
    out += session->isRecording() ? "true" : "false";
    out += ",\"turbo\":";
    out += session->playsTurbo() ? "true" : "false";
    out += ",\"format\":";
    appendJsonString(out, session->tapeImage().format->description);
    out += ",\"channel\":";
    appendJsonString(out, soundChannelNote(session->tapeImage()));
    out += ",\"totalSamples\":";
    appendNumber(out, timeline.totalSamples);
    out += ",\"sampleRate\":";
    appendNumber(out, samplesPerSecond);
    out += ",\"bufferLength\":";
    appendNumber(out, samplesPerBuffer);
    out += ",\"blocks\":[";
    for (size_t i = 0; i < timeline.blocks.size(); ++i) {
        const BlockStart& block = timeline.blocks[i];
        out += i == 0 ? "{" : ",{";
        out += "\"sample\":";
        appendNumber(out, block.sample);
        out += ",\"leadIn\":";
        appendNumber(out, block.leadInSample);
        out += ",\"playingFrom\":";
        appendNumber(out, playingFrom(block));
        out += ",\"name\":";
        appendJsonString(out, printableName(block.name));
        out += ",\"number\":";
        appendNumber(out, block.number);
        out += ",\"length\":";
        appendNumber(out, block.header.length);
        out += ",\"intact\":";
        out += block.dataIntact ? "true" : "false";
        out += ",\"startsFile\":";
        out += startsFile(timeline.blocks, i) ? "true" : "false";
        out += "}";
    }
    out += "],\"lines\":[";
    const std::vector<CatalogueLine> lines = catalogueLines(timeline, samplesPerSecond);
    for (size_t i = 0; i < lines.size(); ++i) {
        const CatalogueLine& line = lines[i];
        out += i == 0 ? "{" : ",{";
        out += "\"kind\":\"";
        out += kindName(line.kind);
        out += "\",\"text\":";
        appendJsonString(out, line.text);
        out += ",\"sample\":";
        appendNumber(out, line.sample);
        out += ",\"endSample\":";
        appendNumber(out, line.endSample);
        out += ",\"firstBlock\":";
        appendNumber(out, static_cast<int64_t>(line.firstBlock));
        out += "}";
    }
    out += "]}";
    return out;
}

DeckKey deckKeyOf(int key)
{
    switch (key) {
    case 1: return DeckKey::previousBlock;
    case 2: return DeckKey::nextBlock;
    case 3: return DeckKey::previousFile;
    case 4: return DeckKey::nextFile;
    default: return DeckKey::other;
    }
}

// Where a wind left the tape: the sample the next buffer starts at, or -1
// when it went nowhere; tc_woundBlock names the block.
double wound(const TapeWind& wind)
{
    lastWind = wind;
    return wind.outcome == TapeWind::wound ? static_cast<double>(wind.sample) : -1;
}

}  // namespace

extern "C" {

// Room for a tape of `size` bytes, which the worker writes before tc_open;
// the tape open before is let go first.
EMSCRIPTEN_KEEPALIVE uint8_t* tc_tapeBuffer(size_t size)
{
    session->close();
    forgetInflatedSizes();
    tapeBytes = std::vector<uint8_t>(size);
    return tapeBytes.data();
}

// The level-test tape in the buffer, in place of a tape the worker writes.
EMSCRIPTEN_KEEPALIVE void tc_levelTestTape()
{
    tc_tapeBuffer(0);
    tapeBytes = levelTestTape();
}

// What to do with the level-test tape, before it plays.
EMSCRIPTEN_KEEPALIVE const char* tc_levelTestInstructions()
{
    static const std::string instructions = levelTestInstructions();
    return instructions.c_str();
}

// Opens the tape in the buffer to play it from its start, under turbo when
// `withTurbo` is set and the tape is not a recording, turned over when
// `inverted` is set and at `levelPercent`, and with `levelTest` set each
// file at its level of the level test: 0 opened, 1 refused (tc_refusal tells
// why), 2 a recording of sound that the worker is to have the page decode
// before the same bytes are opened again.  The session takes the bytes over.
EMSCRIPTEN_KEEPALIVE int tc_open(int withTurbo, int inverted, int levelPercent, int levelTest)
{
    refusal.clear();
    forgetSoundToDecode();
    TapeOptions options;
    options.turbo = withTurbo != 0;
    options.inverted = inverted != 0;
    options.levelPercent = levelPercent;
    if (levelTest)
        options.fileLevels = levelTestFileLevels();
    const bool failed = session->openBytes(std::move(tapeBytes), options);
    tapeBytes = std::vector<uint8_t>();
    if (failed && soundAwaitsDecoding()) {
        session->close();
        return toDecode;
    }
    if (failed || inflatedTooMuch()) {
        refuse(inflatedTooMuch() ? tooLarge() : session->refusal());
        return refused;
    }
    return opened;
}

EMSCRIPTEN_KEEPALIVE const char* tc_refusal()
{
    return refusal.c_str();
}

// The survey of the open tape, as `tonecast --list` makes it, played as it
// is played: as JSON, or an empty text when the tape is refused after all,
// a stream inflating to more than the page takes (tc_refusal tells).
EMSCRIPTEN_KEEPALIVE const char* tc_survey()
{
    surveyText.clear();
    const TapeTimeline& timeline = session->timeline();
    if (inflatedTooMuch())
        refuse(tooLarge());
    else
        surveyText = surveyJson(timeline);
    return surveyText.c_str();
}

// The next buffer of samples, in tc_samples; 1 when the tape has ended with
// it, as the console program stops after the buffer in which it ends.
EMSCRIPTEN_KEEPALIVE int tc_fill()
{
    if (!session->isOpen())
        return 1;
    session->fill(samples);
    return session->ended() ? 1 : 0;
}

// The signal turned over or not, and its level, from the next buffer on,
// where the tape is: the player's paused silence is then tc_silence().
EMSCRIPTEN_KEEPALIVE void tc_setSignal(int inverted, int levelPercent)
{
    session->setSignal(inverted != 0, levelPercent);
}

EMSCRIPTEN_KEEPALIVE int tc_silence()
{
    return session->silence();
}

EMSCRIPTEN_KEEPALIVE uint8_t* tc_samples()
{
    return samples;
}

EMSCRIPTEN_KEEPALIVE int tc_bufferLength()
{
    return samplesPerBuffer;
}

// The sample the next buffer starts at.
EMSCRIPTEN_KEEPALIVE double tc_position()
{
    return static_cast<double>(session->position());
}

// A deck key (1 Left, 2 Right, 3 Up, 4 Down) pressed at `moment`, in
// milliseconds, while the page plays sample `heard`.  These and the winds
// below return the sample the tape is then at, or -1 when it did not wind.
EMSCRIPTEN_KEEPALIVE double tc_press(int key, double moment, double heard)
{
    return wound(session->press(deckKeyOf(key), static_cast<int64_t>(moment), static_cast<int64_t>(heard)));
}

// To the lead-in of a block of the survey, or to the start of a file, the
// files counted from 0 as the catalogue lists them.
EMSCRIPTEN_KEEPALIVE double tc_windToBlock(int block)
{
    return wound(session->windToBlock(block));
}

EMSCRIPTEN_KEEPALIVE double tc_windToFile(int file)
{
    return wound(session->windToFile(file));
}

EMSCRIPTEN_KEEPALIVE double tc_windToStart()
{
    return wound(session->windToStart());
}

// The block at whose lead-in the last wind left the tape; -1 for the start.
EMSCRIPTEN_KEEPALIVE int tc_woundBlock()
{
    return lastWind.block;
}

// The 44-byte WAV header of a file of `sampleCount` samples.
EMSCRIPTEN_KEEPALIVE const uint8_t* tc_wavHeader(double sampleCount)
{
    wavSamples.fillHeader(wavHeader, samplesPerSecond, static_cast<uint64_t>(sampleCount));
    return wavHeader;
}

EMSCRIPTEN_KEEPALIVE int tc_wavHeaderLength()
{
    return static_cast<int>(wavSamples.headerLength);
}

// A CSW (0) or UEF (1) file made from the buffers filled from here on, as
// the console's `csw` and `uef` modes make it.
EMSCRIPTEN_KEEPALIVE void tc_playedStart(int uef)
{
    if (uef != 0)
        played = std::make_unique<UefTranscriber>("tonecast " TONECAST_VERSION);
    else
        played = std::make_unique<CswWriter>();
    playedBytes.clear();
    playedHead.clear();
    playedNote.clear();
}

// The last buffer filled, into the file: 1 when memory ran out.  The bytes
// it completed are in tc_playedBytes, until the next call.
EMSCRIPTEN_KEEPALIVE int tc_playedTake()
{
    playedBytes.clear();
    return played->take(samples, samplesPerBuffer, playedBytes) ? 0 : 1;
}

// The rest of the file, in tc_playedBytes; then its first bytes as they are
// to be written over the first ones (none, where they stay as written), in
// tc_playedHead, and the line about what it holds.
EMSCRIPTEN_KEEPALIVE int tc_playedFinish()
{
    playedBytes.clear();
    if (!played->finish(playedBytes))
        return 1;
    playedHead = played->finalHead();
    playedNote = played->note();
    played.reset();
    return 0;
}

EMSCRIPTEN_KEEPALIVE const uint8_t* tc_playedBytes()
{
    return playedBytes.data();
}

EMSCRIPTEN_KEEPALIVE size_t tc_playedLength()
{
    return playedBytes.size();
}

EMSCRIPTEN_KEEPALIVE const uint8_t* tc_playedHead()
{
    return playedHead.data();
}

EMSCRIPTEN_KEEPALIVE size_t tc_playedHeadLength()
{
    return playedHead.size();
}

EMSCRIPTEN_KEEPALIVE const char* tc_playedNote()
{
    return playedNote.c_str();
}

}  // extern "C"
