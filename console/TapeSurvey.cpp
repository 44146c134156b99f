/*
 * Measures or plans a tape through a local TapeImage, falling back to an empty timeline or a plan
 * without cuts when the file is refused or does not open.
 */
#include "console/TapeSurvey.h"

#include <sys/stat.h>

#include "core/TapeImage.h"

bool isRegularFile(const char* fileName)
{
    struct stat status;
    return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}

TapeTimeline surveyTape(const char* fileName, int bufferLength, int64_t maxPieces, bool readOnce,
                        const TurboPlan& turbo)
{
    if (!readOnce && !isRegularFile(fileName))
        return {};
    TapeImage image;
    if (openTapeImage(image, fileName, 0xFF, 0xFF))
        return {};
    image.turbo = turbo;
    return surveyTapeImage(image, bufferLength, maxPieces);
}

TurboPlan planTurboFor(const char* fileName, int bufferLength)
{
    TapeImage image;
    // The type check runs first, so a pipe is not opened here and keeps its bytes.
    if (!isRegularFile(fileName) || openTapeImage(image, fileName, 0xFF, 0xFF))
        return turboWithoutCuts();
    return planTurbo(image, bufferLength);
}
