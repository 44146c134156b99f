#include "player/ToneGenerator.h"

#include <cmath>

#include "tape/TapeBitSource.h"

void buildToneTable(int8_t table[toneTableLength], int32_t cycles, uint8_t amplitude)
{
    const double pi = 3.14159274f;
    for (int i = toneTableLength - 1; i >= 0; --i) {
        const double x = i * pi * cycles / 18.0;
        table[i] = static_cast<int8_t>(static_cast<int>(std::trunc(-amplitude * std::sin(x))));
    }
}

void buildToneTables(ToneGenerator& generator)
{
    buildToneTable(generator.oneTable, 2, 90);
    buildToneTable(generator.zeroTable, 1, 120);
}

void fillBuffer(ToneGenerator& generator, TapeBitSource& source, uint8_t* buffer, size_t length)
{
    for (size_t k = 0; k < length; ++k) {
        // Above 44,515 bit periods per second one step can pass more than one.
        while (generator.phase >= bitPeriodPhase) {
            generator.table = nextBit(source) ? generator.oneTable : generator.zeroTable;
            generator.phase -= bitPeriodPhase;
        }
        buffer[k] = source.silent
            ? silenceLevel
            : static_cast<uint8_t>(generator.table[generator.phase >> 16] + silenceLevel);
        generator.phase += source.baseFrequency * phaseStepPerHertz;
    }
}
