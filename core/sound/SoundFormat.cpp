/*
 * Lets the player treat WAV and FLAC recordings as tapes. The two format tables at the end share
 * the functions that create, open and attach a recording, and differ in their leading bytes and in
 * thin refusal and survey wrappers that pass their own wording to common code. What belongs to one
 * recording lives in the OpenSoundRecording that make creates. The channel choice is shared by all
 * of them and read at open, so it must be set before a recording is opened.
 */
#include "core/sound/SoundFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/csw/RecordingSurvey.h"

namespace {

SoundChannel chosenChannel = SoundChannel::strongest;

// The cast is unchecked: the tape must be one that make created, as it is for calls through the
// two tables below.
OpenSoundRecording& soundOf(FormatTape& tape)
{
    return static_cast<OpenSoundRecording&>(tape);
}

const OpenSoundRecording& soundOf(const FormatTape& tape)
{
    return static_cast<const OpenSoundRecording&>(tape);
}

std::unique_ptr<FormatTape> make()
{
    return std::make_unique<OpenSoundRecording>();
}

bool open(FormatTape& tape, std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength, UefVersion)
{
    return soundOf(tape).recording.openStream(std::move(stream), head, headLength, chosenChannel);
}

// Must follow a failed open, whose reason the file keeps. A text longer than 255 characters, as a
// long library reason may give, is cut short by snprintf.
std::string refusalOf(const FormatTape& tape, const char* kind)
{
    const SoundFile& file = soundOf(tape).recording.file;
    char text[256];
    switch (file.openFailure()) {
    case SoundFile::OpenFailure::system:
        return std::strerror(file.openErrno());
    case SoundFile::OpenFailure::unreadable:
        std::snprintf(text, sizeof text, "%s that cannot be read: %s", kind, file.libraryReason().c_str());
        return text;
    case SoundFile::OpenFailure::unplayableRate:
        std::snprintf(text, sizeof text, "%s at %u Hz: this program plays %u to %u Hz", kind, file.sampleRate(),
                      SoundFile::lowestRate, SoundFile::highestRate);
        return text;
    case SoundFile::OpenFailure::tooManyChannels:
        std::snprintf(text, sizeof text, "%s of %d channels: this program plays mono or stereo", kind,
                      file.channelCount());
        return text;
    case SoundFile::OpenFailure::unplayableEncoding:
        std::snprintf(text, sizeof text, "%s in %s: this program plays PCM, u-law, A-law and floating point", kind,
                      file.encoding().c_str());
        return text;
    default:
        return unrecognisedTapeRefusal();
    }
}

std::string wavRefusal(const FormatTape& tape, UefVersion)
{
    return refusalOf(tape, wavFormat.description);
}

std::string flacRefusal(const FormatTape& tape, UefVersion)
{
    return refusalOf(tape, flacFormat.description);
}

// A recording plays as recorded, turbo or not.
TapeSource& attach(FormatTape& tape, const TurboPlan&)
{
    OpenSoundRecording& sound = soundOf(tape);
    sound.source.attach(sound.recording);
    return sound.source;
}

// Level relative to full scale: a peak of 16384 against 32768 gives about -6 dB. The peak must be
// above zero, as the logarithm of zero is minus infinity.
double decibels(double peak, double fullScale)
{
    return 20 * std::log10(peak / fullScale);
}

std::string describe(const SoundFile& file, const char* kind)
{
    char text[128];
    std::snprintf(text, sizeof text, "%u Hz %s %s", file.sampleRate(), file.encoding().c_str(), kind);
    std::string described = text;
    if (file.channelCount() == 1)
        return described + ", mono";
    return described + ", the " + (file.channel() == 0 ? "left" : "right") + " channel of two";
}

TapeTimeline surveyOf(FormatTape& tape, int bufferLength, int64_t maxPieces, const char* kind)
{
    OpenSoundRecording& sound = soundOf(tape);
    // The survey comes before the figures are used, because the finder measures the tones only as
    // the samples are read through it.
    TapeTimeline timeline = surveyRecording(sound.source, bufferLength, maxPieces, true);
    const ToneFigures& tones = sound.recording.figures();
    const double fullScale = sound.recording.fullScale();
    SoundFigures& figures = timeline.sound;
    figures.measured = true;
    figures.recording = describe(sound.recording.file, kind);
    figures.tonesHeard = tones.halfCycles > 0;
    if (figures.tonesHeard) {
        // The average peak over the stretches is preferred; without any, the average over all half
        // cycles stands in. The outer test keeps that second divisor above zero.
        figures.levelDb = tones.stretchHalfCycles > 0
            ? decibels(tones.stretchPeakSum / static_cast<double>(tones.stretchHalfCycles), fullScale)
            : decibels(tones.peakSum / static_cast<double>(tones.halfCycles), fullScale);
        // A quietest or loudest peak of zero has no finite level, so the average is reported
        // instead.
        figures.quietestDb = tones.quietest > 0 ? decibels(tones.quietest, fullScale) : figures.levelDb;
        figures.loudestDb = tones.loudest > 0 ? decibels(tones.loudest, fullScale) : figures.levelDb;
        // Above 1 when the tones are shorter than nominal: a nominal sum of 1050 over a measured
        // 1000 gives 1.05.
        figures.speed = tones.nominalSum / tones.lengthSum;
    }
    return timeline;
}

TapeTimeline wavSurvey(FormatTape& tape, int bufferLength, int64_t maxPieces)
{
    return surveyOf(tape, bufferLength, maxPieces, "WAV");
}

TapeTimeline flacSurvey(FormatTape& tape, int bufferLength, int64_t maxPieces)
{
    return surveyOf(tape, bufferLength, maxPieces, "FLAC");
}

}  // namespace

const TapeFormat wavFormat = {
    "WAV recording", "RIFF", 4, true, make, open, wavRefusal, attach, wavSurvey, nullptr,
};

const TapeFormat flacFormat = {
    "FLAC recording", "fLaC", 4, true, make, open, flacRefusal, attach, flacSurvey, nullptr,
};

void playSoundChannel(SoundChannel channel)
{
    chosenChannel = channel;
}

std::string soundChannelNote(const TapeImage& image)
{
    // Comparing the format's address guards the unchecked cast in soundOf below: a tape of another
    // format is not an OpenSoundRecording.
    if (image.format != &wavFormat && image.format != &flacFormat)
        return "";
    const SoundFile& file = soundOf(*image.tape).recording.file;
    if (file.channelCount() != 2)
        return "";
    return std::string("the ") + (file.channel() == 0 ? "left" : "right") + " channel, "
        + (file.channelChosenByStrength() ? "the stronger" : "as asked");
}
