/*
 * Plays one tape by filling fixed-size buffers from its source through the tone generator, and
 * winds it among the blocks its survey found. An open plans turbo, attaches the source and resets
 * the generator; priming waits for the first use. The survey runs at most once per open tape, on a
 * second reader where the tape can be read again, so that playing is not disturbed. Positions,
 * file levels and winds all count samples on that survey's timeline, which is why it is made under
 * the same turbo plan.
 */
#include "core/TapeSession.h"

#include <algorithm>
#include <climits>

#include "core/Catalogue.h"

namespace {

int levelWithinRange(int percent)
{
    return std::clamp(percent, lowestLevelPercent, fullLevelPercent);
}

}  // namespace

TapeSession::TapeSession() = default;
TapeSession::~TapeSession() = default;

void TapeSession::close()
{
    // Dropped before the image, since it points at a source the image's tape holds. The generator
    // stays allocated, and finishOpen resets it.
    source = nullptr;
    primed = false;
    image = TapeImage{};
    path.clear();
    bytes.reset();
    readAgain = false;
    at = 0;
    surveyed = TapeTimeline{};
    surveyDone = false;
    lastKey = DeckKey::none;
    lastBlock = -1;
    chosen = OutputSignal{};
    fileLevels.clear();
    fileStarts.clear();
    fileStartsFound = false;
}

bool TapeSession::openPath(const std::string& tapePath, bool canReadAgain, const TapeOptions& options)
{
    // Has to come before the path and `readAgain` are stored, because it clears both.
    close();
    path = tapePath;
    readAgain = canReadAgain;
    return finishOpen(openTapeImage(image, path.c_str(), newestUefVersion), options);
}

bool TapeSession::openBytes(std::vector<uint8_t> tapeBytes, const TapeOptions& options)
{
    close();
    bytes = std::make_shared<const std::vector<uint8_t>>(std::move(tapeBytes));
    readAgain = true;
    return finishOpen(openTapeBytes(image, bytes, newestUefVersion), options);
}

bool TapeSession::reopen(TapeImage& other) const
{
    if (!readAgain)
        return false;
    const bool failed = bytes != nullptr ? openTapeBytes(other, bytes, anyUefVersion)
                                         : openTapeImage(other, path.c_str(), anyUefVersion);
    return !failed;
}

bool TapeSession::finishOpen(bool failed, const TapeOptions& options)
{
    // The source stays null, so isOpen() is false, while the image keeps what refusal() needs.
    if (failed)
        return true;
    if (options.turbo && image.format->planTurbo != nullptr) {
        // Planned on a reader of its own: the plan's survey leaves it at the
        // tape's end.  A tape read once gets the faster pieces alone.
        TapeImage planned;
        image.turbo = reopen(planned) ? planTurbo(planned, samplesPerBuffer) : turboWithoutCuts();
    }
    // Attaching reads image.turbo, so the plan must be in place by now.
    source = &attachTapeImage(image);
    if (generator == nullptr)
        generator = std::make_unique<ToneGenerator>();
    *generator = ToneGenerator{};
    buildToneTables(*generator);
    chosen = {options.inverted, levelWithinRange(options.levelPercent)};
    for (const int level : options.fileLevels)
        fileLevels.push_back(levelWithinRange(level));
    return false;
}

void TapeSession::setSignal(bool inverted, int levelPercent)
{
    chosen = {inverted, levelWithinRange(levelPercent)};
}

std::string TapeSession::refusal() const
{
    return tapeRefusal(image, newestUefVersion);
}

const TapeTimeline& TapeSession::timeline()
{
    if (!surveyDone) {
        TapeImage other;
        if (reopen(other)) {
            other.turbo = image.turbo;
            surveyed = surveyTapeImage(other, samplesPerBuffer, surveyLimit);
        }
        // Set even when the tape could not be read again, so later calls return the empty timeline
        // without another try.
        surveyDone = true;
    }
    return surveyed;
}

std::string TapeSession::catalogue()
{
    if (!readAgain && !surveyDone && isOpen()) {
        surveyed = surveyTapeImage(image, samplesPerBuffer, surveyLimit);
        surveyDone = true;
        // The survey has used up the only reader, so the session counts as closed for playing; the
        // result stays for later calls.
        source = nullptr;
    }
    return tapeCatalogue(timeline(), samplesPerSecond);
}

TapeSource& TapeSession::playing()
{
    if (!primed) {
        source->prime();
        primed = true;
    }
    return *source;
}

TapeSession::LevelSpan TapeSession::levelFrom(int64_t sample)
{
    // With files starting at 1000 and 50000 and the one level 80, sample 0 gets levelPercent until
    // 1000, sample 1000 gets 80 until 50000, and sample 50000 gets levelPercent with no end.
    LevelSpan span = {chosen.levelPercent, INT64_MAX};
    if (fileLevels.empty())
        return span;
    if (!fileStartsFound) {
        const std::vector<BlockStart>& blocks = timeline().blocks;
        for (size_t i = 0; i < blocks.size(); ++i) {
            if (startsFile(blocks, i))
                fileStarts.push_back(blocks[i].leadInSample);
        }
        fileStartsFound = true;
    }
    const auto next = std::upper_bound(fileStarts.begin(), fileStarts.end(), sample);
    // Before the first file this wraps round to the largest size_t; the test against begin() keeps
    // it from being used.
    const auto file = static_cast<size_t>(next - fileStarts.begin()) - 1;
    if (next != fileStarts.begin() && file < fileLevels.size())
        span.percent = fileLevels[file];
    if (next != fileStarts.end())
        span.until = *next;
    return span;
}

// A buffer that spans files of other levels is filled a stretch at a time:
// a fill cut anywhere goes on exactly as a whole one.
void TapeSession::fill(uint8_t* buffer)
{
    TapeSource& tape = playing();
    int64_t done = 0;
    while (done < samplesPerBuffer) {
        const LevelSpan span = levelFrom(at + done);
        const OutputSignal wanted = {chosen.inverted, span.percent};
        if (generator->signal != wanted)
            setOutputSignal(*generator, wanted);
        // Never 0, as `until` lies strictly after the sample asked about, so the loop always moves
        // on. At 44100 with a file starting at 50000, the 22050 samples are filled as 5900 and
        // then 16150.
        const int64_t count = std::min<int64_t>(samplesPerBuffer - done, span.until - (at + done));
        fillBuffer(*generator, tape, buffer + done, static_cast<size_t>(count));
        done += count;
    }
    at += samplesPerBuffer;
}

bool TapeSession::ended()
{
    return source == nullptr || playing().ended();
}

int TapeSession::blockNowPlaying(int64_t heard)
{
    // The :: is needed: the member of the same name hides the free function.
    return ::blockNowPlaying(timeline().blocks, heard);
}

TapeWind TapeSession::windTo(const TapePlace& place, int64_t sample, int block)
{
    TapeWind wind;
    wind.sample = at;
    if (source == nullptr || source->moveTo(place))
        return wind;
    // The source now stands at the place wound to, so playing() must not prime it afterwards.
    primed = true;
    restartPhase(*generator);
    at = sample;
    wind = {TapeWind::wound, block, at};
    return wind;
}

TapeWind TapeSession::press(DeckKey key, int64_t moment, int64_t heard)
{
    const bool back = key == DeckKey::previousBlock || key == DeckKey::previousFile || key == DeckKey::start;
    const bool winds = back || key == DeckKey::nextBlock || key == DeckKey::nextFile;
    if (!winds || source == nullptr)
        return {TapeWind::nowhere, -1, at};
    if (back && !readAgain)
        return {TapeWind::cannotGoBack, -1, at};
    if (key == DeckKey::start)
        return windToStart();
    const std::vector<BlockStart>& blocks = timeline().blocks;
    // Each successful press restarts the time allowed. Left at 5000 ms in block 7 goes to 7, at
    // 6500 to 6 and at 8000 to 5; a press 2000 ms or more after the last counts from the block
    // heard.
    const int again = key == lastKey && moment - lastPress < pressedAgainWithin ? lastBlock : -1;
    const int block = blockForKey(blocks, key, heard, again);
    if (block < 0)
        return {TapeWind::nowhere, -1, at};
    const BlockStart& start = blocks[static_cast<size_t>(block)];
    const TapeWind wind = windTo(start.leadIn, start.leadInSample, block);
    // A wind that failed leaves the memory of the last key as it was.
    if (wind.outcome == TapeWind::wound) {
        lastKey = key;
        lastPress = moment;
        lastBlock = block;
    }
    return wind;
}

TapeWind TapeSession::windToBlock(int block)
{
    // Forgotten even if the block does not exist, so the next Left or Up counts from the block
    // heard.
    lastKey = DeckKey::none;
    const std::vector<BlockStart>& blocks = timeline().blocks;
    if (block < 0 || static_cast<size_t>(block) >= blocks.size())
        return {TapeWind::nowhere, -1, at};
    const BlockStart& start = blocks[static_cast<size_t>(block)];
    return windTo(start.leadIn, start.leadInSample, block);
}

TapeWind TapeSession::windToFile(int file)
{
    const std::vector<BlockStart>& blocks = timeline().blocks;
    int found = -1;
    for (size_t i = 0; i < blocks.size() && file >= 0; ++i) {
        // `file` counts down only at file starts: 1 passes the first and matches the second, then
        // turns negative and ends the loop. With no match, windToBlock gets -1 and leads nowhere.
        if (startsFile(blocks, i) && file-- == 0)
            found = static_cast<int>(i);
    }
    return windToBlock(found);
}

TapeWind TapeSession::windToStart()
{
    lastKey = DeckKey::none;
    if (source == nullptr)
        return {TapeWind::nowhere, -1, at};
    if (!readAgain)
        return {TapeWind::cannotGoBack, -1, at};
    return windTo(source->start(), 0, -1);
}
