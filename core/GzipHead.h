#ifndef TONECAST_CORE_GZIPHEAD_H
#define TONECAST_CORE_GZIPHEAD_H

#include <zlib.h>

// Reads the first `count` bytes of a stream gzopen has just opened and
// returns how many came, or -1 with the system's errno in `systemError` when
// the system refused: gzopen opens a directory, or a file the disk cannot
// deliver, without complaint, and only the first read shows it.
int readGzipHead(gzFile stream, void* bytes, unsigned count, int& systemError);

#endif
