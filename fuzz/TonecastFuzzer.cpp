// libFuzzer entry: every input is a tape file's bytes: a UEF, a CSW, a WAV,
// a FLAC or a zip.
#include <cstdio>
#include <cstdlib>

#include "fuzz/TapeInputCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string fault = checkTapeInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "tonecast fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
