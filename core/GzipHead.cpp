/*
 * Reads a new gz stream's opening bytes, saving errno before gzerror could change it.
 */
#include "core/GzipHead.h"

#include <cerrno>

int readGzipHead(gzFile stream, void* bytes, unsigned count, int& systemError)
{
    const int got = gzread(stream, bytes, count);
    systemError = errno;
    int zlibError = Z_OK;
    gzerror(stream, &zlibError);
    return zlibError == Z_ERRNO ? -1 : got;
}
