#include "core/TapeFormat.h"

#include "core/csw/CswFormat.h"
#include "core/sound/SoundFormat.h"
#include "core/uef/UefFormat.h"

namespace {

// A new format is a folder of its own beside these and one line here.
const TapeFormat* const formats[] = {
    &uefFormat,
    &cswFormat,
    &wavFormat,
    &flacFormat,
};

}  // namespace

TapeFormatList tapeFormats()
{
    return {formats, sizeof formats / sizeof formats[0]};
}

// The words the player has always given a file that is no tape: they name
// the tape formats proper, which every front end reads; a recording of
// sound that cannot be read says so in its own format's words.
std::string unrecognisedTapeRefusal()
{
    return std::string("not a ") + uefFormat.description + " or " + cswFormat.description;
}
