/*
 * Adapts UEF tapes to the general tape interface through a table of functions. They cast the tape
 * they are given, unchecked, to the OpenUefTape that make() creates, so no other format's tape may
 * be passed. A tape is opened first; attaching then points its bit source at the open file, which
 * surveying needs.
 */
#include "core/uef/UefFormat.h"

#include <cstdio>
#include <cstring>

#include "core/uef/UefSurvey.h"

namespace {

OpenUefTape& uefOf(FormatTape& tape)
{
    return static_cast<OpenUefTape&>(tape);
}

std::unique_ptr<FormatTape> make()
{
    return std::make_unique<OpenUefTape>();
}

bool open(FormatTape& tape, std::unique_ptr<TapeStream> stream, const uint8_t* head, int headLength,
          UefVersion newest)
{
    return uefOf(tape).file.openStream(std::move(stream), reinterpret_cast<const char*>(head), headLength,
                                       newest.minor, newest.major);
}

std::string refusal(const FormatTape& tape, UefVersion newest)
{
    const UefFile& uef = static_cast<const OpenUefTape&>(tape).file;
    const unsigned version = uef.version();
    char text[128];
    switch (uef.openFailure()) {
    case UefFile::OpenFailure::system:
        return std::strerror(uef.openErrno());
    case UefFile::OpenFailure::newerVersion:
        // The minor version is padded to two digits: 0x000A prints as 0.10, 0x0006 as 0.06.
        std::snprintf(text, sizeof text, "UEF version %u.%02u is newer than this program plays (%u.%02u at most)",
                      version >> 8, version & 0xFF, unsigned{newest.major}, unsigned{newest.minor});
        return text;
    default:
        return unrecognisedTapeRefusal();
    }
}

TapeSource& attach(FormatTape& tape, const TurboPlan& turbo)
{
    OpenUefTape& uef = uefOf(tape);
    uef.source = TapeBitSource{};
    uef.source.tape = &uef.file;
    uef.source.speed = turbo.speed;
    // Only the address is kept, so the plan must outlive the source's use of it.
    uef.source.cutCarriers = &turbo.cutCarriers;
    return uef.source;
}

TapeTimeline survey(FormatTape& tape, int bufferLength, int64_t maxPieces)
{
    return surveyTapeChunks(uefOf(tape).source, bufferLength, maxPieces);
}

TurboPlan planTurbo(FormatTape& tape, int bufferLength)
{
    // Static because the source still points at its cutCarriers after this returns.
    static const TurboPlan withoutTurbo;
    attach(tape, withoutTurbo).prime();
    return planTurbo(uefOf(tape).source, bufferLength);
}

}  // namespace

const TapeFormat uefFormat = {
    "UEF tape image", UefFile::magic, UefFile::magicLength, false, make, open, refusal, attach, survey, planTurbo,
};
