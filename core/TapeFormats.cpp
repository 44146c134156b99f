#include "core/TapeFormat.h"

#include "core/csw/CswFormat.h"
#include "core/uef/UefFormat.h"
#ifdef TONECAST_SOUND_FILES
#include "core/sound/SoundFormat.h"
#endif

namespace {

// A new format is a folder of its own beside these and one line here.
const TapeFormat* const formats[] = {
    &uefFormat,
    &cswFormat,
#ifdef TONECAST_SOUND_FILES
    &wavFormat,
    &flacFormat,
#endif
};

}  // namespace

TapeFormatList tapeFormats()
{
    return {formats, sizeof formats / sizeof formats[0]};
}

std::string unrecognisedTapeRefusal()
{
    std::string text = "not a ";
    for (size_t i = 0; i < tapeFormats().count; ++i) {
        if (i > 0)
            text += i + 1 == tapeFormats().count ? " or " : ", ";
        text += formats[i]->description;
    }
    return text;
}
