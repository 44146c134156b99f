#ifndef TONECAST_CORE_TAPECONSTANTS_H
#define TONECAST_CORE_TAPECONSTANTS_H

#include <cstdint>

// The signal every front end plays: 8-bit samples at 44,100 per second,
// made half a second at a time.
constexpr int32_t samplesPerSecond = 44100;
constexpr int samplesPerBuffer = samplesPerSecond / 2;

// The newest UEF version this player takes, as the file's two version bytes
// hold it.  A tape that has already been opened is read again, for its
// survey, whatever version it carries.
struct UefVersion {
    uint8_t minor;
    uint8_t major;
};
constexpr UefVersion newestUefVersion = {10, 0};
constexpr UefVersion anyUefVersion = {0xFF, 0xFF};

#endif
