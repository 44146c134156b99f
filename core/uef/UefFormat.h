#ifndef TONECAST_CORE_UEF_UEFFORMAT_H
#define TONECAST_CORE_UEF_UEFFORMAT_H

#include "core/TapeFormat.h"
#include "core/uef/TapeBitSource.h"
#include "core/uef/UefFile.h"

// An open UEF tape image: its chunks, and the source that plays them.
struct OpenUefTape final : FormatTape {
    UefFile file;
    TapeBitSource source;
};

// UEF tape images, plain or gzip-compressed.
extern const TapeFormat uefFormat;

#endif
