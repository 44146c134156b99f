// What the page's worker calls in the core: open a tape from its bytes, survey
// it, fill buffers, wind the deck, and the WAV header.  One tape at a time;
// every call returns at once, so a worker's messages stay answered.
#include <cstdint>
#include <cstdio>
#include <emscripten/emscripten.h>
#include <string>
#include <utility>
#include <vector>

#include "core/Catalogue.h"
#include "core/SampleFileFormat.h"
#include "core/TapeConstants.h"
#include "core/TapeDeck.h"
#include "core/TapeImage.h"
#include "core/ToneGenerator.h"
#include "web/BrowserInflate.h"

namespace {

// As the console program plays.
const int sampleRate = 44100;
const int bufferLength = 22050;

std::vector<uint8_t> tapeBytes;
// A TapeImage holds the readers' buffers; kept off the stack.
TapeImage* playing = nullptr;
TapeSource* source = nullptr;
// How the open tape plays, which its survey shares: the catalogue, the
// picture, the times and the places the keys wind to are turbo's.
TurboPlan turbo;
ToneGenerator generator;
TapeTimeline timeline;
std::string refusal;
std::string surveyText;
uint8_t samples[bufferLength];
uint8_t wavHeader[64];

enum OpenResult { opened = 0, refused = 1 };

void closeTape()
{
    delete playing;
    playing = nullptr;
    source = nullptr;
}

std::string tooLarge()
{
    return "inflates to more than the " + std::to_string(maxInflatedSize >> 20) + " MiB this page holds in memory";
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
// tape's length, and whether it is a recording and plays under turbo.
std::string surveyJson(bool recording)
{
    std::string out = "{\"lengthKnown\":";
    out += timeline.lengthKnown ? "true" : "false";
    out += ",\"recording\":";
    out += recording ? "true" : "false";
    out += ",\"turbo\":";
    out += turbo.speed != 1 ? "true" : "false";
    out += ",\"totalSamples\":";
    appendNumber(out, timeline.totalSamples);
    out += ",\"sampleRate\":";
    appendNumber(out, sampleRate);
    out += ",\"bufferLength\":";
    appendNumber(out, bufferLength);
    out += ",\"blocks\":[";
    for (size_t i = 0; i < timeline.blocks.size(); ++i) {
        const BlockStart& block = timeline.blocks[i];
        out += i == 0 ? "{" : ",{";
        out += "\"sample\":";
        appendNumber(out, block.sample);
        out += ",\"leadIn\":";
        appendNumber(out, block.leadInSample);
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
    const std::vector<CatalogueLine> lines = catalogueLines(timeline, sampleRate);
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

double windTo(const TapePlace& place, int64_t sample)
{
    if (source == nullptr || !source->moveTo(place))
        return -1;
    restartPhase(generator);
    return static_cast<double>(sample);
}

}  // namespace

extern "C" {

// Room for a tape of `size` bytes, which the worker writes before tc_open.
EMSCRIPTEN_KEEPALIVE uint8_t* tc_tapeBuffer(size_t size)
{
    closeTape();
    forgetInflatedSizes();
    turbo = TurboPlan{};
    tapeBytes = std::vector<uint8_t>(size);
    return tapeBytes.data();
}

// Opens the tape in the buffer to play it from its start, under turbo when
// `withTurbo` is set and the tape is a UEF: 0 opened, 1 refused (tc_refusal
// tells why).
EMSCRIPTEN_KEEPALIVE int tc_open(int withTurbo)
{
    closeTape();
    refusal.clear();
    playing = new TapeImage;
    turbo = TurboPlan{};
    bool failed = openTapeBytes(*playing, tapeBytes, newestUefVersion);
    if (!failed && withTurbo != 0 && !playing->isRecording()) {
        // Planned on a reader of its own, as the console plans it: the
        // survey leaves that one at the tape's end.
        TapeImage* planned = new TapeImage;
        if (!openTapeBytes(*planned, tapeBytes, anyUefVersion))
            turbo = planTurbo(*planned, bufferLength);
        delete planned;
    }
    failed = failed || inflatedTooMuch();
    if (failed) {
        refusal = inflatedTooMuch() ? tooLarge() : tapeRefusal(*playing, newestUefVersion);
        closeTape();
        return refused;
    }
    playing->turbo = turbo;
    source = &attachTapeImage(*playing);
    source->prime();
    generator = ToneGenerator();
    buildToneTables(generator);
    return opened;
}

EMSCRIPTEN_KEEPALIVE const char* tc_refusal()
{
    return refusal.c_str();
}

// Surveys the open tape on a reader of its own, as `tonecast --list` does,
// played as it is played: the survey as JSON, or an empty text when the
// tape is refused after all, a stream inflating to more than the page takes
// (tc_refusal tells).
EMSCRIPTEN_KEEPALIVE const char* tc_survey()
{
    TapeImage* surveyed = new TapeImage;
    timeline = TapeTimeline();
    if (!openTapeBytes(*surveyed, tapeBytes, anyUefVersion)) {
        surveyed->turbo = turbo;
        timeline = surveyTapeImage(*surveyed, bufferLength, surveyLimit);
    }
    const bool recording = surveyed->isRecording();
    delete surveyed;
    surveyText.clear();
    if (inflatedTooMuch())
        refusal = tooLarge();
    else
        surveyText = surveyJson(recording);
    return surveyText.c_str();
}

// The next buffer of samples, in tc_samples; 1 when the tape has ended with
// it, as the console program stops after the buffer in which it ends.
EMSCRIPTEN_KEEPALIVE int tc_fill()
{
    if (source == nullptr)
        return 1;
    fillBuffer(generator, *source, samples, bufferLength);
    return source->ended() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE uint8_t* tc_samples()
{
    return samples;
}

EMSCRIPTEN_KEEPALIVE int tc_bufferLength()
{
    return bufferLength;
}

// The block a deck key (1 Left, 2 Right, 3 Up, 4 Down) winds to from
// `position`, `again` being the block the same key went to a moment before
// or -1; -1 for none.
EMSCRIPTEN_KEEPALIVE int tc_blockForKey(int key, double position, int again)
{
    return blockForKey(timeline.blocks, deckKeyOf(key), static_cast<int64_t>(position), again);
}

// Winds to the lead-in of a block of the survey: the sample the tape is then
// at, or -1 when it cannot go there.
EMSCRIPTEN_KEEPALIVE double tc_windToBlock(int block)
{
    if (block < 0 || static_cast<size_t>(block) >= timeline.blocks.size())
        return -1;
    const BlockStart& start = timeline.blocks[static_cast<size_t>(block)];
    return windTo(start.leadIn, start.leadInSample);
}

EMSCRIPTEN_KEEPALIVE double tc_windToStart()
{
    return source == nullptr ? -1 : windTo(source->start(), 0);
}

// The 44-byte WAV header of a file of `sampleCount` samples.
EMSCRIPTEN_KEEPALIVE const uint8_t* tc_wavHeader(double sampleCount)
{
    wavSamples.fillHeader(wavHeader, sampleRate, static_cast<uint64_t>(sampleCount));
    return wavHeader;
}

EMSCRIPTEN_KEEPALIVE int tc_wavHeaderLength()
{
    return static_cast<int>(wavSamples.headerLength);
}

}  // extern "C"
