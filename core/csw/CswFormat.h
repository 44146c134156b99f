#ifndef TONECAST_CORE_CSW_CSWFORMAT_H
#define TONECAST_CORE_CSW_CSWFORMAT_H

#include "core/TapeFormat.h"
#include "core/csw/CswFile.h"
#include "core/csw/RecordingSource.h"

// An open CSW recording: its pulses, and the source that plays them.
struct OpenCswRecording final : FormatTape {
    CswFile file;
    RecordingSource source;
};

// CSW recordings, of either header version, plain or gzip-compressed.
extern const TapeFormat cswFormat;

#endif
