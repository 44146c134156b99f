/*
 * Classifies a path by the file type stat reports.
 */
#include "console/platform/RegularFile.h"

#include <sys/stat.h>

bool isRegularFile(const char* fileName)
{
    // Symbolic links are followed; a failed stat gives false.
    struct stat status;
    return stat(fileName, &status) == 0 && S_ISREG(status.st_mode);
}
