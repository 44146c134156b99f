#include "audio/SoundCardSink.h"

namespace {

// Real-time playback is not available in this build yet: opening reports
// that no sound device could be used.
bool openSoundCard(int, int)
{
    return false;
}

bool closeSoundCard(bool)
{
    return true;
}

uint8_t* soundCardBuffer()
{
    return nullptr;
}

bool releaseSoundCardBuffer()
{
    return true;
}

}  // namespace

const OutputSink soundCardSink = {openSoundCard, closeSoundCard, soundCardBuffer, releaseSoundCardBuffer};
